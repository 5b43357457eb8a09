// Tile grids: placement, dirt and painting. Painting and dirt collection run
// inside a refresh and never raise.
#include "shared-module/displayio/TileGrid.h"

#include <utility>

#include "py/misc.h"
#include "py/runtime.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"
#include "shared-module/displayio/OnDiskBitmap.h"
#include "shared-module/displayio/Palette.h"

namespace {

// Places a grid of bitmap tiles on the display, records what changed and paints the visible part
// into a refresh buffer. Setters note dirt in full_change, partial_change, moved and dirty_area;
// current_area is where the grid belongs now, previous_area where it was last drawn. A refresh
// collects areas with displayio_tilegrid_get_refresh_areas, paints with
// displayio_tilegrid_fill_area and ends with displayio_tilegrid_finish_refresh, which clears the
// dirt. Painting goes from a buffer position to a grid cell, its tile number and a bitmap pixel,
// then through the shader to the panel format.
constexpr displayio_area_t never_drawn = {-1, -1, -1, -1, nullptr};

// Decides the cell size: one byte for up to 255 tiles, two from 256 on. Allocation and cell access
// must agree on it, so tiles_in_bitmap has to be set before cells are touched and must not cross
// this limit afterwards.
bool wide_tiles(const displayio_tilegrid_t *self) { return self->tiles_in_bitmap >= 256; }

uint8_t *tile_storage(displayio_tilegrid_t *self) {
    return self->inline_tiles_used ? self->inline_tiles : self->tiles;
}

uint16_t tile_at(displayio_tilegrid_t *self, size_t cell) {
    uint8_t *tiles = tile_storage(self);
    return wide_tiles(self) ? reinterpret_cast<uint16_t *>(tiles)[cell] : tiles[cell];
}

const displayio_buffer_transform_t *transform_of(const displayio_tilegrid_t *self) {
    return self->absolute_transform != nullptr ? self->absolute_transform : &null_transform;
}

// A mirrored axis delivers its ends in reverse. With origin 100, step -1, position 10 and width 20
// the ends are 90 and 70, stored as 70 and 90. Working in 32 bits and clamping last keeps a
// far-off grid from wrapping round to a visible place.
void order_pair(int32_t a, int32_t b, int16_t *lo, int16_t *hi) {
    if (a > b) {
        std::swap(a, b);
    }
    *lo = displayio_area_clamp(a);
    *hi = displayio_area_clamp(b);
}

// current_area from the transform, the position and the grid's transpose.
void update_current_area(displayio_tilegrid_t *self) {
    const displayio_buffer_transform_t *t = transform_of(self);
    // The size along the parent's axes, which swaps when the grid itself is transposed.
    int32_t width = self->transpose_xy ? self->pixel_height : self->pixel_width;
    int32_t height = self->transpose_xy ? self->pixel_width : self->pixel_height;
    displayio_area_t *a = &self->current_area;
    if (!t->transpose_xy) {
        // The step contains the scale: at x 10, width 16, dx 2 and origin 0 the grid covers
        // columns 20 to 52.
        order_pair(t->x + self->x * t->dx, t->x + (self->x + width) * t->dx, &a->x1, &a->x2);
        order_pair(t->y + self->y * t->dy, t->y + (self->y + height) * t->dy, &a->y1, &a->y2);
    } else {
        // Under a transposed parent the grid's x runs along the display's y, so x and width
        // determine y1 and y2.
        order_pair(t->y + self->x * t->dy, t->y + (self->x + width) * t->dy, &a->y1, &a->y2);
        order_pair(t->x + self->y * t->dx, t->x + (self->y + height) * t->dx, &a->x1, &a->x2);
    }
}

// Leaves previous_area alone, because the refresh still needs the old place to repaint what the
// grid uncovers.
void mark_moved(displayio_tilegrid_t *self) {
    self->moved = true;
    update_current_area(self);
}

uint32_t source_pixel(displayio_tilegrid_t *self, int16_t x, int16_t y) {
    // Types are compared exactly, and a source of another type reads as 0.
    const ox_obj_type_t *type = ox_obj_get_type(self->bitmap);
    if (type == &displayio_bitmap_type) {
        return common_hal_displayio_bitmap_get_pixel(OX_OBJ_TO_PTR<displayio_bitmap_t>(self->bitmap), x, y);
    }
    if (type == &displayio_ondiskbitmap_type) {
        return common_hal_displayio_ondiskbitmap_get_pixel(OX_OBJ_TO_PTR<displayio_ondiskbitmap_t>(self->bitmap), x,
                                                           y);
    }
    return 0;
}

// A tile palette mapper is bound to the first grid that takes it; a second
// grid is refused before anything of it changes.
void bind_mapper(displayio_tilegrid_t *self, ox_obj_t shader) {
    if (ox_obj_is_type(shader, &tilepalettemapper_tilepalettemapper_type)) {
        tilepalettemapper_tilepalettemapper_bind(OX_OBJ_TO_PTR<tilepalettemapper_tilepalettemapper_t>(shader),
                                                 OX_OBJ_FROM_PTR(self));
    }
}

// The shader step for a pixel of grid cell (cell_column, cell_row).
void shade(displayio_tilegrid_t *self, const _displayio_colorspace_t *colorspace,
           const displayio_input_pixel_t *input, displayio_output_pixel_t *output, uint16_t cell_column,
           uint16_t cell_row) {
    // The caller presets output to pixel 0 and opaque. Without a shader only the pixel is
    // replaced, so the raw bitmap value goes to the panel; a shader of none of the types below
    // leaves the preset as it is.
    ox_obj_t shader = self->pixel_shader;
    if (shader == ox_const_none) {
        output->pixel = input->pixel;
        return;
    }
    const ox_obj_type_t *type = ox_obj_get_type(shader);
    if (type == &tilepalettemapper_tilepalettemapper_type) {
        tilepalettemapper_tilepalettemapper_get_color(OX_OBJ_TO_PTR<tilepalettemapper_tilepalettemapper_t>(shader),
                                                      colorspace, input, output, cell_column, cell_row);
    } else if (type == &displayio_palette_type) {
        displayio_palette_get_color(OX_OBJ_TO_PTR<displayio_palette_t>(shader), colorspace, input, output);
    } else if (type == &displayio_colorconverter_type) {
        displayio_colorconverter_convert(OX_OBJ_TO_PTR<displayio_colorconverter_t>(shader), colorspace, input,
                                         output);
    }
}

// Stores one panel pixel at `offset` of a buffer laid out for `area_width`
// pixels per row in the panel's format.
void store_pixel(const _displayio_colorspace_t *colorspace, uint32_t *buffer, uint32_t offset, uint16_t area_width,
                 uint32_t pixel) {
    uint8_t depth = colorspace->depth;
    auto *bytes = reinterpret_cast<uint8_t *>(buffer);
    switch (depth) {
        case 32: buffer[offset] = pixel; return;
        case 24:
            bytes[offset * 3] = uint8_t(pixel);
            bytes[offset * 3 + 1] = uint8_t(pixel >> 8);
            bytes[offset * 3 + 2] = uint8_t(pixel >> 16);
            return;
        case 16: reinterpret_cast<uint16_t *>(buffer)[offset] = uint16_t(pixel); return;
        case 8: bytes[offset] = uint8_t(pixel); return;
        default: break;
    }
    uint32_t per_byte = 8 / depth;
    // Here a byte holds pixels from consecutive rows of one column. At depth 1 and width 128, row
    // 10, column 3 gives ((10 / 8) * 128 + 3) * 8 + 2 = 1050, which is bit 2 of byte 131.
    if (!colorspace->pixels_in_byte_share_row) {
        uint32_t row = offset / area_width, column = offset % area_width;
        offset = ((row / per_byte) * area_width + column) * per_byte + row % per_byte;
    }
    uint32_t shift = (offset % per_byte) * depth;
    // Mirrors the position within the byte: at depth 2, shifts 0, 2, 4, 6 become 6, 4, 2, 0.
    if (colorspace->reverse_pixels_in_byte) {
        shift = (per_byte - 1) * depth - shift;
    }
    // Pixels are merged with OR, so the buffer must start out zeroed, each pixel may be stored
    // once and its value must fit in depth bits. The mask in displayio_tilegrid_fill_area ensures
    // the single store.
    bytes[offset / per_byte] |= uint8_t(pixel << shift);
}

// Buffer addressing of one grid axis inside the area being painted.
struct axis_step_t {
    // Pixels between the edge of the area where the walk starts and the overlap.
    int32_t shift;
    // Change of buffer offset for one pixel along the axis, negative when mirrored.
    int32_t step;
};

}  // namespace

