// The traceback module: print_exception and format_exception over the
// exception printer, with a chosen traceback, entry limit and chaining.
#include "py/args.h"
#include "py/builtin.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"

namespace {

// Positions in the parsed argument array. print_exception_args must list its entries in this
// order, and N_ARGS must stay last to be the count.
enum { ARG_exc, ARG_value, ARG_tb, ARG_limit, ARG_file, ARG_chain, N_ARGS };

// The request once the arguments are read: what to print and how.
struct print_request_t {
    // The exception that gets printed, already checked to be an instance.
    ox_obj_t exc;
    ox_obj_t tb;  // OX_OBJ_NULL: the exception's own traceback
    // Set when the printout should show no traceback entries at all.
    bool no_entries;
    // 0 when the caller passed None or left it out.
    ox_int_t limit;
    bool chain;
};

// Turns parsed arguments into a request and raises for bad ones before anything is printed or any
// exception is touched. vals must have the full N_ARGS layout.
print_request_t read_request(const ox_arg_val_t *vals) {
    print_request_t req;
    // Covers both call styles: with print_exception(e) the exception is in exc, while with
    // print_exception(type, e, tb) it is in value and the first argument is ignored.
    req.exc = vals[ARG_value].u_obj != OX_OBJ_NULL ? vals[ARG_value].u_obj : vals[ARG_exc].u_obj;
    if (!ox_obj_is_exception_instance(req.exc)) {
        ox_raise_TypeError(OX_ERROR_TEXT("invalid exception"));
    }
    ox_obj_t limit = vals[ARG_limit].u_obj;
    // None and an explicit 0 both end up as 0, which is why the test further down looks at the
    // limit object as well.
    req.limit = limit == ox_const_none ? 0 : ox_obj_get_int(limit);
    req.tb = vals[ARG_tb].u_obj;
    req.no_entries = false;
    if (req.tb != OX_OBJ_NULL) {
        // Null means tb was not given, whereas None is a request for no entries. An explicit limit
        // of 0 asks for the same here, and then the type of tb is not checked.
        if (req.tb == ox_const_none || (limit != ox_const_none && req.limit == 0)) {
            req.no_entries = true;
        } else if (!ox_obj_is_type(req.tb, &ox_type_traceback)) {
            ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), static_cast<qstr>(OX_QSTR_tb),
                                    static_cast<qstr>(OX_QSTR_traceback),
                                    static_cast<qstr>(ox_obj_get_type(req.tb)->name));
        }
    }
    req.chain = vals[ARG_chain].u_bool;
    return req;
}

// Printing with another traceback swaps the exception's own in for a while.
void apply_request(ox_obj_exception_t *native, const print_request_t &req) {
    // This has to be tested first: when tb is None, req.tb is not null, and the branch below would
    // treat None as a traceback object.
    if (req.no_entries) {
        // The shared empty traceback is constant, so nothing may write through this pointer while
        // it is in place.
        native->traceback = const_cast<ox_obj_traceback_t *>(&ox_const_empty_traceback_obj);
    } else if (req.tb != OX_OBJ_NULL) {
        native->traceback = OX_OBJ_TO_PTR<ox_obj_traceback_t>(req.tb);
    }
}

// The exception's own traceback is back in place however the printing ends,
// even when a stream write raises.
void print_request(const ox_print_t *print, const print_request_t &req) {
    ox_obj_exception_t *native = ox_obj_exception_get_native(req.exc);
    // Must be read before apply_request overwrites the field. It does not change after nlr_push,
    // so its value still holds when a raise jumps back here.
    ox_obj_traceback_t *saved = native->traceback;
    apply_request(native, req);
    nlr_buf_t nlr;
    // nlr_push gives 0 on the first pass. If something raises while printing, control comes back
    // here with a non-zero result and goes on to the restore below.
    if (nlr_push(&nlr) == 0) {
        if (req.chain) {
            ox_obj_print_exception_with_limit(print, req.exc, req.limit);
        } else {
            ox_obj_print_exception_unchained(print, req.exc, req.limit);
        }
        // The buffer lives in this stack frame, so it must be unregistered before the function
        // returns.
        nlr_pop();
        native->traceback = saved;
        return;
    }
    native->traceback = saved;
    // Passes the same exception on to the caller, now that the traceback is restored.
    nlr_jump(nlr.ret_val);
}

// value and tb default to null, not None, so that read_request can tell a missing argument from an
// explicit None: without tb the exception's own traceback is shown, with tb=None no entries are.
const ox_arg_t print_exception_args[N_ARGS] = {
    {OX_QSTR_exc, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    {OX_QSTR_value, OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    {OX_QSTR_tb, OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    {OX_QSTR_limit, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
    {OX_QSTR_file, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
    {OX_QSTR_chain, OX_ARG_BOOL, {.u_bool = true}},
};

// Writes to the given file, or to the platform's output when file is None or missing.
ox_obj_t traceback_print_exception(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    ox_arg_val_t vals[N_ARGS];
    ox_arg_parse_all(n_args, pos_args, kw_args, N_ARGS, print_exception_args, vals);
    print_request_t req = read_request(vals);
    ox_obj_t file = vals[ARG_file].u_obj;
    if (file == ox_const_none) {
        print_request(&ox_plat_print, req);
    } else {
        // Raises for an object that cannot be written to, before print_request swaps any
        // traceback.
        ox_get_stream_raise(file, OX_STREAM_OP_WRITE);
        ox_print_t print = {OX_OBJ_TO_PTR<void>(file), ox_stream_write_adaptor};
        print_request(&print, req);
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(traceback_print_exception_obj, 1, traceback_print_exception);

// format_exception has no `file`: its table is print_exception's without it,
// and `chain` moves into its place.
const ox_arg_t format_exception_args[N_ARGS - 1] = {
    {OX_QSTR_exc, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    {OX_QSTR_value, OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    {OX_QSTR_tb, OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    {OX_QSTR_limit, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
    {OX_QSTR_chain, OX_ARG_BOOL, {.u_bool = true}},
};

// Runs the same printing path into a memory buffer and returns the text.
ox_obj_t traceback_format_exception(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    ox_arg_val_t parsed[N_ARGS - 1];
    ox_arg_parse_all(n_args, pos_args, kw_args, N_ARGS - 1, format_exception_args, parsed);
    // Puts the five parsed values into the six-place layout read_request expects: None fills
    // ARG_file, and chain moves from index 4 to index 5.
    ox_arg_val_t vals[N_ARGS] = {parsed[0], parsed[1], parsed[2], parsed[3], {.u_obj = ox_const_none},
                                 parsed[4]};
    print_request_t req = read_request(vals);
    vstr_t text;
    ox_print_t print;
    // Sets up print so that its output is appended to text; 64 is the starting size, not a limit.
    vstr_init_print(&text, 64, &print);
    print_request(&print, req);
    ox_obj_t line = ox_obj_new_str_from_vstr(&text);
    // The list has a single string holding the whole printout, line breaks included, not one
    // string per line.
    return ox_obj_new_list(1, &line);
}
OX_DEFINE_CONST_FUN_OBJ_KW(traceback_format_exception_obj, 1, traceback_format_exception);

const ox_rom_map_elem_t traceback_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_traceback)},
    {OX_ROM_QSTR(OX_QSTR_format_exception), OX_ROM_PTR(&traceback_format_exception_obj)},
    {OX_ROM_QSTR(OX_QSTR_print_exception), OX_ROM_PTR(&traceback_print_exception_obj)},
};
OX_DEFINE_CONST_DICT(traceback_globals, traceback_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_traceback, traceback_globals);
