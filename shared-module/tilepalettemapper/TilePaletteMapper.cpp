// Per-cell colour mappings in front of a Palette or ColorConverter.
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"

#include "py/misc.h"
#include "py/runtime.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/TileGrid.h"

namespace {

bool uses_palette(const tilepalettemapper_tilepalettemapper_t *self) {
    return ox_obj_is_type(self->pixel_shader, &displayio_palette_type);
}

}  // namespace

void common_hal_tilepalettemapper_tilepalettemapper_construct(tilepalettemapper_tilepalettemapper_t *self,
                                                               ox_obj_t pixel_shader, uint16_t input_color_count) {
    self->pixel_shader = pixel_shader;
    self->tilegrid = ox_const_none;
    self->width_in_tiles = 0;
    self->height_in_tiles = 0;
    self->input_color_count = input_color_count;
    self->tile_mappings = nullptr;
}

uint32_t tilepalettemapper_tilepalettemapper_max_value(const tilepalettemapper_tilepalettemapper_t *self) {
    if (uses_palette(self)) {
        uint32_t length = OX_OBJ_TO_PTR<displayio_palette_t>(self->pixel_shader)->color_count;
        return length == 0 ? 0 : length - 1;
    }
    return 0xFFFFFF;
}

void tilepalettemapper_tilepalettemapper_bind(tilepalettemapper_tilepalettemapper_t *self, ox_obj_t tilegrid) {
    if (self->tilegrid != ox_const_none) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("TilePaletteMapper may only be bound to a TileGrid once"));
    }
    const auto *grid = OX_OBJ_TO_PTR<displayio_tilegrid_t>(tilegrid);
    size_t cells = size_t(grid->width_in_tiles) * grid->height_in_tiles;
    // The table of cells is scanned (it holds the cells' blocks); the cells
    // themselves hold plain values.
    uint32_t **mappings = m_new<uint32_t *>(cells);
    for (size_t i = 0; i < cells; i++) {
        mappings[i] = nullptr;
    }
    self->tile_mappings = mappings;
    bool identity = uses_palette(self);
    for (size_t i = 0; i < cells; i++) {
        auto *cell = static_cast<uint32_t *>(
            m_malloc_without_collect(m_array_bytes(self->input_color_count ? self->input_color_count : 1, 4)));
        for (uint16_t v = 0; v < self->input_color_count; v++) {
            cell[v] = identity ? v : 0;
        }
        mappings[i] = cell;
    }
    self->width_in_tiles = grid->width_in_tiles;
    self->height_in_tiles = grid->height_in_tiles;
    self->tilegrid = tilegrid;
}

void tilepalettemapper_tilepalettemapper_mark_dirty(tilepalettemapper_tilepalettemapper_t *self, uint16_t x,
                                                     uint16_t y) {
    displayio_tilegrid_mark_tile_dirty(OX_OBJ_TO_PTR<displayio_tilegrid_t>(self->tilegrid), x, y);
}

void common_hal_tilepalettemapper_tilepalettemapper_set_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                 uint16_t x, uint16_t y, uint16_t input,
                                                                 uint32_t value) {
    self->tile_mappings[size_t(y) * self->width_in_tiles + x][input] = value;
}

void tilepalettemapper_tilepalettemapper_get_color(tilepalettemapper_tilepalettemapper_t *self,
                                                   const _displayio_colorspace_t *colorspace,
                                                   const displayio_input_pixel_t *input_pixel,
                                                   displayio_output_pixel_t *output_color, uint16_t x_tile_index,
                                                   uint16_t y_tile_index) {
    displayio_input_pixel_t mapped = *input_pixel;
    // A value past the mapped ones is converted as it is: the cell's table
    // has no entry for it.
    if (x_tile_index < self->width_in_tiles && y_tile_index < self->height_in_tiles &&
        input_pixel->pixel < self->input_color_count) {
        mapped = displayio_input_pixel_t{};
        mapped.pixel = self->tile_mappings[size_t(y_tile_index) * self->width_in_tiles + x_tile_index][input_pixel->pixel];
    }
    if (uses_palette(self)) {
        displayio_palette_get_color(OX_OBJ_TO_PTR<displayio_palette_t>(self->pixel_shader), colorspace, &mapped,
                                    output_color);
    } else {
        displayio_colorconverter_convert(OX_OBJ_TO_PTR<displayio_colorconverter_t>(self->pixel_shader), colorspace,
                                         &mapped, output_color);
    }
}

bool tilepalettemapper_tilepalettemapper_needs_refresh(tilepalettemapper_tilepalettemapper_t *self) {
    if (uses_palette(self)) {
        return displayio_palette_needs_refresh(OX_OBJ_TO_PTR<displayio_palette_t>(self->pixel_shader));
    }
    return displayio_colorconverter_needs_refresh(OX_OBJ_TO_PTR<displayio_colorconverter_t>(self->pixel_shader));
}

void tilepalettemapper_tilepalettemapper_finish_refresh(tilepalettemapper_tilepalettemapper_t *self) {
    if (uses_palette(self)) {
        displayio_palette_finish_refresh(OX_OBJ_TO_PTR<displayio_palette_t>(self->pixel_shader));
    } else {
        displayio_colorconverter_finish_refresh(OX_OBJ_TO_PTR<displayio_colorconverter_t>(self->pixel_shader));
    }
}