void common_hal_displayio_tilegrid_construct(displayio_tilegrid_t *self, ox_obj_t bitmap,
                                             uint16_t bitmap_width_in_tiles, uint16_t bitmap_height_in_tiles,
                                             ox_obj_t pixel_shader, uint16_t width, uint16_t height,
                                             uint16_t tile_width, uint16_t tile_height, int16_t x, int16_t y,
                                             uint16_t default_tile) {
    self->bitmap = bitmap;
    self->pixel_shader = pixel_shader;
    self->bitmap_width_in_tiles = bitmap_width_in_tiles;
    // Cell indices are 16-bit: tiles past the 65535th cannot be named.
    uint32_t tiles = uint32_t(bitmap_width_in_tiles) * bitmap_height_in_tiles;
    self->tiles_in_bitmap = uint16_t(tiles > 65535 ? 65535 : tiles);
    self->width_in_tiles = width;
    self->height_in_tiles = height;
    self->tile_width = tile_width;
    self->tile_height = tile_height;
    self->pixel_width = uint16_t(width * tile_width);
    self->pixel_height = uint16_t(height * tile_height);
    self->x = x;
    self->y = y;
    self->top_left_x = 0;
    self->top_left_y = 0;
    size_t cells = size_t(width) * height;
    // Relies on tiles_in_bitmap being set above. A 20 by 15 grid takes 300 bytes with narrow cells
    // and 600 with wide ones.
    size_t bytes = cells * (wide_tiles(self) ? 2 : 1);
    self->inline_tiles_used = bytes <= sizeof self->inline_tiles;
    if (!self->inline_tiles_used) {
        self->tiles = static_cast<uint8_t *>(m_malloc_without_collect(bytes));
    }
    for (size_t cell = 0; cell < cells; cell++) {
        if (wide_tiles(self)) {
            reinterpret_cast<uint16_t *>(tile_storage(self))[cell] = default_tile;
        } else {
            tile_storage(self)[cell] = uint8_t(default_tile);
        }
    }
    self->absolute_transform = nullptr;
    self->dirty_area = displayio_area_t{0, 0, 0, 0, nullptr};
    self->previous_area = never_drawn;
    self->partial_change = false;
    self->full_change = true;
    self->moved = false;
    self->in_group = false;
    self->flip_x = self->flip_y = self->transpose_xy = false;
    self->hidden = self->hidden_by_parent = self->rendered_hidden = false;
    // Needs the position, pixel size, transpose_xy and absolute_transform set above. With no
    // transform yet, the null transform applies.
    update_current_area(self);
    // Binding hands the grid itself to the mapper, so it waits until the fields are filled in.
    bind_mapper(self, pixel_shader);
}

