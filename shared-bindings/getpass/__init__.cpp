// The getpass module: getpass(prompt=None, stream=None).
#include "shared-bindings/getpass/__init__.h"

#include "py/args.h"
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// Sorts out the two optional arguments of getpass and hands a prompt and an output target to the
// native reader, which does the console work. The stream only redirects the prompt; a null target
// selects the console.
ox_obj_t getpass_getpass(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    enum { ARG_prompt, ARG_stream };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_prompt, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
        {OX_QSTR_stream, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
    };
    ox_arg_val_t vals[2];
    ox_arg_parse_all(n_args, pos, kw, 2, allowed, vals);
    // Leaving prompt out and passing None both give the default text.
    const char *prompt = vals[ARG_prompt].u_obj == ox_const_none ? "Password: " : ox_obj_str_get_str(vals[ARG_prompt].u_obj);
    ox_obj_t stream = vals[ARG_stream].u_obj;
    if (stream == ox_const_none) {
        return common_hal_getpass_getpass(prompt, nullptr);
    }
    // Called for its check alone: an object that cannot be written to as a stream raises here,
    // before the prompt is written.
    ox_get_stream_raise(stream, OX_STREAM_OP_WRITE);
    // This struct lives on the stack, so the pointer to it is valid only until the native call
    // returns.
    ox_print_t print = {OX_OBJ_TO_PTR<void>(stream), ox_stream_write_adaptor};
    return common_hal_getpass_getpass(prompt, &print);
}
OX_DEFINE_CONST_FUN_OBJ_KW(getpass_getpass_obj, 0, getpass_getpass);

const ox_rom_map_elem_t getpass_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_getpass)},
    {OX_ROM_QSTR(OX_QSTR_getpass), OX_ROM_PTR(&getpass_getpass_obj)},
};
OX_DEFINE_CONST_DICT(getpass_globals, getpass_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_getpass, getpass_globals);
