// Whole-sequence comparisons.
//
// Both routines first reduce LESS and LESS_EQUAL to MORE and MORE_EQUAL by
// exchanging the operands, so only three outcomes need handling: equal,
// strictly greater, greater or equal.

#include "py/sequence.h"

#include "py/runtime.h"

// Swaps the operands of < and <= so that only >, >= and == remain.
template <typename T>
static ox_binary_op_t normalise_order(ox_binary_op_t op, const T **a, size_t *la, const T **b,
                                      size_t *lb) {
    if (op != OX_BINARY_OP_LESS && op != OX_BINARY_OP_LESS_EQUAL) {
        return op;
    }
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
    if (op == OX_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    op = normalise_order(op, &data1, &len1, &data2, &len2);
    int c = std::memcmp(data1, data2, len1 < len2 ? len1 : len2);
    if (c != 0) {
        return op != OX_BINARY_OP_EQUAL && c > 0;
    }
    return compare_lengths(op, len1, len2);
}

bool ox_seq_cmp_objs(ox_binary_op_t op, const ox_obj_t *items1, size_t len1,
                     const ox_obj_t *items2, size_t len2) {
    if (op == OX_BINARY_OP_NOT_EQUAL) {
        return !ox_seq_cmp_objs(OX_BINARY_OP_EQUAL, items1, len1, items2, len2);
    }
    if (op == OX_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    op = normalise_order(op, &items1, &len1, &items2, &len2);
    size_t n = len1 < len2 ? len1 : len2;
    for (size_t i = 0; i < n; i++) {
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
    if (__builtin_mul_overflow(a, b, &product)) {
        ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("small int overflow"));
    }
    return product;
}

void ox_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest) {
    size_t run = item_size * len;
    auto *out = static_cast<uint8_t *>(dest);
    for (size_t i = 0; i < times; i++) {
        std::memcpy(out, items, run);
        out += run;
    }
}

bool ox_seq_repeat_count(ox_obj_t n, size_t *times) {
    ox_int_t count;
    if (!ox_obj_get_int_maybe(n, &count)) {
        return false;
    }
    *times = count < 0 ? 0 : static_cast<size_t>(count);
    return true;
}
