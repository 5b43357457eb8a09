// The set types: `set` (mutable) and `frozenset` (immutable, hashable).
//
// Invariant: both types share this one layout and one set of handlers; only
// the type word tells them apart. Element storage is the open-addressing set
// table of py/map.h, owned by the object: a slot is live unless it holds
// OX_OBJ_NULL (empty) or OX_OBJ_SENTINEL (deleted). A frozenset is never
// changed once its constructor or copy has filled it.
#pragma once

#include "py/map.h"
#include "py/obj.h"

struct ox_obj_set_t {
    ox_obj_base_t base;
    ox_set_t set;
};

extern "C" const ox_obj_type_t ox_type_set;
extern "C" const ox_obj_type_t ox_type_frozenset;

// A new `set` whose table has room for n and holds the n items (duplicates
// collapse): set displays and the empty start of a set comprehension.
ox_obj_t ox_obj_new_set(size_t n, const ox_obj_t *items);
// Adds item when it is not yet present (each item of a set comprehension).
void ox_obj_set_store(ox_obj_t self_in, ox_obj_t item);
// Whether o is exactly a set or a frozenset.
bool ox_obj_is_set_or_frozenset(ox_const_obj_t o);