// Hiding needs no dirt flag, because the next collection sees hidden and reports previous_area.
// Showing sets full_change so that a grid hidden and shown again between two refreshes is still
// repainted.
void common_hal_displayio_tilegrid_set_hidden(displayio_tilegrid_t *self, bool hidden) {
    self->hidden = hidden;
    self->rendered_hidden = false;
    if (!hidden) {
        self->full_change = true;
    }
}

// Kept apart from the grid's own hidden flag, so showing the parent does not reveal a grid that
// was hidden itself.
void displayio_tilegrid_set_hidden_by_parent(displayio_tilegrid_t *self, bool hidden) {
    self->hidden_by_parent = hidden;
    self->rendered_hidden = false;
    if (!hidden) {
        self->full_change = true;
    }
}

bool displayio_tilegrid_get_rendered_hidden(displayio_tilegrid_t *self) { return self->rendered_hidden; }

void common_hal_displayio_tilegrid_set_x(displayio_tilegrid_t *self, int16_t x) {
    if (self->x != x) {
        self->x = x;
        mark_moved(self);
    }
}

void common_hal_displayio_tilegrid_set_y(displayio_tilegrid_t *self, int16_t y) {
    if (self->y != y) {
        self->y = y;
        mark_moved(self);
    }
}

// A flip leaves the covered area as it is, so a full repaint is enough and mark_moved is not
// needed.
void common_hal_displayio_tilegrid_set_flip_x(displayio_tilegrid_t *self, bool flip) {
    if (self->flip_x != flip) {
        self->flip_x = flip;
        self->full_change = true;
    }
}

