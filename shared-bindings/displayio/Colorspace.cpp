// displayio.Colorspace: the input colour spaces of a ColorConverter.
#include "py/enum.h"
#include "py/map.h"
#include "shared-bindings/displayio/__init__.h"

namespace {

// Indexed by the colour space's value.
const tv_enum_obj_t colorspaces[] = {
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_RGB888, OX_QSTR_RGB888},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_RGB565, OX_QSTR_RGB565},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_RGB555, OX_QSTR_RGB555},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_RGB565_SWAPPED, OX_QSTR_RGB565_SWAPPED},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_RGB555_SWAPPED, OX_QSTR_RGB555_SWAPPED},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_BGR565, OX_QSTR_BGR565},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_BGR555, OX_QSTR_BGR555},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_BGR565_SWAPPED, OX_QSTR_BGR565_SWAPPED},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_BGR555_SWAPPED, OX_QSTR_BGR555_SWAPPED},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_L8, OX_QSTR_L8},
};
// L8 is the last value, so the array needs L8 + 1 entries. This catches a missing or extra row,
// but not two rows swapped, so a new row must be placed by its value.
static_assert(sizeof colorspaces / sizeof colorspaces[0] == DISPLAYIO_COLORSPACE_L8 + 1);

// One name yields both the Python name and the array index, so L8 gives OX_QSTR_L8 and
// colorspaces[DISPLAYIO_COLORSPACE_L8], and the two cannot disagree.
#define COLORSPACE_ENTRY(name) {OX_ROM_QSTR(OX_QSTR_##name), OX_ROM_PTR(&colorspaces[DISPLAYIO_COLORSPACE_##name])}
// Entries are found by name, so unlike the array above this table may be in a different order.
const ox_rom_map_elem_t colorspace_locals_table[] = {
    COLORSPACE_ENTRY(RGB888),         COLORSPACE_ENTRY(RGB565),         COLORSPACE_ENTRY(RGB565_SWAPPED),
    COLORSPACE_ENTRY(RGB555),         COLORSPACE_ENTRY(RGB555_SWAPPED), COLORSPACE_ENTRY(BGR565),
    COLORSPACE_ENTRY(BGR565_SWAPPED), COLORSPACE_ENTRY(BGR555),         COLORSPACE_ENTRY(BGR555_SWAPPED),
    COLORSPACE_ENTRY(L8),
};
#undef COLORSPACE_ENTRY
OX_DEFINE_CONST_DICT(colorspace_locals_dict, colorspace_locals_table);

}  // namespace

// There is no make_new slot, so the type offers scripts only the fixed entries of its table.
OX_DEFINE_CONST_OBJ_TYPE(displayio_colorspace_type, OX_QSTR_Colorspace, OX_TYPE_FLAG_NONE,
                         ox_slot_print(tv_enum_print<OX_QSTR_displayio>), ox_slot_locals_dict(&colorspace_locals_dict));

// arg_name is passed along so that an error can name the caller's argument.
displayio_colorspace_t displayio_colorspace_value(ox_obj_t obj, qstr arg_name) {
    return displayio_colorspace_t(tv_enum_value(&displayio_colorspace_type, obj, arg_name));
}

// Returns the same static object that the type's attribute refers to. The index is not checked, so
// value must be one of the enumerators.
ox_obj_t displayio_colorspace_obj(displayio_colorspace_t value) {
    return const_cast<ox_obj_t>(OX_ROM_PTR(&colorspaces[value]));
}
