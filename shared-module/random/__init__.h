// The device's one pseudo-random generator ("yasmarang"), seeded from the
// hardware random source at its first use after power-up, or by seed().
//
// Invariant: the state survives program runs (plain globals, not reset by
// the instance teardown). The pad value 0xEDA4BABA marks the generator as
// not yet seeded, so seeding with it makes the next step seed from hardware.
// Not re-entrant: only the interpreter's thread uses it.
#pragma once

#include <cstdint>

#include "py/obj.h"

void shared_modules_random_seed(uint32_t seed);
// The low `n` bits (1 to 32) of one output.
uint32_t shared_modules_random_getrandbits(uint8_t n);
// start + step * k for a uniformly drawn k with that value in the range; the
// caller has checked that the range holds at least one value.
ox_int_t shared_modules_random_randrange(ox_int_t start, ox_int_t stop, ox_int_t step);
// [0, 1) in steps of 2^-23.
ox_float_t shared_modules_random_random();
ox_float_t shared_modules_random_uniform(ox_float_t a, ox_float_t b);
