// Properties: a getter, a setter and a deleter that attribute access calls
// instead of reading, storing or deleting the attribute.
//
// Invariant: each of the three proxy words is the function given (normally
// a callable) or None, never null. A constant property of a library class is an ox_obj_property_t in
// read-only memory; the attribute lookup finds it only when its type carries
// OX_TYPE_FLAG_SPECIAL_ACCESSORS.
#pragma once

#include "py/obj.h"

enum : uint8_t {
    OX_PROPERTY_GETTER = 0,
    OX_PROPERTY_SETTER = 1,
    OX_PROPERTY_DELETER = 2,
};

struct ox_obj_property_t {
    ox_obj_base_t base;
    ox_obj_t proxy[3];
};

extern "C" const ox_obj_type_t ox_type_property;

inline bool ox_obj_is_property(ox_const_obj_t o) { return ox_obj_is_type(o, &ox_type_property); }
inline const ox_obj_t *ox_obj_property_get(ox_obj_t self_in) {
    return OX_OBJ_TO_PTR<const ox_obj_property_t>(self_in)->proxy;
}

// The getter called with self; a None getter raises AttributeError
// "unreadable attribute".
ox_obj_t ox_obj_property_load(ox_obj_t property, ox_obj_t self);
// Calls the setter with (self, value), or the deleter with (self) when value
// is null. Answers false when that function is None.
bool ox_obj_property_store(ox_obj_t property, ox_obj_t self, ox_obj_t value);
