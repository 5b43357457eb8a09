// displayio.Bitmap: construction, element access, fill, dirty marking,
// deinit and the buffer protocol.
#include "shared-module/displayio/Bitmap.h"

#include "py/args.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/util.h"

namespace {

// The bitmap, checked not to be deinitialised.
displayio_bitmap_t *live_bitmap(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<displayio_bitmap_t>(self_in);
    if (common_hal_displayio_bitmap_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

uint32_t bits_for_value_count(ox_int_t value_count) {
    uint32_t bits = 1;
    while (bits < 16 && (ox_int_t(1) << bits) < value_count) {
        bits *= 2;
    }
    return bits;
}

ox_obj_t bitmap_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(3, 3, false));
    ox_int_t width = displayio_int_in_range(args[0], 0, 32767, OX_QSTR_width);
    ox_int_t height = displayio_int_in_range(args[1], 0, 32767, OX_QSTR_height);
    ox_int_t value_count = displayio_int_in_range(args[2], 1, 65536, OX_QSTR_value_count);
    auto *self = ox_obj_malloc<displayio_bitmap_t>(type);
    common_hal_displayio_bitmap_construct(self, uint32_t(width), uint32_t(height), bits_for_value_count(value_count));
    return OX_OBJ_FROM_PTR(self);
}

// The (x, y) an index names, checked against the bitmap.
void element_position(displayio_bitmap_t *self, ox_obj_t index, int16_t *x, int16_t *y) {
    if (ox_obj_is_type(index, &ox_type_slice)) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("Slices not supported"));
    }
    if (ox_obj_is_type(index, &ox_type_tuple)) {
        ox_obj_t *items;
        ox_obj_get_array_fixed_n(index, 2, &items);
        *x = int16_t(displayio_int_in_range_index(items[0], self->width - 1, OX_QSTR_x));
        *y = int16_t(displayio_int_in_range_index(items[1], self->height - 1, OX_QSTR_y));
        return;
    }
    ox_int_t last = ox_int_t(self->width) * self->height - 1;
    ox_int_t i = displayio_int_in_range_index(index, last, OX_QSTR_index);
    *x = int16_t(i % self->width);
    *y = int16_t(i / self->width);
}

uint32_t checked_value(displayio_bitmap_t *self, ox_obj_t value) {
    if (self->bits_per_value == 32) {
        return uint32_t(ox_obj_get_int_truncated(value));
    }
    return uint32_t(displayio_int_in_range(value, 0, self->bitmask, OX_QSTR_value));
}

ox_obj_t bitmap_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    displayio_bitmap_t *self = live_bitmap(self_in);
    if (value == OX_OBJ_NULL || value == ox_const_none) {
        ox_raise_AttributeError(OX_ERROR_TEXT("Cannot delete values"));
    }
    int16_t x, y;
    element_position(self, index, &x, &y);
    if (value == OX_OBJ_SENTINEL) {
        return ox_obj_new_int_from_uint(common_hal_displayio_bitmap_get_pixel(self, x, y));
    }
    common_hal_displayio_bitmap_set_pixel(self, x, y, checked_value(self, value));
    return ox_const_none;
}

ox_int_t bitmap_get_buffer(ox_obj_t self_in, ox_buffer_info_t *info, ox_uint_t flags) {
    auto *self = OX_OBJ_TO_PTR<displayio_bitmap_t>(self_in);
    if (common_hal_displayio_bitmap_deinited(self) || ((flags & OX_BUFFER_WRITE) != 0 && self->read_only)) {
        return 1;
    }
    info->buf = self->data;
    info->len = size_t(self->stride) * self->height * sizeof(uint32_t);
    info->typecode = self->bits_per_value == 16 ? 'H' : self->bits_per_value == 32 ? 'I' : 'B';
    return 0;
}

