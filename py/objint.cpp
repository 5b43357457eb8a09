// The int type: construction, conversion to and from machine words, floats,
// text and bytes, and its methods. The operators live in objint_ops.cpp.
//
// Every constructor here returns the small form whenever the value fits, so
// a big integer object never holds a value of the small range.
#include "py/objint.h"

#include <cmath>
#include <cstring>

#include "py/args.h"
#include "py/misc.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

// Valid only for a big integer object: a small integer or a bool has no mpz field, so callers rule
// those out first.
const mpz_t *int_mpz(ox_const_obj_t o) { return &OX_OBJ_TO_PTR<const ox_obj_int_t>(o)->mpz; }

// A fresh big integer object that takes over z's digit storage.
ox_obj_t int_new_big_adopting(mpz_t *z) {
    // The digits stay reachable through z (a caller's local) while the
    // object is allocated.
    ox_obj_int_t *o = ox_obj_malloc<ox_obj_int_t>(&ox_type_int);
    // The struct copy leaves two numbers pointing at the same digits for a moment. Resetting z on
    // the next line leaves the new object as sole owner, so a later mpz_deinit of the temporary
    // can't release digits that are still in use.
    o->mpz = *z;
    mpz_init_zero(z);
    return OX_OBJ_FROM_PTR(o);
}

}  // namespace

// The result of a big-number computation held in the caller's temporary z:
// a small integer when it fits (z's storage is released), else a new object
// owning z's storage.
ox_obj_t ox_obj_int_from_mpz_move(mpz_t *z) {
    ox_int_t v;
    // Fitting a machine word is not enough, because the small form is one bit narrower. 2^30
    // passes the first test with v = 1073741824, fails the second and becomes an object. v may be
    // read only after the first test succeeds, so the order matters.
    if (mpz_as_int_checked(z, &v) && OX_SMALL_INT_FITS(v)) {
        mpz_deinit(z);
        return OX_OBJ_NEW_SMALL_INT(v);
    }
    return int_new_big_adopting(z);
}

// Works on a private copy because the move form empties its argument. The caller's z is const and
// keeps its digits.
ox_obj_t ox_obj_int_from_mpz(const mpz_t *z) {
    mpz_t copy;
    mpz_init_zero(&copy);
    mpz_set(&copy, z);
    return ox_obj_int_from_mpz_move(&copy);
}

// ---------------------------------------------------------------------------
// Constructors from machine values.

ox_obj_t ox_obj_new_int(ox_int_t value) {
    if (OX_SMALL_INT_FITS(value)) {
        return OX_OBJ_NEW_SMALL_INT(value);
    }
    // Reached for words just outside the small range, such as 2^30 or -2^30 - 1. The wider
    // constructor repeats the range test and then builds the object.
    return ox_obj_new_int_from_ll(value);
}

// Has its own path so that a word with the top bit set stays positive: 0xFFFFFFFF becomes
// 4294967295, where a cast to ox_int_t would give -1.
ox_obj_t ox_obj_new_int_from_uint(ox_uint_t value) {
    if (OX_SMALL_INT_FITS_UNSIGNED(value)) {
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(value));
    }
    return ox_obj_new_int_from_ull(value);
}

ox_obj_t ox_obj_new_int_from_ll(long long value) {
    if (value >= OX_SMALL_INT_MIN && value <= OX_SMALL_INT_MAX) {
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(value));
    }
    mpz_t z;
    mpz_init_zero(&z);
    mpz_set_from_ll(&z, value, true);
    // The range test above has already excluded small values, so the number is adopted directly
    // without the normalising step of ox_obj_int_from_mpz_move.
    return int_new_big_adopting(&z);
}

ox_obj_t ox_obj_new_int_from_ull(unsigned long long value) {
    if (value <= static_cast<unsigned long long>(OX_SMALL_INT_MAX)) {
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(value));
    }
    mpz_t z;
    mpz_init_zero(&z);
    // The cast only carries the bits. The false argument marks them as unsigned, so 2^63 is not
    // taken for a negative number.
    mpz_set_from_ll(&z, static_cast<long long>(value), false);
    return int_new_big_adopting(&z);
}

