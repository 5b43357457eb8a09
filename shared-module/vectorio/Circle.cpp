#include "shared-module/vectorio/Circle.h"

namespace {

int64_t magnitude(int32_t v) { return v < 0 ? -int64_t(v) : v; }

}  // namespace

void common_hal_vectorio_circle_construct(vectorio_circle_t *self, uint16_t radius, uint16_t color_index) {
    self->radius = radius;
    self->color_index = uint32_t(color_index) + 1;
    self->on_dirty = vectorio_event_t{OX_OBJ_NULL, nullptr};
}

void common_hal_vectorio_circle_set_radius(vectorio_circle_t *self, uint16_t radius) {
    self->radius = radius;
    vectorio_event_notify(&self->on_dirty);
}

void common_hal_vectorio_circle_set_color_index(vectorio_circle_t *self, uint16_t color_index) {
    self->color_index = uint32_t(color_index) + 1;
    vectorio_event_notify(&self->on_dirty);
}

void common_hal_vectorio_circle_get_area(void *self_in, vectorio_shape_area_t *out) {
    int32_t r = static_cast<vectorio_circle_t *>(self_in)->radius;
    *out = vectorio_shape_area_t{-r - 1, -r - 1, r + 1, r + 1};
}

// The diamond |x| + |y| <= r is always inside and needs no squares; the rest
// compares x² + y² with r² in 64 bits, where radii and offsets up to 65535
// and beyond cannot overflow.
uint32_t common_hal_vectorio_circle_get_pixel(void *self_in, int32_t x, int32_t y) {
    auto *self = static_cast<vectorio_circle_t *>(self_in);
    int64_t r = self->radius, ax = magnitude(x), ay = magnitude(y);
    if (ax + ay <= r || (ax <= r && ay <= r && ax * ax + ay * ay <= r * r)) {
        return self->color_index;
    }
    return 0;
}
