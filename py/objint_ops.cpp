// The int type's operators: the small-integer fast paths done in machine
// words, and the big-number forms they fall back to when a result leaves
// the small range or an operand is already big.
//
// The runtime hands this slot every operation with an int on the left,
// small operands included, so the fast paths here are the ones that run.
#include <climits>

#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace {

// Room for any machine word in 16-bit digits.
constexpr size_t FIXED_DIGITS = 2;

// A small operand is viewed as a number over caller stack storage.
const mpz_t *int_as_mpz(ox_obj_t o, mpz_t *tmp, mpz_dig_t *dig) {
    if (ox_obj_is_small_int(o)) {
        mpz_init_fixed_from_int(tmp, dig, FIXED_DIGITS, OX_OBJ_SMALL_INT_VALUE(o));
        return tmp;
    }
    return &OX_OBJ_TO_PTR<ox_obj_int_t>(o)->mpz;
}

// False and True take part in arithmetic as 0 and 1.
ox_obj_t bool_as_int(ox_obj_t o) {
    if (ox_obj_is_bool(o)) {
        return OX_OBJ_NEW_SMALL_INT(o == ox_const_true ? 1 : 0);
    }
    return o;
}

[[noreturn]] void raise_negative_shift() {
    ox_raise_ValueError(OX_ERROR_TEXT("negative shift count"));
}

ox_obj_t compare_result(ox_binary_op_t op, int cmp) {
    switch (op) {
        case OX_BINARY_OP_LESS: return ox_obj_new_bool(cmp < 0);
        case OX_BINARY_OP_MORE: return ox_obj_new_bool(cmp > 0);
        case OX_BINARY_OP_EQUAL: return ox_obj_new_bool(cmp == 0);
        case OX_BINARY_OP_LESS_EQUAL: return ox_obj_new_bool(cmp <= 0);
        case OX_BINARY_OP_MORE_EQUAL: return ox_obj_new_bool(cmp >= 0);
        case OX_BINARY_OP_NOT_EQUAL: return ox_obj_new_bool(cmp != 0);
        default: return OX_OBJ_NULL;
    }
}

bool is_comparison(ox_binary_op_t op) { return op <= OX_BINARY_OP_NOT_EQUAL; }

