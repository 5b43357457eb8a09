// Closures: a bytecode function together with the cells it closes over.
//
// Invariant: `closed` holds n_closed cell objects; a call passes them as the
// first n_closed positional arguments, ahead of the caller's, because the
// compiler declares the free variables as the inner function's leading
// parameters.
#pragma once

#include <cstddef>

#include "py/obj.h"

struct ox_obj_closure_t {
    ox_obj_base_t base;
    ox_obj_t fun;
    size_t n_closed;
    ox_obj_t closed[];
};

extern "C" const ox_obj_type_t ox_type_closure;

ox_obj_t ox_obj_new_closure(ox_obj_t fun, size_t n_closed, const ox_obj_t *closed);
