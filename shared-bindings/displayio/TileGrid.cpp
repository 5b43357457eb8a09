// displayio.TileGrid: construction checks, position, flips, cells and the
// source bitmap and shader.
#include "shared-module/displayio/TileGrid.h"

#include "py/args.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/OnDiskBitmap.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"

namespace {

// Lets Python place a grid of tiles cut from a source bitmap and coloured by a pixel shader. The
// constructor does most of the checking: it measures the bitmap, derives the tile counts and
// limits each number before the native object is built. Later changes repeat the checks that still
// matter, with bitmap_size and checked_shader shared between constructor and setters. Property
// getters read the struct's fields directly, while setters go through common_hal functions.
// Subscripts read or change the tile shown in one cell.
displayio_tilegrid_t *grid_self(ox_obj_t self_in) { return displayio_tilegrid_native(self_in); }

// Width and height of a source bitmap; TypeError for anything else.
void bitmap_size(ox_obj_t bitmap, uint16_t *width, uint16_t *height) {
    // The two accepted types have separate structs, so each is cast to its own before the size is
    // read. The outputs are written only on success.
    if (ox_obj_is_type(bitmap, &displayio_bitmap_type)) {
        auto *b = OX_OBJ_TO_PTR<displayio_bitmap_t>(bitmap);
        *width = b->width;
        *height = b->height;
    } else if (ox_obj_is_type(bitmap, &displayio_ondiskbitmap_type)) {
        auto *b = OX_OBJ_TO_PTR<displayio_ondiskbitmap_t>(bitmap);
        *width = b->width;
        *height = b->height;
    } else {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("unsupported %q type"), OX_QSTR_bitmap);
    }
}

// Returns its argument unchanged, so the check can stand inside a call, as the pixel_shader setter
// does. Palettes, colour converters and tile palette mappers are accepted.
ox_obj_t checked_shader(ox_obj_t shader) {
    if (!ox_obj_is_type(shader, &displayio_palette_type) && !ox_obj_is_type(shader, &displayio_colorconverter_type) &&
        !ox_obj_is_type(shader, &tilepalettemapper_tilepalettemapper_type)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("unsupported %q type"), OX_QSTR_pixel_shader);
    }
    return shader;
}

