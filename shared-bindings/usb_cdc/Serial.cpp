// usb_cdc.Serial: methods, properties and the stream protocol of a USB
// serial channel. Reads and writes go through the generic stream layer; a
// read of 0 bytes answers at once without touching the channel.
#include "shared-bindings/usb_cdc/Serial.h"

#include <cerrno>

#include "py/objproperty.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// Makes a USB serial channel usable as a Python stream object. The read and write methods are the
// generic stream functions, which reach the channel through the three functions collected in
// serial_stream_p; the other methods and properties call the shared module or the object's fields
// directly. The timeouts live in the object as seconds, with a negative number standing for no
// limit. Because output is not held back, the flush, output reset and out_waiting entries exist
// for callers that expect them but do nothing or report zero.
usb_cdc_serial_obj_t *serial_self(ox_obj_t self_in) { return OX_OBJ_TO_PTR<usb_cdc_serial_obj_t>(self_in); }

ox_uint_t serial_stream_read(ox_obj_t self_in, void *buf, ox_uint_t size, int *) {
    if (size == 0) {
        return 0;
    }
    return common_hal_usb_cdc_serial_read(serial_self(self_in), static_cast<uint8_t *>(buf), size);
}

ox_uint_t serial_stream_write(ox_obj_t self_in, const void *buf, ox_uint_t size, int *) {
    return common_hal_usb_cdc_serial_write(serial_self(self_in), static_cast<const uint8_t *>(buf), size);
}

// Output is never queued (out_waiting is 0), so the channel is always
// writable and a flush has nothing to wait for.
ox_uint_t serial_stream_ioctl(ox_obj_t self_in, ox_uint_t request, uintptr_t arg, int *errcode) {
    if (request == OX_STREAM_FLUSH) {
        return 0;
    }
    if (request == OX_STREAM_POLL) {
        ox_uint_t ready = arg & OX_STREAM_POLL_WR;
        if ((arg & OX_STREAM_POLL_RD) != 0 && common_hal_usb_cdc_serial_get_in_waiting(serial_self(self_in)) != 0) {
            ready |= OX_STREAM_POLL_RD;
        }
        return ready;
    }
    *errcode = EINVAL;
    return OX_STREAM_ERROR;
}

// Returns at once for the same reason as the ioctl: there is no queued output to wait for.
ox_obj_t serial_flush(ox_obj_t) { return ox_const_none; }
OX_DEFINE_CONST_FUN_OBJ_1(serial_flush_obj, serial_flush);

