// The float type: single-precision values carried inside the object word.
#include <cmath>
#include <cstring>

#include "py/args.h"
#include "py/formatfloat.h"
#include "py/objcomplex.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

// Hashes of the values no integer equals (the digits of pi, as is usual).
constexpr ox_int_t HASH_INF = 314159;
constexpr ox_int_t HASH_NAN = 0;

[[noreturn]] void raise_division_by_zero() {
    ox_raise_msg(&ox_type_ZeroDivisionError, OX_ERROR_TEXT("division by zero"));
}

}  // namespace

// An integer's hash keeps its value modulo 2^32 (negated for negative
// numbers), so an integral float hashes as the equal integer when the
// magnitude is reduced the same way. Floats from 2^24 on are all integral:
// m * 2^k with a 24-bit m, whose low 32 bits are m shifted (or nothing).
ox_int_t ox_float_hash(ox_float_t f) {
    if (std::isnan(f)) {
        return HASH_NAN;
    }
    if (std::isinf(f)) {
        return f > 0 ? HASH_INF : -HASH_INF;
    }
    ox_float_t magnitude = std::fabs(std::trunc(f));
    uint32_t h;
    if (magnitude < 4294967296.0f) {
        h = static_cast<uint32_t>(magnitude);
    } else {
        int exp;
        ox_float_t m = std::frexp(magnitude, &exp);  // magnitude = m * 2^exp
        uint32_t mant = static_cast<uint32_t>(std::ldexp(m, 24));
        int shift = exp - 24;
        h = shift >= 32 ? 0 : mant << shift;
    }
    if (std::signbit(f)) {
        h = 0u - h;
    }
    return static_cast<ox_int_t>(h);
}

namespace {

void float_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind) {
    (void)kind;
    char buf[24];  // the shortest form is at most 17 characters
    int len = ox_format_float(ox_obj_float_get(o), buf, sizeof buf, 'g', OX_FORMAT_FLOAT_PREC_REPR,
                              0);
    print->print_strn(print->data, buf, static_cast<size_t>(len));
    // A float always shows that it is one: "1.0", but "1e+16" and "inf".
    if (std::memchr(buf, '.', static_cast<size_t>(len)) == nullptr &&
        std::memchr(buf, 'e', static_cast<size_t>(len)) == nullptr &&
        std::memchr(buf, 'n', static_cast<size_t>(len)) == nullptr) {
        print->print_strn(print->data, ".0", 2);
    }
}

ox_obj_t float_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                        const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(0, 1, false));
    if (n_args == 0) {
        return ox_obj_new_float(0);
    }
    ox_obj_t arg = args[0];
    if (ox_obj_is_float(arg)) {
        return arg;
    }
    if (ox_obj_is_str(arg)) {
        size_t len;
        const char *data = ox_obj_str_get_data(arg, &len);
        return ox_parse_num_decimal(data, len, false, false, nullptr);
    }
    ox_buffer_info_t bufinfo;
    if (ox_get_buffer(arg, &bufinfo, OX_BUFFER_READ)) {
        return ox_parse_num_decimal(static_cast<const char *>(bufinfo.buf), bufinfo.len, false,
                                    false, nullptr);
    }
    return ox_obj_new_float(ox_obj_get_float(arg));
}

ox_obj_t float_unary_op(ox_unary_op_t op, ox_obj_t o) {
    ox_float_t f = ox_obj_float_get(o);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(f != 0);
        case OX_UNARY_OP_POSITIVE:
        case OX_UNARY_OP_FLOAT_MAYBE:
            return o;
        case OX_UNARY_OP_NEGATIVE:
            return ox_obj_new_float(-f);
        case OX_UNARY_OP_ABS:
            return std::signbit(f) ? ox_obj_new_float(-f) : o;
        case OX_UNARY_OP_HASH:
            return OX_OBJ_NEW_SMALL_INT(ox_float_hash(f));
        default:
            return OX_OBJ_NULL;
    }
}

ox_obj_t float_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    if (op >= OX_BINARY_OP_REVERSE_OR && op <= OX_BINARY_OP_REVERSE_POWER) {
        // rhs op lhs, asked of the float on the right after rhs declined.
        ox_float_t rhs_val;
        if (!ox_obj_get_float_maybe(rhs, &rhs_val)) {
            return OX_OBJ_NULL;
        }
        return ox_obj_float_binary_op(static_cast<ox_binary_op_t>(op - 15), rhs_val, lhs);
    }
    return ox_obj_float_binary_op(op, ox_obj_float_get(lhs), rhs);
}