ox_obj_t tilegrid_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // The order must match the nine rows below, because each enumerator is also an index into
    // vals.
    enum { ARG_bitmap, ARG_pixel_shader, ARG_width, ARG_height, ARG_tile_width, ARG_tile_height, ARG_default_tile, ARG_x, ARG_y };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_bitmap, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_pixel_shader, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_width, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 1}},
        {OX_QSTR_height, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 1}},
        {OX_QSTR_tile_width, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_tile_height, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_default_tile, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_x, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_y, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
    };
    ox_arg_val_t vals[9];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, 9, allowed, vals);
    ox_obj_t bitmap = vals[ARG_bitmap].u_obj;
    uint16_t bitmap_width, bitmap_height;
    // Comes first because the tile defaults, the divisibility tests and the tile counts all depend
    // on the bitmap's size.
    bitmap_size(bitmap, &bitmap_width, &bitmap_height);
    ox_obj_t shader = checked_shader(vals[ARG_pixel_shader].u_obj);
    // 0 is allowed here because it is the default, meaning that a tile is as wide as the whole
    // bitmap.
    ox_int_t tile_width = ox_arg_validate_int_range(vals[ARG_tile_width].u_int, 0, 32767, OX_QSTR_tile_width);
    ox_int_t tile_height = ox_arg_validate_int_range(vals[ARG_tile_height].u_int, 0, 32767, OX_QSTR_tile_height);
    // With the sizes left out, a 64 by 48 bitmap becomes a single tile of 64 by 48.
    tile_width = tile_width == 0 ? bitmap_width : tile_width;
    tile_height = tile_height == 0 ? bitmap_height : tile_height;
    // The zero test has to come first, since the remainder by 0 is undefined; a tile width is
    // still 0 here when the bitmap's own width is 0. A width of 16 divides 64 and passes, while 20
    // leaves 4 and raises.
    if (tile_width == 0 || bitmap_width % tile_width != 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("Tile width must exactly divide bitmap width"));
    }
    if (tile_height == 0 || bitmap_height % tile_height != 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("Tile height must exactly divide bitmap height"));
    }
    // Counts how many tiles the source holds: 64 by 48 pixels in tiles of 16 by 16 gives 4 columns
    // and 3 rows. The unsigned 32-bit type matters, as two 16-bit counts can multiply to more than
    // a signed int holds.
    uint32_t columns = bitmap_width / uint32_t(tile_width), rows = bitmap_height / uint32_t(tile_height);
    // Capped so that tile numbers fit in 16 bits. A 300 by 300 bitmap with 1 by 1 tiles has 90000
    // tiles, but only numbers 0 to 65534 can be used as the default.
    ox_int_t max_tiles = ox_int_t(columns * rows > 65535 ? 65535 : columns * rows);
    // Limits the grid's total width in pixels to 32767. With 16-pixel tiles, up to 2047 fit,
    // making 32752 pixels. A tile wider than 32767, taken from a very wide bitmap, brings the
    // limit down to 0, so no width passes.
    ox_int_t width = ox_arg_validate_int_range(vals[ARG_width].u_int, 1, 32767 / tile_width, OX_QSTR_width);
    ox_int_t height = ox_arg_validate_int_range(vals[ARG_height].u_int, 1, 32767 / tile_height, OX_QSTR_height);
    // Tiles are numbered from 0, so 12 tiles allow 0 to 11. If the bitmap has no tiles, the range
    // is empty and even the default of 0 raises.
    ox_int_t default_tile = ox_arg_validate_int_range(vals[ARG_default_tile].u_int, 0, max_tiles - 1, OX_QSTR_default_tile);
    ox_int_t x = ox_arg_validate_int_range(vals[ARG_x].u_int, INT16_MIN, INT16_MAX, OX_QSTR_x);
    ox_int_t y = ox_arg_validate_int_range(vals[ARG_y].u_int, INT16_MIN, INT16_MAX, OX_QSTR_y);
    // Nothing is allocated until all arguments have passed, so no half-built grid is left after an
    // error.
    auto *self = ox_obj_malloc<displayio_tilegrid_t>(type);
    // The narrowing casts lose nothing, because the checks above hold each value within its 16-bit
    // type.
    common_hal_displayio_tilegrid_construct(self, bitmap, uint16_t(columns), uint16_t(rows), shader, uint16_t(width),
                                            uint16_t(height), uint16_t(tile_width), uint16_t(tile_height), int16_t(x),
                                            int16_t(y), uint16_t(default_tile));
    return OX_OBJ_FROM_PTR(self);
}

// The cell an index names: i, or (x, y).
ox_obj_t tilegrid_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    displayio_tilegrid_t *self = grid_self(self_in);
    // A cell always holds a tile number, so it can be neither deleted nor set to None; both are
    // reported as unsupported.
    if (value == OX_OBJ_NULL || value == ox_const_none) {
        return OX_OBJ_NULL;
    }
    uint16_t x, y;
    // Resolves the index against the grid's size in tiles, not in pixels, and does so before the
    // split into read and write, so both address cells the same way.
    displayio_cell_of(self->width_in_tiles, self->height_in_tiles, index, &x, &y);
    if (value == OX_OBJ_SENTINEL) {
        return OX_OBJ_NEW_SMALL_INT(common_hal_displayio_tilegrid_get_tile(self, x, y));
    }
    // The new number is checked against the source's tile count before it is narrowed. With 12
    // tiles, 11 is the highest accepted, and a rejected number leaves the cell as it was.
    ox_int_t tile = displayio_int_in_range(value, 0, ox_int_t(self->tiles_in_bitmap) - 1, OX_QSTR_tile);
    common_hal_displayio_tilegrid_set_tile(self, x, y, uint16_t(tile));
    return ox_const_none;
}

