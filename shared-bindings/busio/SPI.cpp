// busio.SPI: construction refused (the board's bus comes from board.SPI()),
// the lock, configuration and the transfers with their buffer selections.
#include "shared-bindings/busio/SPI.h"

#include <cerrno>
#include <limits>

#include "py/args.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/busio/buffer.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util.h"

namespace {

// Checks Python arguments for the board's SPI bus and hands them to the common_hal calls. As with
// I2C, the constructor refuses to build a bus, and programs share the board's single record. The
// expected order is try_lock, configure, transfers, unlock; configure and the transfers raise
// without the lock. Transfers reduce their start and end arguments to a pointer and length through
// busio_buffer_select, and a false result from below becomes an OSError.
constexpr ox_int_t END_MAX = std::numeric_limits<int32_t>::max();

busio_spi_obj_t *spi_self(ox_obj_t self_in) { return OX_OBJ_TO_PTR<busio_spi_obj_t>(self_in); }

// Raises RuntimeError unless the lock is held. The calls that change settings or move data go
// through here; deinit, the lock calls and the frequency getter use spi_self instead.
busio_spi_obj_t *locked_self(ox_obj_t self_in) {
    busio_spi_obj_t *self = spi_self(self_in);
    if (!common_hal_busio_spi_has_lock(self)) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Function requires lock"));
    }
    return self;
}

// The SPI calls report only success or failure, so each failed transfer becomes the same EIO,
// unlike I2C, which passes on its own error number.
void check_transfer(bool ok) {
    if (!ok) {
        ox_raise_OSError(EIO);
    }
}

// Checks its arguments in full and then always raises, so it never returns an object. A wrong pin
// or a missing data pin is thus reported before the NotImplementedError.
ox_obj_t spi_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    enum { ARG_clock, ARG_MOSI, ARG_MISO, ARG_half_duplex };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_clock, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_MOSI, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_PTR(ox_const_none)}},
        {OX_QSTR_MISO, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_PTR(ox_const_none)}},
        {OX_QSTR_half_duplex, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
    };
    ox_arg_val_t vals[4];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, 4, allowed, vals);
    validate_obj_is_free_pin(vals[ARG_clock].u_obj, OX_QSTR_clock);
    // Each data pin may be None, which comes back as a null pointer; the test below relies on
    // that.
    const mcu_pin_obj_t *mosi = validate_obj_is_free_pin_or_none(vals[ARG_MOSI].u_obj, OX_QSTR_MOSI);
    const mcu_pin_obj_t *miso = validate_obj_is_free_pin_or_none(vals[ARG_MISO].u_obj, OX_QSTR_MISO);
    // One data line is enough, for a bus that only sends or only receives; with neither, there is
    // nothing to transfer.
    if (mosi == nullptr && miso == nullptr) {
        ox_raise_ValueError(OX_ERROR_TEXT("Must provide MISO or MOSI pin"));
    }
    ox_raise_NotImplementedError_varg(OX_ERROR_TEXT("Use device tree to define %q devices"), OX_QSTR_SPI);
}