ox_obj_t ox_obj_new_int_from_float(ox_float_t f) {
    // NaN and infinity must be turned away before the range test: each fails it and would
    // otherwise reach mpz_set_from_float, which needs a finite value.
    if (std::isnan(f)) {
        ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("can't convert %s to int"), "NaN");
    }
    if (std::isinf(f)) {
        ox_raise_msg_varg(&ox_type_OverflowError, OX_ERROR_TEXT("can't convert %s to int"), "inf");
    }
    // Magnitudes below 2^30, and -2^30 itself, truncate into the small range.
    constexpr ox_float_t limit = 1073741824.0f;
    if ((f < limit && f > -limit) || f == -limit) {
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(f));
    }
    mpz_t z;
    mpz_init_zero(&z);
    mpz_set_from_float(&z, f);
    return ox_obj_int_from_mpz_move(&z);
}

// *str moves on by the number of characters the parser used, so the caller can compare it with the
// end of its text to find leftovers. The digits may still give a small value, hence the
// normalising return.
ox_obj_t ox_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned base) {
    mpz_t z;
    mpz_init_zero(&z);
    *str += mpz_set_from_str(&z, *str, len, neg, base);
    return ox_obj_int_from_mpz_move(&z);
}

// ---------------------------------------------------------------------------
// Conversions out.

ox_int_t ox_obj_int_get_checked(ox_const_obj_t self_in) {
    if (ox_obj_is_small_int(self_in)) {
        return OX_OBJ_SMALL_INT_VALUE(self_in);
    }
    // An object that is neither small nor exactly int, such as a bool, is left to the general
    // conversion, since int_mpz would misread its memory.
    if (!ox_obj_is_type(self_in, &ox_type_int)) {
        return ox_obj_get_int(self_in);
    }
    ox_int_t v;
    if (!mpz_as_int_checked(int_mpz(self_in), &v)) {
        ox_raise_msg(&ox_type_OverflowError,
                     OX_ERROR_TEXT("overflow converting long int to machine word"));
    }
    return v;
}

// Unlike the checked form, this has no branch for other types: whatever is not small is read as a
// big integer, so a bool must be converted before the call.
ox_int_t ox_obj_int_get_truncated(ox_const_obj_t self_in) {
    if (ox_obj_is_small_int(self_in)) {
        return OX_OBJ_SMALL_INT_VALUE(self_in);
    }
    return mpz_hash(int_mpz(self_in));
}

int ox_obj_int_sign(ox_const_obj_t self_in) {
    if (ox_obj_is_small_int(self_in)) {
        ox_int_t v = OX_OBJ_SMALL_INT_VALUE(self_in);
        return v < 0 ? -1 : v > 0 ? 1 : 0;
    }
    const mpz_t *z = int_mpz(self_in);
    return z->len == 0 ? 0 : z->neg ? -1 : 1;
}

ox_float_t ox_obj_int_as_float(ox_const_obj_t self_in) {
    if (ox_obj_is_small_int(self_in)) {
        return static_cast<ox_float_t>(OX_OBJ_SMALL_INT_VALUE(self_in));
    }
    return mpz_as_float(int_mpz(self_in));
}

// ---------------------------------------------------------------------------
// Text.

namespace {

// Needs a base of at least 2; a smaller one gives 0, which ox_int_format_size would then divide
// by. For base 10 the loop accepts 2, 4 and 8 and stops at 16, giving 3.
unsigned log2_floor(unsigned base) {
    unsigned n = 0;
    while ((2u << n) <= base) {
        n++;
    }
    return n;
}

// A sum that would wrap is reported as a failed allocation. Otherwise a huge number could yield a
// tiny buffer size and the formatter would write past it.
size_t size_add(size_t a, size_t b) {
    if (b > SIZE_MAX - a) {
        m_malloc_fail(SIZE_MAX);
    }
    return a + b;
}

// Writes the text of v from the end of [buf, end) backwards; returns its
// first character.
char *small_int_format(char *end, ox_int_t v, unsigned base, const char *prefix, char base_char,
                       char comma) {
    // Negating in unsigned arithmetic also covers the most negative word: -2^31 gives 2147483648,
    // which ox_int_t can't hold.
    uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    unsigned group = base == 10 ? 3 : 4;
    unsigned in_group = 0;
    char *p = end;
    do {
        unsigned d = mag % base;
        mag /= base;
        // The separator is written only when another digit is about to follow, so none ever leads
        // the text: 123 stays "123", while 1234 becomes "1,234". The do-while form makes 0 print
        // as one digit.
        if (comma != 0 && in_group == group) {
            *--p = comma;
            in_group = 0;
        }
        *--p = static_cast<char>(d < 10 ? '0' + d : base_char + (d - 10));
        in_group++;
    } while (mag != 0);
    if (prefix != nullptr) {
        size_t n = std::strlen(prefix);
        p -= n;
        std::memcpy(p, prefix, n);
    }
    if (v < 0) {
        *--p = '-';
    }
    return p;
}

}  // namespace

