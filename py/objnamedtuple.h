// Named tuples: tuple types made at run time whose items are also read by
// field name.
//
// Invariant: a named-tuple type is a heap type record with exactly eight
// slots, followed by n_fields and the interned names of the fields; its
// parent is `tuple`, its iter slot the tuple's get-iterator, and its
// instances are plain tuple records whose type word points at it.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"

inline constexpr size_t OX_NAMEDTUPLE_N_SLOTS = 8;

struct ox_obj_namedtuple_type_t {
    ox_obj_type_storage_t<OX_NAMEDTUPLE_N_SLOTS> type;
    size_t n_fields;
    qstr fields[];
};

// A new named-tuple type over the fields; its name is set by the caller.
ox_obj_namedtuple_type_t *ox_obj_new_namedtuple_base(size_t n_fields, const qstr *fields);
// The index of the field called `name`, or -1.
ox_int_t ox_obj_namedtuple_find_field(const ox_obj_namedtuple_type_t *type, qstr name);

// collections.namedtuple(name, fields): fields is a sequence of strings or
// one string split at white space and commas.
extern const ox_obj_fun_builtin_fixed_t ox_collections_namedtuple_obj;
