// fourwire.FourWire: a display bus over SPI, taken into the display-bus slot.
#include "shared-module/fourwire/FourWire.h"

#include "py/args.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "shared-module/displayio/__init__.h"
#include "supervisor/background_callback.h"

namespace {

// Exposes an SPI display bus to Python. Construction checks its arguments, then builds the bus
// inside a display-bus slot instead of allocating an object of its own. The methods first make
// sure the bus pointer is still set and then forward to the native layer. Sending puts a command
// byte and its data into one transaction.
ox_obj_t fourwire_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    enum { ARG_spi_bus, ARG_command, ARG_chip_select, ARG_reset, ARG_baudrate, ARG_polarity, ARG_phase };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_spi_bus, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_command, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
        {OX_QSTR_chip_select, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
        {OX_QSTR_reset, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
        {OX_QSTR_baudrate, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 24000000}},
        {OX_QSTR_polarity, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_phase, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
    };
    ox_arg_val_t vals[7];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, 7, allowed, vals);
    // The checks on type and range come before a slot is requested, so a bad value here takes
    // none. The command, chip select and reset objects are passed to the construct call as they
    // were given.
    ox_obj_t spi = ox_arg_validate_type(vals[ARG_spi_bus].u_obj, &busio_spi_type, OX_QSTR_spi_bus);
    ox_int_t polarity = ox_arg_validate_int_range(vals[ARG_polarity].u_int, 0, 1, OX_QSTR_polarity);
    ox_int_t phase = ox_arg_validate_int_range(vals[ARG_phase].u_int, 0, 1, OX_QSTR_phase);
    ox_int_t baudrate = ox_arg_validate_int_min(vals[ARG_baudrate].u_int, 1, OX_QSTR_baudrate);
    primary_display_bus_t *slot = allocate_display_bus_or_raise();
    // The Python object is a member of the slot, so its storage lasts as long as the slot's and is
    // not a separate allocation.
    fourwire_fourwire_obj_t *self = &slot->fourwire_bus;
    // The slot counts as taken only once the bus is made: a failed pin
    // leaves it empty.
    common_hal_fourwire_fourwire_construct(self, OX_OBJ_TO_PTR<busio_spi_obj_t>(spi), vals[ARG_command].u_obj,
                                           vals[ARG_chip_select].u_obj, vals[ARG_reset].u_obj, uint32_t(baudrate),
                                           uint8_t(polarity), uint8_t(phase));
    // If the construct call raises, this line is not reached and the object is not returned.
    self->base.type = &fourwire_fourwire_type;
    return OX_OBJ_FROM_PTR(self);
}

// A null bus marks an object whose bus is gone. Python may still hold a reference to it, so reset
// and send both come through here before they use the hardware.
fourwire_fourwire_obj_t *live_fourwire(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<fourwire_fourwire_obj_t>(self_in);
    if (self->bus == nullptr) {
        raise_deinited_error();
    }
    return self;
}

// A false result from the native reset is turned into RuntimeError "No reset pin", so the caller
// does not take it for a reset that happened.
ox_obj_t fourwire_reset(ox_obj_t self_in) {
    if (!common_hal_fourwire_fourwire_reset(OX_OBJ_FROM_PTR(live_fourwire(self_in)))) {
        ox_raise_RuntimeError_varg(OX_ERROR_TEXT("No %q pin"), OX_QSTR_reset);
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(fourwire_reset_obj, fourwire_reset);

ox_obj_t fourwire_send(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    enum { ARG_self, ARG_command, ARG_data, ARG_toggle_every_byte };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_self, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_command, OX_ARG_REQUIRED | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_data, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_toggle_every_byte, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
    };
    ox_arg_val_t vals[4];
    ox_arg_parse_all(n_args, pos, kw, 4, allowed, vals);
    // The live check, the command range and the buffer lookup can all raise, so they come before
    // the transaction begins; an error in them cannot leave the bus held.
    fourwire_fourwire_obj_t *self = live_fourwire(vals[ARG_self].u_obj);
    uint8_t command = uint8_t(ox_arg_validate_int_range(vals[ARG_command].u_int, 0, 255, OX_QSTR_command));
    ox_buffer_info_t info;
    // Objects with a readable buffer are accepted, and the bytes are sent from where they lie
    // without a copy here. With an empty buffer the second send still runs, with length 0.
    ox_get_buffer_raise(vals[ARG_data].u_obj, &info, OX_BUFFER_READ);
    ox_obj_t bus = OX_OBJ_FROM_PTR(self);
    // Begin returns false while the bus cannot be taken, and the loop retries without a time
    // limit. Running the background callbacks keeps other work moving meanwhile, and handling
    // pending events lets an exception such as KeyboardInterrupt end the wait. No transaction of
    // this call is open at that point.
    while (!common_hal_fourwire_fourwire_begin_transaction(bus)) {
        background_callback_run_all();
        ox_handle_pending(true);
    }
    display_chip_select_behavior_t chip_select =
        vals[ARG_toggle_every_byte].u_bool ? CHIP_SELECT_TOGGLE_EVERY_BYTE : CHIP_SELECT_UNTOUCHED;
    // The command and its data are two sends because the DISPLAY_COMMAND or DISPLAY_DATA marking
    // applies to a whole call. Both use the same chip select behaviour, and the order matters: the
    // data belongs to the command before it.
    common_hal_fourwire_fourwire_send(bus, DISPLAY_COMMAND, chip_select, &command, 1);
    common_hal_fourwire_fourwire_send(bus, DISPLAY_DATA, chip_select, static_cast<const uint8_t *>(info.buf),
                                      uint32_t(info.len));
    common_hal_fourwire_fourwire_end_transaction(bus);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(fourwire_send_obj, 1, fourwire_send);

const ox_rom_map_elem_t fourwire_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_reset), OX_ROM_PTR(&fourwire_reset_obj)},
    {OX_ROM_QSTR(OX_QSTR_send), OX_ROM_PTR(&fourwire_send_obj)},
};
OX_DEFINE_CONST_DICT(fourwire_locals_dict, fourwire_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(fourwire_fourwire_type, OX_QSTR_FourWire, OX_TYPE_FLAG_NONE,
                         ox_slot_make_new(fourwire_make_new), ox_slot_locals_dict(&fourwire_locals_dict));
