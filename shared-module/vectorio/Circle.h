// A filled circle centred on the shape's origin.
//
// Invariant: color_index holds the palette index + 1 (0 would mean "not in
// the shape"), in 32 bits so that index 65535 stays visible.
#pragma once

#include <cstdint>

#include "shared-module/vectorio/__init__.h"

struct vectorio_circle_t {
    ox_obj_base_t base;
    uint16_t radius;
    uint32_t color_index;
    vectorio_event_t on_dirty;
    ox_obj_t draw_protocol_instance;
};

extern "C" const ox_obj_type_t vectorio_circle_type;

void common_hal_vectorio_circle_construct(vectorio_circle_t *self, uint16_t radius, uint16_t color_index);
void common_hal_vectorio_circle_set_radius(vectorio_circle_t *self, uint16_t radius);
void common_hal_vectorio_circle_set_color_index(vectorio_circle_t *self, uint16_t color_index);
void common_hal_vectorio_circle_get_area(void *self, vectorio_shape_area_t *out);
uint32_t common_hal_vectorio_circle_get_pixel(void *self, int32_t x, int32_t y);
