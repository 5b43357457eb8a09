// The ostrin module: interpreter intrinsics for programs. const(x) is folded
// by the compiler; called at run time it answers its argument.
#include "py/builtin.h"

namespace {

ox_obj_t ostrin_const(ox_obj_t value) { return value; }
OX_DEFINE_CONST_FUN_OBJ_1(ostrin_const_obj, ostrin_const);

const ox_rom_map_elem_t ostrin_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_ostrin)},
    {OX_ROM_QSTR(OX_QSTR_const), OX_ROM_PTR(&ostrin_const_obj)},
};
OX_DEFINE_CONST_DICT(ostrin_globals, ostrin_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_ostrin, ostrin_globals);
