// The zlib module: decompress(data, wbits=0).
#include "shared-bindings/zlib/__init__.h"

#include "py/builtin.h"
#include "py/objfun.h"
#include "py/runtime.h"

namespace {

// A third positional argument (a buffer size elsewhere) is accepted and has
// no effect: the output grows as needed.
ox_obj_t zlib_decompress(size_t n_args, const ox_obj_t *args) {
    ox_int_t wbits = n_args > 1 ? ox_obj_get_int(args[1]) : 0;
    return common_hal_zlib_decompress(args[0], wbits);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zlib_decompress_obj, 1, 3, zlib_decompress);

const ox_rom_map_elem_t zlib_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_zlib)},
    {OX_ROM_QSTR(OX_QSTR_decompress), OX_ROM_PTR(&zlib_decompress_obj)},
};
OX_DEFINE_CONST_DICT(zlib_globals, zlib_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_zlib, zlib_globals);
