// The array module: the array type of the bytearray family.
#include "py/builtin.h"
#include "py/objarray.h"

namespace {

const ox_rom_map_elem_t array_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_array)},
    {OX_ROM_QSTR(OX_QSTR_array), OX_ROM_PTR(&ox_type_array)},
};
OX_DEFINE_CONST_DICT(array_globals, array_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_array, array_globals);
