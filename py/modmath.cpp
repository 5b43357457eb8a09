// The math module: the platform's single-precision functions, with the
// domain checks Python programs rely on. Other out-of-domain arguments get
// what the platform function returns (NaN or an infinity).
#include "py/modmath.h"

#include <math.h>

#include <bit>

#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace {

// Being marked as not returning lets the checks below call it and carry on without a return or an
// else.
[[noreturn]] void raise_domain_error() { ox_raise_ValueError(OX_ERROR_TEXT("math domain error")); }

using float_fun_1 = ox_float_t (*)(ox_float_t);
using float_fun_2 = ox_float_t (*)(ox_float_t, ox_float_t);

// The platform function is a template argument, so each use becomes a plain function whose address
// can go into a constant function object. There is no domain check: acos(2) comes back as NaN, not
// as an error.
template <float_fun_1 F> ox_obj_t math_float_1(ox_obj_t x) {
    return ox_obj_new_float(F(ox_obj_get_float(x)));
}
// The arguments are passed on in Python order, which matters for atan2: y comes first, so atan2(1,
// 0) is about 1.5708.
template <float_fun_2 F> ox_obj_t math_float_2(ox_obj_t x, ox_obj_t y) {
    return ox_obj_new_float(F(ox_obj_get_float(x), ox_obj_get_float(y)));
}
// Rounded in float, then an int (NaN and infinities raise there).
template <float_fun_1 F> ox_obj_t math_to_int(ox_obj_t x) {
    // F picks the rounding direction: for -2.5, floorf leads to -3, while ceilf and truncf lead to
    // -2.
    return ox_obj_new_int_from_float(F(ox_obj_get_float(x)));
}

// Refuses negative numbers and leaves the rest to sqrtf. A NaN compares false with zero, so it
// passes the check and comes back as NaN.
ox_obj_t math_sqrt(ox_obj_t x_in) {
    ox_float_t x = ox_obj_get_float(x_in);
    if (x < 0) {
        raise_domain_error();  // -0.0 is not below zero: sqrt(-0.0) is -0.0
    }
    return ox_obj_new_float(sqrtf(x));
}

// The natural logarithm, or with a second argument the logarithm to that base, as a quotient:
// log(8, 2) is about 2.0794 / 0.6931, that is 3. x is checked before the base is even converted,
// so a bad x is reported first.
ox_obj_t math_log(size_t n_args, const ox_obj_t *args) {
    ox_float_t x = ox_obj_get_float(args[0]);
    // Zero is refused here too, in either sign, where sqrt accepts it. NaN passes and stays NaN.
    if (x <= 0) {
        raise_domain_error();
    }
    ox_float_t l = logf(x);
    if (n_args == 2) {
        ox_float_t base = ox_obj_get_float(args[1]);
        // Base 1 must be refused because logf(1) is 0 and would be the divisor below. Bases
        // between 0 and 1 are fine: log(8, 0.5) is about -3.
        if (base <= 0 || base == 1) {
            raise_domain_error();
        }
        l /= logf(base);
    }
    return ox_obj_new_float(l);
}

// Splits x so that x == mantissa * 2**exp with the mantissa's magnitude in [0.5, 1): 8.0 gives
// (0.5, 4). Zero gives (0.0, 0).
ox_obj_t math_frexp(ox_obj_t x) {
    int exp;
    ox_float_t mantissa = frexpf(ox_obj_get_float(x), &exp);
    // For finite single-precision x the exponent lies between -148 and 128, so it can be boxed
    // directly, without an allocated integer.
    ox_obj_t pair[2] = {ox_obj_new_float(mantissa), OX_OBJ_NEW_SMALL_INT(exp)};
    return ox_obj_new_tuple(2, pair);
}

// Computes x * 2**i. The count is read as a float, so a fractional one is accepted and cut towards
// zero: ldexp(3, 2.9) uses 2 and gives 12.0.
ox_obj_t math_ldexp(ox_obj_t x_in, ox_obj_t i_in) {
    ox_float_t x = ox_obj_get_float(x_in);
    ox_float_t i = ox_obj_get_float(i_in);
    // NaN has to leave here: fmaxf ignores a NaN operand, so the clamp below would turn it into
    // -1000 and the answer into zero. Multiplying by it returns NaN instead.
    if (isnan(i)) {
        return ox_obj_new_float(x * i);
    }
    // Beyond +-1000 every finite x has over- or underflowed, so clamping the
    // count keeps the truncation to int defined without changing the result.
    ox_float_t count = truncf(fminf(fmaxf(i, -1000.0f), 1000.0f));
    // An infinite count has become 1000 or -1000 by now, so a finite non-zero x goes to infinity
    // or zero, while zero stays zero.
    return ox_obj_new_float(scalbnf(x, static_cast<int>(count)));
}

