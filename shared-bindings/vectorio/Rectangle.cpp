// vectorio.Rectangle: a filled width × height rectangle from (x, y).
#include "shared-module/vectorio/Rectangle.h"

#include "py/args.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "shared-bindings/vectorio/VectorShape.h"

namespace {

vectorio_rectangle_t *rectangle_native(ox_obj_t obj) {
    ox_obj_t native = ox_obj_cast_to_native_base(obj, &vectorio_rectangle_type);
    if (native == OX_OBJ_NULL) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("unsupported %q type"), ox_obj_get_type(obj)->name);
    }
    return OX_OBJ_TO_PTR<vectorio_rectangle_t>(native);
}

// Sizes are stored in 16 bits; larger values are refused, not wrapped.
uint16_t checked_size(ox_int_t size, qstr name) { return uint16_t(ox_arg_validate_int_range(size, 0, UINT16_MAX, name)); }

ox_obj_t rectangle_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    enum { ARG_pixel_shader, ARG_width, ARG_height, ARG_x, ARG_y, ARG_color_index };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_pixel_shader, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_width, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_height, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_x, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_y, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_color_index, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
    };
    ox_arg_val_t vals[6];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, 6, allowed, vals);
    ox_int_t width = ox_arg_validate_int_min(vals[ARG_width].u_int, 1, OX_QSTR_width);
    ox_int_t height = ox_arg_validate_int_min(vals[ARG_height].u_int, 1, OX_QSTR_height);
    uint16_t w = checked_size(width, OX_QSTR_width), h = checked_size(height, OX_QSTR_height);
    auto *self = ox_obj_malloc<vectorio_rectangle_t>(type);
    common_hal_vectorio_rectangle_construct(self, w, h, uint16_t(vals[ARG_color_index].u_int));
    self->draw_protocol_instance = vectorio_vector_shape_make(
        self, &self->on_dirty, common_hal_vectorio_rectangle_get_area, common_hal_vectorio_rectangle_get_pixel,
        vals[ARG_pixel_shader].u_obj, vals[ARG_x].u_int, vals[ARG_y].u_int);
    return OX_OBJ_FROM_PTR(self);
}

uint16_t size_value(ox_obj_t value, qstr name) {
    ox_int_t size = ox_obj_get_int(value);
    return checked_size(size < 0 ? -size : size, name);
}

ox_obj_t rectangle_get_width(ox_obj_t self_in) { return OX_OBJ_NEW_SMALL_INT(rectangle_native(self_in)->width); }
OX_DEFINE_CONST_FUN_OBJ_1(rectangle_get_width_obj, rectangle_get_width);
ox_obj_t rectangle_set_width(ox_obj_t self_in, ox_obj_t value) {
    vectorio_rectangle_t *self = rectangle_native(self_in);
    common_hal_vectorio_rectangle_set_width(self, size_value(value, OX_QSTR_width));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(rectangle_set_width_obj, rectangle_set_width);
TV_PROPERTY_GETSET(rectangle_width, &rectangle_get_width_obj, &rectangle_set_width_obj);

ox_obj_t rectangle_get_height(ox_obj_t self_in) { return OX_OBJ_NEW_SMALL_INT(rectangle_native(self_in)->height); }
OX_DEFINE_CONST_FUN_OBJ_1(rectangle_get_height_obj, rectangle_get_height);
ox_obj_t rectangle_set_height(ox_obj_t self_in, ox_obj_t value) {
    vectorio_rectangle_t *self = rectangle_native(self_in);
    common_hal_vectorio_rectangle_set_height(self, size_value(value, OX_QSTR_height));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(rectangle_set_height_obj, rectangle_set_height);
TV_PROPERTY_GETSET(rectangle_height, &rectangle_get_height_obj, &rectangle_set_height_obj);

ox_obj_t rectangle_get_color_index(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(ox_int_t(rectangle_native(self_in)->color_index - 1));
}
OX_DEFINE_CONST_FUN_OBJ_1(rectangle_get_color_index_obj, rectangle_get_color_index);
ox_obj_t rectangle_set_color_index(ox_obj_t self_in, ox_obj_t value) {
    vectorio_rectangle_t *self = rectangle_native(self_in);
    common_hal_vectorio_rectangle_set_color_index(self, uint16_t(ox_obj_get_int(value)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(rectangle_set_color_index_obj, rectangle_set_color_index);
TV_PROPERTY_GETSET(rectangle_color_index, &rectangle_get_color_index_obj, &rectangle_set_color_index_obj);

ox_obj_t rectangle_draw_self(ox_obj_t obj) { return rectangle_native(obj)->draw_protocol_instance; }

const vectorio_draw_protocol_t rectangle_draw_protocol = {OX_QSTR_protocol_draw, rectangle_draw_self,
                                                       &vectorio_vector_shape_draw_protocol_impl};

const ox_rom_map_elem_t rectangle_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_width), OX_ROM_PTR(&rectangle_width)},
    {OX_ROM_QSTR(OX_QSTR_height), OX_ROM_PTR(&rectangle_height)},
    {OX_ROM_QSTR(OX_QSTR_color_index), OX_ROM_PTR(&rectangle_color_index)},
    VECTORIO_SHAPE_COMMON_MEMBERS,
};
OX_DEFINE_CONST_DICT(rectangle_locals_dict, rectangle_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(vectorio_rectangle_type, OX_QSTR_Rectangle, OX_TYPE_FLAG_SPECIAL_ACCESSORS,
                         ox_slot_make_new(rectangle_make_new), ox_slot_protocol(&rectangle_draw_protocol),
                         ox_slot_locals_dict(&rectangle_locals_dict));