void common_hal_displayio_tilegrid_set_flip_y(displayio_tilegrid_t *self, bool flip) {
    if (self->flip_y != flip) {
        self->flip_y = flip;
        self->full_change = true;
    }
}

void common_hal_displayio_tilegrid_set_transpose_xy(displayio_tilegrid_t *self, bool transpose) {
    if (self->transpose_xy == transpose) {
        return;
    }
    self->transpose_xy = transpose;
    // A square grid covers the same area either way. Otherwise width and height swap, and the old
    // area has to be repainted as well.
    if (self->pixel_width != self->pixel_height) {
        mark_moved(self);
    }
    self->full_change = true;
}

void common_hal_displayio_tilegrid_set_pixel_shader(displayio_tilegrid_t *self, ox_obj_t pixel_shader) {
    // Done before the assignment, so a refused mapper leaves the old shader in place.
    bind_mapper(self, pixel_shader);
    self->pixel_shader = pixel_shader;
    self->full_change = true;
}

// Tile size and tile counts stay as constructed, so cells are looked up in the new bitmap with the
// old layout.
void common_hal_displayio_tilegrid_set_bitmap(displayio_tilegrid_t *self, ox_obj_t bitmap) {
    self->bitmap = bitmap;
    self->full_change = true;
}

// Scrolls by choosing which cell appears at the top left, counted in tiles. The stored cells do
// not move; painting wraps round past the last column or row.
void common_hal_displayio_tilegrid_set_top_left(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    self->top_left_x = x;
    self->top_left_y = y;
    self->full_change = true;
}

// x and y name a stored cell, whatever top_left is. They are not checked here and must be below
// the grid's width and height in tiles.
uint16_t common_hal_displayio_tilegrid_get_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    return tile_at(self, size_t(y) * self->width_in_tiles + x);
}

void common_hal_displayio_tilegrid_set_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y, uint16_t tile) {
    // Checked before the write, so a rejected tile leaves the grid unchanged. It also makes the
    // byte cast below lossless, since narrow cells imply fewer than 256 tiles.
    if (tile >= self->tiles_in_bitmap) {
        ox_raise_ValueError(OX_ERROR_TEXT("Tile index out of bounds"));
    }
    size_t cell = size_t(y) * self->width_in_tiles + x;
    if (wide_tiles(self)) {
        reinterpret_cast<uint16_t *>(tile_storage(self))[cell] = tile;
    } else {
        tile_storage(self)[cell] = uint8_t(tile);
    }
    displayio_tilegrid_mark_tile_dirty(self, x, y);
}

// Turns a stored cell into the place where it is shown by undoing the top_left scroll, then adds
// that tile to dirty_area in grid pixels, before flips, transpose and scale.
void displayio_tilegrid_mark_tile_dirty(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    int32_t column = (int32_t(x) - self->top_left_x) % self->width_in_tiles;
    int32_t row = (int32_t(y) - self->top_left_y) % self->height_in_tiles;
    // The remainder keeps the sign of a negative operand. With 5 columns, top_left_x 2 and x 1,
    // the result -1 becomes 4; painting agrees, as (2 + 4) % 5 = 1.
    if (column < 0) {
        column += self->width_in_tiles;
    }
    if (row < 0) {
        row += self->height_in_tiles;
    }
    displayio_area_t tile = {int16_t(column * self->tile_width), int16_t(row * self->tile_height),
                             int16_t((column + 1) * self->tile_width), int16_t((row + 1) * self->tile_height),
                             nullptr};
    // Without partial_change, dirty_area holds leftovers of an earlier refresh, possibly in
    // display pixels, so it is overwritten rather than joined.
    if (self->partial_change) {
        displayio_area_union(&self->dirty_area, &tile, &self->dirty_area);
    } else {
        displayio_area_copy(&tile, &self->dirty_area);
    }
    self->partial_change = true;
}

