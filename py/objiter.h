// The built-in iterator types: enumerate, zip, map, filter, reversed and
// the index iterator over objects that only have __getitem__.
//
// Invariant: each is its own iterator (OX_TYPE_FLAG_SELF_ITER); a step
// answers OX_OBJ_STOP_ITERATION at the end and never raises StopIteration.
#pragma once

#include "py/obj.h"

struct ox_obj_enumerate_t {
    ox_obj_base_t base;
    ox_obj_t iter;
    ox_int_t cur;
};

struct ox_obj_zip_t {
    ox_obj_base_t base;
    size_t n_iters;
    ox_obj_t iters[];
};

struct ox_obj_map_t {
    ox_obj_base_t base;
    size_t n_iters;
    ox_obj_t fun;
    ox_obj_t iters[];
};

struct ox_obj_filter_t {
    ox_obj_base_t base;
    ox_obj_t fun;  // None tests the items themselves
    ox_obj_t iter;
};

struct ox_obj_reversed_t {
    ox_obj_base_t base;
    ox_obj_t seq;
    size_t cur_index;  // items not yet returned
};

// `args` is laid out as the argument block of a one-argument method call:
// the __getitem__ method, its self, and the next index as a small int.
struct ox_obj_getitem_iter_t {
    ox_obj_base_t base;
    ox_obj_t args[3];
};

extern "C" const ox_obj_type_t ox_type_enumerate;
extern "C" const ox_obj_type_t ox_type_zip;
extern "C" const ox_obj_type_t ox_type_map;
extern "C" const ox_obj_type_t ox_type_filter;
extern "C" const ox_obj_type_t ox_type_reversed;
extern "C" const ox_obj_type_t ox_type_it;

// An index iterator in `iter_buf` over the (method, self) pair `method`.
ox_obj_t ox_obj_new_getitem_iter(const ox_obj_t *method, ox_obj_iter_buf_t *iter_buf);
