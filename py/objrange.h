// Ranges and their iterator.
//
// Invariant: a range's step is never 0; its length is never negative and is
// computed without overflow for any start, stop and step of the machine
// word, so it may exceed the largest word (then len() reports a large int).
#pragma once

#include "py/obj.h"

struct ox_obj_range_t {
    ox_obj_base_t base;
    ox_int_t start;
    ox_int_t stop;
    ox_int_t step;
};

// The iterator copies the three words and advances `start`; it fits the
// caller's iteration buffer.
struct ox_obj_range_it_t {
    ox_obj_base_t base;
    ox_int_t start;
    ox_int_t stop;
    ox_int_t step;
};

extern "C" const ox_obj_type_t ox_type_range_it;

ox_obj_t ox_obj_new_range(ox_int_t start, ox_int_t stop, ox_int_t step);
// Number of values of range(start, stop, step), step != 0.
int64_t ox_range_length(ox_int_t start, ox_int_t stop, ox_int_t step);
// One step of the iterator: the next value, or OX_OBJ_STOP_ITERATION.
ox_obj_t ox_range_it_step(ox_obj_range_it_t *it);