// Keeps the pointer, so the transform must outlive its use here, and a change to its values needs
// another call to bring current_area up to date. Null takes the grid out of its group and brings
// back the null transform.
void displayio_tilegrid_update_transform(displayio_tilegrid_t *self, const displayio_buffer_transform_t *transform) {
    self->in_group = transform != nullptr;
    self->absolute_transform = transform;
    mark_moved(self);
}

// Returns true only when no pixel of area is left open, which tells the caller that nothing
// beneath can show. The mask has one bit per pixel of area, set once painted. The first layer to
// reach a pixel keeps it, so layers must be painted from front to back.
bool displayio_tilegrid_fill_area(displayio_tilegrid_t *self, const _displayio_colorspace_t *colorspace,
                                  const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    displayio_area_t overlap;
    if ((!self->inline_tiles_used && self->tiles == nullptr) || self->hidden || self->hidden_by_parent ||
        !displayio_area_compute_overlap(area, &self->current_area, &overlap)) {
        return false;
    }
    const displayio_buffer_transform_t *t = transform_of(self);
    bool same_transpose = t->transpose_xy == self->transpose_xy;
    // Flips belong to the grid's own axes. When just one of grid and parent is transposed, the
    // grid's x lies along the display's y and the two flips trade places.
    bool fx = same_transpose ? self->flip_x : self->flip_y;
    bool fy = same_transpose ? self->flip_y : self->flip_x;
    // A flip under a parent mirrored on the same axis cancels out.
    bool mirror_x = fx != (t->dx < 0);
    bool mirror_y = fy != (t->dy < 0);
    int32_t area_width = displayio_area_width(area);
    int32_t area_height = displayio_area_height(area);
    int32_t start = 0;
    // The shift counts from the edge where the walk starts. With area columns 0 to 10, an overlap
    // of 3 to 7 and mirroring, start is 9 and the shift 3, so the walk visits offsets 6, 5, 4 and
    // 3.
    axis_step_t ax = {mirror_x ? area->x2 - overlap.x2 : overlap.x1 - area->x1, mirror_x ? -1 : 1};
    axis_step_t ay = {mirror_y ? area->y2 - overlap.y2 : overlap.y1 - area->y1, mirror_y ? -area_width : area_width};
    if (mirror_x) {
        start += area_width - 1;
    }
    if (mirror_y) {
        start += (area_height - 1) * area_width;
    }
    // An overlap smaller than area cannot cover it, however opaque its pixels are.
    bool full = displayio_area_equal(area, &overlap);

    displayio_area_t local;
    // Maps the overlap back into the grid's own orientation, so the loops can run forwards through
    // the tiles while the steps above handle mirroring in the buffer.
    displayio_area_transform_within(mirror_x, mirror_y, !same_transpose, &overlap, &self->current_area, &local);
    int32_t start_x = local.x1 - self->current_area.x1, end_x = local.x2 - self->current_area.x1;
    int32_t start_y = local.y1 - self->current_area.y1, end_y = local.y2 - self->current_area.y1;
    // With differing transposes, a move along the grid's x is a move along the display's y and
    // takes that axis's step.
    axis_step_t gx = same_transpose ? ax : ay;
    axis_step_t gy = same_transpose ? ay : ax;
    // A scale of 0 would make the divisions below divide by zero.
    int32_t scale = t->scale > 0 ? t->scale : 1;

    for (int32_t y = start_y; y < end_y; y++) {
        int32_t row_offset = start + (y - start_y + gy.shift) * gy.step;
        // Several display pixels share one source pixel: at scale 3, y values 0 to 2 read the same
        // bitmap row.
        int32_t local_y = y / scale;
        uint16_t cell_row = uint16_t((self->top_left_y + local_y / self->tile_height) % self->height_in_tiles);
        for (int32_t x = start_x; x < end_x; x++) {
            uint32_t offset = uint32_t(row_offset + (x - start_x + gx.shift) * gx.step);
            // Skips pixels a layer in front has painted. Offset 70 is bit 6 of mask word 2. These
            // pixels are covered already, so full stays as it is.
            if ((mask[offset / 32] & (1u << (offset % 32))) != 0) {
                continue;
            }
            int32_t local_x = x / scale;
            uint16_t cell_column = uint16_t((self->top_left_x + local_x / self->tile_width) % self->width_in_tiles);
            uint16_t tile = tile_at(self, size_t(cell_row) * self->width_in_tiles + cell_column);
            displayio_input_pixel_t input;
            // Tiles are numbered row by row in the bitmap. In one 4 tiles wide with 8-pixel tiles,
            // tile 5 starts at column 8, row 8, so local_x 10 reads column 8 + 10 % 8 = 10.
            input.tile_x = uint16_t((tile % self->bitmap_width_in_tiles) * self->tile_width + local_x % self->tile_width);
            input.tile_y =
                uint16_t((tile / self->bitmap_width_in_tiles) * self->tile_height + local_y % self->tile_height);
            input.pixel = source_pixel(self, int16_t(input.tile_x), int16_t(input.tile_y));
            // Position in the grid in scaled pixels, unlike tile_x and tile_y, which are bitmap
            // positions.
            input.x = uint16_t(x);
            input.y = uint16_t(y);
            input.tile = uint8_t(tile);
            displayio_output_pixel_t output = {0, true};
            shade(self, colorspace, &input, &output, cell_column, cell_row);
            // The mask bit stays clear, so a layer further back can still fill this pixel.
            if (!output.opaque) {
                full = false;
                continue;
            }
            mask[offset / 32] |= 1u << (offset % 32);
            store_pixel(colorspace, buffer, offset, uint16_t(area_width), output.pixel);
        }
    }
    return full;
}