size_t ox_int_format_size(size_t num_bits, int base, const char *prefix, char comma) {
    // Dividing by the rounded-down logarithm overestimates the digits for bases that are not
    // powers of two. A 32-bit word in base 10 gets 32 / 3 = 10 digits, and with the 3 spare
    // characters below the size is 13.
    size_t digits = num_bits / log2_floor(static_cast<unsigned>(base));
    size_t n = digits;
    if (comma != 0) {
        n = size_add(n, digits / (base == 10 ? 3 : 4));
    }
    if (prefix != nullptr) {
        n = size_add(n, std::strlen(prefix));
    }
    // The spare characters cover the sign and a digit lost to the division: 32 bits in base 8
    // count as 10 digits but can need 11.
    return size_add(n, 3);
}

char *ox_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ox_const_obj_t self_in,
                           int base, const char *prefix, char base_char, char comma) {
    // Only a true big integer has digits to read. Small integers and other integer-like objects
    // such as bools are formatted from a machine word.
    bool is_big = ox_obj_is_type(self_in, &ox_type_int);
    ox_int_t small = 0;
    if (!is_big) {
        small = ox_obj_is_small_int(self_in) ? OX_OBJ_SMALL_INT_VALUE(self_in) : ox_obj_get_int(self_in);
    }
    size_t num_bits = is_big ? mpz_max_num_bits(int_mpz(self_in)) : 8 * sizeof(ox_int_t);
    size_t needed = ox_int_format_size(num_bits, base, prefix, comma);
    // The outgrown buffer is neither copied nor freed here, as nothing has been written yet and it
    // may be the caller's stack array. That is why callers compare the pointer afterwards.
    if (needed > *buf_size) {
        *buf = static_cast<char *>(m_malloc_without_collect(needed));
        *buf_size = needed;
    }
    char *end = *buf + *buf_size;
    if (!is_big) {
        char *start = small_int_format(end, small, static_cast<unsigned>(base), prefix, base_char, comma);
        *fmt_size = static_cast<size_t>(end - start);
        return start;
    }
    size_t len = mpz_as_str_inpl(int_mpz(self_in), static_cast<unsigned>(base), prefix, base_char,
                                 comma, *buf);
    // The big-number formatter fills the buffer from its start, so the text is shifted to the end
    // to match the small path. Source and target can overlap, which rules out memcpy.
    std::memmove(end - len, *buf, len);
    *fmt_size = len;
    return end - len;
}

void ox_obj_int_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;
    // A machine word in base 10 asks for 13 bytes, so small integers print without touching the
    // heap.
    char stack_buf[16];
    char *buf = stack_buf;
    size_t buf_size = sizeof stack_buf;
    size_t len;
    char *text = ox_obj_int_formatted(&buf, &buf_size, &len, self_in, 10, nullptr, 'a', 0);
    print->print_strn(print->data, text, len);
    if (buf != stack_buf) {
        m_free(buf);
    }
}

// ---------------------------------------------------------------------------
// Bytes.

