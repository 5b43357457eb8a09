// A filled rectangle whose top-left corner is the shape's origin.
//
// Invariant: color_index holds the palette index + 1, in 32 bits.
#pragma once

#include <cstdint>

#include "shared-module/vectorio/__init__.h"

struct vectorio_rectangle_t {
    ox_obj_base_t base;
    uint16_t width;
    uint16_t height;
    uint32_t color_index;
    vectorio_event_t on_dirty;
    ox_obj_t draw_protocol_instance;
};

extern "C" const ox_obj_type_t vectorio_rectangle_type;

void common_hal_vectorio_rectangle_construct(vectorio_rectangle_t *self, uint16_t width, uint16_t height,
                                             uint16_t color_index);
void common_hal_vectorio_rectangle_set_width(vectorio_rectangle_t *self, uint16_t width);
void common_hal_vectorio_rectangle_set_height(vectorio_rectangle_t *self, uint16_t height);
void common_hal_vectorio_rectangle_set_color_index(vectorio_rectangle_t *self, uint16_t color_index);
void common_hal_vectorio_rectangle_get_area(void *self, vectorio_shape_area_t *out);
uint32_t common_hal_vectorio_rectangle_get_pixel(void *self, int32_t x, int32_t y);
