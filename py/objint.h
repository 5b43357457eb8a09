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
