// Complex numbers.
//
// Invariant: a complex object is immutable and keeps both parts as full
// single-precision floats (no bits dropped, unlike float objects).
#pragma once

#include "py/obj.h"

struct ox_obj_complex_t {
    ox_obj_base_t base;
    ox_float_t real;
    ox_float_t imag;
};

// (a + bj) ** (c + dj) into *real, *imag. ZeroDivisionError "0.0 to a
// complex power" for a zero base with an exponent that is not a
// non-negative real.
void ox_complex_power(ox_float_t a, ox_float_t b, ox_float_t c, ox_float_t d, ox_float_t *real,
                      ox_float_t *imag);