bool fits_int32(long long v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Square-and-multiply in machine words. Sets *promote when a product leaves
// 32 bits: the result is then beyond the small range and the big power
// computes it (every later factor is at least the one that overflowed).
ox_obj_t small_power(ox_int_t a, ox_int_t b, bool *promote) {
    if (b < 0) {
        return ox_obj_float_binary_op(OX_BINARY_OP_POWER, static_cast<ox_float_t>(a),
                                      OX_OBJ_NEW_SMALL_INT(b));
    }
    long long ans = 1, base = a;
    while (b != 0) {
        if (b & 1) {
            ans *= base;
            if (!fits_int32(ans)) {
                *promote = true;
                return OX_OBJ_NULL;
            }
        }
        b >>= 1;
        if (b == 0) {
            break;
        }
        base *= base;
        if (!fits_int32(base)) {
            *promote = true;
            return OX_OBJ_NULL;
        }
    }
    return ox_obj_new_int(static_cast<ox_int_t>(ans));
}

ox_obj_t small_divmod(ox_int_t a, ox_int_t b) {
    ox_obj_t items[2] = {ox_obj_new_int(ox_small_int_floor_divide(a, b)),
                         OX_OBJ_NEW_SMALL_INT(ox_small_int_modulo(a, b))};
    return ox_obj_new_tuple(2, items);
}

// Both operands small. OX_OBJ_NULL with *promote set asks for the big form
// of the same operation; OX_OBJ_NULL alone means not supported.
ox_obj_t small_binary_op(ox_binary_op_t op, ox_int_t a, ox_int_t b, bool *promote) {
    switch (op) {
        case OX_BINARY_OP_OR: return OX_OBJ_NEW_SMALL_INT(a | b);
        case OX_BINARY_OP_XOR: return OX_OBJ_NEW_SMALL_INT(a ^ b);
        case OX_BINARY_OP_AND: return OX_OBJ_NEW_SMALL_INT(a & b);
        case OX_BINARY_OP_LSHIFT:
            if (b < 0) {
                raise_negative_shift();
            }
            if (b > 31 || a > (OX_SMALL_INT_MAX >> b) || a < (OX_SMALL_INT_MIN >> b)) {
                *promote = true;
                return OX_OBJ_NULL;
            }
            // -1 << 31 leaves the small range but not the word.
            return ox_obj_new_int(static_cast<ox_int_t>(static_cast<uint32_t>(a) << b));
        case OX_BINARY_OP_RSHIFT:
            if (b < 0) {
                raise_negative_shift();
            }
            return OX_OBJ_NEW_SMALL_INT(a >> (b >= 31 ? 31 : b));
        // Sums of two 31-bit values fit the word.
        case OX_BINARY_OP_ADD: return ox_obj_new_int(a + b);
        case OX_BINARY_OP_SUBTRACT: return ox_obj_new_int(a - b);
        case OX_BINARY_OP_MULTIPLY: return ox_obj_new_int_from_ll(static_cast<long long>(a) * b);
        case OX_BINARY_OP_FLOOR_DIVIDE:
        case OX_BINARY_OP_MODULO:
        case OX_BINARY_OP_TRUE_DIVIDE:
        case OX_BINARY_OP_DIVMOD:
            if (b == 0) {
                ox_raise_ZeroDivisionError();
            }
            if (op == OX_BINARY_OP_FLOOR_DIVIDE) {
                return ox_obj_new_int(ox_small_int_floor_divide(a, b));  // -2^30 // -1 is big
            }
            if (op == OX_BINARY_OP_MODULO) {
                return OX_OBJ_NEW_SMALL_INT(ox_small_int_modulo(a, b));
            }
            if (op == OX_BINARY_OP_TRUE_DIVIDE) {
                return ox_obj_new_float(static_cast<ox_float_t>(a) / static_cast<ox_float_t>(b));
            }
            return small_divmod(a, b);
        case OX_BINARY_OP_POWER: return small_power(a, b, promote);
        default:
            if (is_comparison(op)) {
                return compare_result(op, a < b ? -1 : a > b ? 1 : 0);
            }
            return OX_OBJ_NULL;
    }
}

ox_obj_t big_divmod(const mpz_t *zl, const mpz_t *zr) {
    mpz_t q, r;
    mpz_init_zero(&q);
    mpz_init_zero(&r);
    mpz_divmod_inpl(&q, &r, zl, zr);
    ox_obj_t items[2];
    items[0] = ox_obj_int_from_mpz_move(&q);
    items[1] = ox_obj_int_from_mpz_move(&r);
    return ox_obj_new_tuple(2, items);
}

// Operations with a result other than one integer, or that leave integers.
// Returns true when it answered in *out.
bool big_special_op(ox_binary_op_t op, const mpz_t *zl, const mpz_t *zr, ox_obj_t rhs_in,
                    ox_obj_t *out) {
    if (is_comparison(op)) {
        *out = compare_result(op, mpz_cmp(zl, zr));
        return true;
    }
    switch (op) {
        case OX_BINARY_OP_TRUE_DIVIDE:
            if (mpz_is_zero(zr)) {
                ox_raise_ZeroDivisionError();
            }
            *out = ox_obj_new_float(mpz_as_float(zl) / mpz_as_float(zr));
            return true;
        case OX_BINARY_OP_POWER:
            if (!mpz_is_neg(zr)) {
                return false;
            }
            *out = ox_obj_float_binary_op(OX_BINARY_OP_POWER, mpz_as_float(zl), rhs_in);
            return true;
        case OX_BINARY_OP_DIVMOD:
            if (mpz_is_zero(zr)) {
                ox_raise_ZeroDivisionError();
            }
            *out = big_divmod(zl, zr);
            return true;
        default: return false;
    }
}

// The integer-valued operations into res; false when not supported.
bool big_arith_op(ox_binary_op_t op, mpz_t *res, const mpz_t *zl, const mpz_t *zr,
                  ox_obj_t rhs_in) {
    switch (op) {
        case OX_BINARY_OP_OR: mpz_or_inpl(res, zl, zr); return true;
        case OX_BINARY_OP_XOR: mpz_xor_inpl(res, zl, zr); return true;
        case OX_BINARY_OP_AND: mpz_and_inpl(res, zl, zr); return true;
        case OX_BINARY_OP_LSHIFT:
        case OX_BINARY_OP_RSHIFT: {
            ox_int_t n = ox_obj_int_get_checked(rhs_in);
            if (n < 0) {
                raise_negative_shift();
            }
            if (op == OX_BINARY_OP_LSHIFT) {
                mpz_shl_inpl(res, zl, static_cast<size_t>(n));
            } else {
                mpz_shr_inpl(res, zl, static_cast<size_t>(n));
            }
            return true;
        }
        case OX_BINARY_OP_ADD: mpz_add_inpl(res, zl, zr); return true;
        case OX_BINARY_OP_SUBTRACT: mpz_sub_inpl(res, zl, zr); return true;
        case OX_BINARY_OP_MULTIPLY: mpz_mul_inpl(res, zl, zr); return true;
        case OX_BINARY_OP_FLOOR_DIVIDE:
        case OX_BINARY_OP_MODULO:
            if (mpz_is_zero(zr)) {
                ox_raise_ZeroDivisionError();
            }
            if (op == OX_BINARY_OP_FLOOR_DIVIDE) {
                mpz_divmod_inpl(res, nullptr, zl, zr);
            } else {
                mpz_divmod_inpl(nullptr, res, zl, zr);
            }
            return true;
        case OX_BINARY_OP_POWER: mpz_pow_inpl(res, zl, zr); return true;
        default: return false;
    }
}

// Both operands integers, at least one big (or a small result overflowed).
ox_obj_t big_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    mpz_dig_t ldig[FIXED_DIGITS], rdig[FIXED_DIGITS];
    mpz_t ltmp, rtmp;
    const mpz_t *zl = int_as_mpz(lhs_in, &ltmp, ldig);
    const mpz_t *zr = int_as_mpz(rhs_in, &rtmp, rdig);
    ox_obj_t out;
    if (big_special_op(op, zl, zr, rhs_in, &out)) {
        return out;
    }
    mpz_t res;
    mpz_init_zero(&res);
    if (!big_arith_op(op, &res, zl, zr, rhs_in)) {
        return OX_OBJ_NULL;
    }
    return ox_obj_int_from_mpz_move(&res);
}

