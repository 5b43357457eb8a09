// tilepalettemapper.TilePaletteMapper: a pixel shader for one tile grid that
// maps the bitmap values of each grid cell through a table of its own before
// a Palette or ColorConverter converts them.
//
// Invariants:
// - Unbound, width_in_tiles and height_in_tiles are 0 and tile_mappings is
//   null; binding happens once, to the first grid that takes the mapper as
//   its shader, and lasts for the mapper's life.
// - Bound, tile_mappings holds width × height cells, row-major, each a heap
//   block (not scanned) of input_color_count values; with a Palette every
//   value is below its length, with a ColorConverter at most 0xFFFFFF.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/colorspace.h"

struct tilepalettemapper_tilepalettemapper_t {
    ox_obj_base_t base;
    ox_obj_t pixel_shader;
    ox_obj_t tilegrid;
    uint16_t width_in_tiles;
    uint16_t height_in_tiles;
    uint16_t input_color_count;
    uint32_t **tile_mappings;
};

extern "C" const ox_obj_type_t tilepalettemapper_tilepalettemapper_type;

void common_hal_tilepalettemapper_tilepalettemapper_construct(tilepalettemapper_tilepalettemapper_t *self,
                                                               ox_obj_t pixel_shader, uint16_t input_color_count);
// The largest value a mapping may hold: the palette's length - 1, or
// 0xFFFFFF with a colour converter.
uint32_t tilepalettemapper_tilepalettemapper_max_value(const tilepalettemapper_tilepalettemapper_t *self);
// Sets the cell's mapping of `input` (the caller has checked both) and marks
// the cell dirty in the grid.
void common_hal_tilepalettemapper_tilepalettemapper_set_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                 uint16_t x, uint16_t y, uint16_t input,
                                                                 uint32_t value);
void tilepalettemapper_tilepalettemapper_mark_dirty(tilepalettemapper_tilepalettemapper_t *self, uint16_t x,
                                                     uint16_t y);

// Called by the tile grid that takes the mapper as its shader; RuntimeError
// when the mapper is bound already.
void tilepalettemapper_tilepalettemapper_bind(tilepalettemapper_tilepalettemapper_t *self, ox_obj_t tilegrid);
// The shader step for a pixel of cell (x_tile_index, y_tile_index).
void tilepalettemapper_tilepalettemapper_get_color(tilepalettemapper_tilepalettemapper_t *self,
                                                   const _displayio_colorspace_t *colorspace,
                                                   const displayio_input_pixel_t *input_pixel,
                                                   displayio_output_pixel_t *output_color, uint16_t x_tile_index,
                                                   uint16_t y_tile_index);
bool tilepalettemapper_tilepalettemapper_needs_refresh(tilepalettemapper_tilepalettemapper_t *self);
void tilepalettemapper_tilepalettemapper_finish_refresh(tilepalettemapper_tilepalettemapper_t *self);