ox_obj_t tilegrid_get_hidden(ox_obj_t self_in) { return ox_obj_new_bool(grid_self(self_in)->hidden); }
OX_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_hidden_obj, tilegrid_get_hidden);
ox_obj_t tilegrid_set_hidden(ox_obj_t self_in, ox_obj_t value) {
    // Any Python value works here, as only its truth counts; the flip and transpose setters below
    // do the same.
    common_hal_displayio_tilegrid_set_hidden(grid_self(self_in), ox_obj_is_true(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_hidden_obj, tilegrid_set_hidden);
TV_PROPERTY(tilegrid_hidden, TV_FUN(&tilegrid_get_hidden_obj), TV_FUN(&tilegrid_set_hidden_obj));

ox_obj_t tilegrid_get_x(ox_obj_t self_in) { return OX_OBJ_NEW_SMALL_INT(grid_self(self_in)->x); }
OX_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_x_obj, tilegrid_get_x);
ox_obj_t tilegrid_set_x(ox_obj_t self_in, ox_obj_t value) {
    // Checked before narrowing, so a position such as 40000 is refused and does not wrap to a
    // negative one.
    common_hal_displayio_tilegrid_set_x(grid_self(self_in), int16_t(displayio_int_in_range(value, INT16_MIN, INT16_MAX, OX_QSTR_x)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_x_obj, tilegrid_set_x);
TV_PROPERTY(tilegrid_x, TV_FUN(&tilegrid_get_x_obj), TV_FUN(&tilegrid_set_x_obj));

ox_obj_t tilegrid_get_y(ox_obj_t self_in) { return OX_OBJ_NEW_SMALL_INT(grid_self(self_in)->y); }
OX_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_y_obj, tilegrid_get_y);
ox_obj_t tilegrid_set_y(ox_obj_t self_in, ox_obj_t value) {
    common_hal_displayio_tilegrid_set_y(grid_self(self_in), int16_t(displayio_int_in_range(value, INT16_MIN, INT16_MAX, OX_QSTR_y)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_y_obj, tilegrid_set_y);
TV_PROPERTY(tilegrid_y, TV_FUN(&tilegrid_get_y_obj), TV_FUN(&tilegrid_set_y_obj));

ox_obj_t tilegrid_get_width(ox_obj_t self_in) { return OX_OBJ_NEW_SMALL_INT(grid_self(self_in)->width_in_tiles); }
OX_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_width_obj, tilegrid_get_width);
// Read-only, because the number of columns is fixed when the grid is built; use the subscript to
// change what the cells show.
TV_PROPERTY(tilegrid_width, TV_FUN(&tilegrid_get_width_obj), ox_const_none);

ox_obj_t tilegrid_get_height(ox_obj_t self_in) { return OX_OBJ_NEW_SMALL_INT(grid_self(self_in)->height_in_tiles); }
OX_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_height_obj, tilegrid_get_height);
TV_PROPERTY(tilegrid_height, TV_FUN(&tilegrid_get_height_obj), ox_const_none);

ox_obj_t tilegrid_get_tile_width(ox_obj_t self_in) { return OX_OBJ_NEW_SMALL_INT(grid_self(self_in)->tile_width); }
OX_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_tile_width_obj, tilegrid_get_tile_width);
// Also without a setter: the tile size determined the tile count and the grid limits in the
// constructor.
TV_PROPERTY(tilegrid_tile_width, TV_FUN(&tilegrid_get_tile_width_obj), ox_const_none);

ox_obj_t tilegrid_get_tile_height(ox_obj_t self_in) { return OX_OBJ_NEW_SMALL_INT(grid_self(self_in)->tile_height); }
OX_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_tile_height_obj, tilegrid_get_tile_height);
TV_PROPERTY(tilegrid_tile_height, TV_FUN(&tilegrid_get_tile_height_obj), ox_const_none);

