// Area arithmetic. Coordinates are 16-bit; sums are formed in int and
// narrowed once, since every caller keeps its areas within the display.
#include "shared-module/displayio/area.h"

#include <algorithm>

const displayio_buffer_transform_t null_transform = {0, 0, 1, 1, 1, 0, 0, false, false, false};

int32_t displayio_transform_mul(int32_t a, int32_t b) {
    int64_t product = int64_t(a) * b;
    return int32_t(std::clamp<int64_t>(product, -TRANSFORM_MAX_SCALE, TRANSFORM_MAX_SCALE));
}

int16_t displayio_area_clamp(int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

void displayio_area_copy(const displayio_area_t *src, displayio_area_t *dst) {
    dst->x1 = src->x1;
    dst->y1 = src->y1;
    dst->x2 = src->x2;
    dst->y2 = src->y2;
}

void displayio_area_shift(displayio_area_t *area, int16_t dx, int16_t dy) {
    area->x1 = static_cast<int16_t>(area->x1 + dx);
    area->y1 = static_cast<int16_t>(area->y1 + dy);
    area->x2 = static_cast<int16_t>(area->x2 + dx);
    area->y2 = static_cast<int16_t>(area->y2 + dy);
}

bool displayio_area_compute_overlap(const displayio_area_t *a, const displayio_area_t *b,
                                    displayio_area_t *overlap) {
    overlap->x1 = std::max(a->x1, b->x1);
    overlap->x2 = std::min(a->x2, b->x2);
    overlap->y1 = std::max(a->y1, b->y1);
    overlap->y2 = std::min(a->y2, b->y2);
    return overlap->x1 < overlap->x2 && overlap->y1 < overlap->y2;
}

bool displayio_area_empty(const displayio_area_t *area) { return area->x1 == area->x2 || area->y1 == area->y2; }

void displayio_area_canon(displayio_area_t *area) {
    if (area->x1 > area->x2) {
        std::swap(area->x1, area->x2);
    }
    if (area->y1 > area->y2) {
        std::swap(area->y1, area->y2);
    }
}

void displayio_area_union(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *u) {
    if (displayio_area_empty(a)) {
        displayio_area_copy(b, u);
        return;
    }
    if (displayio_area_empty(b)) {
        displayio_area_copy(a, u);
        return;
    }
    u->x1 = std::min(a->x1, b->x1);
    u->y1 = std::min(a->y1, b->y1);
    u->x2 = std::max(a->x2, b->x2);
    u->y2 = std::max(a->y2, b->y2);
}

uint16_t displayio_area_width(const displayio_area_t *area) { return static_cast<uint16_t>(area->x2 - area->x1); }

uint16_t displayio_area_height(const displayio_area_t *area) { return static_cast<uint16_t>(area->y2 - area->y1); }

uint32_t displayio_area_size(const displayio_area_t *area) {
    return uint32_t(displayio_area_width(area)) * displayio_area_height(area);
}

bool displayio_area_equal(const displayio_area_t *a, const displayio_area_t *b) {
    return a->x1 == b->x1 && a->y1 == b->y1 && a->x2 == b->x2 && a->y2 == b->y2;
}

void displayio_area_transform_within(bool mirror_x, bool mirror_y, bool transpose_xy,
                                     const displayio_area_t *source, const displayio_area_t *whole,
                                     displayio_area_t *transformed) {
    if (mirror_x) {
        transformed->x1 = static_cast<int16_t>(whole->x1 + (whole->x2 - source->x2));
        transformed->x2 = static_cast<int16_t>(whole->x2 - (source->x1 - whole->x1));
    } else {
        transformed->x1 = source->x1;
        transformed->x2 = source->x2;
    }
    if (mirror_y) {
        transformed->y1 = static_cast<int16_t>(whole->y1 + (whole->y2 - source->y2));
        transformed->y2 = static_cast<int16_t>(whole->y2 - (source->y1 - whole->y1));
    } else {
        transformed->y1 = source->y1;
        transformed->y2 = source->y2;
    }
    if (transpose_xy) {
        int16_t y1 = transformed->y1;
        int16_t y2 = transformed->y2;
        transformed->y1 = static_cast<int16_t>(whole->y1 + (transformed->x1 - whole->x1));
        transformed->y2 = static_cast<int16_t>(whole->y1 + (transformed->x2 - whole->x1));
        transformed->x2 = static_cast<int16_t>(whole->x1 + (y2 - whole->y1));
        transformed->x1 = static_cast<int16_t>(whole->x1 + (y1 - whole->y1));
    }
}