namespace {

[[noreturn]] void raise_does_not_fit(size_t nbytes) {
    ox_raise_OverflowError_varg(OX_ERROR_TEXT("value must fit in %d byte(s)"), static_cast<int>(nbytes));
}

// Bits of the magnitude.
size_t mpz_magnitude_bits(const mpz_t *z) {
    if (z->len == 0) {
        return 0;
    }
    // Starts from the full width of the stored digits and takes off the leading zeros of the top
    // one: 2^30 has two 16-bit digits with 0x4000 on top, so 32 drops to 31. The loop ends only
    // because the top digit is never zero.
    size_t bits = mpz_max_num_bits(z);
    for (mpz_dbl_dig_t top = z->dig[z->len - 1]; (top & 0x8000) == 0; top <<= 1) {
        bits--;
    }
    return bits;
}

// Needs a nonzero number, since it reads the top digit. True when the lower digits are all zero
// and the top one has a single bit set.
bool mpz_magnitude_is_power_of_two(const mpz_t *z) {
    for (size_t k = 0; k + 1 < z->len; k++) {
        if (z->dig[k] != 0) {
            return false;
        }
    }
    mpz_dig_t top = z->dig[z->len - 1];
    return (top & (top - 1)) == 0;
}

}  // namespace

void ox_small_int_buffer_overflow_check(ox_int_t val, size_t nbytes, bool is_signed) {
    if (!is_signed && val < 0) {
        raise_does_not_fit(nbytes);
    }
    // Any machine word fits eight bytes or more, and leaving here also keeps the shifts below
    // within the width of long long.
    if (nbytes >= sizeof(long long)) {
        return;
    }
    long long v = val;
    size_t bits = 8 * nbytes;
    bool fits;
    // Zero bytes can hold only the value 0. This must come before the signed case, where bits - 1
    // would wrap.
    if (nbytes == 0) {
        fits = v == 0;
    } else if (is_signed) {
        // For one byte, half is 128, so -128 fits and 128 does not.
        long long half = 1ll << (bits - 1);
        fits = v >= -half && v < half;
    } else {
        fits = v < (1ll << bits);
    }
    if (!fits) {
        raise_does_not_fit(nbytes);
    }
}

void ox_obj_int_buffer_overflow_check(ox_obj_t self_in, size_t nbytes, bool is_signed) {
    if (ox_obj_is_small_int(self_in)) {
        ox_small_int_buffer_overflow_check(OX_OBJ_SMALL_INT_VALUE(self_in), nbytes, is_signed);
        return;
    }
    const mpz_t *z = int_mpz(self_in);
    if (!is_signed && z->neg) {
        raise_does_not_fit(nbytes);
    }
    size_t bits = mpz_magnitude_bits(z);
    // Saturates instead of wrapping, so a huge byte count can't turn into a small number of bits.
    size_t room = nbytes > SIZE_MAX / 8 ? SIZE_MAX : 8 * nbytes;
    bool fits;
    if (!is_signed) {
        fits = bits <= room;
    } else if (room == 0) {
        fits = bits == 0;
    } else if (!z->neg) {
        fits = bits <= room - 1;
    } else {
        // -2^(room-1) is the one magnitude of room bits that fits.
        fits = bits <= room - 1 || (bits == room && mpz_magnitude_is_power_of_two(z));
    }
    if (!fits) {
        raise_does_not_fit(nbytes);
    }
}

void ox_obj_int_to_bytes_impl(ox_obj_t self_in, bool big_endian, size_t len, uint8_t *buf) {
    if (!ox_obj_is_small_int(self_in)) {
        (void)mpz_as_bytes(int_mpz(self_in), big_endian, true, len, buf);
        return;
    }
    ox_int_t v = OX_OBJ_SMALL_INT_VALUE(self_in);
    // The fill is the sign extension: bytes beyond the four of the word keep it. For -2 in six
    // big-endian bytes the result is FF FF FF FF FF FE.
    std::memset(buf, v < 0 ? 0xFF : 0x00, len);
    uint32_t u = static_cast<uint32_t>(v);
    for (size_t k = 0; k < len && k < sizeof u; k++) {
        buf[big_endian ? len - 1 - k : k] = static_cast<uint8_t>(u >> (8 * k));
    }
}

