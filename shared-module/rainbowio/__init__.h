// colorwheel: a position on the colour wheel (0 to below 256) to a fully
// saturated colour, 0xRRGGBB.
#pragma once

#include <cstdint>

#include "py/obj.h"

// Positions wrap every 256 (a negative one counts back from 256).
int32_t colorwheel(ox_float_t pos);
