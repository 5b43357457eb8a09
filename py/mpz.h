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