ox_obj_t ox_obj_int_from_bytes_impl(bool big_endian, size_t len, const uint8_t *buf) {
    // Built in a machine word while the value stays below 2^22 before each
    // 8-bit step (so it never leaves the small range); otherwise the whole
    // buffer becomes a big number.
    uint32_t value = 0;
    for (size_t k = 0; k < len; k++) {
        // Below 2^22, shifting by 8 and adding a byte gives at most 2^30 - 1, the largest small
        // integer. Leading zero bytes leave value at 0, so a long buffer holding a small number
        // stays on this path.
        if (value >= (1u << 22)) {
            mpz_t z;
            mpz_init_zero(&z);
            mpz_set_from_bytes(&z, big_endian, len, buf);
            return ox_obj_int_from_mpz_move(&z);
        }
        value = (value << 8) | buf[big_endian ? k : len - 1 - k];
    }
    return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(value));
}

// ---------------------------------------------------------------------------
// Construction.

namespace {

// The text (or bytes) of a str or buffer object.
const char *int_text_of(ox_obj_t o, size_t *len, bool raise) {
    if (ox_obj_is_str(o)) {
        return ox_obj_str_get_data(o, len);
    }
    ox_buffer_info_t info;
    // With raise set, an object without a buffer raises here; without it the caller gets null and
    // can try another conversion. The returned pointer refers to the object's own data, so the
    // object must stay alive while it is used.
    if (ox_get_buffer(o, &info, OX_BUFFER_READ | (raise ? OX_BUFFER_RAISE_IF_UNSUPPORTED : 0))) {
        *len = info.len;
        return static_cast<const char *>(info.buf);
    }
    return nullptr;
}

ox_obj_t int_from_one_arg(ox_obj_t arg) {
    // The order decides which conversion wins: the object's own integer conversion, then text or
    // bytes read in base 10, then a float. What passes none of them is a TypeError.
    ox_obj_t as_int = ox_unary_op(OX_UNARY_OP_INT_MAYBE, arg);
    if (as_int != OX_OBJ_NULL) {
        return as_int;
    }
    size_t len;
    const char *text = int_text_of(arg, &len, false);
    if (text != nullptr) {
        return ox_parse_num_integer(text, len, 10, nullptr);
    }
    if (ox_obj_is_float(arg)) {
        return ox_obj_new_int_from_float(ox_obj_float_get(arg));
    }
    ox_raise_TypeError_int_conversion(arg);
}

}  // namespace

ox_obj_t ox_obj_int_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                             const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(0, 2, false));
    if (n_args == 0) {
        return OX_OBJ_NEW_SMALL_INT(0);
    }
    if (n_args == 1) {
        return int_from_one_arg(args[0]);
    }
    size_t len;
    // An explicit base makes sense only for text, so a number as first argument raises here
    // instead of being converted.
    const char *text = int_text_of(args[0], &len, true);
    return ox_parse_num_integer(text, len, static_cast<int>(ox_obj_get_int(args[1])), nullptr);
}

// ---------------------------------------------------------------------------
// Methods.

size_t ox_obj_int_bit_length(ox_const_obj_t self_in) {
    if (ox_obj_is_bool(self_in)) {
        return self_in == ox_const_true ? 1 : 0;
    }
    if (ox_obj_is_small_int(self_in)) {
        ox_int_t v = OX_OBJ_SMALL_INT_VALUE(self_in);
        uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        // Zero is handled apart because __builtin_clz is undefined for it. For -8 the magnitude is
        // 8 with 28 leading zeros, giving 4.
        return mag == 0 ? 0 : 32 - static_cast<size_t>(__builtin_clz(mag));
    }
    const mpz_t *z = &OX_OBJ_TO_PTR<const ox_obj_int_t>(self_in)->mpz;
    uint32_t top = z->dig[z->len - 1];
    // The 16-bit top digit is counted in a 32-bit word, so its leading zeros include 16 extra
    // ones, which the + 1 cancels. For 2^30: (2 + 1) * 16 - 17 = 31.
    return (z->len + 1) * 16 - static_cast<size_t>(__builtin_clz(top));
}

