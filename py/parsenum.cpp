// Numeric text to numbers.
//
// Decimal text is read into a 32-bit mantissa and a decimal exponent and
// combined by ox_decimal_exp in single precision: the processor has a
// single-precision unit only, and nine or ten digits already exceed what a
// float holds.
#include "py/parsenum.h"

#include <cmath>
#include <cstring>

#include "py/lexer.h"
#include "py/objint.h"
#include "py/runtime.h"

namespace {

// A mantissa at or below this takes one more digit without leaving 32 bits.
constexpr uint32_t MANTISSA_ROOM = 429496727;
// An exponent above this stops accumulating (it is far outside the float
// range already, and ten times it plus a digit still fits 32 bits).
constexpr int EXPONENT_STOP = 107374180;

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char *skip_space(const char *str, const char *top) {
    while (str < top && is_space(*str)) {
        str++;
    }
    return str;
}

// Reads one optional sign; true when it was "-".
bool read_sign(const char **str, const char *top) {
    if (*str < top && (**str == '+' || **str == '-')) {
        return *(*str)++ == '-';
    }
    return false;
}

[[noreturn]] void raise_number_error(ox_rom_error_text_t fmt, int arg, ox_lexer_t *lex) {
    if (lex == nullptr) {
        ox_raise_msg_varg(&ox_type_ValueError, fmt, arg);  // int(), float() of a bad value
    }
    // A number literal: a syntax error at the token, like the parser's own.
    ox_obj_t exc = ox_obj_new_exception_msg_varg(&ox_type_SyntaxError, fmt, arg);
    ox_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, OX_QSTR_NULL);
    nlr_raise(exc);
}

// ---------------------------------------------------------------------------
// Integers.

int digit_value(char c) {
    if (is_digit(c)) {
        return c - '0';
    }
    c = static_cast<char>(c | 0x20);
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    return 99;
}

bool is_digit_of(char c, int base) {
    // Base 1 is the base of a literal that starts with "0": only zeros.
    return base == 1 ? c == '0' : digit_value(c) < base;
}

// Reads digits of `base` ("_" among them) as a magnitude. Stores a small
// integer in *value, or OX_OBJ_NULL when the magnitude outgrew the small
// range; returns where the digits end and whether any digit was read.
const char *read_small_digits(const char *str, const char *top, int base, bool neg,
                              ox_obj_t *value, bool *any) {
    uint32_t limit = neg ? uint32_t(1) << 30 : (uint32_t(1) << 30) - 1;
    uint32_t mag = 0;
    *any = false;
    *value = OX_OBJ_NULL;
    for (; str < top; str++) {
        if (*str == '_') {
            continue;
        }
        if (!is_digit_of(*str, base)) {
            break;
        }
        *any = true;
        uint32_t d = static_cast<uint32_t>(base == 1 ? 0 : digit_value(*str));
        if (mag > (limit - d) / static_cast<uint32_t>(base)) {
            return str;  // leaves the small range: the caller parses it as big
        }
        mag = mag * static_cast<uint32_t>(base) + d;
    }
    ox_int_t v = static_cast<ox_int_t>(mag);
    *value = OX_OBJ_NEW_SMALL_INT(neg ? -v : v);
    return str;
}

}  // namespace

size_t ox_parse_num_base(const char *str, size_t len, int *base) {
    if (len >= 2 && str[0] == '0') {
        char c = static_cast<char>(str[1] | 0x20);
        if (c == 'x' && (*base == 0 || *base == 16)) {
            *base = 16;
            return 2;
        }
        if (c == 'o' && (*base == 0 || *base == 8)) {
            *base = 8;
            return 2;
        }
        if (c == 'b' && (*base == 0 || *base == 2)) {
            *base = 2;
            return 2;
        }
        if (*base == 0) {
            *base = 1;
            return 0;
        }
    }
    if (*base == 0) {
        *base = 10;
    }
    return 0;
}