ox_obj_t spi_deinit(ox_obj_t self_in) {
    common_hal_busio_spi_deinit(spi_self(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(spi_deinit_obj, spi_deinit);

ox_obj_t spi_enter(ox_obj_t self_in) { return self_in; }
OX_DEFINE_CONST_FUN_OBJ_1(spi_enter_obj, spi_enter);

// Called with self and the three exception values. The None it returns lets an exception from the
// with block carry on.
ox_obj_t spi_exit(size_t, const ox_obj_t *args) { return spi_deinit(args[0]); }
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(spi_exit_obj, 4, 4, spi_exit);

// Needs the lock, so the settings can't change under another user's open transaction. Arguments
// left out go back to their defaults rather than keeping the previous setting:
// configure(baudrate=1000000) also sets polarity 0, phase 0 and 8 bits.
ox_obj_t spi_configure(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    enum { ARG_baudrate, ARG_polarity, ARG_phase, ARG_bits };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_baudrate, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 100000}},
        {OX_QSTR_polarity, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_phase, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_bits, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 8}},
    };
    busio_spi_obj_t *self = locked_self(pos[0]);
    ox_arg_val_t vals[4];
    ox_arg_parse_all(n_args - 1, pos + 1, kw, 4, allowed, vals);
    // All four values are checked before the bus is touched, so a bad one raises and leaves the
    // current settings in force.
    auto polarity = uint8_t(ox_arg_validate_int_range(vals[ARG_polarity].u_int, 0, 1, OX_QSTR_polarity));
    auto phase = uint8_t(ox_arg_validate_int_range(vals[ARG_phase].u_int, 0, 1, OX_QSTR_phase));
    // Only 8 and 9 bits are accepted.
    auto bits = uint8_t(ox_arg_validate_int_range(vals[ARG_bits].u_int, 8, 9, OX_QSTR_bits));
    // Zero and negative rates raise here, before the conversion to unsigned could turn -1 into a
    // huge rate.
    auto baudrate = uint32_t(ox_arg_validate_int_min(vals[ARG_baudrate].u_int, 1, OX_QSTR_baudrate));
    if (!common_hal_busio_spi_configure(self, baudrate, polarity, phase, bits)) {
        ox_raise_OSError(EIO);
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(spi_configure_obj, 1, spi_configure);

// Doesn't wait: False means that the bus is held and the caller has to try again.
ox_obj_t spi_try_lock(ox_obj_t self_in) { return ox_obj_new_bool(common_hal_busio_spi_try_lock(spi_self(self_in))); }
OX_DEFINE_CONST_FUN_OBJ_1(spi_try_lock_obj, spi_try_lock);

ox_obj_t spi_unlock(ox_obj_t self_in) {
    common_hal_busio_spi_unlock(spi_self(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(spi_unlock_obj, spi_unlock);

// Sends the selected part of the buffer, which need only be readable. There is no minimum length
// here, so an empty selection is passed on as a length of 0.
ox_obj_t spi_write(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    enum { ARG_buffer, ARG_start, ARG_end };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_start, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_end, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = END_MAX}},
    };
    busio_spi_obj_t *self = locked_self(pos[0]);
    ox_arg_val_t vals[3];
    ox_arg_parse_all(n_args - 1, pos + 1, kw, 3, allowed, vals);
    busio_buffer_t buf =
        busio_buffer_select(vals[ARG_buffer].u_obj, vals[ARG_start].u_int, vals[ARG_end].u_int, OX_BUFFER_READ);
    check_transfer(common_hal_busio_spi_write(self, buf.data, buf.len));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(spi_write_obj, 1, spi_write);

// Fills the selected part of a writable buffer. SPI shifts data out while it shifts data in, so
// the caller may choose the byte to send meanwhile, write_value, which is 0 by default.
ox_obj_t spi_readinto(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    enum { ARG_buffer, ARG_start, ARG_end, ARG_write_value };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_start, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_end, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = END_MAX}},
        {OX_QSTR_write_value, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
    };
    busio_spi_obj_t *self = locked_self(pos[0]);
    ox_arg_val_t vals[4];
    ox_arg_parse_all(n_args - 1, pos + 1, kw, 4, allowed, vals);
    busio_buffer_t buf =
        busio_buffer_select(vals[ARG_buffer].u_obj, vals[ARG_start].u_int, vals[ARG_end].u_int, OX_BUFFER_WRITE);
    check_transfer(common_hal_busio_spi_read(self, buf.data, buf.len, uint8_t(vals[ARG_write_value].u_int)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(spi_readinto_obj, 1, spi_readinto);

// Sends one selection while receiving into the other. Both are resolved before the transfer
// begins: the out buffer must be readable, the in buffer writable.
ox_obj_t spi_write_readinto(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    enum { ARG_out_buffer, ARG_in_buffer, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_out_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_in_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_out_start, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_out_end, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = END_MAX}},
        {OX_QSTR_in_start, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_in_end, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = END_MAX}},
    };
    busio_spi_obj_t *self = locked_self(pos[0]);
    ox_arg_val_t vals[6];
    ox_arg_parse_all(n_args - 1, pos + 1, kw, 6, allowed, vals);
    busio_buffer_t out = busio_buffer_select(vals[ARG_out_buffer].u_obj, vals[ARG_out_start].u_int,
                                             vals[ARG_out_end].u_int, OX_BUFFER_READ);
    busio_buffer_t in = busio_buffer_select(vals[ARG_in_buffer].u_obj, vals[ARG_in_start].u_int,
                                            vals[ARG_in_end].u_int, OX_BUFFER_WRITE);
    // The transfer takes a single length for both sides, so the selections must match. With 4
    // bytes out and 3 in, using out.len would write one byte past the end of the input selection.
    if (out.len != in.len) {
        ox_raise_ValueError(OX_ERROR_TEXT("buffer slices must be of equal length"));
    }
    check_transfer(common_hal_busio_spi_transfer(self, out.data, in.data, out.len));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(spi_write_readinto_obj, 1, spi_write_readinto);

// Works without the lock, since it only reads. The value is converted as unsigned, so a high rate
// can't come out negative.
ox_obj_t spi_get_frequency(ox_obj_t self_in) {
    return ox_obj_new_int_from_uint(common_hal_busio_spi_get_frequency(spi_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(spi_get_frequency_obj, spi_get_frequency);

// Getter only: the rate is changed through configure, not by assigning to frequency.
TV_PROPERTY_GETTER(spi_frequency, &spi_get_frequency_obj);

// deinit and __del__ share one function, so dropping the object does the same as closing it
// explicitly.
const ox_rom_map_elem_t spi_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_deinit), OX_ROM_PTR(&spi_deinit_obj)},
    {OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&spi_deinit_obj)},
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&spi_enter_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&spi_exit_obj)},
    {OX_ROM_QSTR(OX_QSTR_configure), OX_ROM_PTR(&spi_configure_obj)},
    {OX_ROM_QSTR(OX_QSTR_try_lock), OX_ROM_PTR(&spi_try_lock_obj)},
    {OX_ROM_QSTR(OX_QSTR_unlock), OX_ROM_PTR(&spi_unlock_obj)},
    {OX_ROM_QSTR(OX_QSTR_write), OX_ROM_PTR(&spi_write_obj)},
    {OX_ROM_QSTR(OX_QSTR_readinto), OX_ROM_PTR(&spi_readinto_obj)},
    {OX_ROM_QSTR(OX_QSTR_write_readinto), OX_ROM_PTR(&spi_write_readinto_obj)},
    {OX_ROM_QSTR(OX_QSTR_frequency), OX_ROM_PTR(&spi_frequency)},
};
OX_DEFINE_CONST_DICT(spi_locals_dict, spi_locals_table);

}  // namespace

// The accessor flag is there for the frequency property in the table; busio.I2C has no property
// and does without it.
OX_DEFINE_CONST_OBJ_TYPE(busio_spi_type, OX_QSTR_SPI, OX_TYPE_FLAG_SPECIAL_ACCESSORS, ox_slot_make_new(spi_make_new),
                         ox_slot_locals_dict(&spi_locals_dict));