namespace {

bool byteorder_is_big(ox_obj_t order) {
    if (ox_obj_is_str(order)) {
        size_t len;
        const char *s = ox_obj_str_get_data(order, &len);
        if (len == 3 && std::memcmp(s, "big", 3) == 0) {
            return true;
        }
        if (len == 6 && std::memcmp(s, "little", 6) == 0) {
            return false;
        }
    }
    ox_arg_error_invalid(OX_QSTR_byteorder);
}

// The int methods also serve bool, the subclass: False and True are 0 and 1.
ox_obj_t int_self(ox_obj_t self_in) {
    return ox_obj_is_bool(self_in) ? OX_OBJ_NEW_SMALL_INT(self_in == ox_const_true ? 1 : 0) : self_in;
}

ox_obj_t int_bit_length(ox_obj_t self_in) {
    return ox_obj_new_int_from_uint(ox_obj_int_bit_length(self_in));
}
OX_DEFINE_CONST_FUN_OBJ_1(int_bit_length_obj, int_bit_length);

// These index the parsed values, so their order must match both argument tables below; the first
// name serves the bytes of one method and the length of the other.
enum { ARG_bytes_or_length, ARG_byteorder, ARG_signed };

ox_obj_t int_from_bytes(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_bytes, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_byteorder, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_QSTR(OX_QSTR_big)}},
        {OX_QSTR_signed, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    // args[0] is the class.
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    if (vals[ARG_signed].u_bool) {
        ox_raise_NotImplementedError_varg(OX_ERROR_TEXT("%q=%q"), OX_QSTR_signed, OX_QSTR_True);
    }
    bool big = byteorder_is_big(vals[ARG_byteorder].u_obj);
    ox_buffer_info_t info;
    ox_get_buffer_raise(vals[ARG_bytes_or_length].u_obj, &info, OX_BUFFER_READ);
    return ox_obj_int_from_bytes_impl(big, info.len, static_cast<const uint8_t *>(info.buf));
}
OX_DEFINE_CONST_FUN_OBJ_KW(int_from_bytes_fun_obj, 2, int_from_bytes);
// The classmethod wrapper puts the class in args[0], which is why the parser above starts at args
// + 1.
OX_DEFINE_CONST_CLASSMETHOD_OBJ(int_from_bytes_obj, OX_ROM_PTR(&int_from_bytes_fun_obj));

ox_obj_t int_to_bytes(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_length, OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_byteorder, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_QSTR(OX_QSTR_big)}},
        {OX_QSTR_signed, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // A bool has to become a small integer first, because the range check and the byte writer
    // treat anything not small as a big integer.
    ox_obj_t self_in = int_self(args[0]);
    ox_int_t length = vals[ARG_bytes_or_length].u_int;
    if (length < 0) {
        nlr_raise(ox_obj_new_exception(&ox_type_ValueError));
    }
    size_t len = static_cast<size_t>(length);
    bool big = byteorder_is_big(vals[ARG_byteorder].u_obj);
    // Must run before the bytes are written, since the writer just cuts off what doesn't fit: 256
    // in one byte would come out as 00. Raising here also comes before any heap buffer is taken.
    ox_obj_int_buffer_overflow_check(self_in, len, vals[ARG_signed].u_bool);
    uint8_t stack_buf[16];
    uint8_t *buf = len <= sizeof stack_buf ? stack_buf
                                           : static_cast<uint8_t *>(m_malloc_without_collect(len));
    ox_obj_int_to_bytes_impl(self_in, big, len, buf);
    ox_obj_t result = ox_obj_new_bytes(buf, len);
    if (buf != stack_buf) {
        m_free(buf);
    }
    return result;
}
OX_DEFINE_CONST_FUN_OBJ_KW(int_to_bytes_obj, 1, int_to_bytes);

const ox_rom_map_elem_t int_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_bit_length), OX_ROM_PTR(&int_bit_length_obj)},
    {OX_ROM_QSTR(OX_QSTR_from_bytes), OX_ROM_PTR(&int_from_bytes_obj)},
    {OX_ROM_QSTR(OX_QSTR_to_bytes), OX_ROM_PTR(&int_to_bytes_obj)},
};
OX_DEFINE_CONST_DICT(int_locals_dict, int_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(ox_type_int, OX_QSTR_int, OX_TYPE_FLAG_JSON,
                         ox_slot_make_new(ox_obj_int_make_new), ox_slot_print(ox_obj_int_print),
                         ox_slot_unary_op(ox_obj_int_unary_op),
                         ox_slot_binary_op(ox_obj_int_binary_op),
                         ox_slot_locals_dict(&int_locals_dict));
