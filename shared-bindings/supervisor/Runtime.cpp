// supervisor.runtime: the run state, read (and partly set) through
// properties of one constant object.
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/__init__.h"
#include "supervisor/autoreload.h"
#include "supervisor/serial.h"
#include "supervisor/status_led.h"

namespace {

// Presents the supervisor's state as attributes of one object. An attribute name leads through
// runtime_locals_table to a property, whose getter or setter calls the serial, autoreload, status
// LED or run reason code at that moment, so no value is cached here. The functions ignore their
// self argument, since the object carries nothing but its type. Properties whose setter is
// ox_const_none are for reading only.
ox_obj_t runtime_get_usb_connected(ox_obj_t) {
    // This build has no USB device: no host can have enumerated it.
    return ox_const_false;
}
OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_usb_connected_obj, runtime_get_usb_connected);

ox_obj_t runtime_get_serial_connected(ox_obj_t) { return ox_obj_new_bool(serial_connected()); }
OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_serial_connected_obj, runtime_get_serial_connected);

// Built from an unsigned value, so a large count cannot turn negative on the way to Python.
ox_obj_t runtime_get_serial_bytes_available(ox_obj_t) { return ox_obj_new_int_from_uint(serial_bytes_available()); }
OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_serial_bytes_available_obj, runtime_get_serial_bytes_available);

// Translates the supervisor's enum value into the shared constant member, so a program can test it
// with `is` against supervisor.RunReason.
ox_obj_t runtime_get_run_reason(ox_obj_t) { return supervisor_run_reason_obj(supervisor_get_run_reason()); }
OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_run_reason_obj, runtime_get_run_reason);

// This board keeps no safe-mode reason a program could read.
ox_obj_t runtime_get_safe_mode_reason(ox_obj_t) {
    ox_raise_NotImplementedError(OX_ERROR_TEXT("safe_mode_reason is not available on this board"));
}
OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_safe_mode_reason_obj, runtime_get_safe_mode_reason);

ox_obj_t runtime_get_autoreload(ox_obj_t) { return ox_obj_new_bool(autoreload_is_enabled()); }
OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_autoreload_obj, runtime_get_autoreload);

// Goes by Python truth rather than demanding a bool: 0, None or an empty string turn autoreload
// off, and 1 turns it on.
ox_obj_t runtime_set_autoreload(ox_obj_t, ox_obj_t value) {
    if (ox_obj_is_true(value)) {
        autoreload_enable();
    } else {
        autoreload_disable();
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(runtime_set_autoreload_obj, runtime_set_autoreload);

// Reads as a constant False, so a program can test for the feature without catching an exception.
ox_obj_t runtime_get_ble_workflow(ox_obj_t) { return ox_const_false; }
OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_ble_workflow_obj, runtime_get_ble_workflow);

// The value is not looked at, so even assigning False, which matches what the getter reports,
// raises.
ox_obj_t runtime_set_ble_workflow(ox_obj_t, ox_obj_t) {
    ox_raise_NotImplementedError(OX_ERROR_TEXT("ble_workflow is not available on this board"));
}
OX_DEFINE_CONST_FUN_OBJ_2(runtime_set_ble_workflow_obj, runtime_set_ble_workflow);

ox_obj_t runtime_get_rgb_status_brightness(ox_obj_t) { return OX_OBJ_NEW_SMALL_INT(get_status_brightness()); }
OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_rgb_status_brightness_obj, runtime_get_rgb_status_brightness);

// Takes an integer from 0 to 255, both ends included.
ox_obj_t runtime_set_rgb_status_brightness(ox_obj_t, ox_obj_t value) {
    ox_int_t level = ox_obj_get_int(value);
    // The range check must come before the narrowing to uint8_t, which would otherwise turn 256
    // into 0 and -1 into 255 without any error.
    if (level < 0 || level > 255) {
        ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("%q must be %d-%d"), OX_QSTR_brightness, 0, 255);
    }
    set_status_brightness(uint8_t(level));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(runtime_set_rgb_status_brightness_obj, runtime_set_rgb_status_brightness);

// ox_const_none in the setter place makes the property read-only. The entries with two functions
// below can also be assigned.
SUPERVISOR_PROPERTY(runtime_usb_connected, SUPERVISOR_FUN(&runtime_get_usb_connected_obj), ox_const_none);
SUPERVISOR_PROPERTY(runtime_serial_connected, SUPERVISOR_FUN(&runtime_get_serial_connected_obj), ox_const_none);
SUPERVISOR_PROPERTY(runtime_serial_bytes_available, SUPERVISOR_FUN(&runtime_get_serial_bytes_available_obj), ox_const_none);
SUPERVISOR_PROPERTY(runtime_run_reason, SUPERVISOR_FUN(&runtime_get_run_reason_obj), ox_const_none);
// Keeping the property although its getter raises means that a program reading it gets
// NotImplementedError with a clear text, not an unknown attribute.
SUPERVISOR_PROPERTY(runtime_safe_mode_reason, SUPERVISOR_FUN(&runtime_get_safe_mode_reason_obj), ox_const_none);
SUPERVISOR_PROPERTY(runtime_autoreload, SUPERVISOR_FUN(&runtime_get_autoreload_obj), SUPERVISOR_FUN(&runtime_set_autoreload_obj));
SUPERVISOR_PROPERTY(runtime_ble_workflow, SUPERVISOR_FUN(&runtime_get_ble_workflow_obj), SUPERVISOR_FUN(&runtime_set_ble_workflow_obj));
SUPERVISOR_PROPERTY(runtime_rgb_status_brightness, SUPERVISOR_FUN(&runtime_get_rgb_status_brightness_obj),
                    SUPERVISOR_FUN(&runtime_set_rgb_status_brightness_obj));

// The key is the attribute name in Python and the value is the property object, not the getter
// itself; pointing at the getter would make the attribute a method to be called.
const ox_rom_map_elem_t runtime_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_usb_connected), OX_ROM_PTR(&runtime_usb_connected)},
    {OX_ROM_QSTR(OX_QSTR_serial_connected), OX_ROM_PTR(&runtime_serial_connected)},
    {OX_ROM_QSTR(OX_QSTR_serial_bytes_available), OX_ROM_PTR(&runtime_serial_bytes_available)},
    {OX_ROM_QSTR(OX_QSTR_run_reason), OX_ROM_PTR(&runtime_run_reason)},
    {OX_ROM_QSTR(OX_QSTR_safe_mode_reason), OX_ROM_PTR(&runtime_safe_mode_reason)},
    {OX_ROM_QSTR(OX_QSTR_autoreload), OX_ROM_PTR(&runtime_autoreload)},
    {OX_ROM_QSTR(OX_QSTR_ble_workflow), OX_ROM_PTR(&runtime_ble_workflow)},
    {OX_ROM_QSTR(OX_QSTR_rgb_status_brightness), OX_ROM_PTR(&runtime_rgb_status_brightness)},
};
OX_DEFINE_CONST_DICT(runtime_locals_dict, runtime_locals_table);

}  // namespace

// The flag goes with the property objects in the locals dict. RunReason, whose locals are plain
// members, does without it.
OX_DEFINE_CONST_OBJ_TYPE(supervisor_runtime_type, OX_QSTR_Runtime, OX_TYPE_FLAG_SPECIAL_ACCESSORS,
                         ox_slot_locals_dict(&runtime_locals_dict));

// The single instance holds only its type pointer and can be constant, because what the setters
// change lives in the supervisor.
const ox_obj_base_t supervisor_runtime_obj = {&supervisor_runtime_type};
