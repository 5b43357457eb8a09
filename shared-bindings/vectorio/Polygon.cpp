// vectorio.Polygon: a filled polygon through a list of (x, y) points,
// relative to (x, y).
#include "shared-module/vectorio/Polygon.h"

#include "py/args.h"
#include "py/misc.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "shared-bindings/vectorio/VectorShape.h"

namespace {

vectorio_polygon_t *polygon_native(ox_obj_t obj) {
    ox_obj_t native = ox_obj_cast_to_native_base(obj, &vectorio_polygon_type);
    if (native == OX_OBJ_NULL) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("unsupported %q type"), ox_obj_get_type(obj)->name);
    }
    return OX_OBJ_TO_PTR<vectorio_polygon_t>(native);
}

int16_t coordinate(ox_obj_t value, qstr name) {
    ox_int_t v = ox_arg_validate_type_int(value, name);
    return int16_t(ox_arg_validate_int_range(v, INT16_MIN, INT16_MAX, name));
}

// The checked coordinates of a points list, in a new block; raises before
// the polygon changes, so a bad list leaves the old points in place.
void set_points(vectorio_polygon_t *self, ox_obj_t points) {
    ox_arg_validate_type(points, &ox_type_list, OX_QSTR_points);
    size_t n;
    ox_obj_t *items;
    ox_obj_list_get(points, &n, &items);
    if (n < 3) {
        ox_raise_TypeError(OX_ERROR_TEXT("Polygon needs at least 3 points"));
    }
    auto *coordinates = static_cast<int16_t *>(m_malloc_without_collect(n * 2 * sizeof(int16_t)));
    for (size_t i = 0; i < n; i++) {
        ox_arg_validate_type(items[i], &ox_type_tuple, OX_QSTR_point);
        size_t len;
        ox_obj_t *xy;
        ox_obj_tuple_get(items[i], &len, &xy);
        ox_arg_validate_length(len, 2, OX_QSTR_point);
        coordinates[2 * i] = coordinate(xy[0], OX_QSTR_x);
        coordinates[2 * i + 1] = coordinate(xy[1], OX_QSTR_y);
    }
    common_hal_vectorio_polygon_set_points(self, coordinates, uint32_t(n * 2));
}

ox_obj_t polygon_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    enum { ARG_pixel_shader, ARG_points, ARG_x, ARG_y, ARG_color_index };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_pixel_shader, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_points, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_x, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_y, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_color_index, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
    };
    ox_arg_val_t vals[5];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, 5, allowed, vals);
    auto *self = ox_obj_malloc<vectorio_polygon_t>(type);
    common_hal_vectorio_polygon_construct(self, uint16_t(vals[ARG_color_index].u_int));
    set_points(self, vals[ARG_points].u_obj);
    self->draw_protocol_instance = vectorio_vector_shape_make(
        self, &self->on_dirty, common_hal_vectorio_polygon_get_area, common_hal_vectorio_polygon_get_pixel,
        vals[ARG_pixel_shader].u_obj, vals[ARG_x].u_int, vals[ARG_y].u_int);
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t polygon_get_points(ox_obj_t self_in) {
    vectorio_polygon_t *self = polygon_native(self_in);
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    for (uint32_t i = 0; i + 1 < self->len; i += 2) {
        ox_obj_t xy[2] = {OX_OBJ_NEW_SMALL_INT(self->points_list[i]), OX_OBJ_NEW_SMALL_INT(self->points_list[i + 1])};
        ox_obj_list_append(list, ox_obj_new_tuple(2, xy));
    }
    return list;
}
OX_DEFINE_CONST_FUN_OBJ_1(polygon_get_points_obj, polygon_get_points);
ox_obj_t polygon_set_points(ox_obj_t self_in, ox_obj_t value) {
    set_points(polygon_native(self_in), value);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(polygon_set_points_obj, polygon_set_points);
TV_PROPERTY_GETSET(polygon_points, &polygon_get_points_obj, &polygon_set_points_obj);

ox_obj_t polygon_get_color_index(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(ox_int_t(polygon_native(self_in)->color_index - 1));
}
OX_DEFINE_CONST_FUN_OBJ_1(polygon_get_color_index_obj, polygon_get_color_index);
ox_obj_t polygon_set_color_index(ox_obj_t self_in, ox_obj_t value) {
    vectorio_polygon_t *self = polygon_native(self_in);
    common_hal_vectorio_polygon_set_color_index(self, uint16_t(ox_obj_get_int(value)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(polygon_set_color_index_obj, polygon_set_color_index);
TV_PROPERTY_GETSET(polygon_color_index, &polygon_get_color_index_obj, &polygon_set_color_index_obj);

ox_obj_t polygon_draw_self(ox_obj_t obj) { return polygon_native(obj)->draw_protocol_instance; }

const vectorio_draw_protocol_t polygon_draw_protocol = {OX_QSTR_protocol_draw, polygon_draw_self,
                                                        &vectorio_vector_shape_draw_protocol_impl};

const ox_rom_map_elem_t polygon_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_points), OX_ROM_PTR(&polygon_points)},
    {OX_ROM_QSTR(OX_QSTR_color_index), OX_ROM_PTR(&polygon_color_index)},
    VECTORIO_SHAPE_COMMON_MEMBERS,
};
OX_DEFINE_CONST_DICT(polygon_locals_dict, polygon_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(vectorio_polygon_type, OX_QSTR_Polygon, OX_TYPE_FLAG_SPECIAL_ACCESSORS,
                         ox_slot_make_new(polygon_make_new), ox_slot_protocol(&polygon_draw_protocol),
                         ox_slot_locals_dict(&polygon_locals_dict));
