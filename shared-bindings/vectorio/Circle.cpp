// vectorio.Circle: a filled circle of a given radius around (x, y).
#include "shared-module/vectorio/Circle.h"

#include "py/args.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "shared-bindings/vectorio/VectorShape.h"

namespace {

vectorio_circle_t *circle_native(ox_obj_t obj) {
    ox_obj_t native = ox_obj_cast_to_native_base(obj, &vectorio_circle_type);
    if (native == OX_OBJ_NULL) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("unsupported %q type"), ox_obj_get_type(obj)->name);
    }
    return OX_OBJ_TO_PTR<vectorio_circle_t>(native);
}

// Radii are stored in 16 bits; larger values are refused, not wrapped.
uint16_t checked_radius(ox_int_t radius) {
    return uint16_t(ox_arg_validate_int_range(radius, 0, UINT16_MAX, OX_QSTR_radius));
}

ox_obj_t circle_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    enum { ARG_pixel_shader, ARG_radius, ARG_x, ARG_y, ARG_color_index };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_pixel_shader, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_radius, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_x, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_y, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_color_index, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
    };
    ox_arg_val_t vals[5];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, 5, allowed, vals);
    ox_int_t radius = ox_arg_validate_int_min(vals[ARG_radius].u_int, 1, OX_QSTR_radius);
    auto *self = ox_obj_malloc<vectorio_circle_t>(type);
    common_hal_vectorio_circle_construct(self, checked_radius(radius), uint16_t(vals[ARG_color_index].u_int));
    self->draw_protocol_instance = vectorio_vector_shape_make(
        self, &self->on_dirty, common_hal_vectorio_circle_get_area, common_hal_vectorio_circle_get_pixel,
        vals[ARG_pixel_shader].u_obj, vals[ARG_x].u_int, vals[ARG_y].u_int);
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t circle_get_radius(ox_obj_t self_in) { return OX_OBJ_NEW_SMALL_INT(circle_native(self_in)->radius); }
OX_DEFINE_CONST_FUN_OBJ_1(circle_get_radius_obj, circle_get_radius);
ox_obj_t circle_set_radius(ox_obj_t self_in, ox_obj_t value) {
    vectorio_circle_t *self = circle_native(self_in);
    ox_int_t radius = ox_obj_get_int(value);
    common_hal_vectorio_circle_set_radius(self, checked_radius(radius < 0 ? -radius : radius));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(circle_set_radius_obj, circle_set_radius);
TV_PROPERTY_GETSET(circle_radius, &circle_get_radius_obj, &circle_set_radius_obj);

ox_obj_t circle_get_color_index(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(ox_int_t(circle_native(self_in)->color_index - 1));
}
OX_DEFINE_CONST_FUN_OBJ_1(circle_get_color_index_obj, circle_get_color_index);
ox_obj_t circle_set_color_index(ox_obj_t self_in, ox_obj_t value) {
    vectorio_circle_t *self = circle_native(self_in);
    common_hal_vectorio_circle_set_color_index(self, uint16_t(ox_obj_get_int(value)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(circle_set_color_index_obj, circle_set_color_index);
TV_PROPERTY_GETSET(circle_color_index, &circle_get_color_index_obj, &circle_set_color_index_obj);

ox_obj_t circle_draw_self(ox_obj_t obj) { return circle_native(obj)->draw_protocol_instance; }

const vectorio_draw_protocol_t circle_draw_protocol = {OX_QSTR_protocol_draw, circle_draw_self,
                                                       &vectorio_vector_shape_draw_protocol_impl};

const ox_rom_map_elem_t circle_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_radius), OX_ROM_PTR(&circle_radius)},
    {OX_ROM_QSTR(OX_QSTR_color_index), OX_ROM_PTR(&circle_color_index)},
    VECTORIO_SHAPE_COMMON_MEMBERS,
};
OX_DEFINE_CONST_DICT(circle_locals_dict, circle_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(vectorio_circle_type, OX_QSTR_Circle, OX_TYPE_FLAG_SPECIAL_ACCESSORS,
                         ox_slot_make_new(circle_make_new), ox_slot_protocol(&circle_draw_protocol),
                         ox_slot_locals_dict(&circle_locals_dict));
