// orvane_bus_device.i2c_device.I2CDevice: arguments, the context manager and
// the transfers, which call the bus's own methods.
#include <limits>

#include "py/args.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-module/orvane_bus_device/__init__.h"

namespace {

// Gives Python a device object that ties a bus object to one address. Construction parses the
// arguments and hands them to the shared module; entering and leaving a with block locks and
// unlocks the device. The transfers hold no bus logic: they parse buffers with optional starts and
// ends, then call_bus looks up the matching method on the stored bus object by name and calls it
// with the address in front. The transfers do not take the lock themselves; that is left to the
// with block. END_MAX, the largest signed 32-bit value, marks an end the caller did not give.
constexpr ox_int_t END_MAX = std::numeric_limits<int32_t>::max();

orvane_bus_device_i2cdevice_obj_t *device_self(ox_obj_t self_in) {
    return OX_OBJ_TO_PTR<orvane_bus_device_i2cdevice_obj_t>(self_in);
}

// The enum follows the order of the table, because the parsed values are read back by table
// position. The record is allocated only after parsing, so a missing or mistyped argument raises
// before anything is built.
ox_obj_t i2cdevice_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    enum { ARG_i2c, ARG_device_address, ARG_probe };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_i2c, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_device_address, OX_ARG_REQUIRED | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_probe, OX_ARG_BOOL, {.u_bool = true}},
    };
    ox_arg_val_t vals[3];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    auto *self = ox_obj_malloc<orvane_bus_device_i2cdevice_obj_t>(type);
    common_hal_orvane_bus_device_i2cdevice_construct(self, vals[ARG_i2c].u_obj,
                                                        uint8_t(vals[ARG_device_address].u_int), vals[ARG_probe].u_bool);
    return OX_OBJ_FROM_PTR(self);
}

// Returns the device itself, so the name after `as` in a with statement is the same object, ready
// for the transfers.
ox_obj_t i2cdevice_enter(ox_obj_t self_in) {
    common_hal_orvane_bus_device_i2cdevice_lock(device_self(self_in));
    return self_in;
}
OX_DEFINE_CONST_FUN_OBJ_1(i2cdevice_enter_obj, i2cdevice_enter);

// Takes exactly four arguments: the device, then the exception type, value and traceback that a
// with statement supplies, which are ignored. None is not a true value, so an exception raised in
// the block carries on after the unlock.
ox_obj_t i2cdevice_exit(size_t, const ox_obj_t *args) {
    common_hal_orvane_bus_device_i2cdevice_unlock(device_self(args[0]));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(i2cdevice_exit_obj, 4, 4, i2cdevice_exit);

// i2c.<method>(address, <buffers>, <keywords>): each keyword pair from
// `names`/`values` whose value is not END_MAX for an end (an end left at its
// default is not passed on).
ox_obj_t call_bus(orvane_bus_device_i2cdevice_obj_t *self, qstr method, size_t n_buffers, const ox_obj_t *buffers,
                  size_t n_keywords, const qstr *names, const ox_int_t *values, const bool *is_end) {
    // Sized for the largest call, write_then_readinto: two slots for the loaded method and its
    // self, three for the address and two buffers, eight for four name and value pairs. One more
    // buffer or keyword needs a larger array.
    ox_obj_t dest[2 + 3 + 2 * 4];
    ox_load_method(self->i2c, method, dest);
    size_t n = 2;
    dest[n++] = OX_OBJ_NEW_SMALL_INT(self->device_address);
    for (size_t i = 0; i < n_buffers; i++) {
        dest[n++] = buffers[i];
    }
    size_t n_kw = 0;
    for (size_t i = 0; i < n_keywords; i++) {
        // Leaving the end out lets the bus method apply its own default. readinto(buf) sends only
        // start=0 (n_kw is 1), while readinto(buf, end=4) sends start=0 and end=4 (n_kw is 2). An
        // explicit end of 2147483647 is dropped too, since it equals the marker.
        if (is_end[i] && values[i] == END_MAX) {
            continue;
        }
        dest[n++] = OX_OBJ_NEW_QSTR(names[i]);
        dest[n++] = ox_obj_new_int(values[i]);
        n_kw++;
    }
    // The positional count is the address plus the buffers, and n_kw counts pairs rather than
    // slots.
    return ox_call_method_n_kw(1 + n_buffers, n_kw, dest);
}

ox_obj_t one_buffer_call(qstr method, size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    enum { ARG_buffer, ARG_start, ARG_end };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_start, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_end, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = END_MAX}},
    };
    ox_arg_val_t vals[3];
    // pos[0] is the device, so parsing starts one argument later. The function objects demand at
    // least one argument, which keeps n_args - 1 from wrapping below zero.
    ox_arg_parse_all(n_args - 1, pos + 1, kw, 3, allowed, vals);
    const qstr names[] = {OX_QSTR_start, OX_QSTR_end};
    const ox_int_t values[] = {vals[ARG_start].u_int, vals[ARG_end].u_int};
    const bool is_end[] = {false, true};
    return call_bus(device_self(pos[0]), method, 1, &vals[ARG_buffer].u_obj, 2, names, values, is_end);
}

