// The msgpack module: pack(obj, stream, *, default=None) and
// unpack(stream, *, ext_hook=None, use_list=True), and ExtType.
#include "shared-bindings/msgpack/__init__.h"

#include "py/args.h"
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/msgpack/ExtType.h"

namespace {

// A hook must be a function (built-in or Python) or a bound method; a class,
// a closure or any other callable is refused before anything is moved.
bool is_hook(ox_obj_t hook) {
    if (!ox_obj_is_obj(hook)) {
        return false;
    }
    // The type is matched by name, so one comparison admits several function types that share the
    // name.
    qstr name = ox_obj_get_type(hook)->name;
    return name == OX_QSTR_function || name == OX_QSTR_bound_method;
}

// Both the handler and the stream are checked before packing begins, so a bad argument raises
// before any output is written. A default of None skips the hook check and is passed on as it is.
ox_obj_t msgpack_pack(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    enum { ARG_obj, ARG_stream, ARG_default };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_obj, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_stream, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_default, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
    };
    ox_arg_val_t vals[3];
    ox_arg_parse_all(n_args, pos, kw, 3, allowed, vals);
    ox_obj_t handler = vals[ARG_default].u_obj;
    if (handler != ox_const_none && !is_hook(handler)) {
        ox_raise_ValueError(OX_ERROR_TEXT("default is not a function"));
    }
    // Called for its check alone: it raises unless the object is a stream that can be written, and
    // the result is dropped.
    ox_get_stream_raise(vals[ARG_stream].u_obj, OX_STREAM_OP_WRITE);
    common_hal_msgpack_pack(vals[ARG_obj].u_obj, vals[ARG_stream].u_obj, handler);
    return ox_const_none;
}
// The 2 matches the required obj and stream; default can be given by keyword only.
OX_DEFINE_CONST_FUN_OBJ_KW(msgpack_pack_obj, 2, msgpack_pack);

// Mirrors msgpack_pack: the hook is checked first, then the stream, and only then does reading
// start, so a refused argument consumes no input.
ox_obj_t msgpack_unpack(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    enum { ARG_stream, ARG_ext_hook, ARG_use_list };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_stream, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_ext_hook, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
        {OX_QSTR_use_list, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = true}},
    };
    ox_arg_val_t vals[3];
    ox_arg_parse_all(n_args, pos, kw, 3, allowed, vals);
    ox_obj_t hook = vals[ARG_ext_hook].u_obj;
    if (hook != ox_const_none && !is_hook(hook)) {
        ox_raise_ValueError(OX_ERROR_TEXT("ext_hook is not a function"));
    }
    // Only read support is asked for here, so the stream need not be writable.
    ox_get_stream_raise(vals[ARG_stream].u_obj, OX_STREAM_OP_READ);
    return common_hal_msgpack_unpack(vals[ARG_stream].u_obj, hook, vals[ARG_use_list].u_bool);
}
OX_DEFINE_CONST_FUN_OBJ_KW(msgpack_unpack_obj, 1, msgpack_unpack);

// ExtType is entered as the type object itself, so calling msgpack.ExtType(code, data) runs the
// type's own constructor and its argument checks.
const ox_rom_map_elem_t msgpack_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_msgpack)},
    {OX_ROM_QSTR(OX_QSTR_ExtType), OX_ROM_PTR(&msgpack_exttype_type)},
    {OX_ROM_QSTR(OX_QSTR_pack), OX_ROM_PTR(&msgpack_pack_obj)},
    {OX_ROM_QSTR(OX_QSTR_unpack), OX_ROM_PTR(&msgpack_unpack_obj)},
};
OX_DEFINE_CONST_DICT(msgpack_globals, msgpack_globals_table);

}  // namespace

// Defined outside the unnamed namespace, whose names other source files cannot refer to; the
// functions and tables above are reached through this module object.
OX_DEFINE_CONST_MODULE(ox_module_msgpack, msgpack_globals);