// Floor division with the remainder taking the divisor's sign; y != 0.
void float_divmod(ox_float_t x, ox_float_t y, ox_float_t *quo, ox_float_t *rem) {
    ox_float_t mod = std::fmod(x, y);
    ox_float_t div = (x - mod) / y;
    if (mod == 0) {
        mod = std::copysign(0.0f, y);
    } else if ((mod < 0) != (y < 0)) {
        mod += y;
        div -= 1;
    }
    ox_float_t floordiv;
    if (div == 0) {
        floordiv = std::copysign(0.0f, x / y);
    } else {
        // div is integral up to rounding; snap it to the nearest integer.
        floordiv = std::floor(div);
        if (div - floordiv > 0.5f) {
            floordiv += 1;
        }
    }
    *quo = floordiv;
    *rem = mod;
}

ox_float_t float_modulo(ox_float_t x, ox_float_t y) {
    ox_float_t r = std::fmod(x, y);
    if (r == 0) {
        return std::copysign(0.0f, y);
    }
    return (r < 0) != (y < 0) ? r + y : r;
}

ox_obj_t float_power(ox_float_t x, ox_float_t y) {
    if (x == 0 && y < 0 && std::isfinite(y)) {
        raise_division_by_zero();
    }
    if (x < 0 && y != std::floor(y) && !std::isnan(y)) {
        // A negative base to a fractional power has a complex result.
        ox_float_t re, im;
        ox_complex_power(x, 0, y, 0, &re, &im);
        return ox_obj_new_complex(re, im);
    }
    return ox_obj_new_float(std::pow(x, y));
}

}  // namespace

ox_obj_t ox_obj_float_binary_op(ox_binary_op_t op, ox_float_t lhs_val, ox_obj_t rhs) {
    if (ox_obj_is_type(rhs, &ox_type_complex)) {
        return ox_obj_complex_binary_op(op, lhs_val, 0, rhs);
    }
    ox_float_t rhs_val;
    if (!ox_obj_get_float_maybe(rhs, &rhs_val)) {
        return OX_OBJ_NULL;
    }
    if (op >= OX_BINARY_OP_INPLACE_OR && op <= OX_BINARY_OP_INPLACE_POWER) {
        op = static_cast<ox_binary_op_t>(op + 13);  // floats are immutable
    }
    switch (op) {
        case OX_BINARY_OP_ADD:
            return ox_obj_new_float(lhs_val + rhs_val);
        case OX_BINARY_OP_SUBTRACT:
            return ox_obj_new_float(lhs_val - rhs_val);
        case OX_BINARY_OP_MULTIPLY:
            return ox_obj_new_float(lhs_val * rhs_val);
        case OX_BINARY_OP_TRUE_DIVIDE:
            if (rhs_val == 0) {
                raise_division_by_zero();
            }
            return ox_obj_new_float(lhs_val / rhs_val);
        case OX_BINARY_OP_FLOOR_DIVIDE:
        case OX_BINARY_OP_DIVMOD: {
            if (rhs_val == 0) {
                raise_division_by_zero();
            }
            ox_float_t quo, rem;
            float_divmod(lhs_val, rhs_val, &quo, &rem);
            if (op == OX_BINARY_OP_FLOOR_DIVIDE) {
                return ox_obj_new_float(quo);
            }
            ox_obj_t pair[2] = {ox_obj_new_float(quo), ox_obj_new_float(rem)};
            return ox_obj_new_tuple(2, pair);
        }
        case OX_BINARY_OP_MODULO:
            if (rhs_val == 0) {
                raise_division_by_zero();
            }
            return ox_obj_new_float(float_modulo(lhs_val, rhs_val));
        case OX_BINARY_OP_POWER:
            return float_power(lhs_val, rhs_val);
        case OX_BINARY_OP_LESS:
            return ox_obj_new_bool(lhs_val < rhs_val);
        case OX_BINARY_OP_MORE:
            return ox_obj_new_bool(lhs_val > rhs_val);
        case OX_BINARY_OP_EQUAL:
            return ox_obj_new_bool(lhs_val == rhs_val);
        case OX_BINARY_OP_LESS_EQUAL:
            return ox_obj_new_bool(lhs_val <= rhs_val);
        case OX_BINARY_OP_MORE_EQUAL:
            return ox_obj_new_bool(lhs_val >= rhs_val);
        default:
            return OX_OBJ_NULL;
    }
}

// NaN is not equal to itself, numbers compare equal across types, and a
// float prints as a JSON number.
constexpr uint16_t FLOAT_TYPE_FLAGS =
    OX_TYPE_FLAG_EQ_IRREFLEXIVE | OX_TYPE_FLAG_EQ_ANY_TYPE | OX_TYPE_FLAG_JSON;
static_assert(FLOAT_TYPE_FLAGS == 0x080C);

OX_DEFINE_CONST_OBJ_TYPE(ox_type_float, OX_QSTR_float, FLOAT_TYPE_FLAGS,
                         ox_slot_make_new(float_make_new), ox_slot_print(float_print),
                         ox_slot_unary_op(float_unary_op), ox_slot_binary_op(float_binary_op));