ox_obj_t bitmap_get_width(ox_obj_t self_in) { return OX_OBJ_NEW_SMALL_INT(live_bitmap(self_in)->width); }
OX_DEFINE_CONST_FUN_OBJ_1(bitmap_get_width_obj, bitmap_get_width);
TV_PROPERTY(bitmap_width, TV_FUN(&bitmap_get_width_obj), ox_const_none);

ox_obj_t bitmap_get_height(ox_obj_t self_in) { return OX_OBJ_NEW_SMALL_INT(live_bitmap(self_in)->height); }
OX_DEFINE_CONST_FUN_OBJ_1(bitmap_get_height_obj, bitmap_get_height);
TV_PROPERTY(bitmap_height, TV_FUN(&bitmap_get_height_obj), ox_const_none);

ox_obj_t bitmap_get_bits_per_value(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(live_bitmap(self_in)->bits_per_value);
}
OX_DEFINE_CONST_FUN_OBJ_1(bitmap_get_bits_per_value_obj, bitmap_get_bits_per_value);
TV_PROPERTY(bitmap_bits_per_value, TV_FUN(&bitmap_get_bits_per_value_obj), ox_const_none);

ox_obj_t bitmap_fill(ox_obj_t self_in, ox_obj_t value) {
    displayio_bitmap_t *self = live_bitmap(self_in);
    common_hal_displayio_bitmap_fill(self, checked_value(self, value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(bitmap_fill_obj, bitmap_fill);

ox_obj_t bitmap_dirty(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    enum { ARG_self, ARG_x1, ARG_y1, ARG_x2, ARG_y2 };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_self, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_x1, OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_y1, OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_x2, OX_ARG_INT, {.u_int = -1}},
        {OX_QSTR_y2, OX_ARG_INT, {.u_int = -1}},
    };
    ox_arg_val_t vals[5];
    ox_arg_parse_all(n_args, pos, kw, 5, allowed, vals);
    displayio_bitmap_t *self = live_bitmap(vals[ARG_self].u_obj);
    ox_int_t x2 = vals[ARG_x2].u_int == -1 ? self->width : vals[ARG_x2].u_int;
    ox_int_t y2 = vals[ARG_y2].u_int == -1 ? self->height : vals[ARG_y2].u_int;
    displayio_area_t area = {displayio_area_clamp(vals[ARG_x1].u_int), displayio_area_clamp(vals[ARG_y1].u_int),
                             displayio_area_clamp(x2), displayio_area_clamp(y2), nullptr};
    displayio_bitmap_set_dirty_area(self, &area);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(bitmap_dirty_obj, 1, bitmap_dirty);

ox_obj_t bitmap_deinit(ox_obj_t self_in) {
    common_hal_displayio_bitmap_deinit(OX_OBJ_TO_PTR<displayio_bitmap_t>(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(bitmap_deinit_obj, bitmap_deinit);

const ox_rom_map_elem_t bitmap_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_width), OX_ROM_PTR(&bitmap_width)},
    {OX_ROM_QSTR(OX_QSTR_height), OX_ROM_PTR(&bitmap_height)},
    {OX_ROM_QSTR(OX_QSTR_bits_per_value), OX_ROM_PTR(&bitmap_bits_per_value)},
    {OX_ROM_QSTR(OX_QSTR_fill), OX_ROM_PTR(&bitmap_fill_obj)},
    {OX_ROM_QSTR(OX_QSTR_dirty), OX_ROM_PTR(&bitmap_dirty_obj)},
    {OX_ROM_QSTR(OX_QSTR_deinit), OX_ROM_PTR(&bitmap_deinit_obj)},
};
OX_DEFINE_CONST_DICT(bitmap_locals_dict, bitmap_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(displayio_bitmap_type, OX_QSTR_Bitmap, OX_TYPE_FLAG_SPECIAL_ACCESSORS,
                         ox_slot_make_new(bitmap_make_new), ox_slot_subscr(bitmap_subscr),
                         ox_slot_buffer(bitmap_get_buffer), ox_slot_locals_dict(&bitmap_locals_dict));
