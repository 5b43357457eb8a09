// The errno module: the firmware's error numbers by name, and errorcode,
// the same pairs from number to name. Both come from the one list in
// py/errno_text.h.
#include "py/builtin.h"
#include "py/errno_text.h"

namespace {

#define OX_ERRNO_CODE_ENTRY(sym, num, name) {OX_ROM_INT(num), OX_ROM_QSTR(name)},
const ox_rom_map_elem_t errorcode_table[] = {OX_FOR_EACH_ERRNO(OX_ERRNO_CODE_ENTRY)};
#undef OX_ERRNO_CODE_ENTRY

#define OX_ERRNO_CONSTANT_ENTRY(sym, num, name) {OX_ROM_QSTR(name), OX_ROM_INT(num)},
const ox_rom_map_elem_t errno_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_errno)},
    {OX_ROM_QSTR(OX_QSTR_errorcode), OX_ROM_PTR(&ox_errno_errorcode_dict)},
    OX_FOR_EACH_ERRNO(OX_ERRNO_CONSTANT_ENTRY)};
#undef OX_ERRNO_CONSTANT_ENTRY
OX_DEFINE_CONST_DICT(errno_globals, errno_globals_table);

}  // namespace

// Integer keys: the lookup compares values, not interned-string words.
const ox_obj_dict_t ox_errno_errorcode_dict = {
    {&ox_type_dict},
    {0, 1, 1, OX_ARRAY_SIZE(errorcode_table), OX_ARRAY_SIZE(errorcode_table),
     reinterpret_cast<ox_map_elem_t *>(const_cast<ox_rom_map_elem_t *>(errorcode_table))}};

OX_DEFINE_CONST_MODULE(ox_module_errno, errno_globals);
