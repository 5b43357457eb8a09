// Whole-sequence comparisons.
//
// Both routines first reduce LESS and LESS_EQUAL to MORE and MORE_EQUAL by
// exchanging the operands, so only three outcomes need handling: equal,
// strictly greater, greater or equal.

#include "py/sequence.h"

#include "py/objlist.h"
#include "py/objslice.h"
#include "py/runtime.h"

// Swaps the operands of < and <= so that only >, >= and == remain.
template <typename T>
static ox_binary_op_t normalise_order(ox_binary_op_t op, const T **a, size_t *la, const T **b,
                                      size_t *lb) {
    if (op != OX_BINARY_OP_LESS && op != OX_BINARY_OP_LESS_EQUAL) {
        return op;
    }
    // a < b asks the same as b > a, so pointers and lengths are exchanged together with the
    // operator; otherwise a pointer would be paired with the other sequence's length.
    const T *t = *a;
    *a = *b;
    *b = t;
    size_t tl = *la;
    *la = *lb;
    *lb = tl;
    return op == OX_BINARY_OP_LESS ? OX_BINARY_OP_MORE : OX_BINARY_OP_MORE_EQUAL;
}

// All compared items were equal: equal lengths are equal (so not strictly
// greater); otherwise the longer sequence is the greater.
static bool compare_lengths(ox_binary_op_t op, size_t len1, size_t len2) {
    if (op == OX_BINARY_OP_EQUAL) {
        return len1 == len2;
    }
    // On a tie >= is true and > is false. After that both reduce to one test: lengths 3 and 2 give
    // true, 2 and 3 false.
    if (len1 == len2) {
        return op != OX_BINARY_OP_MORE;
    }
    return len1 > len2;
}

bool ox_seq_cmp_bytes(ox_binary_op_t op, const uint8_t *data1, size_t len1, const uint8_t *data2,
                      size_t len2) {
    if (op == OX_BINARY_OP_NOT_EQUAL) {
        return !ox_seq_cmp_bytes(OX_BINARY_OP_EQUAL, data1, len1, data2, len2);
    }
    // Past this point EQUAL has equal lengths, so the prefix compared below is the whole sequence.
    if (op == OX_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    op = normalise_order(op, &data1, &len1, &data2, &len2);
    int c = std::memcmp(data1, data2, len1 < len2 ? len1 : len2);
    if (c != 0) {
        // The sign of c refers to the exchanged operands: for "ab" < "ac", data1 is now "ac", c is
        // positive and the answer is true.
        return op != OX_BINARY_OP_EQUAL && c > 0;
    }
    return compare_lengths(op, len1, len2);
}

bool ox_seq_cmp_objs(ox_binary_op_t op, const ox_obj_t *items1, size_t len1,
                     const ox_obj_t *items2, size_t len2) {
    if (op == OX_BINARY_OP_NOT_EQUAL) {
        return !ox_seq_cmp_objs(OX_BINARY_OP_EQUAL, items1, len1, items2, len2);
    }
    // Unequal lengths rule out equality before any item comparison can run Python code.
    if (op == OX_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    op = normalise_order(op, &items1, &len1, &items2, &len2);
    size_t n = len1 < len2 ? len1 : len2;
    for (size_t i = 0; i < n; i++) {
        // The first unequal pair decides and later items are not looked at: [1, 5, 0] > [1, 3, 9]
        // stops at index 1 and asks 5 > 3.
        if (!ox_obj_equal(items1[i], items2[i])) {
            if (op == OX_BINARY_OP_EQUAL) {
                return false;
            }
            return ox_binary_op(op, items1[i], items2[i]) == ox_const_true;
        }
    }
    return compare_lengths(op, len1, len2);
}

size_t ox_seq_multiply_len(size_t a, size_t b) {
    size_t product;
    // The builtin returns true when the exact product does not fit size_t, so a wrapped size never
    // reaches the caller.
    if (__builtin_mul_overflow(a, b, &product)) {
        ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("small int overflow"));
    }
    return product;
}

void ox_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest) {
    size_t run = item_size * len;
    // Copies of nothing are nothing, however many a program asks for.
    if (run == 0) {
        return;
    }
    auto *out = static_cast<uint8_t *>(dest);
    for (size_t i = 0; i < times; i++) {
        std::memcpy(out, items, run);
        out += run;
    }
}

bool ox_seq_repeat_count(ox_obj_t n, size_t *times) {
    ox_int_t count;
    // On false *times is left unset, so the result must be tested first.
    if (!ox_obj_get_int_maybe(n, &count)) {
        return false;
    }
    *times = count < 0 ? 0 : static_cast<size_t>(count);
    return true;
}

// ---------------------------------------------------------------------------
// Slices, search and counting over item arrays.

bool ox_seq_get_fast_slice_indexes(size_t len, ox_obj_t slice, ox_bound_slice_t *bound) {
    ox_obj_slice_indices(slice, len, bound);
    if (bound->step < 0) {
        // Adding 1 makes the exclusive stop inclusive: start 4, stop -1 gives 0, a walk from 4
        // down to 0. Taking the smaller value first keeps an empty slice empty: start 1, stop 3
        // gives 2, already above start.
        bound->stop = (bound->stop < bound->start ? bound->stop : bound->start) + 1;
    } else if (bound->stop < bound->start) {
        bound->stop = bound->start;
    }
    return bound->step == 1;
}

// The cursor is 64-bit: a large step added to a start near the length
// would wrap a machine word back to a negative index.
ox_obj_t ox_seq_extract_slice(const ox_obj_t *items, const ox_bound_slice_t *bound) {
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    // Expects bounds adjusted by ox_seq_get_fast_slice_indexes: start 4, stop 0, step -2 picks
    // items 4, 2 and 0.
    if (bound->step < 0) {
        for (int64_t i = bound->start; i >= bound->stop; i += bound->step) {
            ox_obj_list_append(list, items[i]);
        }
    } else {
        for (int64_t i = bound->start; i < bound->stop; i += bound->step) {
            ox_obj_list_append(list, items[i]);
        }
    }
    return list;
}

ox_obj_t ox_seq_index_obj(const ox_obj_t *items, size_t len, size_t n_args, const ox_obj_t *args) {
    const ox_obj_type_t *type = ox_obj_get_type(args[0]);
    size_t start = n_args >= 3 ? ox_get_index(type, len, args[2], true) : 0;
    size_t stop = n_args >= 4 ? ox_get_index(type, len, args[3], true) : len;
    for (size_t i = start; i < stop; i++) {
        if (ox_obj_equal(items[i], args[1])) {
            // Counted from the front of the sequence, not from start.
            return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(i));
        }
    }
    // Also reached when start is not below stop, as the loop then compares nothing.
    ox_raise_ValueError(OX_ERROR_TEXT("object not in sequence"));
}

ox_obj_t ox_seq_count_obj(const ox_obj_t *items, size_t len, ox_obj_t value) {
    ox_int_t count = 0;
    // There is no early exit; an empty sequence gives 0.
    for (size_t i = 0; i < len; i++) {
        if (ox_obj_equal(items[i], value)) {
            count++;
        }
    }
    return OX_OBJ_NEW_SMALL_INT(count);
}
