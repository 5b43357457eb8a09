// The display side of a shape: position, transform, dirt and painting.
//
// Invariant: absolute_transform points at the parent group's transform
// (it lives as long as the group holds the shape) or at null_transform.
// current_area is the display area the shape covers under that transform;
// ephemeral_dirty_area (empty when x1 == x2) is what it left since the last
// finished refresh. pixel_shader is a Palette or a ColorConverter.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/vectorio/__init__.h"

struct vectorio_vector_shape_t {
    ox_obj_base_t base;
    vectorio_ishape_t ishape;
    ox_obj_t pixel_shader;
    int16_t x;
    int16_t y;
    const displayio_buffer_transform_t *absolute_transform;
    displayio_area_t ephemeral_dirty_area;
    displayio_area_t current_area;
    bool current_area_dirty;
    bool hidden;
    bool in_group;
};

extern "C" const ox_obj_type_t vectorio_vector_shape_type;
extern const vectorio_draw_protocol_impl_t vectorio_vector_shape_draw_protocol_impl;

// The caller has checked the shader and the position.
void common_hal_vectorio_vector_shape_construct(vectorio_vector_shape_t *self, vectorio_ishape_t ishape,
                                                ox_obj_t pixel_shader, int16_t x, int16_t y);
void common_hal_vectorio_vector_shape_set_dirty(ox_obj_t self);
void common_hal_vectorio_vector_shape_set_x(vectorio_vector_shape_t *self, int16_t x);
void common_hal_vectorio_vector_shape_set_y(vectorio_vector_shape_t *self, int16_t y);
void common_hal_vectorio_vector_shape_set_location(vectorio_vector_shape_t *self, int16_t x, int16_t y);
void common_hal_vectorio_vector_shape_set_hidden(vectorio_vector_shape_t *self, bool hidden);
void common_hal_vectorio_vector_shape_set_pixel_shader(vectorio_vector_shape_t *self, ox_obj_t pixel_shader);
// Whether display pixel (x, y) is drawn by the shape under its transform.
bool common_hal_vectorio_vector_shape_contains(vectorio_vector_shape_t *self, int16_t x, int16_t y);

bool vectorio_vector_shape_fill_area(ox_obj_t self, const _displayio_colorspace_t *colorspace,
                                     const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
bool vectorio_vector_shape_get_dirty_area(ox_obj_t self, displayio_area_t *area);
void vectorio_vector_shape_update_transform(ox_obj_t self, const displayio_buffer_transform_t *transform);
void vectorio_vector_shape_finish_refresh(ox_obj_t self);
displayio_area_t *vectorio_vector_shape_get_refresh_areas(ox_obj_t self, displayio_area_t *tail);
bool vectorio_vector_shape_set_in_group(ox_obj_t self, bool in_group);
