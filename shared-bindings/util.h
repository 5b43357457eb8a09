// Helpers every library binding shares: the deinitialised-object error and
// constant properties over built-in functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/objproperty.h"

// ValueError "Object has been deinitialized and can no longer be used. Create
// a new object."
[[noreturn]] void raise_deinited_error();

// The part of a buffer of `len` items that start/end select, as bus methods
// take them: negative values count from the length, `end` is clamped to the
// length and `start` to 0..length, so the selection never leaves the buffer.
// On return *start is the first item and the answer the number of items
// (0 when end lies before start).
size_t normalize_buffer_bounds(int32_t *start, int32_t end, size_t len);

// A built-in function object as a property's proxy word.
#define TV_FUN(fun_obj) (const_cast<ox_obj_t>(static_cast<const void *>(fun_obj)))
// A constant property: getter and setter (function objects, or ox_const_none).
#define TV_PROPERTY(name, getter, setter) \
    const ox_obj_property_t name = {{&ox_type_property}, {(getter), (setter), ox_const_none}}
#define TV_PROPERTY_GETTER(name, getter) TV_PROPERTY(name, TV_FUN(getter), ox_const_none)
#define TV_PROPERTY_GETSET(name, getter, setter) TV_PROPERTY(name, TV_FUN(getter), TV_FUN(setter))
