// Rectangles and layer transforms shared by the whole display stack.
//
// Invariant: an area covers x1 <= x < x2, y1 <= y < y2; x1 == x2 or
// y1 == y2 means empty. `next` chains areas into the dirty list of one
// refresh; the list lives only for that refresh, in records owned by the
// layers (never on the heap). A transform maps layer pixels to display
// pixels: display = (x, y) + layer * (dx, dy), with the axes exchanged first
// when transpose_xy is set.
#pragma once

#include <cstdint>

struct displayio_area_t {
    int16_t x1;
    int16_t y1;
    int16_t x2;
    int16_t y2;
    displayio_area_t *next;
};

// dx and dy carry the sign (mirroring) and the scale. Position and factors
// are 32-bit: a group scale reaches 32767 (an 8-bit factor would wrap a
// scale of 128 to -128 and mirror the layer), positions may be negative, and
// nested scales multiply; factors saturate at TRANSFORM_MAX_SCALE, where one
// layer pixel already covers any display.
inline constexpr int32_t TRANSFORM_MAX_SCALE = 32767;

struct displayio_buffer_transform_t {
    int32_t x;
    int32_t y;
    int32_t dx;
    int32_t dy;
    int32_t scale;
    uint16_t width;
    uint16_t height;
    bool mirror_x;
    bool mirror_y;
    bool transpose_xy;
};

extern const displayio_buffer_transform_t null_transform;

// a * b, saturated to +-TRANSFORM_MAX_SCALE.
int32_t displayio_transform_mul(int32_t a, int32_t b);
// A display coordinate computed in 32 bits, clamped into an area's range.
int16_t displayio_area_clamp(int32_t v);

void displayio_area_copy(const displayio_area_t *src, displayio_area_t *dst);
void displayio_area_shift(displayio_area_t *area, int16_t dx, int16_t dy);
// Answers whether the overlap is non-empty; `overlap` is written either way.
bool displayio_area_compute_overlap(const displayio_area_t *a, const displayio_area_t *b,
                                    displayio_area_t *overlap);
bool displayio_area_empty(const displayio_area_t *area);
void displayio_area_canon(displayio_area_t *area);
// An empty operand gives the other one.
void displayio_area_union(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *u);
uint16_t displayio_area_width(const displayio_area_t *area);
uint16_t displayio_area_height(const displayio_area_t *area);
uint32_t displayio_area_size(const displayio_area_t *area);
bool displayio_area_equal(const displayio_area_t *a, const displayio_area_t *b);
// Mirrors `source` within `whole` as asked, then, when transposing, swaps its
// axes about whole's top-left corner.
void displayio_area_transform_within(bool mirror_x, bool mirror_y, bool transpose_xy,
                                     const displayio_area_t *source, const displayio_area_t *whole,
                                     displayio_area_t *transformed);