ox_obj_t tilegrid_get_flip_x(ox_obj_t self_in) { return ox_obj_new_bool(grid_self(self_in)->flip_x); }
OX_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_flip_x_obj, tilegrid_get_flip_x);
ox_obj_t tilegrid_set_flip_x(ox_obj_t self_in, ox_obj_t value) {
    common_hal_displayio_tilegrid_set_flip_x(grid_self(self_in), ox_obj_is_true(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_flip_x_obj, tilegrid_set_flip_x);
TV_PROPERTY(tilegrid_flip_x, TV_FUN(&tilegrid_get_flip_x_obj), TV_FUN(&tilegrid_set_flip_x_obj));

ox_obj_t tilegrid_get_flip_y(ox_obj_t self_in) { return ox_obj_new_bool(grid_self(self_in)->flip_y); }
OX_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_flip_y_obj, tilegrid_get_flip_y);
ox_obj_t tilegrid_set_flip_y(ox_obj_t self_in, ox_obj_t value) {
    common_hal_displayio_tilegrid_set_flip_y(grid_self(self_in), ox_obj_is_true(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_flip_y_obj, tilegrid_set_flip_y);
TV_PROPERTY(tilegrid_flip_y, TV_FUN(&tilegrid_get_flip_y_obj), TV_FUN(&tilegrid_set_flip_y_obj));

ox_obj_t tilegrid_get_transpose_xy(ox_obj_t self_in) { return ox_obj_new_bool(grid_self(self_in)->transpose_xy); }
OX_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_transpose_xy_obj, tilegrid_get_transpose_xy);
ox_obj_t tilegrid_set_transpose_xy(ox_obj_t self_in, ox_obj_t value) {
    common_hal_displayio_tilegrid_set_transpose_xy(grid_self(self_in), ox_obj_is_true(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_transpose_xy_obj, tilegrid_set_transpose_xy);
TV_PROPERTY(tilegrid_transpose_xy, TV_FUN(&tilegrid_get_transpose_xy_obj),
                   TV_FUN(&tilegrid_set_transpose_xy_obj));

// Hands back the stored shader object itself, not a description of it.
ox_obj_t tilegrid_get_pixel_shader(ox_obj_t self_in) { return grid_self(self_in)->pixel_shader; }
OX_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_pixel_shader_obj, tilegrid_get_pixel_shader);
ox_obj_t tilegrid_set_pixel_shader(ox_obj_t self_in, ox_obj_t value) {
    // The same type check as in the constructor runs before the call, so an unsupported object
    // raises and the old shader stays.
    common_hal_displayio_tilegrid_set_pixel_shader(grid_self(self_in), checked_shader(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_pixel_shader_obj, tilegrid_set_pixel_shader);
TV_PROPERTY(tilegrid_pixel_shader, TV_FUN(&tilegrid_get_pixel_shader_obj),
                   TV_FUN(&tilegrid_set_pixel_shader_obj));

ox_obj_t tilegrid_get_bitmap(ox_obj_t self_in) { return grid_self(self_in)->bitmap; }
OX_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_bitmap_obj, tilegrid_get_bitmap);
// Replaces the source image while keeping the grid's layout. The old and new bitmap may be of
// different kinds, for example one in memory and one on disk, because only their sizes are
// compared.
ox_obj_t tilegrid_set_bitmap(ox_obj_t self_in, ox_obj_t value) {
    displayio_tilegrid_t *self = grid_self(self_in);
    uint16_t old_width, old_height, new_width, new_height;
    bitmap_size(self->bitmap, &old_width, &old_height);
    bitmap_size(value, &new_width, &new_height);
    // The tile counts were derived from the old size. With equal sizes, the tile numbers already
    // in the cells still point inside the new bitmap.
    if (old_width != new_width || old_height != new_height) {
        ox_raise_ValueError(OX_ERROR_TEXT("New bitmap must be same size as old bitmap"));
    }
    common_hal_displayio_tilegrid_set_bitmap(self, value);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_bitmap_obj, tilegrid_set_bitmap);
TV_PROPERTY(tilegrid_bitmap, TV_FUN(&tilegrid_get_bitmap_obj), TV_FUN(&tilegrid_set_bitmap_obj));

// Tests a point against the grid's rectangle, in the same coordinates as its x and y. The hidden
// flag plays no part in the answer.
ox_obj_t tilegrid_contains(ox_obj_t self_in, ox_obj_t touch) {
    displayio_tilegrid_t *self = grid_self(self_in);
    ox_obj_t *items;
    // Three items are required, but only the first two, x and y, are read.
    ox_obj_get_array_fixed_n(touch, 3, &items);
    ox_int_t x = ox_obj_get_int(items[0]), y = ox_obj_get_int(items[1]);
    // The left and top edges count as inside, the right and bottom ones do not. A grid at x = 10
    // that is 32 pixels wide contains 10 to 41, and 42 is outside. The sums use ox_int_t, so they
    // are not cut to the 16 bits of a position.
    bool inside = x >= self->x && x < self->x + ox_int_t(self->pixel_width) && y >= self->y &&
                  y < self->y + ox_int_t(self->pixel_height);
    return ox_obj_new_bool(inside);
}
OX_DEFINE_CONST_FUN_OBJ_2(tilegrid_contains_obj, tilegrid_contains);

// A property or method is visible to scripts only through a row here, so a new one needs its
// object defined above and then listed.
const ox_rom_map_elem_t tilegrid_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_hidden), OX_ROM_PTR(&tilegrid_hidden)},
    {OX_ROM_QSTR(OX_QSTR_x), OX_ROM_PTR(&tilegrid_x)},
    {OX_ROM_QSTR(OX_QSTR_y), OX_ROM_PTR(&tilegrid_y)},
    {OX_ROM_QSTR(OX_QSTR_width), OX_ROM_PTR(&tilegrid_width)},
    {OX_ROM_QSTR(OX_QSTR_height), OX_ROM_PTR(&tilegrid_height)},
    {OX_ROM_QSTR(OX_QSTR_tile_width), OX_ROM_PTR(&tilegrid_tile_width)},
    {OX_ROM_QSTR(OX_QSTR_tile_height), OX_ROM_PTR(&tilegrid_tile_height)},
    {OX_ROM_QSTR(OX_QSTR_flip_x), OX_ROM_PTR(&tilegrid_flip_x)},
    {OX_ROM_QSTR(OX_QSTR_flip_y), OX_ROM_PTR(&tilegrid_flip_y)},
    {OX_ROM_QSTR(OX_QSTR_transpose_xy), OX_ROM_PTR(&tilegrid_transpose_xy)},
    {OX_ROM_QSTR(OX_QSTR_pixel_shader), OX_ROM_PTR(&tilegrid_pixel_shader)},
    {OX_ROM_QSTR(OX_QSTR_bitmap), OX_ROM_PTR(&tilegrid_bitmap)},
    {OX_ROM_QSTR(OX_QSTR_contains), OX_ROM_PTR(&tilegrid_contains_obj)},
};
OX_DEFINE_CONST_DICT(tilegrid_locals_dict, tilegrid_locals_table);

}  // namespace

// The subscript slot is what makes grid[i] and grid[x, y] work. There is no unary slot, so the
// type defines no length of its own.
OX_DEFINE_CONST_OBJ_TYPE(displayio_tilegrid_type, OX_QSTR_TileGrid, OX_TYPE_FLAG_SPECIAL_ACCESSORS,
                         ox_slot_make_new(tilegrid_make_new), ox_slot_subscr(tilegrid_subscr),
                         ox_slot_locals_dict(&tilegrid_locals_dict));
