// Slices and their resolution against a sequence length.
//
// Invariant: a slice object holds three object words, None marking an
// omitted part; a bound slice is the same slice resolved against one length,
// with every index inside -1..length and a step that is never 0.
#pragma once

#include "py/obj.h"

struct ox_obj_slice_t {
    ox_obj_base_t base;
    ox_obj_t start;
    ox_obj_t stop;
    ox_obj_t step;
};

struct ox_bound_slice_t {
    ox_int_t start;
    ox_int_t stop;
    ox_int_t step;
};


ox_obj_t ox_obj_new_slice(ox_obj_t start, ox_obj_t stop, ox_obj_t step);
// Resolves `slice` against `length` as Python does: ValueError "slice step
// cannot be zero" for a zero step, and indexes clamped to the sequence.
void ox_obj_slice_indices(ox_obj_t slice, size_t length, ox_bound_slice_t *bound);
