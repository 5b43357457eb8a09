// The i2cdisplaybus module table.
#include "py/builtin.h"
#include "py/objmodule.h"
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"

namespace {

const ox_rom_map_elem_t i2cdisplaybus_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_i2cdisplaybus)},
    {OX_ROM_QSTR(OX_QSTR_I2CDisplayBus), OX_ROM_PTR(&i2cdisplaybus_i2cdisplaybus_type)},
};
OX_DEFINE_CONST_DICT(i2cdisplaybus_globals, i2cdisplaybus_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_i2cdisplaybus, i2cdisplaybus_globals);
