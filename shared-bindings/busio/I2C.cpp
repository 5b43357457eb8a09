// busio.I2C: construction refused (the board's bus comes from board.I2C()),
// the lock, and the transfers with their buffer selections.
#include "shared-bindings/busio/I2C.h"

#include <limits>

#include "py/args.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/runtime.h"
#include "shared-bindings/busio/buffer.h"
#include "shared-bindings/microcontroller/Pin.h"

namespace {

// Checks Python arguments for the board's I2C bus and hands them to the common_hal calls. A
// program can't construct a bus here; it works on the board's shared record, so it must take the
// lock with try_lock before probing, scanning or transferring, and release it with unlock.
// Transfers pass through locked_self, then argument parsing, then busio_buffer_select, and a
// non-zero result becomes an OSError in check_transfer. END_MAX is the end used when the caller
// gives none.
constexpr ox_int_t END_MAX = std::numeric_limits<int32_t>::max();
// The scan covers 0x08 to 0x77, 112 addresses, which leaves out the ranges that the I2C standard
// reserves at both ends of the 7-bit space.
constexpr uint8_t SCAN_FIRST = 0x08;
constexpr uint8_t SCAN_LAST = 0x77;

busio_i2c_obj_t *i2c_self(ox_obj_t self_in) { return OX_OBJ_TO_PTR<busio_i2c_obj_t>(self_in); }

// The object, checked to hold the lock.
busio_i2c_obj_t *locked_self(ox_obj_t self_in) {
    busio_i2c_obj_t *self = i2c_self(self_in);
    if (!common_hal_busio_i2c_has_lock(self)) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Function requires lock"));
    }
    return self;
}

// Zero is success; any other value is an error number and becomes the number of the OSError.
void check_transfer(uint8_t error) {
    if (error != 0) {
        ox_raise_OSError(error);
    }
}

// Never returns an object. The arguments are still parsed and both pins checked first, so a
// missing argument or an unusable pin is reported as such before the NotImplementedError.
ox_obj_t i2c_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    enum { ARG_scl, ARG_sda, ARG_frequency, ARG_timeout };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_scl, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_sda, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_frequency, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 100000}},
        {OX_QSTR_timeout, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 255}},
    };
    ox_arg_val_t vals[4];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, 4, allowed, vals);
    validate_obj_is_free_pin(vals[ARG_scl].u_obj, OX_QSTR_scl);
    validate_obj_is_free_pin(vals[ARG_sda].u_obj, OX_QSTR_sda);
    ox_raise_NotImplementedError_varg(OX_ERROR_TEXT("Use device tree to define %q devices"), OX_QSTR_I2C);
}

