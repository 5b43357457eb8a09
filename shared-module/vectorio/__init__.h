// Shapes drawn without a bitmap, and the draw protocol groups reach them by.
//
// Invariant: a shape's area and pixel tests work in 32-bit shape
// coordinates, so radii and sizes up to 65535 and polygon points anywhere
// in the 16-bit range neither wrap nor overflow; only the final display
// area is clamped into the 16-bit area record.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

// A half-open rectangle in shape coordinates.
struct vectorio_shape_area_t {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
};

// The stored colour index (palette index + 1) of shape pixel (x, y), 0 when
// the pixel is outside.
using vectorio_get_pixel_fun = uint32_t (*)(void *shape, int32_t x, int32_t y);
using vectorio_get_area_fun = void (*)(void *shape, vectorio_shape_area_t *out);

struct vectorio_ishape_t {
    void *shape;
    vectorio_get_area_fun get_area;
    vectorio_get_pixel_fun get_pixel;
};

// Whom a shape tells about a change of its geometry or colour.
struct vectorio_event_t {
    ox_obj_t obj;
    void (*event)(ox_obj_t obj);
};

struct vectorio_draw_protocol_impl_t {
    bool (*draw_fill_area)(ox_obj_t self, const _displayio_colorspace_t *colorspace, const displayio_area_t *area,
                           uint32_t *mask, uint32_t *buffer);
    bool (*draw_get_dirty_area)(ox_obj_t self, displayio_area_t *area);
    void (*draw_update_transform)(ox_obj_t self, const displayio_buffer_transform_t *transform);
    void (*draw_finish_refresh)(ox_obj_t self);
    displayio_area_t *(*draw_get_refresh_areas)(ox_obj_t self, displayio_area_t *tail);
    void (*draw_set_dirty)(ox_obj_t self);
    bool (*draw_set_in_group)(ox_obj_t self, bool in_group);
};

struct vectorio_draw_protocol_t {
    uint16_t name;  // OX_QSTR_protocol_draw
    // The vector shape of a shape object (or of an instance of a subclass).
    ox_obj_t (*draw_get_protocol_self)(ox_obj_t obj);
    const vectorio_draw_protocol_impl_t *draw_protocol_impl;
};

// The draw protocol of `obj`, or null when it has none.
const vectorio_draw_protocol_t *vectorio_draw_protocol(ox_obj_t obj);

// Registers the shape's one parent; TypeError "can only have one parent"
// when it has one already.
void vectorio_event_set_parent(vectorio_event_t *on_dirty, ox_obj_t parent, void (*event)(ox_obj_t));
void vectorio_event_notify(const vectorio_event_t *on_dirty);
