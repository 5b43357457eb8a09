// Types as objects: instances of run-time classes and the subclass test.
//
// Invariant: a run-time class instance is `base`, its attribute map, then
// one word holding its native-base object when its class derives from a
// built-in type (and no word otherwise). The parent slot of every type
// record, built-in or run-time, names its bases: one type record, or a
// tuple of type records.
#pragma once

#include "py/map.h"
#include "py/obj.h"

struct ox_obj_instance_t {
    ox_obj_base_t base;
    ox_map_t members;
    ox_obj_t subobj[];
};

// Whether an instance of a run-time class can be called: its class or one
// of its bases defines __call__, or it derives from a built-in type with a
// call slot. No allocation, never raises.
bool ox_obj_instance_is_callable(ox_obj_t self_in);

// True when `object` is `classinfo` or derives from it through the parent
// slots; false when `object` is not a type. No allocation, never raises.
bool ox_obj_is_subclass_fast(ox_const_obj_t object, ox_const_obj_t classinfo);
