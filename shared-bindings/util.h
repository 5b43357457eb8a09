// Helpers every library binding shares: the deinitialised-object error and
// constant properties over built-in functions.
#pragma once

#include "py/obj.h"
#include "py/objproperty.h"

// ValueError "Object has been deinitialized and can no longer be used. Create
// a new object."
[[noreturn]] void raise_deinited_error();

// A built-in function object as a property's proxy word.
#define TV_FUN(fun_obj) (const_cast<ox_obj_t>(static_cast<const void *>(fun_obj)))
// A constant property: getter and setter (function objects, or ox_const_none).
#define TV_PROPERTY(name, getter, setter) \
    const ox_obj_property_t name = {{&ox_type_property}, {(getter), (setter), ox_const_none}}
#define TV_PROPERTY_GETTER(name, getter) TV_PROPERTY(name, TV_FUN(getter), ox_const_none)
#define TV_PROPERTY_GETSET(name, getter, setter) TV_PROPERTY(name, TV_FUN(getter), TV_FUN(setter))
