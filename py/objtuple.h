// Tuples.
//
// Invariant: one block of len + 2 words; there is exactly one empty tuple,
// ox_const_empty_tuple_obj, and building a tuple of length 0 returns it.
#pragma once

#include "py/obj.h"

struct ox_obj_tuple_t {
    ox_obj_base_t base;
    size_t len;
    ox_obj_t items[];
};

struct ox_rom_obj_tuple_empty_t {
    ox_obj_base_t base;
    size_t len;
};
extern const ox_rom_obj_tuple_empty_t ox_const_empty_tuple_obj;

// A constant tuple of N items in read-only memory, with the tuple layout.
template <size_t N> struct ox_rom_obj_tuple_t {
    ox_obj_base_t base;
    size_t len;
    ox_const_obj_t items[N];
};
#define ox_const_empty_tuple (OX_OBJ_FROM_PTR(&ox_const_empty_tuple_obj))

ox_obj_t ox_obj_new_tuple(size_t n, const ox_obj_t *items);
ox_obj_t ox_obj_tuple_getiter(ox_obj_t o_in, ox_obj_iter_buf_t *iter_buf);
void ox_obj_tuple_get(ox_obj_t self_in, size_t *len, ox_obj_t **items);
// Tuples and tuple-derived types (named and attribute tuples): their iter
// slot is ox_obj_tuple_getiter and their record has the tuple layout.
bool ox_obj_is_tuple_compatible(ox_const_obj_t o);
// The tuple's operator and subscript slots; they serve every tuple-layout
// type (named and attribute tuples), and the right operand of an operator
// may also be an instance of a Python subclass of tuple.
ox_obj_t ox_obj_tuple_unary_op(ox_unary_op_t op, ox_obj_t self_in);
ox_obj_t ox_obj_tuple_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs);
ox_obj_t ox_obj_tuple_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value);
// Returns the block of a plain tuple nobody else holds to the heap at once.
void ox_obj_tuple_del(ox_obj_t self_in);
