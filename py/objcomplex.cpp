// The complex type.
#include "py/objcomplex.h"

#include <cmath>

#include "py/args.h"
#include "py/formatfloat.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"

// Implements complex numbers as immutable pairs of floats, from construction and printing to
// arithmetic. Operators unpack the left operand into two floats and meet in
// ox_obj_complex_binary_op, which converts the right operand and returns null for what it cannot
// handle. Reflected calls swap the operands first, so the same formulas serve both directions.
// Division and power have helpers of their own for the zero cases.
ox_obj_t ox_obj_new_complex(ox_float_t real, ox_float_t imag) {
    ox_obj_complex_t *o = ox_obj_malloc<ox_obj_complex_t>(&ox_type_complex);
    o->real = real;
    o->imag = imag;
    return OX_OBJ_FROM_PTR(o);
}

// Does no type check: self_in must already be a complex. Other numbers go through
// ox_obj_get_complex.
void ox_obj_complex_get(ox_obj_t self_in, ox_float_t *real, ox_float_t *imag) {
    const ox_obj_complex_t *self = OX_OBJ_TO_PTR<const ox_obj_complex_t>(self_in);
    *real = self->real;
    *imag = self->imag;
}

// Computes (a + bj) ** (c + dj) into the two outputs, which are left unset when it raises.
void ox_complex_power(ox_float_t a, ox_float_t b, ox_float_t c, ox_float_t d, ox_float_t *real,
                      ox_float_t *imag) {
    // Zero has no logarithm, so it is settled before the polar form: 0 ** 0 is 1, 0 ** 2 is 0, and
    // a negative or non-real exponent raises.
    if (a == 0 && b == 0) {
        if (d == 0 && c >= 0) {
            *real = c == 0 ? 1 : 0;
            *imag = 0;
            return;
        }
        ox_raise_msg(&ox_type_ZeroDivisionError, OX_ERROR_TEXT("0.0 to a complex power"));
    }
    // Polar form: |z|^w = exp(w ln|z|), the angle turned by w.
    ox_float_t ln_abs = std::log(std::hypot(a, b));
    // atan2 uses the signs of both parts to pick the quadrant, which a plain b / a would lose.
    ox_float_t theta = std::atan2(b, a);
    // Magnitude and angle come from (c + dj) * (ln_abs + theta j). For 1j ** 2, ln_abs is 0 and
    // theta is pi/2, so the magnitude is 1 and the angle pi: the result is -1, up to rounding.
    ox_float_t magnitude = std::exp(c * ln_abs - d * theta);
    ox_float_t angle = d * ln_abs + c * theta;
    *real = magnitude * std::cos(angle);
    *imag = magnitude * std::sin(angle);
}

namespace {

void print_part(const ox_print_t *print, ox_float_t f, char sign) {
    char buf[24];
    int len = ox_format_float(f, buf, sizeof buf, 'g', OX_FORMAT_FLOAT_PREC_REPR, sign);
    print->print_strn(print->data, buf, static_cast<size_t>(len));
}

void complex_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind) {
    (void)kind;
    ox_float_t real, imag;
    ox_obj_complex_get(o, &real, &imag);
    // A zero real part is left out along with the parentheses: 2j prints as 2j, but 1+2j as
    // (1+2j).
    if (real == 0) {
        print_part(print, imag, 0);
        print->print_strn(print->data, "j", 1);
        return;
    }
    print->print_strn(print->data, "(", 1);
    print_part(print, real, 0);
    // The '+' makes a positive part write its sign, which serves as the separator; a negative part
    // brings its own minus.
    print_part(print, imag, '+');
    print->print_strn(print->data, "j)", 2);
}

ox_obj_t complex_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                          const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(0, 2, false));
    if (n_args == 0) {
        return ox_obj_new_complex(0, 0);
    }
    if (n_args == 1) {
        ox_obj_t arg = args[0];
        if (ox_obj_is_str(arg)) {
            size_t len;
            const char *data = ox_obj_str_get_data(arg, &len);
            return ox_parse_num_decimal(data, len, true, true, nullptr);
        }
        // Handing back the same object is fine because a complex never changes.
        if (ox_obj_is_type(arg, &ox_type_complex)) {
            return arg;
        }
        ox_float_t real, imag;
        ox_obj_get_complex(arg, &real, &imag);
        return ox_obj_new_complex(real, imag);
    }
    // complex(a, b) is a + b * 1j, and either may itself be complex.
    ox_float_t a_real, a_imag, b_real, b_imag;
    ox_obj_get_complex(args[0], &a_real, &a_imag);
    ox_obj_get_complex(args[1], &b_real, &b_imag);
    // Multiplying b by 1j turns its imaginary part into a negative real one: complex(1, 2j) is (1
    // - 2) + (0 + 0)j, that is -1+0j.
    return ox_obj_new_complex(a_real - b_imag, a_imag + b_real);
}

ox_obj_t complex_unary_op(ox_unary_op_t op, ox_obj_t o) {
    ox_float_t real, imag;
    ox_obj_complex_get(o, &real, &imag);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            // A NaN part differs from 0, so such a number counts as true.
            return ox_obj_new_bool(real != 0 || imag != 0);
        case OX_UNARY_OP_POSITIVE:
        case OX_UNARY_OP_COMPLEX_MAYBE:
            return o;
        case OX_UNARY_OP_NEGATIVE:
            return ox_obj_new_complex(-real, -imag);
        case OX_UNARY_OP_HASH:
            // A complex with imaginary part 0 hashes as its real part.
            return OX_OBJ_NEW_SMALL_INT(ox_float_hash(real) ^ ox_float_hash(imag));
        case OX_UNARY_OP_ABS:
            // hypot: squaring the parts would overflow from 1.9e19 on.
            return ox_obj_new_float(std::hypot(real, imag));
        default:
            return OX_OBJ_NULL;
    }
}

