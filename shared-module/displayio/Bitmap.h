// A 2-D array of small integer values with dirty-area tracking.
//
// Invariant: rows start at word boundaries (row y at word y * stride);
// values of up to 8 bits are packed into bytes, the first pixel of a byte in
// its most significant bits; 16- and 32-bit values are native integers.
// bits_per_value is 1, 2, 4, 8, 16 or 32: depths that do not divide a byte
// (3, 5, 6, 7) are refused, since a byte-per-pixel fallback would not fit the
// stride computed from the depth. data is null once deinitialised.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"

struct displayio_bitmap_t {
    ox_obj_base_t base;
    uint16_t width;
    uint16_t height;
    uint32_t *data;
    uint16_t stride;  // words per row
    uint8_t bits_per_value;
    uint8_t x_shift;  // log2 of pixels per byte
    ox_uint_t x_mask; // pixels per byte - 1
    displayio_area_t dirty_area;
    uint16_t bitmask;
    bool read_only;
    bool data_alloc;
};

extern "C" const ox_obj_type_t displayio_bitmap_type;

// Raises NotImplementedError "Invalid bits per value" for other depths. The
// storage is zeroed, owned, and not scanned by the collector.
void common_hal_displayio_bitmap_construct(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                           uint32_t bits_per_value);
// With a null buffer as above; otherwise the bitmap uses `data` (stride *
// height words, kept alive by the caller).
void common_hal_displayio_bitmap_construct_from_buffer(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                                       uint32_t bits_per_value, uint32_t *data, bool read_only);
void common_hal_displayio_bitmap_deinit(displayio_bitmap_t *self);
bool common_hal_displayio_bitmap_deinited(displayio_bitmap_t *self);
uint16_t common_hal_displayio_bitmap_get_width(displayio_bitmap_t *self);
uint16_t common_hal_displayio_bitmap_get_height(displayio_bitmap_t *self);
uint32_t common_hal_displayio_bitmap_get_bits_per_value(displayio_bitmap_t *self);
// 0 outside the bitmap.
uint32_t common_hal_displayio_bitmap_get_pixel(displayio_bitmap_t *self, int16_t x, int16_t y);
// Marks the pixel dirty (RuntimeError "Read-only" on a read-only bitmap),
// then writes it; the position must lie inside.
void common_hal_displayio_bitmap_set_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value);
// Writes only; positions outside are ignored.
void displayio_bitmap_write_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value);
void common_hal_displayio_bitmap_fill(displayio_bitmap_t *self, uint32_t value);
// Unites `area` (any corner order) with the dirty area, clipped to the
// bitmap. RuntimeError "Read-only" on a read-only bitmap.
void displayio_bitmap_set_dirty_area(displayio_bitmap_t *self, const displayio_area_t *area);

displayio_area_t *displayio_bitmap_get_refresh_areas(displayio_bitmap_t *self, displayio_area_t *tail);
void displayio_bitmap_finish_refresh(displayio_bitmap_t *self);
