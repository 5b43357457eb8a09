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
