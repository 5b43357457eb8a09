// A grid of tiles cut from one source bitmap, coloured by a pixel shader.
//
// Invariant: tile indices are row-major, one byte each when
// tiles_in_bitmap < 256, else two; when the whole grid fits in four bytes
// they live in `inline_tiles`, otherwise `tiles` points at a heap block the
// collector does not scan. absolute_transform points into the parent
// group's record (null when not in a group). dirty_area is in grid pixels
// while partial_change is pending and in display pixels once linked;
// previous_area and the change flags carry one frame of history, cleared by
// displayio_tilegrid_finish_refresh.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_tilegrid_t {
    ox_obj_base_t base;
    ox_obj_t bitmap;        // Bitmap or OnDiskBitmap
    ox_obj_t pixel_shader;  // Palette, ColorConverter or None
    int16_t x;
    int16_t y;
    uint16_t pixel_width;
    uint16_t pixel_height;
    uint16_t bitmap_width_in_tiles;
    uint16_t tiles_in_bitmap;
    uint16_t width_in_tiles;
    uint16_t height_in_tiles;
    uint16_t tile_width;
    uint16_t tile_height;
    uint16_t top_left_x;
    uint16_t top_left_y;
    union {
        uint8_t *tiles;
        uint8_t inline_tiles[4];
    };
    const displayio_buffer_transform_t *absolute_transform;
    displayio_area_t dirty_area;
    displayio_area_t previous_area;
    displayio_area_t current_area;
    bool partial_change : 1;
    bool full_change : 1;
    bool moved : 1;
    bool inline_tiles_used : 1;
    bool in_group : 1;
    bool flip_x : 1;
    bool flip_y : 1;
    bool transpose_xy : 1;
    bool hidden : 1;
    bool hidden_by_parent : 1;
    bool rendered_hidden : 1;
};

extern "C" const ox_obj_type_t displayio_tilegrid_type;

// The caller has checked the tile size against the bitmap and default_tile
// against the tile count.
void common_hal_displayio_tilegrid_construct(displayio_tilegrid_t *self, ox_obj_t bitmap,
                                             uint16_t bitmap_width_in_tiles, uint16_t bitmap_height_in_tiles,
                                             ox_obj_t pixel_shader, uint16_t width, uint16_t height,
                                             uint16_t tile_width, uint16_t tile_height, int16_t x, int16_t y,
                                             uint16_t default_tile);
void common_hal_displayio_tilegrid_set_hidden(displayio_tilegrid_t *self, bool hidden);
void displayio_tilegrid_set_hidden_by_parent(displayio_tilegrid_t *self, bool hidden);
bool displayio_tilegrid_get_rendered_hidden(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_x(displayio_tilegrid_t *self, int16_t x);
void common_hal_displayio_tilegrid_set_y(displayio_tilegrid_t *self, int16_t y);
void common_hal_displayio_tilegrid_set_flip_x(displayio_tilegrid_t *self, bool flip);
void common_hal_displayio_tilegrid_set_flip_y(displayio_tilegrid_t *self, bool flip);
void common_hal_displayio_tilegrid_set_transpose_xy(displayio_tilegrid_t *self, bool transpose);
void common_hal_displayio_tilegrid_set_pixel_shader(displayio_tilegrid_t *self, ox_obj_t pixel_shader);
// The new bitmap has the old one's size (the binding checks).
void common_hal_displayio_tilegrid_set_bitmap(displayio_tilegrid_t *self, ox_obj_t bitmap);
void common_hal_displayio_tilegrid_set_top_left(displayio_tilegrid_t *self, uint16_t x, uint16_t y);
// Cells are inside the grid; set_tile raises ValueError "Tile index out of
// bounds" for a tile at or past tiles_in_bitmap.
uint16_t common_hal_displayio_tilegrid_get_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y);
void common_hal_displayio_tilegrid_set_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y, uint16_t tile);
void displayio_tilegrid_mark_tile_dirty(displayio_tilegrid_t *self, uint16_t x, uint16_t y);

void displayio_tilegrid_update_transform(displayio_tilegrid_t *self, const displayio_buffer_transform_t *transform);
// Paints the grid's share of `area` below what `mask` already holds; true
// when the whole area is now painted with opaque pixels.
bool displayio_tilegrid_fill_area(displayio_tilegrid_t *self, const _displayio_colorspace_t *colorspace,
                                  const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
displayio_area_t *displayio_tilegrid_get_refresh_areas(displayio_tilegrid_t *self, displayio_area_t *tail);
void displayio_tilegrid_finish_refresh(displayio_tilegrid_t *self);
// The area last drawn; false when never drawn.
bool displayio_tilegrid_get_previous_area(displayio_tilegrid_t *self, displayio_area_t *area);
