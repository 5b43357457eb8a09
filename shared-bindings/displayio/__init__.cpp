// The displayio module table and the argument helpers its classes share.
#include "shared-bindings/displayio/__init__.h"

#include "py/args.h"
#include "py/builtin.h"
#include "py/objmodule.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/OnDiskBitmap.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/TileGrid.h"
#include "shared-module/displayio/__init__.h"
#include "py/objfun.h"

// Turns Python arguments into checked native integers for the displayio classes and publishes
// those classes in the module's globals table. The helpers differ in how a bad value surfaces: one
// goes through the shared range validator, the two that deal with positions raise IndexError
// themselves. All of them test the value as an ox_int_t, so a large number is not first narrowed
// into something that looks valid.
ox_int_t displayio_int_in_range(ox_obj_t obj, ox_int_t min, ox_int_t max, qstr arg_name) {
    return ox_arg_validate_int_range(ox_obj_get_int(obj), min, max, arg_name);
}

void displayio_cell_of(uint16_t width, uint16_t height, ox_obj_t index, uint16_t *x, uint16_t *y) {
    if (ox_obj_is_type(index, &ox_type_slice)) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("Slices not supported"));
    }
    ox_int_t cx, cy;
    if (ox_obj_is_type(index, &ox_type_tuple)) {
        ox_obj_t *items;
        ox_obj_get_array_fixed_n(index, 2, &items);
        cx = ox_obj_get_int(items[0]);
        cy = ox_obj_get_int(items[1]);
    } else {
        ox_int_t i = ox_obj_get_int(index);
        // A zero width has to stop here, because the modulo and division below would divide by
        // zero. Negative indices do not count back from the end as they do for Python sequences.
        if (i < 0 || width == 0) {
            ox_raise_IndexError(OX_ERROR_TEXT("Tile index out of bounds"));
        }
        // Cells are numbered row by row: with width 4, index 6 gives cx 2 and cy 1.
        cx = i % width;
        cy = i / width;
    }
    // Tuple items get their only range check here, and an integer past the last cell shows up as a
    // row that is too large: in a 4 by 3 grid, index 12 gives cy 3. Once this passes, the casts to
    // uint16_t lose nothing.
    if (cx < 0 || cx >= width || cy < 0 || cy >= height) {
        ox_raise_IndexError(OX_ERROR_TEXT("Tile index out of bounds"));
    }
    *x = uint16_t(cx);
    *y = uint16_t(cy);
}

// The upper bound is inclusive, so a last of -1 rejects every position.
ox_int_t displayio_int_in_range_index(ox_obj_t obj, ox_int_t last, qstr arg_name) {
    ox_int_t i = ox_obj_get_int(obj);
    if (i < 0 || i > last) {
        ox_raise_IndexError_varg(OX_ERROR_TEXT("%q must be %d-%d"), arg_name, 0, int(last));
    }
    return i;
}

namespace {

ox_obj_t displayio_release_displays() {
    common_hal_displayio_release_displays();
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(displayio_release_displays_obj, displayio_release_displays);

const ox_rom_map_elem_t displayio_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_displayio)},
    {OX_ROM_QSTR(OX_QSTR_Bitmap), OX_ROM_PTR(&displayio_bitmap_type)},
    {OX_ROM_QSTR(OX_QSTR_ColorConverter), OX_ROM_PTR(&displayio_colorconverter_type)},
    {OX_ROM_QSTR(OX_QSTR_Colorspace), OX_ROM_PTR(&displayio_colorspace_type)},
    {OX_ROM_QSTR(OX_QSTR_Group), OX_ROM_PTR(&displayio_group_type)},
    {OX_ROM_QSTR(OX_QSTR_OnDiskBitmap), OX_ROM_PTR(&displayio_ondiskbitmap_type)},
    {OX_ROM_QSTR(OX_QSTR_Palette), OX_ROM_PTR(&displayio_palette_type)},
    {OX_ROM_QSTR(OX_QSTR_TileGrid), OX_ROM_PTR(&displayio_tilegrid_type)},
    {OX_ROM_QSTR(OX_QSTR_release_displays), OX_ROM_PTR(&displayio_release_displays_obj)},
};
OX_DEFINE_CONST_DICT(displayio_globals, displayio_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_displayio, displayio_globals);
