// Vector shapes: screen areas under mirror, transpose and scale, dirt and
// painting. Painting and dirt collection run inside a refresh and never
// raise.
#include "shared-module/vectorio/VectorShape.h"

#include <algorithm>
#include <utility>

#include "py/runtime.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/pixel_store.h"

namespace {

vectorio_vector_shape_t *native(ox_obj_t self) { return OX_OBJ_TO_PTR<vectorio_vector_shape_t>(self); }

const displayio_buffer_transform_t *transform_of(const vectorio_vector_shape_t *self) {
    return self->absolute_transform != nullptr ? self->absolute_transform : &null_transform;
}

// Shape coordinates far outside every shape; keeps mapped values in 32 bits
// whatever the transform holds.
int32_t saturate(int64_t v) {
    constexpr int64_t limit = int64_t(1) << 30;
    return int32_t(v < -limit ? -limit : (v > limit ? limit : v));
}

// The display area of the shape's own area under the transform.
void screen_area(const vectorio_vector_shape_t *self, displayio_area_t *out) {
    vectorio_shape_area_t a;
    self->ishape.get_area(self->ishape.shape, &a);
    const displayio_buffer_transform_t *t = transform_of(self);
    int64_t shift_x, shift_y;
    if (!t->transpose_xy) {
        shift_x = int64_t(t->x) + int64_t(t->dx) * self->x;
        shift_y = int64_t(t->y) + int64_t(t->dy) * self->y;
        if (t->dx <= 0) {
            a.x1 = 1 - a.x1;
            a.x2 = 1 - a.x2;
            shift_x -= 1;
        }
        if (t->dy <= 0) {
            a.y1 = 1 - a.y1;
            a.y2 = 1 - a.y2;
            shift_y -= 1;
        }
    } else {
        shift_x = int64_t(t->x) + int64_t(t->dx) * self->y;
        shift_y = int64_t(t->y) + int64_t(t->dy) * self->x;
        if (t->dx <= 0) {
            a.y1 = 1 - a.y1;
            a.y2 = 1 - a.y2;
            shift_x -= 1;
        }
        if (t->dy <= 0) {
            a.x1 = 1 - a.x1;
            a.x2 = 1 - a.x2;
            shift_y -= 1;
        }
        std::swap(a.x1, a.y1);
        std::swap(a.x2, a.y2);
    }
    if (a.x1 > a.x2) {
        std::swap(a.x1, a.x2);
    }
    if (a.y1 > a.y2) {
        std::swap(a.y1, a.y2);
    }
    out->x1 = displayio_area_clamp(saturate(shift_x + a.x1));
    out->x2 = displayio_area_clamp(saturate(shift_x + a.x2));
    out->y1 = displayio_area_clamp(saturate(shift_y + a.y1));
    out->y2 = displayio_area_clamp(saturate(shift_y + a.y2));
}

void screen_to_shape_coordinates(const vectorio_vector_shape_t *self, int32_t px, int32_t py, int32_t *sx,
                                 int32_t *sy) {
    const displayio_buffer_transform_t *t = transform_of(self);
    int64_t from_px, from_py;
    if (!t->transpose_xy) {
        from_px = int64_t(px) - t->x - int64_t(t->dx) * self->x;
        from_py = int64_t(py) - t->y - int64_t(t->dy) * self->y;
    } else {
        from_px = int64_t(px) - t->x - int64_t(t->dx) * self->y;
        from_py = int64_t(py) - t->y - int64_t(t->dy) * self->x;
    }
    if (t->dx <= 0) {
        from_px = -from_px - 1;
    }
    if (t->dy <= 0) {
        from_py = -from_py - 1;
    }
    *sx = saturate(t->transpose_xy ? from_py : from_px);
    *sy = saturate(t->transpose_xy ? from_px : from_py);
}

bool shader_needs_refresh(ox_obj_t shader) {
    if (ox_obj_is_type(shader, &displayio_palette_type)) {
        return displayio_palette_needs_refresh(OX_OBJ_TO_PTR<displayio_palette_t>(shader));
    }
    return displayio_colorconverter_needs_refresh(OX_OBJ_TO_PTR<displayio_colorconverter_t>(shader));
}

void shader_finish_refresh(ox_obj_t shader) {
    if (ox_obj_is_type(shader, &displayio_palette_type)) {
        displayio_palette_finish_refresh(OX_OBJ_TO_PTR<displayio_palette_t>(shader));
    } else {
        displayio_colorconverter_finish_refresh(OX_OBJ_TO_PTR<displayio_colorconverter_t>(shader));
    }
}

void shade(ox_obj_t shader, const _displayio_colorspace_t *colorspace, const displayio_input_pixel_t *input,
           displayio_output_pixel_t *output) {
    if (ox_obj_is_type(shader, &displayio_palette_type)) {
        displayio_palette_get_color(OX_OBJ_TO_PTR<displayio_palette_t>(shader), colorspace, input, output);
    } else {
        displayio_colorconverter_convert(OX_OBJ_TO_PTR<displayio_colorconverter_t>(shader), colorspace, input,
                                         output);
    }
}

displayio_area_t *link(displayio_area_t *area, displayio_area_t *tail) {
    area->next = tail;
    return area;
}

}  // namespace

