// displayio.ColorConverter: RGB values of one input colour space to RGB565.
#include "shared-module/displayio/ColorConverter.h"

#include "py/args.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"

namespace {

// Exposes a colour converter to Python: the constructor picks an input colour space and dithering,
// and the methods convert a value or mark one as transparent. Arguments are turned into C values
// here, and the common_hal functions do the work on the native struct. The struct holds the state
// the methods share, so a change to dither or to transparency is made on the same object that
// convert later reads. The tables at the end connect Python names to these functions.
displayio_colorconverter_t *converter_self(ox_obj_t self_in) {
    return OX_OBJ_TO_PTR<displayio_colorconverter_t>(self_in);
}

ox_obj_t colorconverter_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // The enumerators index vals, so their order must match the rows of allowed.
    enum { ARG_input_colorspace, ARG_dither };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_input_colorspace, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_dither, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
    };
    ox_arg_val_t vals[2];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    displayio_colorspace_t input = DISPLAYIO_COLORSPACE_RGB888;
    // OX_OBJ_NULL marks an argument that was left out, which keeps RGB888. A Python None is a real
    // object, so it goes through the colour space lookup like other values.
    if (vals[ARG_input_colorspace].u_obj != OX_OBJ_NULL) {
        input = displayio_colorspace_value(vals[ARG_input_colorspace].u_obj, OX_QSTR_input_colorspace);
    }
    // Allocation comes after parsing and lookup, so a rejected argument creates no converter.
    auto *self = ox_obj_malloc<displayio_colorconverter_t>(type);
    common_hal_displayio_colorconverter_construct(self, vals[ARG_dither].u_bool, input);
    return OX_OBJ_FROM_PTR(self);
}

// Gives convert and make_transparent the same integer check, reported under the argument name
// color.
uint32_t color_arg(ox_obj_t color) { return uint32_t(ox_arg_validate_type_int(color, OX_QSTR_color)); }

ox_obj_t colorconverter_convert(ox_obj_t self_in, ox_obj_t color) {
    return ox_obj_new_int_from_uint(common_hal_displayio_colorconverter_convert(converter_self(self_in), color_arg(color)));
}
OX_DEFINE_CONST_FUN_OBJ_2(colorconverter_convert_obj, colorconverter_convert);

ox_obj_t colorconverter_make_transparent(ox_obj_t self_in, ox_obj_t color) {
    common_hal_displayio_colorconverter_make_transparent(converter_self(self_in), color_arg(color));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(colorconverter_make_transparent_obj, colorconverter_make_transparent);

ox_obj_t colorconverter_make_opaque(ox_obj_t self_in, ox_obj_t color) {
    common_hal_displayio_colorconverter_make_opaque(converter_self(self_in), 0);
    (void)color;
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(colorconverter_make_opaque_obj, colorconverter_make_opaque);

ox_obj_t colorconverter_get_dither(ox_obj_t self_in) {
    return ox_obj_new_bool(common_hal_displayio_colorconverter_get_dither(converter_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(colorconverter_get_dither_obj, colorconverter_get_dither);

ox_obj_t colorconverter_set_dither(ox_obj_t self_in, ox_obj_t value) {
    // Python truthiness decides, so 1 or a non-empty string turns dithering on as True does.
    common_hal_displayio_colorconverter_set_dither(converter_self(self_in), ox_obj_is_true(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(colorconverter_set_dither_obj, colorconverter_set_dither);
// Pairs the getter and setter so that scripts use dither as an attribute, not as two calls.
TV_PROPERTY(colorconverter_dither, TV_FUN(&colorconverter_get_dither_obj),
                   TV_FUN(&colorconverter_set_dither_obj));

const ox_rom_map_elem_t colorconverter_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_convert), OX_ROM_PTR(&colorconverter_convert_obj)},
    {OX_ROM_QSTR(OX_QSTR_dither), OX_ROM_PTR(&colorconverter_dither)},
    {OX_ROM_QSTR(OX_QSTR_make_transparent), OX_ROM_PTR(&colorconverter_make_transparent_obj)},
    {OX_ROM_QSTR(OX_QSTR_make_opaque), OX_ROM_PTR(&colorconverter_make_opaque_obj)},
};
OX_DEFINE_CONST_DICT(colorconverter_locals_dict, colorconverter_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(displayio_colorconverter_type, OX_QSTR_ColorConverter, OX_TYPE_FLAG_SPECIAL_ACCESSORS,
                         ox_slot_make_new(colorconverter_make_new), ox_slot_locals_dict(&colorconverter_locals_dict));
