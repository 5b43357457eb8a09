// displayio.Palette: colour entries by index, transparency and dithering.
#include "shared-module/displayio/Palette.h"

#include "py/args.h"
#include "py/binary.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"

namespace {

// Exposes a fixed-size table of colours to Python, read and written by index, with a transparency
// mark for each entry and one dither setting. Colours may arrive as integers, sequences or byte
// buffers, and color_from_obj reduces them to one RGB888 number before they are stored. The entry
// count is set at construction, and the index checks in the other methods rely on it. Subscripts
// and the transparency methods check indexes by different rules, because only subscripts count
// from the end.
displayio_palette_t *palette_self(ox_obj_t self_in) { return OX_OBJ_TO_PTR<displayio_palette_t>(self_in); }

ox_obj_t palette_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    enum { ARG_color_count, ARG_dither };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_color_count, OX_ARG_REQUIRED | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_dither, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
    };
    ox_arg_val_t vals[2];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    // At least one entry is required, so the last valid index, color_count - 1, is never negative.
    // The upper limit keeps the cast to uint16_t lossless.
    ox_int_t count = ox_arg_validate_int_range(vals[ARG_color_count].u_int, 1, 32767, OX_QSTR_color_count);
    auto *self = ox_obj_malloc<displayio_palette_t>(type);
    common_hal_displayio_palette_construct(self, uint16_t(count), vals[ARG_dither].u_bool);
    return OX_OBJ_FROM_PTR(self);
}

// The RGB888 value a colour argument stands for.
uint32_t color_from_obj(ox_obj_t color) {
    ox_int_t value;
    // Integers are tried first, because they already hold the packed value and need only a range
    // check.
    if (ox_obj_get_int_maybe(color, &value)) {
        if (value < 0 || value > 0xFFFFFF) {
            ox_raise_TypeError(OX_ERROR_TEXT("color must be between 0x000000 and 0xffffff"));
        }
        return uint32_t(value);
    }
    // A tuple or list has no buffer of its own, so it is first converted to bytes and then handled
    // like other buffers.
    if (ox_obj_is_type(color, &ox_type_tuple) || ox_obj_is_type(color, &ox_type_list)) {
        color = ox_call_function_1(OX_OBJ_FROM_PTR(&ox_type_bytes), color);
    }
    ox_buffer_info_t info;
    if (!ox_get_buffer(color, &info, OX_BUFFER_READ)) {
        ox_raise_TypeError(OX_ERROR_TEXT("color buffer must be a buffer, tuple, list, or int"));
    }
    // Only byte-sized elements are allowed, since the length test below counts bytes as colour
    // channels. An array of wider integers would otherwise have its raw memory read as colours.
    if (info.typecode != 'b' && info.typecode != 'B' && info.typecode != OX_BYTEARRAY_TYPECODE) {
        ox_raise_ValueError(OX_ERROR_TEXT("color buffer must be a bytearray or array of type 'b' or 'B'"));
    }
    // Must come before the bytes are read, as it guarantees that the three indexes used below
    // exist.
    if (info.len != 3 && info.len != 4) {
        ox_raise_ValueError(OX_ERROR_TEXT("color buffer must be 3 bytes (RGB) or 4 bytes (RGB + pad byte)"));
    }
    const auto *bytes = static_cast<const uint8_t *>(info.buf);
    // Red ends up in the top byte, so (255, 128, 0) becomes 0xFF8000. A fourth byte is accepted
    // but not read. Signed 'b' elements are read as unsigned, so -1 counts as 255.
    return (uint32_t(bytes[0]) << 16) | (uint32_t(bytes[1]) << 8) | bytes[2];
}

