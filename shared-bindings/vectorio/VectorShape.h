// What Circle, Rectangle and Polygon share as Python objects: the shader
// and position checks, the vector shape each one owns, and the members
// that act on it.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "shared-module/vectorio/VectorShape.h"

// `shader` when it is a Palette or a ColorConverter, else TypeError
// "unsupported pixel_shader type".
ox_obj_t vectorio_check_pixel_shader(ox_obj_t shader);

// Makes the vector shape of the shape record `shape` (the object the
// protocol self-operation returns it for), registers it as the shape's
// parent and answers it. x and y are checked here.
ox_obj_t vectorio_vector_shape_make(void *shape, vectorio_event_t *on_dirty, vectorio_get_area_fun get_area,
                                    vectorio_get_pixel_fun get_pixel, ox_obj_t pixel_shader, ox_int_t x, ox_int_t y);

// The vector shape of a shape object; TypeError for anything else.
vectorio_vector_shape_t *vectorio_vector_shape_of(ox_obj_t self_in);

// Members every shape class lists in its table.
extern const ox_obj_property_t vectorio_vector_shape_x_property;
extern const ox_obj_property_t vectorio_vector_shape_y_property;
extern const ox_obj_property_t vectorio_vector_shape_location_property;
extern const ox_obj_property_t vectorio_vector_shape_hidden_property;
extern const ox_obj_property_t vectorio_vector_shape_pixel_shader_property;
extern const ox_obj_fun_builtin_fixed_t vectorio_vector_shape_contains_obj;

#define VECTORIO_SHAPE_COMMON_MEMBERS                                                         \
    {OX_ROM_QSTR(OX_QSTR_x), OX_ROM_PTR(&vectorio_vector_shape_x_property)},                  \
        {OX_ROM_QSTR(OX_QSTR_y), OX_ROM_PTR(&vectorio_vector_shape_y_property)},              \
        {OX_ROM_QSTR(OX_QSTR_location), OX_ROM_PTR(&vectorio_vector_shape_location_property)}, \
        {OX_ROM_QSTR(OX_QSTR_hidden), OX_ROM_PTR(&vectorio_vector_shape_hidden_property)},    \
        {OX_ROM_QSTR(OX_QSTR_pixel_shader), OX_ROM_PTR(&vectorio_vector_shape_pixel_shader_property)}, \
        {OX_ROM_QSTR(OX_QSTR_contains), OX_ROM_PTR(&vectorio_vector_shape_contains_obj)}
