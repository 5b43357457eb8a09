// The panel pixel format every colour conversion is told about, and the
// pixel records passed through the shaders.
//
// Invariant: a colour-space record lives as long as its display (static);
// conversion caches remember its address, so a record that changes its
// grey settings changes identity for the caches only through those fields.
#pragma once

#include <cstdint>

struct _displayio_colorspace_t {
    uint8_t depth;            // bits per panel pixel: 1, 2, 4, 8, 16, 24 or 32
    uint8_t bytes_per_cell;
    uint8_t tricolor_hue;     // 0-239 scale
    uint8_t fourcolor_hue;
    uint8_t grayscale_bit;    // bit of the 8-bit luma where the grey value starts
    bool grayscale;
    bool tricolor;
    bool fourcolor;
    bool sixcolor;
    bool sevencolor;
    bool pixels_in_byte_share_row;
    bool reverse_pixels_in_byte;
    bool reverse_bytes_in_word;
    bool dither;
};

struct displayio_input_pixel_t {
    uint32_t pixel;  // a bitmap value or an RGB888 colour
    uint16_t x;
    uint16_t y;
    uint8_t tile;
    uint16_t tile_x;  // position within the source bitmap; seeds the dither noise
    uint16_t tile_y;
};

struct displayio_output_pixel_t {
    uint32_t pixel;  // in the panel's format
    bool opaque;     // false: what lies underneath stays visible
};
