// One panel pixel written into a buffer piece the refresh engine paints.
//
// Invariant: the buffer is laid out for `area_width` pixels per row in the
// colour space's format; depths below 8 are ORed into bytes that start
// cleared, packed along rows or (pixels_in_byte_share_row false) along
// columns.
#pragma once

#include <cstdint>

#include "shared-module/displayio/colorspace.h"

void displayio_store_pixel(const _displayio_colorspace_t *colorspace, uint32_t *buffer, uint32_t offset,
                           uint16_t area_width, uint32_t pixel);
