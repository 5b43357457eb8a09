// Arbitrary-precision integer arithmetic on digit arrays.
//
// Invariant: len counts the digits in use with no leading zero digit (0 means
// the value zero); neg is never set for zero; fixed_dig marks storage that
// belongs to someone else and is never reallocated or freed.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint16_t mpz_dig_t;
typedef uint32_t mpz_dbl_dig_t;
inline constexpr unsigned MPZ_DIG_SIZE = 16;

struct mpz_t {
    size_t neg : 1;
    size_t fixed_dig : 1;
    size_t alloc : (8 * sizeof(size_t) - 2);
    size_t len;
    mpz_dig_t *dig;
};

// Largest digit count a number may hold (the width of `alloc`). A size
// computation beyond it raises MemoryError instead of wrapping around.
inline constexpr size_t MPZ_MAX_DIGITS = (size_t(1) << (8 * sizeof(size_t) - 2)) - 1;

// Every operation below works in place on `dest`, which may alias any
// operand. Digit storage comes from the collected heap (not scanned); a
// failed allocation raises MemoryError.
void mpz_init_zero(mpz_t *z);
void mpz_init_from_int(mpz_t *z, intptr_t val);
// Over caller storage of `dig_alloc` digits (at least 2 for a machine word).
void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t dig_alloc, intptr_t val);
void mpz_deinit(mpz_t *z);
void mpz_free(mpz_t *z);              // a number made by mpz_clone
mpz_t *mpz_clone(const mpz_t *src);  // a heap copy

void mpz_set(mpz_t *dest, const mpz_t *src);
void mpz_set_from_int(mpz_t *z, intptr_t val);
void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed);
// Truncates towards zero; the caller refuses infinities and NaN first.
void mpz_set_from_float(mpz_t *z, float src);
// Digits of `base` (2..36) from str[0 .. len-1], "_" skipped among them;
// stops at the first other character. Returns the characters used.
size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned base);
// Always non-negative.
void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf);

inline bool mpz_is_zero(const mpz_t *z) { return z->len == 0; }
inline bool mpz_is_neg(const mpz_t *z) { return z->neg != 0; }
int mpz_cmp(const mpz_t *lhs, const mpz_t *rhs);  // -1, 0 or 1
size_t mpz_max_num_bits(const mpz_t *z);         // digits in use times 16

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z);
void mpz_neg_inpl(mpz_t *dest, const mpz_t *z);
void mpz_not_inpl(mpz_t *dest, const mpz_t *z);  // -z - 1
void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs);
void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs);  // floor for negatives
void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// Bitwise operations on the infinite two's-complement form.
void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// 0 for a negative exponent (callers route those to floats).
void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// (lhs ** rhs) mod m with the sign of m; m must not be zero, rhs not negative.
void mpz_pow3_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *m);
// Floor division and the remainder with the divisor's sign; rhs is not zero.
// Either destination may be null when that result is not wanted.
void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs);

// The low 32 bits of the two's-complement value.
intptr_t mpz_hash(const mpz_t *z);
// False when the value lies outside -2^31 .. 2^31-1.
bool mpz_as_int_checked(const mpz_t *z, intptr_t *value);
// False when the value is negative or above 2^32-1.
bool mpz_as_uint_checked(const mpz_t *z, uintptr_t *value);
// False when the value lies outside the signed (or unsigned) 64-bit range.
bool mpz_as_ll_checked(const mpz_t *z, long long *value, bool is_signed);
float mpz_as_float(const mpz_t *z);
// Two's-complement bytes into buf[0 .. len-1]; false when non-zero bytes
// (or, for a signed conversion, the sign) did not fit.
bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf);
// Text in `base` (2..36) into str, which holds the size ox_int_format_size
// gives; `prefix` may be null, `comma` 0 for no separator. Returns the length
// (no terminating zero is written).
size_t mpz_as_str_inpl(const mpz_t *z, unsigned base, const char *prefix, char base_char,
                       char comma, char *str);

// Digit-array helpers: arrays are least significant first; a length counts
// digits in use.
size_t mpn_remove_trailing_zeros(const mpz_dig_t *dig, size_t len);
int mpn_cmp(const mpz_dig_t *idig, size_t ilen, const mpz_dig_t *jdig, size_t jlen);
// i = j + k, jlen >= klen; i has room for jlen + 1 digits. Returns the length.
size_t mpn_add(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig,
               size_t klen);
// i = j - k, j >= k in magnitude; i has room for jlen digits. Returns the length.
size_t mpn_sub(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig,
               size_t klen);
// i = j >> n (magnitudes); i has room for jlen digits; returns the length.
size_t mpn_shr(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, size_t n);