// Both parts keep the sign of x and both are floats: -3.25 gives (-0.25, -3.0), fraction first.
ox_obj_t math_modf(ox_obj_t x) {
    ox_float_t int_part;
    ox_float_t frac_part = modff(ox_obj_get_float(x), &int_part);
    ox_obj_t pair[2] = {ox_obj_new_float(frac_part), ox_obj_new_float(int_part)};
    return ox_obj_new_tuple(2, pair);
}

// The three tests look at the value after conversion to single precision. For NaN, isfinite and
// isinf are both false and isnan is true.
ox_obj_t math_isfinite(ox_obj_t x) { return ox_obj_new_bool(isfinite(ox_obj_get_float(x))); }
ox_obj_t math_isinf(ox_obj_t x) { return ox_obj_new_bool(isinf(ox_obj_get_float(x))); }
ox_obj_t math_isnan(ox_obj_t x) { return ox_obj_new_bool(isnan(ox_obj_get_float(x))); }

// pi / 180 and 180 / pi rounded to single precision.
constexpr ox_float_t DEG_TO_RAD = std::bit_cast<ox_float_t>(uint32_t(0x3C8EFA35));
constexpr ox_float_t RAD_TO_DEG = std::bit_cast<ox_float_t>(uint32_t(0x42652EE0));
// These two have the signature of float_fun_1, so they go through math_float_1 like the platform
// functions: radians(180) is about 3.14159.
ox_float_t radians(ox_float_t x) { return x * DEG_TO_RAD; }
ox_float_t degrees(ox_float_t x) { return x * RAD_TO_DEG; }

// A float object word for a constant table (the boxing of obj.h).
constexpr uintptr_t float_word(uint32_t bits) { return ((bits & ~3u) | 2u) + 0x80800000u; }
// Boxing replaces the two lowest bits by the tag 2, so these are not kept: 0x40490FDB becomes
// 0x40490FDA, and adding 0x80800000 gives the stored word 0xC0C90FDA.
constexpr uint32_t PI_BITS = 0x40490FDB;  // 3.14159274
constexpr uint32_t E_BITS = 0x402DF854;   // 2.71828175
// Ties the hand-written bit patterns to the decimal values: a mistyped digit stops the build.
static_assert(std::bit_cast<uint32_t>(3.14159265358979f) == PI_BITS);
static_assert(std::bit_cast<uint32_t>(2.71828182845905f) == E_BITS);

OX_DEFINE_CONST_FUN_OBJ_1(math_sqrt_obj, math_sqrt);
// A negative base with a fractional exponent gives NaN here, not a domain error, since
// math_float_2 has no checks.
OX_DEFINE_CONST_FUN_OBJ_2(math_pow_obj, math_float_2<powf>);
OX_DEFINE_CONST_FUN_OBJ_1(math_exp_obj, math_float_1<expf>);
// The bounds 1 and 2 are what lets math_log read args[0] unchecked and take any count other than 2
// as "no base".
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(math_log_obj, 1, 2, math_log);
OX_DEFINE_CONST_FUN_OBJ_1(math_cos_obj, math_float_1<cosf>);
OX_DEFINE_CONST_FUN_OBJ_1(math_sin_obj, math_float_1<sinf>);
OX_DEFINE_CONST_FUN_OBJ_1(math_tan_obj, math_float_1<tanf>);
OX_DEFINE_CONST_FUN_OBJ_1(math_acos_obj, math_float_1<acosf>);
OX_DEFINE_CONST_FUN_OBJ_1(math_asin_obj, math_float_1<asinf>);
OX_DEFINE_CONST_FUN_OBJ_1(math_atan_obj, math_float_1<atanf>);
OX_DEFINE_CONST_FUN_OBJ_2(math_atan2_obj, math_float_2<atan2f>);
OX_DEFINE_CONST_FUN_OBJ_1(math_ceil_obj, math_to_int<ceilf>);
OX_DEFINE_CONST_FUN_OBJ_1(math_floor_obj, math_to_int<floorf>);
OX_DEFINE_CONST_FUN_OBJ_1(math_trunc_obj, math_to_int<truncf>);
OX_DEFINE_CONST_FUN_OBJ_2(math_copysign_obj, math_float_2<copysignf>);
OX_DEFINE_CONST_FUN_OBJ_1(math_fabs_obj, math_float_1<fabsf>);
// The result takes the sign of the dividend, unlike Python's % operator: fmod(-7, 3) is -1.0,
// while -7 % 3 is 2.
OX_DEFINE_CONST_FUN_OBJ_2(math_fmod_obj, math_float_2<fmodf>);
OX_DEFINE_CONST_FUN_OBJ_1(math_frexp_obj, math_frexp);
OX_DEFINE_CONST_FUN_OBJ_2(math_ldexp_obj, math_ldexp);
OX_DEFINE_CONST_FUN_OBJ_1(math_modf_obj, math_modf);
OX_DEFINE_CONST_FUN_OBJ_1(math_isfinite_obj, math_isfinite);
OX_DEFINE_CONST_FUN_OBJ_1(math_isinf_obj, math_isinf);
OX_DEFINE_CONST_FUN_OBJ_1(math_isnan_obj, math_isnan);
OX_DEFINE_CONST_FUN_OBJ_1(math_radians_obj, math_float_1<radians>);
OX_DEFINE_CONST_FUN_OBJ_1(math_degrees_obj, math_float_1<degrees>);

