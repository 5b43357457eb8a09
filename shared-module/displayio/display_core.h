// What every display kind shares: size, rotation, colour space, root group,
// and the dirty areas and painting of one refresh.
//
// Invariant: `area` is the whole panel in its own (native) coordinates and
// `transform` maps the root group's coordinates onto it; width and height
// are what the program sees (exchanged from the panel's when rotated by 90
// or 270). current_group, when set, is in-group (its transform points at
// `transform`) and reachable only through this record, which the collector
// is told about (displayio_gc_collect).
#pragma once

#include <cstdint>

#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_display_core_t {
    displayio_group_t *current_group;
    uint64_t last_refresh;  // ms
    displayio_buffer_transform_t transform;
    displayio_area_t area;
    uint16_t width;
    uint16_t height;
    uint16_t rotation;
    _displayio_colorspace_t colorspace;
    bool full_refresh;
    bool refresh_in_progress;
};

void displayio_display_core_construct(displayio_display_core_t *self, uint16_t width, uint16_t height,
                                      uint16_t rotation, uint16_t color_depth, bool grayscale,
                                      bool pixels_in_byte_share_row, uint8_t bytes_per_cell,
                                      bool reverse_pixels_in_byte, bool reverse_bytes_in_word);
void displayio_display_core_set_rotation(displayio_display_core_t *self, int rotation);
// False when `root` (a group, or null for none) is already in a group.
bool displayio_display_core_set_root_group(displayio_display_core_t *self, displayio_group_t *root);
// Intersects with the panel, widened to whole bytes below 8 bits.
bool displayio_display_core_clip_area(displayio_display_core_t *self, const displayio_area_t *area,
                                      displayio_area_t *clipped);
// The areas this refresh must send: the whole panel after a new root group,
// else the tree's dirt.
displayio_area_t *displayio_display_core_get_refresh_areas(displayio_display_core_t *self);
// Paints `area` into buffer under mask (both zeroed by the caller).
void displayio_display_core_fill_area(displayio_display_core_t *self, const displayio_area_t *area,
                                      uint32_t *mask, uint32_t *buffer);
bool displayio_display_core_start_refresh(displayio_display_core_t *self);
void displayio_display_core_finish_refresh(displayio_display_core_t *self);
void displayio_display_core_collect_ptrs(displayio_display_core_t *self);
