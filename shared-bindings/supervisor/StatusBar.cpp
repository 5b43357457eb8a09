// supervisor.status_bar: whether the title goes to the serial console and to
// the display. The settings live in the supervisor and outlive every run.
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/__init__.h"
#include "supervisor/status_bar.h"

namespace {

// Lets programs read and switch the two status bar outputs through properties of one constant
// object. Getters ask the supervisor for the present setting, and setters pass the new one
// straight on, so no copy here can go stale.
ox_obj_t status_bar_get_console(ox_obj_t) { return ox_obj_new_bool(supervisor_status_bar_get_console()); }
OX_DEFINE_CONST_FUN_OBJ_1(status_bar_get_console_obj, status_bar_get_console);

// Any object is accepted and judged by its truth: 0 or None switches the console title off, and 1
// switches it on.
ox_obj_t status_bar_set_console(ox_obj_t, ox_obj_t value) {
    shared_module_supervisor_status_bar_set_console(ox_obj_is_true(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(status_bar_set_console_obj, status_bar_set_console);

ox_obj_t status_bar_get_display(ox_obj_t) { return ox_obj_new_bool(supervisor_status_bar_get_display()); }
OX_DEFINE_CONST_FUN_OBJ_1(status_bar_get_display_obj, status_bar_get_display);

ox_obj_t status_bar_set_display(ox_obj_t, ox_obj_t value) {
    shared_module_supervisor_status_bar_set_display(ox_obj_is_true(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(status_bar_set_display_obj, status_bar_set_display);

// Both properties have a getter and a setter, so neither is read-only.
SUPERVISOR_PROPERTY(status_bar_console, SUPERVISOR_FUN(&status_bar_get_console_obj),
                    SUPERVISOR_FUN(&status_bar_set_console_obj));
SUPERVISOR_PROPERTY(status_bar_display, SUPERVISOR_FUN(&status_bar_get_display_obj),
                    SUPERVISOR_FUN(&status_bar_set_display_obj));

const ox_rom_map_elem_t status_bar_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_console), OX_ROM_PTR(&status_bar_console)},
    {OX_ROM_QSTR(OX_QSTR_display), OX_ROM_PTR(&status_bar_display)},
};
OX_DEFINE_CONST_DICT(status_bar_locals_dict, status_bar_locals_table);

}  // namespace

// The accessor flag belongs with the property objects in this type's locals dict.
OX_DEFINE_CONST_OBJ_TYPE(supervisor_status_bar_type, OX_QSTR_Status_Bar, OX_TYPE_FLAG_SPECIAL_ACCESSORS,
                         ox_slot_locals_dict(&status_bar_locals_dict));

// Only a type pointer, so it can stay constant while the settings change.
const ox_obj_base_t supervisor_status_bar_obj = {&supervisor_status_bar_type};
