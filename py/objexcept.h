// Exception and traceback records.
//
// Invariant: an exception's args is never null (the shared empty tuple when
// there are no arguments) and its traceback is the shared empty record until
// an entry is recorded. Traceback entries are (file qstr, line, block qstr)
// triples, innermost frame first.
#pragma once

#include "py/obj.h"

struct ox_obj_tuple_t;

struct ox_obj_traceback_t {
    ox_obj_base_t base;
    size_t alloc : (4 * sizeof(size_t));
    size_t len : (4 * sizeof(size_t));
    size_t *data;
};

struct ox_obj_exception_t {
    ox_obj_base_t base;
    ox_obj_tuple_t *args;
    ox_obj_traceback_t *traceback;
    ox_obj_t cause;
    ox_obj_t context;
    bool suppress_context;
    bool marked;
};

extern "C" const ox_obj_type_t ox_type_traceback;
extern const ox_obj_traceback_t ox_const_empty_traceback_obj;

// The slots every built-in exception type shares.
void ox_obj_exception_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t kind);
void ox_obj_exception_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest);
