// Integers beyond the small-integer range.
//
// Invariant: every integer result that fits 31 bits is normalised to the
// small form, so an ox_obj_int_t never holds a small value.
#pragma once

#include "py/mpz.h"
#include "py/obj.h"

struct ox_obj_int_t {
    ox_obj_base_t base;
    mpz_t mpz;
};

// Constructors beyond those of obj.h. Each returns a small integer when the
// value fits.
ox_obj_t ox_obj_new_int_from_float(ox_float_t f);  // truncates; NaN/inf raise
// Digits of `base` (2..36, "_" allowed among them) from *str, at most len
// characters; advances *str past the characters used.
ox_obj_t ox_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned base);
// A big integer object holding a copy of z (normalised to small if it fits).
ox_obj_t ox_obj_int_from_mpz(const mpz_t *z);
// The same for a temporary whose digit storage the result takes over (or
// releases when the value fits the small form); z is left zero.
ox_obj_t ox_obj_int_from_mpz_move(mpz_t *z);

// The value as a signed machine word: OverflowError "overflow converting
// long int to machine word" outside -2^31 .. 2^31-1.
ox_int_t ox_obj_int_get_checked(ox_const_obj_t self_in);
// The value modulo 2^32 (a big integer's hash).
ox_int_t ox_obj_int_get_truncated(ox_const_obj_t self_in);
// -1, 0 or 1.
int ox_obj_int_sign(ox_const_obj_t self_in);
// Bits of the magnitude (0 for 0), as int.bit_length answers.
size_t ox_obj_int_bit_length(ox_const_obj_t self_in);
// The value as a float (a big integer by Horner's rule in single precision).
ox_float_t ox_obj_int_as_float(ox_const_obj_t self_in);

// The int type's operator slots; they accept small and big integers (and
// False/True as 0/1) on either side.
ox_obj_t ox_obj_int_unary_op(ox_unary_op_t op, ox_obj_t o_in);
ox_obj_t ox_obj_int_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in);

// Text of an integer (small or big) in `base` 2..36 into *buf (of *buf_size
// bytes). When the buffer is too small it is replaced by a heap buffer and
// *buf, *buf_size are updated; the caller frees it with m_free when *buf
// changed. The text is right-aligned in the buffer and not zero-terminated:
// the result points at its first character and *fmt_size gets its length.
// `prefix` (e.g. "0x", may be null) follows the "-" of a negative number;
// letters start at base_char ('a' or 'A'); `comma` (0 for none) separates
// groups of 3 digits in base 10 and 4 in other bases.
char *ox_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ox_const_obj_t self_in,
                           int base, const char *prefix, char base_char, char comma);
// Buffer size that ox_obj_int_formatted needs for a number of num_bits bits.
size_t ox_int_format_size(size_t num_bits, int base, const char *prefix, char comma);
// Decimal text of an integer to `print`.
void ox_obj_int_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind);

// OverflowError "value must fit in %d byte(s)" unless the value fits nbytes
// (two's complement when is_signed).
void ox_small_int_buffer_overflow_check(ox_int_t val, size_t nbytes, bool is_signed);
void ox_obj_int_buffer_overflow_check(ox_obj_t self_in, size_t nbytes, bool is_signed);
// The value's bytes into buf[0 .. len-1] (after the check above).
void ox_obj_int_to_bytes_impl(ox_obj_t self_in, bool big_endian, size_t len, uint8_t *buf);
// A non-negative integer from bytes.
ox_obj_t ox_obj_int_from_bytes_impl(bool big_endian, size_t len, const uint8_t *buf);

ox_obj_t ox_obj_int_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                             const ox_obj_t *args);
