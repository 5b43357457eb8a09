// i2cdisplaybus.I2CDisplayBus: a display bus over I2C, taken into the
// display-bus slot.
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"

#include "py/args.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "shared-module/displayio/__init__.h"
#include "supervisor/background_callback.h"

namespace {

ox_obj_t i2cdisplaybus_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    enum { ARG_i2c_bus, ARG_device_address, ARG_reset };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_i2c_bus, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_device_address, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_reset, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
    };
    ox_arg_val_t vals[3];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    ox_obj_t i2c = ox_arg_validate_type(vals[ARG_i2c_bus].u_obj, &busio_i2c_type, OX_QSTR_i2c_bus);
    ox_int_t address = ox_arg_validate_int_range(vals[ARG_device_address].u_int, 0, 0x7F, OX_QSTR_device_address);
    const mcu_pin_obj_t *reset = validate_obj_is_free_pin_or_none(vals[ARG_reset].u_obj, OX_QSTR_reset);
    primary_display_bus_t *slot = allocate_display_bus_or_raise();
    i2cdisplaybus_i2cdisplaybus_obj_t *self = &slot->i2cdisplay_bus;
    common_hal_i2cdisplaybus_i2cdisplaybus_construct(self, OX_OBJ_TO_PTR<busio_i2c_obj_t>(i2c), uint16_t(address),
                                                     reset);
    self->base.type = &i2cdisplaybus_i2cdisplaybus_type;
    return OX_OBJ_FROM_PTR(self);
}

i2cdisplaybus_i2cdisplaybus_obj_t *live_bus(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<i2cdisplaybus_i2cdisplaybus_obj_t>(self_in);
    if (self->bus == nullptr) {
        raise_deinited_error();
    }
    return self;
}

ox_obj_t i2cdisplaybus_reset(ox_obj_t self_in) {
    if (!common_hal_i2cdisplaybus_i2cdisplaybus_reset(OX_OBJ_FROM_PTR(live_bus(self_in)))) {
        ox_raise_RuntimeError_varg(OX_ERROR_TEXT("No %q pin"), OX_QSTR_reset);
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(i2cdisplaybus_reset_obj, i2cdisplaybus_reset);

// The command and the data bytes all go out as command bytes.
ox_obj_t i2cdisplaybus_send(ox_obj_t self_in, ox_obj_t command_in, ox_obj_t data) {
    ox_obj_t bus = OX_OBJ_FROM_PTR(live_bus(self_in));
    uint8_t command = uint8_t(ox_arg_validate_int_range(ox_obj_get_int(command_in), 0, 255, OX_QSTR_command));
    ox_buffer_info_t info;
    ox_get_buffer_raise(data, &info, OX_BUFFER_READ);
    while (!common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(bus)) {
        background_callback_run_all();
        ox_handle_pending(true);
    }
    common_hal_i2cdisplaybus_i2cdisplaybus_send(bus, DISPLAY_COMMAND, CHIP_SELECT_UNTOUCHED, &command, 1);
    common_hal_i2cdisplaybus_i2cdisplaybus_send(bus, DISPLAY_COMMAND, CHIP_SELECT_UNTOUCHED,
                                                static_cast<const uint8_t *>(info.buf), uint32_t(info.len));
    common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(bus);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_3(i2cdisplaybus_send_obj, i2cdisplaybus_send);

const ox_rom_map_elem_t i2cdisplaybus_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_reset), OX_ROM_PTR(&i2cdisplaybus_reset_obj)},
    {OX_ROM_QSTR(OX_QSTR_send), OX_ROM_PTR(&i2cdisplaybus_send_obj)},
};
OX_DEFINE_CONST_DICT(i2cdisplaybus_locals_dict, i2cdisplaybus_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(i2cdisplaybus_i2cdisplaybus_type, OX_QSTR_I2CDisplayBus, OX_TYPE_FLAG_NONE,
                         ox_slot_make_new(i2cdisplaybus_make_new), ox_slot_locals_dict(&i2cdisplaybus_locals_dict));
