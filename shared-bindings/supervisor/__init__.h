// The `supervisor` module: what a program can read and change of the
// supervisor around it (run state, reloads, the next program, the status
// bar). Its objects are constant or static: they outlive every instance.
#pragma once

#include "py/obj.h"
#include "py/objproperty.h"
#include "supervisor/run_reason.h"

// A member of supervisor.RunReason: {type, value, name}, printed as
// supervisor.RunReason.<name>.
struct supervisor_run_reason_obj_t {
    ox_obj_base_t base;
    int16_t value;
    qstr name;
};
extern "C" const ox_obj_type_t supervisor_run_reason_type;
// The constant member for `reason`.
ox_obj_t supervisor_run_reason_obj(supervisor_run_reason_t reason);

extern "C" const ox_obj_type_t supervisor_runtime_type;
extern const ox_obj_base_t supervisor_runtime_obj;

extern "C" const ox_obj_type_t supervisor_status_bar_type;
extern const ox_obj_base_t supervisor_status_bar_obj;

// A built-in function object as a property's proxy word.
#define SUPERVISOR_FUN(fun_obj) (const_cast<ox_obj_t>(static_cast<const void *>(fun_obj)))
// A constant property: getter and setter (a function, or ox_const_none).
#define SUPERVISOR_PROPERTY(name, getter, setter) \
    const ox_obj_property_t name = {{&ox_type_property}, {(getter), (setter), ox_const_none}}