namespace {

// A changed palette entry may affect any pixel, so its flag leads to a full repaint. A colour
// converter or None reports no change here.
bool shader_needs_refresh(ox_obj_t shader) {
    if (ox_obj_is_type(shader, &tilepalettemapper_tilepalettemapper_type)) {
        return tilepalettemapper_tilepalettemapper_needs_refresh(
            OX_OBJ_TO_PTR<tilepalettemapper_tilepalettemapper_t>(shader));
    }
    if (shader != ox_const_none && ox_obj_get_type(shader) == &displayio_palette_type) {
        return displayio_palette_needs_refresh(OX_OBJ_TO_PTR<displayio_palette_t>(shader));
    }
    return false;
}

// Prepends to a list threaded through the areas' own next fields. The areas are the grid's own
// fields, not copies, so the grid must not change them while the list is in use.
displayio_area_t *link(displayio_area_t *area, displayio_area_t *tail) {
    area->next = tail;
    return area;
}

// dirty_area from grid pixels to display pixels.
void partial_area_to_display(displayio_tilegrid_t *self) {
    const displayio_buffer_transform_t *t = transform_of(self);
    displayio_area_t a = self->dirty_area;
    // Flipping swaps the ends: at a pixel width of 40, dirty columns 0 to 8 become 32 to 40. It
    // works on the grid's own axes and so comes before the transpose.
    if (self->flip_x) {
        a.x1 = int16_t(self->pixel_width - self->dirty_area.x2);
        a.x2 = int16_t(self->pixel_width - self->dirty_area.x1);
    }
    if (self->flip_y) {
        a.y1 = int16_t(self->pixel_height - self->dirty_area.y2);
        a.y2 = int16_t(self->pixel_height - self->dirty_area.y1);
    }
    int32_t ox = self->x, oy = self->y;
    // The position is given along the parent's axes, so it swaps with the parent's transpose
    // alone; the dirty area swaps when the two transposes differ.
    if (t->transpose_xy) {
        std::swap(ox, oy);
    }
    if (t->transpose_xy != self->transpose_xy) {
        std::swap(a.x1, a.y1);
        std::swap(a.x2, a.y2);
    }
    // Overwrites dirty_area with display pixels, so a second conversion before
    // displayio_tilegrid_finish_refresh would apply the transform twice. A negative dx or dy
    // reverses the ends, which displayio_area_canon puts back in order.
    self->dirty_area.x1 = displayio_area_clamp(t->x + (ox + a.x1) * t->dx);
    self->dirty_area.x2 = displayio_area_clamp(t->x + (ox + a.x2) * t->dx);
    self->dirty_area.y1 = displayio_area_clamp(t->y + (oy + a.y1) * t->dy);
    self->dirty_area.y2 = displayio_area_clamp(t->y + (oy + a.y2) * t->dy);
    displayio_area_canon(&self->dirty_area);
}

}  // namespace