ox_obj_t i2cdevice_readinto(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    return one_buffer_call(OX_QSTR_readfrom_into, n_args, pos, kw);
}
OX_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_readinto_obj, 1, i2cdevice_readinto);

ox_obj_t i2cdevice_write(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    return one_buffer_call(OX_QSTR_writeto, n_args, pos, kw);
}
OX_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_write_obj, 1, i2cdevice_write);

ox_obj_t i2cdevice_write_then_readinto(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    enum { ARG_out_buffer, ARG_in_buffer, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_out_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_in_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_out_start, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_out_end, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = END_MAX}},
        {OX_QSTR_in_start, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_in_end, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = END_MAX}},
    };
    ox_arg_val_t vals[6];
    ox_arg_parse_all(n_args - 1, pos + 1, kw, 6, allowed, vals);
    const ox_obj_t buffers[] = {vals[ARG_out_buffer].u_obj, vals[ARG_in_buffer].u_obj};
    const qstr names[] = {OX_QSTR_out_start, OX_QSTR_out_end, OX_QSTR_in_start, OX_QSTR_in_end};
    const ox_int_t values[] = {vals[ARG_out_start].u_int, vals[ARG_out_end].u_int, vals[ARG_in_start].u_int,
                               vals[ARG_in_end].u_int};
    // Read by the same index as names and values, so the three orders must match. Only the two
    // ends can be dropped; both starts are sent even when they are 0.
    const bool is_end[] = {false, true, false, true};
    return call_bus(device_self(pos[0]), OX_QSTR_writeto_then_readfrom, 2, buffers, 4, names, values, is_end);
}
OX_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_write_then_readinto_obj, 1, i2cdevice_write_then_readinto);

const ox_rom_map_elem_t i2cdevice_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&i2cdevice_enter_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&i2cdevice_exit_obj)},
    {OX_ROM_QSTR(OX_QSTR_readinto), OX_ROM_PTR(&i2cdevice_readinto_obj)},
    {OX_ROM_QSTR(OX_QSTR_write), OX_ROM_PTR(&i2cdevice_write_obj)},
    {OX_ROM_QSTR(OX_QSTR_write_then_readinto), OX_ROM_PTR(&i2cdevice_write_then_readinto_obj)},
};
OX_DEFINE_CONST_DICT(i2cdevice_locals_dict, i2cdevice_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(orvane_bus_device_i2cdevice_type, OX_QSTR_I2CDevice, OX_TYPE_FLAG_NONE,
                         ox_slot_make_new(i2cdevice_make_new), ox_slot_locals_dict(&i2cdevice_locals_dict));