// Functions are stored as addresses of their constant objects, but e and pi are the boxed words
// themselves. Keep __name__ first, as the header promises.
const ox_rom_map_elem_t math_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_math)},
    {OX_ROM_QSTR(OX_QSTR_e), reinterpret_cast<ox_const_obj_t>(float_word(E_BITS))},
    {OX_ROM_QSTR(OX_QSTR_pi), reinterpret_cast<ox_const_obj_t>(float_word(PI_BITS))},
    {OX_ROM_QSTR(OX_QSTR_sqrt), OX_ROM_PTR(&math_sqrt_obj)},
    {OX_ROM_QSTR(OX_QSTR_pow), OX_ROM_PTR(&math_pow_obj)},
    {OX_ROM_QSTR(OX_QSTR_exp), OX_ROM_PTR(&math_exp_obj)},
    {OX_ROM_QSTR(OX_QSTR_log), OX_ROM_PTR(&math_log_obj)},
    {OX_ROM_QSTR(OX_QSTR_cos), OX_ROM_PTR(&math_cos_obj)},
    {OX_ROM_QSTR(OX_QSTR_sin), OX_ROM_PTR(&math_sin_obj)},
    {OX_ROM_QSTR(OX_QSTR_tan), OX_ROM_PTR(&math_tan_obj)},
    {OX_ROM_QSTR(OX_QSTR_acos), OX_ROM_PTR(&math_acos_obj)},
    {OX_ROM_QSTR(OX_QSTR_asin), OX_ROM_PTR(&math_asin_obj)},
    {OX_ROM_QSTR(OX_QSTR_atan), OX_ROM_PTR(&math_atan_obj)},
    {OX_ROM_QSTR(OX_QSTR_atan2), OX_ROM_PTR(&math_atan2_obj)},
    {OX_ROM_QSTR(OX_QSTR_ceil), OX_ROM_PTR(&math_ceil_obj)},
    {OX_ROM_QSTR(OX_QSTR_floor), OX_ROM_PTR(&math_floor_obj)},
    {OX_ROM_QSTR(OX_QSTR_trunc), OX_ROM_PTR(&math_trunc_obj)},
    {OX_ROM_QSTR(OX_QSTR_copysign), OX_ROM_PTR(&math_copysign_obj)},
    {OX_ROM_QSTR(OX_QSTR_fabs), OX_ROM_PTR(&math_fabs_obj)},
    {OX_ROM_QSTR(OX_QSTR_fmod), OX_ROM_PTR(&math_fmod_obj)},
    {OX_ROM_QSTR(OX_QSTR_frexp), OX_ROM_PTR(&math_frexp_obj)},
    {OX_ROM_QSTR(OX_QSTR_ldexp), OX_ROM_PTR(&math_ldexp_obj)},
    {OX_ROM_QSTR(OX_QSTR_modf), OX_ROM_PTR(&math_modf_obj)},
    {OX_ROM_QSTR(OX_QSTR_isfinite), OX_ROM_PTR(&math_isfinite_obj)},
    {OX_ROM_QSTR(OX_QSTR_isinf), OX_ROM_PTR(&math_isinf_obj)},
    {OX_ROM_QSTR(OX_QSTR_isnan), OX_ROM_PTR(&math_isnan_obj)},
    {OX_ROM_QSTR(OX_QSTR_radians), OX_ROM_PTR(&math_radians_obj)},
    {OX_ROM_QSTR(OX_QSTR_degrees), OX_ROM_PTR(&math_degrees_obj)},
};

}  // namespace

// Stands outside the unnamed namespace so that it is the object the header declares extern.
OX_DEFINE_CONST_DICT(math_module_globals, math_module_globals_table);