void common_hal_vectorio_vector_shape_construct(vectorio_vector_shape_t *self, vectorio_ishape_t ishape,
                                                ox_obj_t pixel_shader, int16_t x, int16_t y) {
    self->ishape = ishape;
    self->pixel_shader = pixel_shader;
    self->x = x;
    self->y = y;
    self->absolute_transform = &null_transform;
    self->ephemeral_dirty_area = displayio_area_t{0, 0, 0, 0, nullptr};
    self->current_area_dirty = true;
    self->hidden = false;
    self->in_group = false;
    screen_area(self, &self->current_area);
    self->current_area.next = nullptr;
}

void common_hal_vectorio_vector_shape_set_dirty(ox_obj_t self_in) {
    vectorio_vector_shape_t *self = native(self_in);
    displayio_area_t now;
    screen_area(self, &now);
    if (!displayio_area_equal(&now, &self->current_area)) {
        displayio_area_union(&self->ephemeral_dirty_area, &self->current_area, &self->ephemeral_dirty_area);
        displayio_area_copy(&now, &self->current_area);
    }
    self->current_area_dirty = true;
}

void common_hal_vectorio_vector_shape_set_x(vectorio_vector_shape_t *self, int16_t x) {
    if (self->x == x) {
        return;
    }
    self->x = x;
    common_hal_vectorio_vector_shape_set_dirty(OX_OBJ_FROM_PTR(self));
}

void common_hal_vectorio_vector_shape_set_y(vectorio_vector_shape_t *self, int16_t y) {
    if (self->y == y) {
        return;
    }
    self->y = y;
    common_hal_vectorio_vector_shape_set_dirty(OX_OBJ_FROM_PTR(self));
}

void common_hal_vectorio_vector_shape_set_location(vectorio_vector_shape_t *self, int16_t x, int16_t y) {
    if (self->x == x && self->y == y) {
        return;
    }
    self->x = x;
    self->y = y;
    common_hal_vectorio_vector_shape_set_dirty(OX_OBJ_FROM_PTR(self));
}

void common_hal_vectorio_vector_shape_set_hidden(vectorio_vector_shape_t *self, bool hidden) {
    self->hidden = hidden;
    common_hal_vectorio_vector_shape_set_dirty(OX_OBJ_FROM_PTR(self));
}

void common_hal_vectorio_vector_shape_set_pixel_shader(vectorio_vector_shape_t *self, ox_obj_t pixel_shader) {
    self->pixel_shader = pixel_shader;
    common_hal_vectorio_vector_shape_set_dirty(OX_OBJ_FROM_PTR(self));
}

bool common_hal_vectorio_vector_shape_contains(vectorio_vector_shape_t *self, int16_t x, int16_t y) {
    int32_t sx, sy;
    screen_to_shape_coordinates(self, x, y, &sx, &sy);
    return self->ishape.get_pixel(self->ishape.shape, sx, sy) != 0;
}

