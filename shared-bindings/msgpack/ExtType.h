// msgpack.ExtType: an extension value, a code and its data.
//
// Invariant: code is 0..127 when the object was made or changed from
// Python, and -128..127 when it was read from data; data is any object
// (packing needs it to offer a readable buffer).
#pragma once

#include <cstdint>

#include "py/obj.h"

struct msgpack_exttype_obj_t {
    ox_obj_base_t base;
    int32_t code;
    ox_obj_t data;
};

extern "C" const ox_obj_type_t msgpack_exttype_type;

// A new ExtType without range checks (for values read from data).
ox_obj_t msgpack_exttype_new(int32_t code, ox_obj_t data);