bool is_repeatable_sequence(ox_obj_t o) {
    return ox_obj_is_str(o) || ox_obj_is_type(o, &ox_type_bytes) || ox_obj_is_type(o, &ox_type_tuple) ||
           ox_obj_is_type(o, &ox_type_list);
}

// An int on the left, something else on the right.
ox_obj_t int_mixed_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    if (ox_obj_is_float(rhs_in)) {
        return ox_obj_float_binary_op(op, ox_obj_int_as_float(lhs_in), rhs_in);
    }
    if (ox_obj_is_type(rhs_in, &ox_type_complex)) {
        return ox_obj_complex_binary_op(op, ox_obj_int_as_float(lhs_in), 0, rhs_in);
    }
    if (op == OX_BINARY_OP_MULTIPLY && is_repeatable_sequence(rhs_in)) {
        return ox_binary_op(OX_BINARY_OP_MULTIPLY, rhs_in, lhs_in);
    }
    return OX_OBJ_NULL;
}

ox_binary_op_t plain_op(ox_binary_op_t op) {
    if (op >= OX_BINARY_OP_INPLACE_OR && op <= OX_BINARY_OP_INPLACE_POWER) {
        return static_cast<ox_binary_op_t>(op + (OX_BINARY_OP_OR - OX_BINARY_OP_INPLACE_OR));
    }
    return op;
}

bool is_reflected(ox_binary_op_t op) {
    return op >= OX_BINARY_OP_REVERSE_OR && op <= OX_BINARY_OP_REVERSE_POWER;
}

}  // namespace