ox_obj_t ox_parse_num_integer(const char *str, size_t len, int base, ox_lexer_t *lex) {
    if (base != 0 && (base < 2 || base > 36)) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be %d-%d"), OX_QSTR_base, 2, 36);
    }
    const char *top = str + len;
    str = skip_space(str, top);
    bool neg = read_sign(&str, top);
    str += ox_parse_num_base(str, static_cast<size_t>(top - str), &base);

    const char *digits = str;
    ox_obj_t value;
    bool any;
    str = read_small_digits(str, top, base, neg, &value, &any);
    if (value == OX_OBJ_NULL) {
        // Too big for a small integer: read the whole digit run again.
        str = digits;
        value = ox_obj_new_int_from_str_len(&str, static_cast<size_t>(top - str), neg,
                                            static_cast<unsigned>(base));
    }
    str = skip_space(str, top);
    if (!any || str != top) {
        raise_number_error(OX_ERROR_TEXT("invalid syntax for integer with base %d"),
                           base == 1 ? 0 : base, lex);
    }
    return value;
}

// ---------------------------------------------------------------------------
// Decimal floats.

ox_float_t ox_decimal_exp(ox_float_t x, int e) {
    if (x == 0 || e == 0) {
        return x;
    }
    // scalbnf saturates to infinity or zero; moving the exponent field by
    // hand would carry into the sign bit ("1e200" would come out negative).
    x = std::scalbn(x, e);
    if (e >= -10 && e < 0) {
        // 5^1 .. 5^10 are exact floats, and one division rounds once.
        return x / std::pow(5.0f, static_cast<ox_float_t>(-e));
    }
    return x * std::pow(5.0f, static_cast<ox_float_t>(e));
}

namespace {

// Digits of a decimal number as mantissa * 10^exp. Zeros are held back and
// applied only when a non-zero digit follows, so trailing zeros cost no
// mantissa room and "1000" is 1 * 10^3.
struct decimal_digits_t {
    uint32_t mantissa = 0;
    long long exp = 0;
    size_t held_int_zeros = 0;
    size_t held_frac_zeros = 0;
    bool any = false;

    void take_held_zeros() {
        // Integer zeros come before fraction zeros. Each zero that fits the
        // mantissa multiplies it; an integer zero that does not fit raises
        // the exponent instead, a fraction zero that does not fit is dropped.
        size_t held = held_int_zeros + held_frac_zeros;
        size_t fit = mantissa == 0 ? held : 0;  // leading zeros all "fit"
        for (; fit < held && mantissa <= MANTISSA_ROOM; fit++) {
            mantissa *= 10;
        }
        size_t int_fit = fit < held_int_zeros ? fit : held_int_zeros;
        exp += static_cast<long long>(held_int_zeros - int_fit);
        exp -= static_cast<long long>(fit - int_fit);
        held_int_zeros = 0;
        held_frac_zeros = 0;
    }

    void add(int d, bool in_fraction) {
        any = true;
        if (d == 0) {
            (in_fraction ? held_frac_zeros : held_int_zeros)++;
            return;
        }
        take_held_zeros();
        if (mantissa <= MANTISSA_ROOM) {
            mantissa = mantissa * 10 + static_cast<uint32_t>(d);
            exp -= in_fraction ? 1 : 0;
        } else if (!in_fraction) {
            exp++;
        }
    }

    void finish() {
        exp += static_cast<long long>(held_int_zeros);
        held_int_zeros = 0;
        held_frac_zeros = 0;
    }
};

// Reads "e" [sign] digits. Returns nullptr when there are no digits.
const char *read_exponent(const char *str, const char *top, long long *exp) {
    bool neg = read_sign(&str, top);
    int value = 0;
    bool any = false;
    for (; str < top && (is_digit(*str) || *str == '_'); str++) {
        if (*str == '_') {
            continue;
        }
        any = true;
        if (value <= EXPONENT_STOP) {
            value = value * 10 + (*str - '0');
        }
    }
    if (!any) {
        return nullptr;
    }
    *exp += neg ? -value : value;
    return str;
}

int clamp_exponent(long long e) {
    // Far beyond the float range either way; keeps the sum in an int.
    constexpr long long LIMIT = 1LL << 30;
    return static_cast<int>(e < -LIMIT ? -LIMIT : e > LIMIT ? LIMIT : e);
}

}  // namespace