displayio_area_t *displayio_tilegrid_get_refresh_areas(displayio_tilegrid_t *self, displayio_area_t *tail) {
    bool drawn = !displayio_area_empty(&self->previous_area);
    if (self->hidden || self->hidden_by_parent) {
        self->rendered_hidden = true;
        // Reports the place last drawn so that whatever lies beneath gets repainted. A grid that
        // was not on the display adds nothing.
        return drawn ? link(&self->previous_area, tail) : tail;
    }
    if (self->moved && drawn) {
        displayio_area_union(&self->previous_area, &self->current_area, &self->dirty_area);
        // One joined area serves a short move, two separate ones a long move. At scale 1, a 10 by
        // 10 grid moved 5 columns joins to 150 pixels, within the limit of 200; moved by 100 in
        // both directions it would join to 12100.
        if (displayio_area_size(&self->dirty_area) > 2u * self->pixel_width * self->pixel_height) {
            return link(&self->current_area, link(&self->previous_area, tail));
        }
        return link(&self->dirty_area, tail);
    }
    if (ox_obj_get_type(self->bitmap) == &displayio_bitmap_type) {
        auto *bitmap = OX_OBJ_TO_PTR<displayio_bitmap_t>(self->bitmap);
        if (displayio_bitmap_get_refresh_areas(bitmap, nullptr) != nullptr) {
            // A bitmap's dirt maps onto one place only when the grid shows
            // it exactly once; a grid repeating its tiles refreshes whole.
            if (self->tiles_in_bitmap == 1 && self->width_in_tiles == 1 && self->height_in_tiles == 1) {
                displayio_area_copy(&bitmap->dirty_area, &self->dirty_area);
                self->partial_change = true;
            } else {
                self->full_change = true;
            }
        }
    }
    // Stored in the flag rather than tested once, so the full repaint stays pending until the
    // refresh is finished.
    self->full_change = self->full_change || shader_needs_refresh(self->pixel_shader);
    // moved can be set here only when nothing was drawn before, so there is no old place to
    // repaint.
    if (self->full_change || !drawn || self->moved) {
        return link(&self->current_area, tail);
    }
    if (!self->partial_change) {
        return tail;
    }
    partial_area_to_display(self);
    return link(&self->dirty_area, tail);
}

// Also clears the flags of the bitmap and shader. Grids sharing one of them must therefore have
// collected their areas before any of them finishes, or they would miss the change.
void displayio_tilegrid_finish_refresh(displayio_tilegrid_t *self) {
    bool drawn = !displayio_area_empty(&self->previous_area);
    if ((self->hidden || self->hidden_by_parent) && drawn) {
        // An empty previous area makes the next showing count as a first draw.
        self->previous_area = never_drawn;
    } else if (self->moved || !drawn) {
        // In the remaining case previous_area already equals current_area, because current_area
        // changes only together with moved.
        displayio_area_copy(&self->current_area, &self->previous_area);
    }
    self->partial_change = false;
    self->full_change = false;
    self->moved = false;
    ox_obj_t shader = self->pixel_shader;
    if (ox_obj_is_type(shader, &tilepalettemapper_tilepalettemapper_type)) {
        tilepalettemapper_tilepalettemapper_finish_refresh(OX_OBJ_TO_PTR<tilepalettemapper_tilepalettemapper_t>(shader));
    } else if (shader != ox_const_none && ox_obj_get_type(shader) == &displayio_palette_type) {
        displayio_palette_finish_refresh(OX_OBJ_TO_PTR<displayio_palette_t>(shader));
    }
    if (ox_obj_get_type(self->bitmap) == &displayio_bitmap_type) {
        displayio_bitmap_finish_refresh(OX_OBJ_TO_PTR<displayio_bitmap_t>(self->bitmap));
    }
}

// On false, area is left untouched, so the caller must not read it.
bool displayio_tilegrid_get_previous_area(displayio_tilegrid_t *self, displayio_area_t *area) {
    if (displayio_area_empty(&self->previous_area)) {
        return false;
    }
    displayio_area_copy(&self->previous_area, area);
    return true;
}
