// Routines shared by the sequence types (tuple, list, str, bytes, array).
//
// Invariant: the comparison routines answer the Python result of `op`
// (LESS, MORE, EQUAL, LESS_EQUAL, MORE_EQUAL or NOT_EQUAL) for two whole
// sequences; item comparisons may call back into Python and raise.
#pragma once

#include "py/obj.h"

bool ox_seq_cmp_bytes(ox_binary_op_t op, const uint8_t *data1, size_t len1, const uint8_t *data2,
                      size_t len2);
bool ox_seq_cmp_objs(ox_binary_op_t op, const ox_obj_t *items1, size_t len1,
                     const ox_obj_t *items2, size_t len2);

// a * b for the sizes of a repeated sequence; OverflowError "small int
// overflow" when the product does not fit a machine word.
size_t ox_seq_multiply_len(size_t a, size_t b);
// Writes `times` copies of the len items of item_size bytes at `items` to
// `dest`, which has room for all of them.
void ox_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest);
// The repeat count of `seq * n`: n as a machine word (negative counts as 0),
// or false when n is not an integer.
bool ox_seq_repeat_count(ox_obj_t n, size_t *times);

struct ox_bound_slice_t;
// Resolves `slice` against `len` for walking: with a negative step `stop`
// becomes an inclusive lower bound (walk while start >= stop); with a
// positive one it is never below `start`. True when the step is 1.
bool ox_seq_get_fast_slice_indexes(size_t len, ox_obj_t slice, ox_bound_slice_t *bound);
// A new list of the items picked by walking the resolved slice.
ox_obj_t ox_seq_extract_slice(const ox_obj_t *items, const ox_bound_slice_t *bound);
// The first index in items[start:stop] holding an item equal to the value,
// args being the sequence, the value[, start[, stop]] of an index() call;
// ValueError "object not in sequence". For an immutable sequence only: an
// item's __eq__ could otherwise free `items` under the search.
ox_obj_t ox_seq_index_obj(const ox_obj_t *items, size_t len, size_t n_args, const ox_obj_t *args);
// Items equal to the value; immutable sequences only, as above.
ox_obj_t ox_seq_count_obj(const ox_obj_t *items, size_t len, ox_obj_t value);