const char *ox_parse_float_internal(const char *str, const char *top, ox_float_t *value) {
    const char *start = str;
    decimal_digits_t digits;
    bool in_fraction = false;
    for (; str < top; str++) {
        char c = *str;
        if (is_digit(c)) {
            digits.add(c - '0', in_fraction);
        } else if (c == '.' && !in_fraction) {
            in_fraction = true;
        } else if (c != '_') {
            break;
        }
    }
    if (!digits.any) {
        *value = 0;
        return start;  // "", ".", "e5": nothing is a number here
    }
    digits.finish();
    if (str < top && (*str | 0x20) == 'e') {
        str = read_exponent(str + 1, top, &digits.exp);
        if (str == nullptr) {
            return nullptr;
        }
    }
    *value = ox_decimal_exp(static_cast<ox_float_t>(digits.mantissa), clamp_exponent(digits.exp));
    return str;
}

namespace {

bool starts_with_nocase(const char *str, const char *top, const char *word) {
    size_t n = std::strlen(word);
    if (static_cast<size_t>(top - str) < n) {
        return false;
    }
    for (size_t i = 0; i < n; i++) {
        if ((str[i] | 0x20) != word[i]) {
            return false;
        }
    }
    return true;
}

// One real or imaginary part, after its sign. False when the text is not a
// number.
bool read_part(const char **pstr, const char *top, bool allow_imag, ox_float_t *value,
               bool *is_imag) {
    const char *str = *pstr;
    bool consumed;
    if (top - str > 2 && starts_with_nocase(str, top, "inf")) {
        *value = INFINITY;
        str += starts_with_nocase(str, top, "infinity") ? 8 : 3;
        consumed = true;
    } else if (top - str > 2 && starts_with_nocase(str, top, "nan")) {
        *value = NAN;
        str += 3;
        consumed = true;
    } else {
        const char *end = ox_parse_float_internal(str, top, value);
        if (end == nullptr) {
            return false;
        }
        consumed = end != str;
        str = end;
    }
    *is_imag = false;
    if (allow_imag && str < top && (*str | 0x20) == 'j') {
        if (!consumed) {
            *value = 1;  // a bare "j" is 1j
        }
        str++;
        consumed = true;
        *is_imag = true;
    }
    *pstr = str;
    return consumed;
}

}  // namespace

ox_obj_t ox_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex,
                              ox_lexer_t *lex) {
    const char *top = str + len;
    ox_float_t part[2] = {0, 0};  // real, imaginary
    bool have_imag = false;
    for (int pass = 0; pass < 2; pass++) {
        str = skip_space(str, top);
        bool neg = read_sign(&str, top);
        ox_float_t value;
        bool is_imag;
        if (!read_part(&str, top, allow_imag, &value, &is_imag) || (pass == 1 && !is_imag)) {
            raise_number_error(OX_ERROR_TEXT("invalid syntax for number"), 0, lex);
        }
        // Flipping the sign bit keeps it on "-nan" and "-0".
        part[is_imag ? 1 : 0] = neg ? -value : value;
        have_imag = have_imag || is_imag;
        // The imaginary part of "1+2j" follows the real part with its sign.
        bool second_part = pass == 0 && !is_imag && force_complex && str < top &&
                           (*str == '+' || *str == '-');
        if (!second_part) {
            break;
        }
    }
    if (skip_space(str, top) != top) {
        raise_number_error(OX_ERROR_TEXT("invalid syntax for number"), 0, lex);
    }
    if (have_imag || force_complex) {
        return ox_obj_new_complex(part[0], part[1]);
    }
    return ox_obj_new_float(part[0]);
}
