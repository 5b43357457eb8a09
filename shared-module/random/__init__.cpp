// The yasmarang generator: a few integer operations per 32-bit output, no
// heap.
#include "shared-module/random/__init__.h"

#include <cstring>

#include "shared-bindings/os/__init__.h"
#include "supervisor/tick.h"

namespace {

constexpr uint32_t UNSEEDED_PAD = 0xEDA4BABA;

uint32_t yasmarang_pad = UNSEEDED_PAD;
// These three starting values are repeated in shared_modules_random_seed and must stay equal to
// those there.
uint32_t yasmarang_n = 69;
uint32_t yasmarang_d = 233;
uint8_t yasmarang_dat = 0;

// `k` must be 1 to 31, since a shift by 32 is undefined. Rotating 0x80000001 by 3 gives 0xC.
constexpr uint32_t rotate_left(uint32_t x, unsigned k) { return x << k | x >> (32 - k); }

// Replaces only the pad; the other three state words stay as they are.
void seed_from_hardware() {
    uint8_t bytes[4];
    if (common_hal_os_urandom(bytes, sizeof bytes)) {
        std::memcpy(&yasmarang_pad, bytes, sizeof bytes);
    } else {
        yasmarang_pad = supervisor_ticks_ms32();
    }
}

uint32_t yasmarang() {
    if (yasmarang_pad == UNSEEDED_PAD) {
        seed_from_hardware();
    }
    // Each update below feeds the next, so reordering them changes the sequence a seed gives.
    // Unsigned overflow wraps by design.
    uint32_t t = yasmarang_pad + yasmarang_n * yasmarang_d + yasmarang_dat;
    yasmarang_d ^= rotate_left(t, 2);
    yasmarang_pad = rotate_left(t, 3);
    yasmarang_n = yasmarang_pad | 2;
    yasmarang_dat = uint8_t(yasmarang_dat ^ (yasmarang_d >> 8) ^ yasmarang_pad ^ 1);
    return yasmarang_pad ^ (yasmarang_pad >> 18) ^ (yasmarang_d << 5) ^ (uint32_t(yasmarang_dat) << 1);
}

// The smallest 2^j - 1 that covers every bit of `count`.
uint32_t covering_mask(uint32_t count) {
    // For a count of 6 the mask grows 1, 3, 7 and stops.
    uint32_t mask = 0;
    while (mask < count) {
        mask = mask << 1 | 1;
    }
    return mask;
}

}  // namespace

// All four state words are reset, so equal seeds repeat the same sequence, apart from the marker
// value.
void shared_modules_random_seed(uint32_t seed) {
    yasmarang_pad = seed;
    yasmarang_n = 69;
    yasmarang_d = 233;
    yasmarang_dat = 0;
}

uint32_t shared_modules_random_getrandbits(uint8_t n) {
    // 32 bits need their own case because shifting by the full width is undefined.
    uint32_t mask = n >= 32 ? UINT32_MAX : (uint32_t(1) << n) - 1;
    return yasmarang() & mask;
}

// Counts in 32 bits: a range of machine integers holds at most 2^31 values
// per unit step.
ox_int_t shared_modules_random_randrange(ox_int_t start, ox_int_t stop, ox_int_t step) {
    uint32_t count;
    if (step == 1) {
        // Unsigned subtraction gives the right distance even where the signed one would overflow.
        count = uint32_t(stop) - uint32_t(start);
    } else if (step == -1) {
        count = uint32_t(start) - uint32_t(stop);
    } else if (step > 0) {
        // Rounds up in 64 bits: 0 to 10 by 3 gives 12 / 3 = 4 values, 0, 3, 6 and 9.
        count = uint32_t((int64_t(stop) - start + step - 1) / step);
    } else {
        count = uint32_t((int64_t(stop) - start + step + 1) / step);
    }
    uint32_t mask = covering_mask(count);
    uint32_t k;
    do {
        // Draws outside the range are repeated, not reduced by a remainder, which would favour low
        // values. For a count of 10 the mask is 15, and 10 to 15 are redrawn.
        k = yasmarang() & mask;
    } while (k >= count);
    // Wrapping arithmetic handles negative steps: 10 with step -3 and k = 2 gives 4.
    return ox_int_t(uint32_t(start) + uint32_t(step) * k);
}

ox_float_t shared_modules_random_random() {
    // Random fraction bits under the exponent of 1.0 make a float in [1, 2); subtracting 1 moves
    // it to [0, 1).
    uint32_t bits = 0x3F800000u | (yasmarang() & 0x7FFFFFu);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return ox_float_t(f - 1.0f);
}

ox_float_t shared_modules_random_uniform(ox_float_t a, ox_float_t b) {
    return a + (b - a) * shared_modules_random_random();
}