// `lhs` is the complex whose type was asked, even in a reflected call, where it stands on the
// right of the operator.
ox_obj_t complex_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    if (op >= OX_BINARY_OP_REVERSE_OR && op <= OX_BINARY_OP_REVERSE_POWER) {
        // rhs op lhs, asked of the complex on the right after rhs declined.
        ox_float_t real, imag;
        // For 5 - 1j, `lhs` is 1j and `rhs` is 5: the 5 is unpacked as the left operand and 1j is
        // passed on as the right.
        if (!ox_obj_get_complex_maybe(rhs, &real, &imag)) {
            return OX_OBJ_NULL;
        }
        // The subtraction takes a reflected code to its plain counterpart, so it depends on the
        // order and spacing of the operator enum.
        return ox_obj_complex_binary_op(static_cast<ox_binary_op_t>(op - 15), real, imag, lhs);
    }
    ox_float_t real, imag;
    ox_obj_complex_get(lhs, &real, &imag);
    return ox_obj_complex_binary_op(op, real, imag, rhs);
}

// Each read makes a new float object. Any other name leaves dest untouched, so the lookup finds
// nothing.
void complex_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;  // the parts are read-only
    }
    ox_float_t real, imag;
    ox_obj_complex_get(self_in, &real, &imag);
    if (attr == OX_QSTR_real) {
        dest[0] = ox_obj_new_float(real);
    } else if (attr == OX_QSTR_imag) {
        dest[0] = ox_obj_new_float(imag);
    }
}

// Divides a + bj by c + dj. The two single-part cases avoid squaring the divisor, which could
// overflow for a large part.
ox_obj_t complex_divide(ox_float_t a, ox_float_t b, ox_float_t c, ox_float_t d) {
    if (d == 0) {
        if (c == 0) {
            ox_raise_msg(&ox_type_ZeroDivisionError, OX_ERROR_TEXT("complex divide by zero"));
        }
        return ox_obj_new_complex(a / c, b / c);
    }
    if (c == 0) {
        // Dividing by dj swaps the parts and negates one: (1+2j) / 2j gives 2/2 and -1/2, so
        // 1-0.5j.
        return ox_obj_new_complex(b / d, -a / d);
    }
    // Multiply by the reciprocal of the divisor, (c - dj) / (c^2 + d^2).
    ox_float_t norm = c * c + d * d;
    // For (1+2j) / (1+1j), norm is 2, p is 0.5 and q is -0.5, giving 1.5+0.5j.
    ox_float_t p = c / norm;
    ox_float_t q = -d / norm;
    return ox_obj_new_complex(a * p - b * q, a * q + b * p);
}

}  // namespace

// The left operand comes as bare parts, so a caller can use this without having a complex object
// for it.
ox_obj_t ox_obj_complex_binary_op(ox_binary_op_t op, ox_float_t lhs_real, ox_float_t lhs_imag,
                                  ox_obj_t rhs) {
    ox_float_t rhs_real, rhs_imag;
    if (!ox_obj_get_complex_maybe(rhs, &rhs_real, &rhs_imag)) {
        return OX_OBJ_NULL;
    }
    // z += 1 thus runs the ADD case and yields a new object. The shift relies on the in-place
    // codes having the same order as the plain ones.
    if (op >= OX_BINARY_OP_INPLACE_OR && op <= OX_BINARY_OP_INPLACE_POWER) {
        op = static_cast<ox_binary_op_t>(op + 13);  // complex numbers are immutable
    }
    ox_float_t a = lhs_real, b = lhs_imag, c = rhs_real, d = rhs_imag;
    switch (op) {
        case OX_BINARY_OP_ADD:
            return ox_obj_new_complex(a + c, b + d);
        case OX_BINARY_OP_SUBTRACT:
            return ox_obj_new_complex(a - c, b - d);
        case OX_BINARY_OP_MULTIPLY:
            return ox_obj_new_complex(a * c - b * d, a * d + b * c);
        case OX_BINARY_OP_TRUE_DIVIDE:
            return complex_divide(a, b, c, d);
        case OX_BINARY_OP_FLOOR_DIVIDE:
            // The raise does not return, so control cannot run on into the power case.
            ox_raise_TypeError(OX_ERROR_TEXT("can't truncate-divide a complex number"));
        case OX_BINARY_OP_POWER: {
            ox_float_t real, imag;
            ox_complex_power(a, b, c, d, &real, &imag);
            return ox_obj_new_complex(real, imag);
        }
        case OX_BINARY_OP_EQUAL:
            // The right side was converted above, so 1+0j equals the integer 1. A NaN in either
            // operand makes this false.
            return ox_obj_new_bool(a == c && b == d);
        default:
            return OX_OBJ_NULL;
    }
}

// NaN is not equal to itself, and numbers compare equal across types.
constexpr uint16_t COMPLEX_TYPE_FLAGS = OX_TYPE_FLAG_EQ_IRREFLEXIVE | OX_TYPE_FLAG_EQ_ANY_TYPE;
// Pins the combined bits, so renumbering either flag stops the build.
static_assert(COMPLEX_TYPE_FLAGS == 0x000C);

OX_DEFINE_CONST_OBJ_TYPE(ox_type_complex, OX_QSTR_complex, COMPLEX_TYPE_FLAGS,
                         ox_slot_make_new(complex_make_new), ox_slot_print(complex_print),
                         ox_slot_unary_op(complex_unary_op), ox_slot_binary_op(complex_binary_op),
                         ox_slot_attr(complex_attr));
