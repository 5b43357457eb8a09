#include "shared-module/vectorio/Polygon.h"

#include <algorithm>

void common_hal_vectorio_polygon_construct(vectorio_polygon_t *self, uint16_t color_index) {
    self->points_list = nullptr;
    self->len = 0;
    self->color_index = uint32_t(color_index) + 1;
    self->on_dirty = vectorio_event_t{OX_OBJ_NULL, nullptr};
}

void common_hal_vectorio_polygon_set_points(vectorio_polygon_t *self, int16_t *coordinates, uint32_t len) {
    self->points_list = coordinates;
    self->len = len;
    vectorio_event_notify(&self->on_dirty);
}

void common_hal_vectorio_polygon_set_color_index(vectorio_polygon_t *self, uint16_t color_index) {
    self->color_index = uint32_t(color_index) + 1;
    vectorio_event_notify(&self->on_dirty);
}

void common_hal_vectorio_polygon_get_area(void *self_in, vectorio_shape_area_t *out) {
    auto *self = static_cast<vectorio_polygon_t *>(self_in);
    *out = vectorio_shape_area_t{INT16_MAX, INT16_MAX, INT16_MIN, INT16_MIN};
    for (uint32_t i = 0; i + 1 < self->len; i += 2) {
        int32_t x = self->points_list[i], y = self->points_list[i + 1];
        out->x1 = std::min(out->x1, x);
        out->y1 = std::min(out->y1, y);
        out->x2 = std::max(out->x2, x);
        out->y2 = std::max(out->y2, y);
    }
}

// Winding number by signed edge crossings. The side test multiplies
// differences of up to 17 bits each, so it runs in 64 bits.
uint32_t common_hal_vectorio_polygon_get_pixel(void *self_in, int32_t x, int32_t y) {
    auto *self = static_cast<vectorio_polygon_t *>(self_in);
    if (self->len == 0) {
        return 0;
    }
    const int16_t *p = self->points_list;
    int32_t winding = 0;
    int64_t x0 = p[self->len - 2], y0 = p[self->len - 1];
    for (uint32_t i = 0; i + 1 < self->len; i += 2) {
        int64_t x1 = p[i], y1 = p[i + 1];
        int64_t side = (x1 - x0) * (y - y0) - (x - x0) * (y1 - y0);
        if (y0 <= y && y < y1 && side > 0) {
            winding++;
        } else if (y1 <= y && y < y0 && side < 0) {
            winding--;
        }
        x0 = x1;
        y0 = y1;
    }
    return winding != 0 ? self->color_index : 0;
}
