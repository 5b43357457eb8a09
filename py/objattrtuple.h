// Attribute tuples: tuples whose items can also be read by field name
// (sys.implementation, os.uname() and similar).
//
// Invariant: an attribute tuple has exactly a tuple's layout (so every tuple
// routine accepts it) followed by one hidden word after its `len` items: a
// pointer to a read-only array of `len` interned-string ids naming them.
#pragma once

#include "py/objtuple.h"

extern "C" const ox_obj_type_t ox_type_attrtuple;

ox_obj_t ox_obj_new_attrtuple(const qstr *fields, size_t n, const ox_obj_t *items);
// Prints "(field=repr, ...)".
void ox_obj_attrtuple_print_helper(const ox_print_t *print, const qstr *fields, const ox_obj_tuple_t *o);

// A constant attribute tuple of N items: the tuple header, the items, then
// the field names.
template <size_t N> struct ox_rom_obj_attrtuple_t {
    ox_obj_base_t base;
    size_t len;
    ox_const_obj_t items[N];
    const qstr *fields;
};