bool vectorio_vector_shape_fill_area(ox_obj_t self_in, const _displayio_colorspace_t *colorspace,
                                     const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    vectorio_vector_shape_t *self = native(self_in);
    displayio_area_t overlap;
    if (self->hidden || !displayio_area_compute_overlap(area, &self->current_area, &overlap)) {
        return false;
    }
    bool full = displayio_area_equal(area, &overlap);
    uint32_t area_width = displayio_area_width(area);
    for (int32_t row = overlap.y1; row < overlap.y2; row++) {
        for (int32_t column = overlap.x1; column < overlap.x2; column++) {
            uint32_t offset = uint32_t(row - area->y1) * area_width + uint32_t(column - area->x1);
            if ((mask[offset / 32] & (1u << (offset % 32))) != 0) {
                continue;
            }
            int32_t sx, sy;
            screen_to_shape_coordinates(self, column, row, &sx, &sy);
            uint32_t stored = self->ishape.get_pixel(self->ishape.shape, sx, sy);
            if (stored == 0) {
                full = false;
                continue;
            }
            displayio_input_pixel_t input = {};
            input.pixel = stored - 1;
            input.x = uint16_t(column);
            input.y = uint16_t(row);
            input.tile_x = uint16_t(sx);
            input.tile_y = uint16_t(sy);
            displayio_output_pixel_t output = {0, true};
            shade(self->pixel_shader, colorspace, &input, &output);
            if (!output.opaque) {
                full = false;
                continue;
            }
            mask[offset / 32] |= 1u << (offset % 32);
            displayio_store_pixel(colorspace, buffer, offset, uint16_t(area_width), output.pixel);
        }
    }
    return full;
}

bool vectorio_vector_shape_get_dirty_area(ox_obj_t self_in, displayio_area_t *area) {
    vectorio_vector_shape_t *self = native(self_in);
    displayio_area_union(&self->ephemeral_dirty_area, &self->current_area, area);
    return true;
}

void vectorio_vector_shape_update_transform(ox_obj_t self_in, const displayio_buffer_transform_t *transform) {
    native(self_in)->absolute_transform = transform != nullptr ? transform : &null_transform;
    common_hal_vectorio_vector_shape_set_dirty(self_in);
}

void vectorio_vector_shape_finish_refresh(ox_obj_t self_in) {
    vectorio_vector_shape_t *self = native(self_in);
    // A shader change alone also had the shape repainted: finishing only
    // after geometry changes would leave the shader needing a refresh, and
    // the shape repainted on every frame.
    if (displayio_area_empty(&self->ephemeral_dirty_area) && !self->current_area_dirty &&
        !shader_needs_refresh(self->pixel_shader)) {
        return;
    }
    self->ephemeral_dirty_area = displayio_area_t{0, 0, 0, 0, nullptr};
    self->current_area_dirty = false;
    self->current_area.next = nullptr;
    shader_finish_refresh(self->pixel_shader);
}

displayio_area_t *vectorio_vector_shape_get_refresh_areas(ox_obj_t self_in, displayio_area_t *tail) {
    vectorio_vector_shape_t *self = native(self_in);
    displayio_area_t *e = &self->ephemeral_dirty_area, *c = &self->current_area;
    if (self->current_area_dirty || shader_needs_refresh(self->pixel_shader)) {
        if (displayio_area_empty(e)) {
            return link(c, tail);
        }
        displayio_area_t overlap, united;
        uint32_t overlap_size = displayio_area_compute_overlap(e, c, &overlap) ? displayio_area_size(&overlap) : 0;
        displayio_area_union(e, c, &united);
        int64_t waste = int64_t(overlap_size) + displayio_area_size(&united) - displayio_area_size(e) -
                        displayio_area_size(c);
        uint32_t smaller = std::min(displayio_area_size(c), displayio_area_size(e));
        if (waste > int64_t(smaller)) {
            return link(e, link(c, tail));
        }
        displayio_area_copy(&united, e);
        return link(e, tail);
    }
    if (!displayio_area_empty(e)) {
        return link(e, tail);
    }
    return tail;
}

bool vectorio_vector_shape_set_in_group(ox_obj_t self_in, bool in_group) {
    vectorio_vector_shape_t *self = native(self_in);
    bool was = self->in_group;
    self->in_group = in_group;
    return was;
}

const vectorio_draw_protocol_impl_t vectorio_vector_shape_draw_protocol_impl = {
    vectorio_vector_shape_fill_area,       vectorio_vector_shape_get_dirty_area,
    vectorio_vector_shape_update_transform, vectorio_vector_shape_finish_refresh,
    vectorio_vector_shape_get_refresh_areas, common_hal_vectorio_vector_shape_set_dirty,
    vectorio_vector_shape_set_in_group,
};

OX_DEFINE_CONST_OBJ_TYPE(vectorio_vector_shape_type, OX_QSTR_VectorShape, OX_TYPE_FLAG_NONE);
