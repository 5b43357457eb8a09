// A BMP file on the drive as a pixel source, read one pixel at a time.
//
// Invariant: once constructed, the header has been checked against the
// file: width and height are 1-32767, bits_per_pixel is 1, 2, 4, 8, 16, 24
// or 32, and the whole pixel array (data_offset + stride * height bytes)
// lies inside the file, so no pixel position computed from them overflows
// or points outside it. Rows are stored bottom-up unless top_down.
#pragma once

#include <cstdint>

#include "py/obj.h"

struct displayio_ondiskbitmap_t {
    ox_obj_base_t base;
    uint16_t width;
    uint16_t height;
    uint32_t data_offset;
    uint32_t stride;  // bytes per stored row
    uint32_t r_bitmask;
    uint32_t g_bitmask;
    uint32_t b_bitmask;
    ox_obj_t file;
    ox_obj_t pixel_shader;  // the Palette or ColorConverter made for the file
    bool bitfield_compressed;
    bool top_down;
    uint8_t bits_per_pixel;
};

extern "C" const ox_obj_type_t displayio_ondiskbitmap_type;

// `file` is any readable, seekable binary stream. Raises OSError for a
// failed read and ValueError for a file that is not a BMP this reader can
// show (the texts say which check failed).
void common_hal_displayio_ondiskbitmap_construct(displayio_ondiskbitmap_t *self, ox_obj_t file);
// An RGB888 colour or a palette index; 0 outside the image or when the read
// fails. Never raises.
uint32_t common_hal_displayio_ondiskbitmap_get_pixel(displayio_ondiskbitmap_t *self, int16_t x, int16_t y);
uint16_t common_hal_displayio_ondiskbitmap_get_width(displayio_ondiskbitmap_t *self);
uint16_t common_hal_displayio_ondiskbitmap_get_height(displayio_ondiskbitmap_t *self);
ox_obj_t common_hal_displayio_ondiskbitmap_get_pixel_shader(displayio_ondiskbitmap_t *self);
