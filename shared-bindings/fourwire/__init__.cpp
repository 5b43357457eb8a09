// The fourwire module table.
#include "py/builtin.h"
#include "py/objmodule.h"
#include "shared-module/fourwire/FourWire.h"

namespace {

// Publishes the FourWire class as the one public entry of the fourwire module, through a constant
// table wrapped in a module object.
const ox_rom_map_elem_t fourwire_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_fourwire)},
    {OX_ROM_QSTR(OX_QSTR_FourWire), OX_ROM_PTR(&fourwire_fourwire_type)},
};
OX_DEFINE_CONST_DICT(fourwire_globals, fourwire_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_fourwire, fourwire_globals);
