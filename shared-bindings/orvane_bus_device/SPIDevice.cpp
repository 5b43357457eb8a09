// orvane_bus_device.spi_device.SPIDevice: arguments and the context manager.
#include "py/args.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-module/orvane_bus_device/__init__.h"

namespace {

// Gives Python a device object that pairs an SPI bus with an optional chip select and the bus
// settings to use. Construction parses and checks the arguments, then hands them to the shared
// module. The with statement drives the rest: entering and leaving it call the shared module's
// enter and exit. There are no transfer methods here.
orvane_bus_device_spidevice_obj_t *device_self(ox_obj_t self_in) {
    return OX_OBJ_TO_PTR<orvane_bus_device_spidevice_obj_t>(self_in);
}

ox_obj_t spidevice_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // Must stay in the order of the table below, since the parsed values are read back by these
    // indexes.
    enum { ARG_spi, ARG_chip_select, ARG_cs_active_value, ARG_baudrate, ARG_polarity, ARG_phase, ARG_extra_clocks };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_spi, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_chip_select, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_PTR(ox_const_none)}},
        {OX_QSTR_cs_active_value, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_baudrate, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 100000}},
        {OX_QSTR_polarity, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_phase, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_extra_clocks, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
    };
    ox_arg_val_t vals[7];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, 7, allowed, vals);
    // Accepts None or a DigitalInOut and raises for other types. This comes before the allocation,
    // so a wrong object leaves no half-built record.
    ox_obj_t chip_select =
        ox_arg_validate_type_or_none(vals[ARG_chip_select].u_obj, &digitalio_digitalinout_type, OX_QSTR_chip_select);
    auto *self = ox_obj_malloc<orvane_bus_device_spidevice_obj_t>(type);
    common_hal_orvane_bus_device_spidevice_construct(
        self, vals[ARG_spi].u_obj, chip_select, vals[ARG_cs_active_value].u_bool, uint32_t(vals[ARG_baudrate].u_int),
        uint8_t(vals[ARG_polarity].u_int), uint8_t(vals[ARG_phase].u_int), uint8_t(vals[ARG_extra_clocks].u_int));
    return OX_OBJ_FROM_PTR(self);
}

// The name after `as` receives what the shared module returns, unlike I2CDevice, whose enter
// returns the device itself.
ox_obj_t spidevice_enter(ox_obj_t self_in) { return common_hal_orvane_bus_device_spidevice_enter(device_self(self_in)); }
OX_DEFINE_CONST_FUN_OBJ_1(spidevice_enter_obj, spidevice_enter);

// The three exception arguments are ignored, and returning None lets an exception from the block
// propagate.
ox_obj_t spidevice_exit(size_t, const ox_obj_t *args) {
    common_hal_orvane_bus_device_spidevice_exit(device_self(args[0]));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(spidevice_exit_obj, 4, 4, spidevice_exit);

const ox_rom_map_elem_t spidevice_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&spidevice_enter_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&spidevice_exit_obj)},
};
OX_DEFINE_CONST_DICT(spidevice_locals_dict, spidevice_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(orvane_bus_device_spidevice_type, OX_QSTR_SPIDevice, OX_TYPE_FLAG_NONE,
                         ox_slot_make_new(spidevice_make_new), ox_slot_locals_dict(&spidevice_locals_dict));
