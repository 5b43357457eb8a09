// The buffer arguments of bus methods: an object with the buffer protocol
// and the start/end selection of its items.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct busio_buffer_t {
    uint8_t *data;  // first selected byte
    size_t len;     // selected bytes
};

// The bytes of the items [start, end) of `buffer` (see
// normalize_buffer_bounds), read or written as `flags` says.
busio_buffer_t busio_buffer_select(ox_obj_t buffer, ox_int_t start, ox_int_t end, unsigned flags);
