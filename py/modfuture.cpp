// The __future__ module: the one feature name programs test for.
#include "py/builtin.h"

namespace {

const ox_rom_map_elem_t future_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR___future__)},
    {OX_ROM_QSTR(OX_QSTR_annotations), ox_const_true},
};
OX_DEFINE_CONST_DICT(future_globals, future_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module___future__, future_globals);