// Serves deinit, __del__ and the end of a with block. As it does nothing on this board, the shared
// bus stays usable by others afterwards.
ox_obj_t i2c_deinit(ox_obj_t self_in) {
    common_hal_busio_i2c_deinit(i2c_self(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(i2c_deinit_obj, i2c_deinit);

ox_obj_t i2c_enter(ox_obj_t self_in) { return self_in; }
OX_DEFINE_CONST_FUN_OBJ_1(i2c_enter_obj, i2c_enter);

// Gets self and the three exception values, hence exactly four arguments. It returns None, so an
// exception raised in the with block carries on.
ox_obj_t i2c_exit(size_t, const ox_obj_t *args) { return i2c_deinit(args[0]); }
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(i2c_exit_obj, 4, 4, i2c_exit);

// Returns False at once when the bus is held, so a program that wants to wait has to call it in a
// loop.
ox_obj_t i2c_try_lock(ox_obj_t self_in) { return ox_obj_new_bool(common_hal_busio_i2c_try_lock(i2c_self(self_in))); }
OX_DEFINE_CONST_FUN_OBJ_1(i2c_try_lock_obj, i2c_try_lock);

ox_obj_t i2c_unlock(ox_obj_t self_in) {
    common_hal_busio_i2c_unlock(i2c_self(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(i2c_unlock_obj, i2c_unlock);

ox_obj_t i2c_probe(ox_obj_t self_in, ox_obj_t address) {
    busio_i2c_obj_t *self = locked_self(self_in);
    return ox_obj_new_bool(common_hal_busio_i2c_probe(self, uint8_t(ox_obj_get_int(address))));
}
OX_DEFINE_CONST_FUN_OBJ_2(i2c_probe_obj, i2c_probe);

// Probes the addresses one by one under the lock that the caller already holds, so no other user
// gets in between. The list is empty when nothing answers.
ox_obj_t i2c_scan(ox_obj_t self_in) {
    busio_i2c_obj_t *self = locked_self(self_in);
    ox_obj_t found = ox_obj_new_list(0, nullptr);
    for (uint8_t address = SCAN_FIRST; address <= SCAN_LAST; address++) {
        if (common_hal_busio_i2c_probe(self, address)) {
            ox_obj_list_append(found, OX_OBJ_NEW_SMALL_INT(address));
        }
    }
    return found;
}
OX_DEFINE_CONST_FUN_OBJ_1(i2c_scan_obj, i2c_scan);

// readfrom_into and writeto: (address, buffer, *, start=0, end=END_MAX) on a
// locked bus; the buffer's selection is taken with `buffer_flags`.
struct i2c_transfer_t {
    busio_i2c_obj_t *self;
    uint16_t address;
    busio_buffer_t buf;
};

// Shared front half of readfrom_into and writeto. The buffer flags say whether the selection must
// be writable, as for a read into it, or merely readable.
i2c_transfer_t transfer_args(size_t n_args, const ox_obj_t *pos, ox_map_t *kw, unsigned buffer_flags) {
    enum { ARG_address, ARG_buffer, ARG_start, ARG_end };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_address, OX_ARG_REQUIRED | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_start, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_end, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = END_MAX}},
    };
    // The lock is checked before the arguments are parsed, so an unlocked bus is the first error
    // reported. Self is taken from pos[0], which is why parsing starts at pos + 1 with one
    // argument fewer.
    busio_i2c_obj_t *self = locked_self(pos[0]);
    ox_arg_val_t vals[4];
    ox_arg_parse_all(n_args - 1, pos + 1, kw, 4, allowed, vals);
    return {self, uint16_t(vals[ARG_address].u_int),
            busio_buffer_select(vals[ARG_buffer].u_obj, vals[ARG_start].u_int, vals[ARG_end].u_int, buffer_flags)};
}

ox_obj_t i2c_readfrom_into(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    i2c_transfer_t t = transfer_args(n_args, pos, kw, OX_BUFFER_WRITE);
    // An empty selection would count as a successful read without any bus traffic, so it is
    // refused here. writeto has no such minimum.
    ox_arg_validate_length_min(t.buf.len, 1, OX_QSTR_buffer);
    check_transfer(common_hal_busio_i2c_read(t.self, t.address, t.buf.data, t.buf.len));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(i2c_readfrom_into_obj, 1, i2c_readfrom_into);

ox_obj_t i2c_writeto(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    i2c_transfer_t t = transfer_args(n_args, pos, kw, OX_BUFFER_READ);
    check_transfer(common_hal_busio_i2c_write(t.self, t.address, t.buf.data, t.buf.len));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(i2c_writeto_obj, 1, i2c_writeto);

// Selects both buffers before anything is sent, so a bad range in either one raises with the bus
// untouched. The two selections may differ in length.
ox_obj_t i2c_writeto_then_readfrom(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    enum { ARG_address, ARG_out_buffer, ARG_in_buffer, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_address, OX_ARG_REQUIRED | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_out_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_in_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_out_start, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_out_end, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = END_MAX}},
        {OX_QSTR_in_start, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_in_end, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = END_MAX}},
    };
    busio_i2c_obj_t *self = locked_self(pos[0]);
    ox_arg_val_t vals[7];
    ox_arg_parse_all(n_args - 1, pos + 1, kw, 7, allowed, vals);
    busio_buffer_t out = busio_buffer_select(vals[ARG_out_buffer].u_obj, vals[ARG_out_start].u_int,
                                             vals[ARG_out_end].u_int, OX_BUFFER_READ);
    busio_buffer_t in = busio_buffer_select(vals[ARG_in_buffer].u_obj, vals[ARG_in_start].u_int,
                                            vals[ARG_in_end].u_int, OX_BUFFER_WRITE);
    // Only the read half must hold at least one byte; the write half may be empty.
    ox_arg_validate_length_min(in.len, 1, OX_QSTR_in_buffer);
    check_transfer(common_hal_busio_i2c_write_read(self, uint16_t(vals[ARG_address].u_int), out.data, out.len,
                                                   in.data, in.len));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(i2c_writeto_then_readfrom_obj, 1, i2c_writeto_then_readfrom);

const ox_rom_map_elem_t i2c_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_deinit), OX_ROM_PTR(&i2c_deinit_obj)},
    {OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&i2c_deinit_obj)},
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&i2c_enter_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&i2c_exit_obj)},
    {OX_ROM_QSTR(OX_QSTR_try_lock), OX_ROM_PTR(&i2c_try_lock_obj)},
    {OX_ROM_QSTR(OX_QSTR_unlock), OX_ROM_PTR(&i2c_unlock_obj)},
    {OX_ROM_QSTR(OX_QSTR_probe), OX_ROM_PTR(&i2c_probe_obj)},
    {OX_ROM_QSTR(OX_QSTR_scan), OX_ROM_PTR(&i2c_scan_obj)},
    {OX_ROM_QSTR(OX_QSTR_readfrom_into), OX_ROM_PTR(&i2c_readfrom_into_obj)},
    {OX_ROM_QSTR(OX_QSTR_writeto), OX_ROM_PTR(&i2c_writeto_obj)},
    {OX_ROM_QSTR(OX_QSTR_writeto_then_readfrom), OX_ROM_PTR(&i2c_writeto_then_readfrom_obj)},
};
OX_DEFINE_CONST_DICT(i2c_locals_dict, i2c_locals_table);

}  // namespace

// No accessor flag here, since the class table holds methods only; adding a property would call
// for it.
OX_DEFINE_CONST_OBJ_TYPE(busio_i2c_type, OX_QSTR_I2C, OX_TYPE_FLAG_NONE, ox_slot_make_new(i2c_make_new),
                         ox_slot_locals_dict(&i2c_locals_dict));