ox_obj_t palette_subscr(ox_obj_t self_in, ox_obj_t index_in, ox_obj_t value) {
    displayio_palette_t *self = palette_self(self_in);
    // Deletion and slices are reported as unsupported, since the number of entries is fixed and
    // colours are handled one at a time.
    if (value == OX_OBJ_NULL || ox_obj_is_type(index_in, &ox_type_slice)) {
        return OX_OBJ_NULL;
    }
    // Negative indexes count from the end: in a palette of 4, -1 is entry 3.
    size_t index = ox_get_index(self->base.type, self->color_count, index_in, false);
    if (value == OX_OBJ_SENTINEL) {
        return ox_obj_new_int_from_uint(common_hal_displayio_palette_get_color(self, uint32_t(index)));
    }
    // The colour is converted before the call is made, so an invalid one raises and leaves the
    // entry unchanged.
    common_hal_displayio_palette_set_color(self, uint32_t(index), color_from_obj(value));
    return ox_const_none;
}

ox_obj_t palette_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    switch (op) {
        // A palette has at least one entry, so it is true without looking at the count.
        case OX_UNARY_OP_BOOL: return ox_const_true;
        case OX_UNARY_OP_LEN: return OX_OBJ_NEW_SMALL_INT(palette_self(self_in)->color_count);
        default: return OX_OBJ_NULL;
    }
}

// Accepts 0 to color_count - 1 only. In a palette of 4, index -1 raises here, although palette[-1]
// is valid as a subscript.
uint32_t checked_palette_index(displayio_palette_t *self, ox_obj_t index) {
    ox_int_t i = ox_arg_validate_type_int(index, OX_QSTR_palette_index);
    return uint32_t(ox_arg_validate_int_range(i, 0, ox_int_t(self->color_count) - 1, OX_QSTR_palette_index));
}

ox_obj_t palette_make_transparent(ox_obj_t self_in, ox_obj_t index) {
    displayio_palette_t *self = palette_self(self_in);
    common_hal_displayio_palette_make_transparent(self, checked_palette_index(self, index));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(palette_make_transparent_obj, palette_make_transparent);

ox_obj_t palette_make_opaque(ox_obj_t self_in, ox_obj_t index) {
    displayio_palette_t *self = palette_self(self_in);
    common_hal_displayio_palette_make_opaque(self, checked_palette_index(self, index));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(palette_make_opaque_obj, palette_make_opaque);

ox_obj_t palette_is_transparent(ox_obj_t self_in, ox_obj_t index) {
    displayio_palette_t *self = palette_self(self_in);
    return ox_obj_new_bool(common_hal_displayio_palette_is_transparent(self, checked_palette_index(self, index)));
}
OX_DEFINE_CONST_FUN_OBJ_2(palette_is_transparent_obj, palette_is_transparent);

ox_obj_t palette_get_dither(ox_obj_t self_in) {
    return ox_obj_new_bool(common_hal_displayio_palette_get_dither(palette_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(palette_get_dither_obj, palette_get_dither);

ox_obj_t palette_set_dither(ox_obj_t self_in, ox_obj_t value) {
    // The value is taken by truthiness, so it need not be a bool.
    common_hal_displayio_palette_set_dither(palette_self(self_in), ox_obj_is_true(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(palette_set_dither_obj, palette_set_dither);
TV_PROPERTY(palette_dither, TV_FUN(&palette_get_dither_obj), TV_FUN(&palette_set_dither_obj));

const ox_rom_map_elem_t palette_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_dither), OX_ROM_PTR(&palette_dither)},
    {OX_ROM_QSTR(OX_QSTR_make_transparent), OX_ROM_PTR(&palette_make_transparent_obj)},
    {OX_ROM_QSTR(OX_QSTR_make_opaque), OX_ROM_PTR(&palette_make_opaque_obj)},
    {OX_ROM_QSTR(OX_QSTR_is_transparent), OX_ROM_PTR(&palette_is_transparent_obj)},
};
OX_DEFINE_CONST_DICT(palette_locals_dict, palette_locals_table);

}  // namespace

// No iterator slot is set; length, truth and subscripts are the container operations wired up
// here.
OX_DEFINE_CONST_OBJ_TYPE(displayio_palette_type, OX_QSTR_Palette, OX_TYPE_FLAG_SPECIAL_ACCESSORS,
                         ox_slot_make_new(palette_make_new), ox_slot_unary_op(palette_unary_op),
                         ox_slot_subscr(palette_subscr), ox_slot_locals_dict(&palette_locals_dict));
