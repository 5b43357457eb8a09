// The members Circle, Rectangle and Polygon share.
#include "shared-bindings/vectorio/VectorShape.h"

#include "py/args.h"
#include "py/obj.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/util.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Palette.h"

ox_obj_t vectorio_check_pixel_shader(ox_obj_t shader) {
    if (!ox_obj_is_type(shader, &displayio_palette_type) && !ox_obj_is_type(shader, &displayio_colorconverter_type)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("unsupported %q type"), OX_QSTR_pixel_shader);
    }
    return shader;
}

ox_obj_t vectorio_vector_shape_make(void *shape, vectorio_event_t *on_dirty, vectorio_get_area_fun get_area,
                                    vectorio_get_pixel_fun get_pixel, ox_obj_t pixel_shader, ox_int_t x, ox_int_t y) {
    vectorio_check_pixel_shader(pixel_shader);
    x = ox_arg_validate_int_range(x, INT16_MIN, INT16_MAX, OX_QSTR_x);
    y = ox_arg_validate_int_range(y, INT16_MIN, INT16_MAX, OX_QSTR_y);
    auto *self = ox_obj_malloc<vectorio_vector_shape_t>(&vectorio_vector_shape_type);
    common_hal_vectorio_vector_shape_construct(self, vectorio_ishape_t{shape, get_area, get_pixel}, pixel_shader,
                                               int16_t(x), int16_t(y));
    ox_obj_t obj = OX_OBJ_FROM_PTR(self);
    vectorio_event_set_parent(on_dirty, obj, common_hal_vectorio_vector_shape_set_dirty);
    return obj;
}

vectorio_vector_shape_t *vectorio_vector_shape_of(ox_obj_t self_in) {
    const vectorio_draw_protocol_t *draw = vectorio_draw_protocol(self_in);
    if (draw == nullptr) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("unsupported %q type"), ox_obj_get_type(self_in)->name);
    }
    return OX_OBJ_TO_PTR<vectorio_vector_shape_t>(draw->draw_get_protocol_self(self_in));
}

namespace {

int16_t coordinate(ox_obj_t value, qstr name) {
    return int16_t(displayio_int_in_range(value, INT16_MIN, INT16_MAX, name));
}

ox_obj_t get_x(ox_obj_t self_in) { return OX_OBJ_NEW_SMALL_INT(vectorio_vector_shape_of(self_in)->x); }
OX_DEFINE_CONST_FUN_OBJ_1(get_x_obj, get_x);
ox_obj_t set_x(ox_obj_t self_in, ox_obj_t value) {
    vectorio_vector_shape_t *self = vectorio_vector_shape_of(self_in);
    common_hal_vectorio_vector_shape_set_x(self, coordinate(value, OX_QSTR_x));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(set_x_obj, set_x);

ox_obj_t get_y(ox_obj_t self_in) { return OX_OBJ_NEW_SMALL_INT(vectorio_vector_shape_of(self_in)->y); }
OX_DEFINE_CONST_FUN_OBJ_1(get_y_obj, get_y);
ox_obj_t set_y(ox_obj_t self_in, ox_obj_t value) {
    vectorio_vector_shape_t *self = vectorio_vector_shape_of(self_in);
    common_hal_vectorio_vector_shape_set_y(self, coordinate(value, OX_QSTR_y));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(set_y_obj, set_y);

ox_obj_t get_location(ox_obj_t self_in) {
    vectorio_vector_shape_t *self = vectorio_vector_shape_of(self_in);
    ox_obj_t items[2] = {OX_OBJ_NEW_SMALL_INT(self->x), OX_OBJ_NEW_SMALL_INT(self->y)};
    return ox_obj_new_tuple(2, items);
}
OX_DEFINE_CONST_FUN_OBJ_1(get_location_obj, get_location);
ox_obj_t set_location(ox_obj_t self_in, ox_obj_t value) {
    vectorio_vector_shape_t *self = vectorio_vector_shape_of(self_in);
    ox_arg_validate_type(value, &ox_type_tuple, OX_QSTR_location);
    size_t len;
    ox_obj_t *items;
    ox_obj_tuple_get(value, &len, &items);
    ox_arg_validate_length(len, 2, OX_QSTR_location);
    int16_t x = coordinate(items[0], OX_QSTR_x), y = coordinate(items[1], OX_QSTR_y);
    common_hal_vectorio_vector_shape_set_location(self, x, y);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(set_location_obj, set_location);

ox_obj_t get_hidden(ox_obj_t self_in) { return ox_obj_new_bool(vectorio_vector_shape_of(self_in)->hidden); }
OX_DEFINE_CONST_FUN_OBJ_1(get_hidden_obj, get_hidden);
ox_obj_t set_hidden(ox_obj_t self_in, ox_obj_t value) {
    common_hal_vectorio_vector_shape_set_hidden(vectorio_vector_shape_of(self_in), ox_obj_is_true(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(set_hidden_obj, set_hidden);

ox_obj_t get_pixel_shader(ox_obj_t self_in) { return vectorio_vector_shape_of(self_in)->pixel_shader; }
OX_DEFINE_CONST_FUN_OBJ_1(get_pixel_shader_obj, get_pixel_shader);
ox_obj_t set_pixel_shader(ox_obj_t self_in, ox_obj_t value) {
    vectorio_vector_shape_t *self = vectorio_vector_shape_of(self_in);
    common_hal_vectorio_vector_shape_set_pixel_shader(self, vectorio_check_pixel_shader(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(set_pixel_shader_obj, set_pixel_shader);

ox_obj_t contains(ox_obj_t self_in, ox_obj_t x_in, ox_obj_t y_in) {
    vectorio_vector_shape_t *self = vectorio_vector_shape_of(self_in);
    int16_t x = coordinate(x_in, OX_QSTR_x), y = coordinate(y_in, OX_QSTR_y);
    return ox_obj_new_bool(common_hal_vectorio_vector_shape_contains(self, x, y));
}

}  // namespace

TV_PROPERTY_GETSET(vectorio_vector_shape_x_property, &get_x_obj, &set_x_obj);
TV_PROPERTY_GETSET(vectorio_vector_shape_y_property, &get_y_obj, &set_y_obj);
TV_PROPERTY_GETSET(vectorio_vector_shape_location_property, &get_location_obj, &set_location_obj);
TV_PROPERTY_GETSET(vectorio_vector_shape_hidden_property, &get_hidden_obj, &set_hidden_obj);
TV_PROPERTY_GETSET(vectorio_vector_shape_pixel_shader_property, &get_pixel_shader_obj, &set_pixel_shader_obj);
OX_DEFINE_CONST_FUN_OBJ_3(vectorio_vector_shape_contains_obj, contains);
