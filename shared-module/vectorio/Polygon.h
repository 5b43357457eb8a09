// A filled polygon: the points whose winding number is non-zero.
//
// Invariant: points_list holds len signed 16-bit coordinates x0, y0, x1,
// y1, ... in a heap block the collector does not scan (it holds no
// objects); len is even and counted in 32 bits, so polygons of more than
// 32767 points keep all of them. color_index holds the palette index + 1.
#pragma once

#include <cstdint>

#include "shared-module/vectorio/__init__.h"

struct vectorio_polygon_t {
    ox_obj_base_t base;
    int16_t *points_list;
    uint32_t len;
    uint32_t color_index;
    vectorio_event_t on_dirty;
    ox_obj_t draw_protocol_instance;
};

extern "C" const ox_obj_type_t vectorio_polygon_type;

void common_hal_vectorio_polygon_construct(vectorio_polygon_t *self, uint16_t color_index);
// Takes `coordinates` (len values, already checked) as the new points.
void common_hal_vectorio_polygon_set_points(vectorio_polygon_t *self, int16_t *coordinates, uint32_t len);
void common_hal_vectorio_polygon_set_color_index(vectorio_polygon_t *self, uint16_t color_index);
void common_hal_vectorio_polygon_get_area(void *self, vectorio_shape_area_t *out);
uint32_t common_hal_vectorio_polygon_get_pixel(void *self, int32_t x, int32_t y);