ox_obj_t ox_obj_int_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    // Integers are immutable: an in-place operator is the plain one.
    op = plain_op(op);
    lhs_in = bool_as_int(lhs_in);
    rhs_in = bool_as_int(rhs_in);
    if (is_reflected(op)) {
        // The other operand declined; when it is an integer too the plain
        // operator answers with the operands in their written order.
        if (!ox_obj_is_int(rhs_in)) {
            return OX_OBJ_NULL;
        }
        return ox_obj_int_binary_op(
            static_cast<ox_binary_op_t>(op - (OX_BINARY_OP_REVERSE_OR - OX_BINARY_OP_OR)), rhs_in,
            lhs_in);
    }
    if (!ox_obj_is_int(lhs_in)) {
        return OX_OBJ_NULL;
    }
    if (!ox_obj_is_int(rhs_in)) {
        return int_mixed_op(op, lhs_in, rhs_in);
    }
    if (ox_obj_is_small_int(lhs_in) && ox_obj_is_small_int(rhs_in)) {
        bool promote = false;
        ox_obj_t r = small_binary_op(op, OX_OBJ_SMALL_INT_VALUE(lhs_in), OX_OBJ_SMALL_INT_VALUE(rhs_in),
                                     &promote);
        if (!promote) {
            return r;
        }
    }
    return big_binary_op(op, lhs_in, rhs_in);
}

// ---------------------------------------------------------------------------
// Unary operators.

namespace {

ox_obj_t small_unary_op(ox_unary_op_t op, ox_obj_t o_in) {
    ox_int_t v = OX_OBJ_SMALL_INT_VALUE(o_in);
    switch (op) {
        case OX_UNARY_OP_POSITIVE:
        case OX_UNARY_OP_HASH:
        case OX_UNARY_OP_INT_MAYBE: return o_in;
        case OX_UNARY_OP_BOOL: return ox_obj_new_bool(v != 0);
        case OX_UNARY_OP_NEGATIVE: return ox_obj_new_int(-v);  // -(-2^30) is big
        case OX_UNARY_OP_INVERT: return OX_OBJ_NEW_SMALL_INT(~v);
        case OX_UNARY_OP_ABS: return v < 0 ? ox_obj_new_int(-v) : o_in;
        case OX_UNARY_OP_FLOAT_MAYBE: return ox_obj_new_float(static_cast<ox_float_t>(v));
        default: return OX_OBJ_NULL;
    }
}

// A new integer from one operation on z into a temporary.
ox_obj_t big_unary_result(void (*fn)(mpz_t *, const mpz_t *), const mpz_t *z) {
    mpz_t r;
    mpz_init_zero(&r);
    fn(&r, z);
    return ox_obj_int_from_mpz_move(&r);
}

}  // namespace

ox_obj_t ox_obj_int_unary_op(ox_unary_op_t op, ox_obj_t o_in) {
    if (ox_obj_is_small_int(o_in)) {
        return small_unary_op(op, o_in);
    }
    const mpz_t *z = &OX_OBJ_TO_PTR<ox_obj_int_t>(o_in)->mpz;
    switch (op) {
        case OX_UNARY_OP_POSITIVE:
        case OX_UNARY_OP_INT_MAYBE: return o_in;
        case OX_UNARY_OP_BOOL: return ox_obj_new_bool(!mpz_is_zero(z));
        // The hash word keeps the low 31 bits of the value's low word.
        case OX_UNARY_OP_HASH: return OX_OBJ_NEW_SMALL_INT(mpz_hash(z));
        case OX_UNARY_OP_NEGATIVE: return big_unary_result(mpz_neg_inpl, z);  // -(2^30) is small
        case OX_UNARY_OP_INVERT: return big_unary_result(mpz_not_inpl, z);
        case OX_UNARY_OP_ABS: return mpz_is_neg(z) ? big_unary_result(mpz_abs_inpl, z) : o_in;
        case OX_UNARY_OP_FLOAT_MAYBE: return ox_obj_new_float(mpz_as_float(z));
        default: return OX_OBJ_NULL;
    }
}
