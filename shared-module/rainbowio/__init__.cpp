// The colour wheel: red to green over 0..85, green to blue over 85..170,
// blue to red over 170..256.
#include "shared-module/rainbowio/__init__.h"

#include <cmath>

namespace {

// trunc(3 p), at most 255.
int32_t ramp(ox_float_t p) {
    auto value = int32_t(std::trunc(3 * p));
    return value > 255 ? 255 : value;
}

}  // namespace

int32_t colorwheel(ox_float_t pos) {
    pos = pos - 256 * std::trunc(pos / 256);
    // A negative position counts back from 256, so the wheel has no seam.
    if (pos < 0) {
        pos += 256;
    }
    if (pos < 85) {
        int32_t p = ramp(pos);
        return (255 - p) << 16 | p << 8;
    }
    if (pos < 170) {
        int32_t p = ramp(pos - 85);
        return (255 - p) << 8 | p;
    }
    int32_t p = ramp(pos - 170);
    return p << 16 | (255 - p);
}
