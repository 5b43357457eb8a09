#include "shared-module/vectorio/Rectangle.h"

void common_hal_vectorio_rectangle_construct(vectorio_rectangle_t *self, uint16_t width, uint16_t height,
                                             uint16_t color_index) {
    self->width = width;
    self->height = height;
    self->color_index = uint32_t(color_index) + 1;
    self->on_dirty = vectorio_event_t{OX_OBJ_NULL, nullptr};
}

void common_hal_vectorio_rectangle_set_width(vectorio_rectangle_t *self, uint16_t width) {
    self->width = width;
    vectorio_event_notify(&self->on_dirty);
}

void common_hal_vectorio_rectangle_set_height(vectorio_rectangle_t *self, uint16_t height) {
    self->height = height;
    vectorio_event_notify(&self->on_dirty);
}

void common_hal_vectorio_rectangle_set_color_index(vectorio_rectangle_t *self, uint16_t color_index) {
    self->color_index = uint32_t(color_index) + 1;
    vectorio_event_notify(&self->on_dirty);
}

void common_hal_vectorio_rectangle_get_area(void *self_in, vectorio_shape_area_t *out) {
    auto *self = static_cast<vectorio_rectangle_t *>(self_in);
    *out = vectorio_shape_area_t{0, 0, self->width, self->height};
}

uint32_t common_hal_vectorio_rectangle_get_pixel(void *self_in, int32_t x, int32_t y) {
    auto *self = static_cast<vectorio_rectangle_t *>(self_in);
    return x >= 0 && x < self->width && y >= 0 && y < self->height ? self->color_index : 0;
}