ox_obj_t serial_reset_input_buffer(ox_obj_t self_in) {
    common_hal_usb_cdc_serial_reset_input_buffer(serial_self(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(serial_reset_input_buffer_obj, serial_reset_input_buffer);

// With no output queue there is nothing to discard, so the call succeeds without touching the
// channel.
ox_obj_t serial_reset_output_buffer(ox_obj_t) { return ox_const_none; }
OX_DEFINE_CONST_FUN_OBJ_1(serial_reset_output_buffer_obj, serial_reset_output_buffer);

ox_obj_t serial_get_in_waiting(ox_obj_t self_in) {
    return ox_obj_new_int_from_uint(common_hal_usb_cdc_serial_get_in_waiting(serial_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(serial_get_in_waiting_obj, serial_get_in_waiting);

ox_obj_t serial_get_out_waiting(ox_obj_t) { return OX_OBJ_NEW_SMALL_INT(0); }
OX_DEFINE_CONST_FUN_OBJ_1(serial_get_out_waiting_obj, serial_get_out_waiting);

ox_obj_t serial_get_connected(ox_obj_t self_in) {
    return ox_obj_new_bool(common_hal_usb_cdc_serial_get_connected(serial_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(serial_get_connected_obj, serial_get_connected);

// Seconds as stored; negative means forever and reads as None.
ox_obj_t timeout_obj(ox_float_t seconds) { return seconds < 0 ? ox_const_none : ox_obj_new_float(seconds); }

// The inverse of timeout_obj: None is stored as -1. Another negative number is stored as given but
// also reads back as None, while 0 stays 0 and reads back as 0.0.
ox_float_t timeout_value(ox_obj_t value) { return value == ox_const_none ? ox_float_t(-1) : ox_obj_get_float(value); }

ox_obj_t serial_get_timeout(ox_obj_t self_in) { return timeout_obj(serial_self(self_in)->timeout); }
OX_DEFINE_CONST_FUN_OBJ_1(serial_get_timeout_obj, serial_get_timeout);

// The value is converted before it is stored, so a failing conversion leaves the old timeout in
// place.
ox_obj_t serial_set_timeout(ox_obj_t self_in, ox_obj_t value) {
    serial_self(self_in)->timeout = timeout_value(value);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(serial_set_timeout_obj, serial_set_timeout);

ox_obj_t serial_get_write_timeout(ox_obj_t self_in) { return timeout_obj(serial_self(self_in)->write_timeout); }
OX_DEFINE_CONST_FUN_OBJ_1(serial_get_write_timeout_obj, serial_get_write_timeout);

// Works as serial_set_timeout does, but on a separate field, so the limits for reading and writing
// can differ.
ox_obj_t serial_set_write_timeout(ox_obj_t self_in, ox_obj_t value) {
    serial_self(self_in)->write_timeout = timeout_value(value);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(serial_set_write_timeout_obj, serial_set_write_timeout);

// Property slots take non-const object pointers while the function objects are constant. The cast
// only bridges the types; the objects must not be written.
#define SERIAL_FUN(fun_obj) (const_cast<ox_obj_t>(static_cast<const void *>(fun_obj)))

// The three slots are getter, setter and a third that stays None throughout this file. With no
// setter, this property and the next two are read-only.
const ox_obj_property_t serial_in_waiting = {{&ox_type_property},
                                             {SERIAL_FUN(&serial_get_in_waiting_obj), ox_const_none, ox_const_none}};
const ox_obj_property_t serial_out_waiting = {{&ox_type_property},
                                              {SERIAL_FUN(&serial_get_out_waiting_obj), ox_const_none, ox_const_none}};
const ox_obj_property_t serial_connected = {{&ox_type_property},
                                            {SERIAL_FUN(&serial_get_connected_obj), ox_const_none, ox_const_none}};
const ox_obj_property_t serial_timeout = {
    {&ox_type_property}, {SERIAL_FUN(&serial_get_timeout_obj), SERIAL_FUN(&serial_set_timeout_obj), ox_const_none}};
const ox_obj_property_t serial_write_timeout = {
    {&ox_type_property},
    {SERIAL_FUN(&serial_get_write_timeout_obj), SERIAL_FUN(&serial_set_write_timeout_obj), ox_const_none}};

// The stream entries are shared generic objects, so their behaviour on this type comes from
// serial_stream_p. The lower entries are property objects, read without a call.
const ox_rom_map_elem_t serial_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_read), OX_ROM_PTR(&ox_stream_read_obj)},
    {OX_ROM_QSTR(OX_QSTR_readinto), OX_ROM_PTR(&ox_stream_readinto_obj)},
    {OX_ROM_QSTR(OX_QSTR_readline), OX_ROM_PTR(&ox_stream_unbuffered_readline_obj)},
    {OX_ROM_QSTR(OX_QSTR_readlines), OX_ROM_PTR(&ox_stream_unbuffered_readlines_obj)},
    {OX_ROM_QSTR(OX_QSTR_write), OX_ROM_PTR(&ox_stream_write_obj)},
    {OX_ROM_QSTR(OX_QSTR_flush), OX_ROM_PTR(&serial_flush_obj)},
    {OX_ROM_QSTR(OX_QSTR_reset_input_buffer), OX_ROM_PTR(&serial_reset_input_buffer_obj)},
    {OX_ROM_QSTR(OX_QSTR_reset_output_buffer), OX_ROM_PTR(&serial_reset_output_buffer_obj)},
    {OX_ROM_QSTR(OX_QSTR_in_waiting), OX_ROM_PTR(&serial_in_waiting)},
    {OX_ROM_QSTR(OX_QSTR_out_waiting), OX_ROM_PTR(&serial_out_waiting)},
    {OX_ROM_QSTR(OX_QSTR_timeout), OX_ROM_PTR(&serial_timeout)},
    {OX_ROM_QSTR(OX_QSTR_write_timeout), OX_ROM_PTR(&serial_write_timeout)},
    {OX_ROM_QSTR(OX_QSTR_connected), OX_ROM_PTR(&serial_connected)},
};
OX_DEFINE_CONST_DICT(serial_locals_dict, serial_locals_table);

// The position decides the role: read, write and ioctl follow the first value, and the slots after
// them are left empty.
const ox_stream_p_t serial_stream_p = {0, serial_stream_read, serial_stream_write, serial_stream_ioctl, 0, 0, 0, 0};

}  // namespace

// The protocol slot is what connects the generic stream methods to this channel; without it they
// would have no functions to call. The accessor flag goes with the property objects in the locals
// dict.
OX_DEFINE_CONST_OBJ_TYPE(usb_cdc_serial_type, OX_QSTR_Serial, OX_TYPE_FLAG_ITER_STREAM | OX_TYPE_FLAG_SPECIAL_ACCESSORS,
                         ox_slot_protocol(&serial_stream_p), ox_slot_locals_dict(&serial_locals_dict));
