// The orvane_bus_device package and its two modules, i2c_device and
// spi_device.
#include "py/builtin.h"
#include "py/objmodule.h"
#include "shared-module/orvane_bus_device/__init__.h"

namespace {

// Builds a package whose globals hold two submodules, each exposing one device class. The
// submodule objects are defined before the package table because that table stores their
// addresses. The classes are reached through the submodules, as in
// orvane_bus_device.i2c_device.I2CDevice; the package itself does not list them.
const ox_rom_map_elem_t i2c_device_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_orvane_bus_device_dot_i2c_device)},
    {OX_ROM_QSTR(OX_QSTR_I2CDevice), OX_ROM_PTR(&orvane_bus_device_i2cdevice_type)},
};
OX_DEFINE_CONST_DICT(i2c_device_globals, i2c_device_globals_table);

// __name__ holds the full dotted name, so the module reports its place inside the package.
const ox_rom_map_elem_t spi_device_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_orvane_bus_device_dot_spi_device)},
    {OX_ROM_QSTR(OX_QSTR_SPIDevice), OX_ROM_PTR(&orvane_bus_device_spidevice_type)},
};
OX_DEFINE_CONST_DICT(spi_device_globals, spi_device_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(orvane_bus_device_i2c_device_module, i2c_device_globals);
OX_DEFINE_CONST_MODULE(orvane_bus_device_spi_device_module, spi_device_globals);

namespace {

// A further submodule needs its own globals and module object above, plus an entry here.
const ox_rom_map_elem_t orvane_bus_device_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_orvane_bus_device)},
    {OX_ROM_QSTR(OX_QSTR_i2c_device), OX_ROM_PTR(&orvane_bus_device_i2c_device_module)},
    {OX_ROM_QSTR(OX_QSTR_spi_device), OX_ROM_PTR(&orvane_bus_device_spi_device_module)},
};
OX_DEFINE_CONST_DICT(orvane_bus_device_globals, orvane_bus_device_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_orvane_bus_device, orvane_bus_device_globals);
