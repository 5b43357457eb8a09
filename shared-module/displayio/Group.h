// Groups: ordered, positioned, scaled and hideable lists of layers.
//
// Invariant: `members` is a list object of layers (TileGrids, Groups or
// instances of Python subclasses of them), each in no other group.
// absolute_transform is the group's own transform, by value, so members
// can point at it. dirty_area holds what removed members uncovered while
// item_removed is set (until the next finished refresh).
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_group_t {
    ox_obj_base_t base;
    ox_obj_t members;
    displayio_buffer_transform_t absolute_transform;
    displayio_area_t dirty_area;
    int16_t x;
    int16_t y;
    uint16_t scale;
    bool item_removed : 1;
    bool in_group : 1;
    bool hidden : 1;
    bool hidden_by_parent : 1;
    bool readonly : 1;
};

extern "C" const ox_obj_type_t displayio_group_type;

// The native layer of a group or of a layer, or null when `obj` is neither
// of that type nor of a Python subclass of it.
displayio_group_t *displayio_group_native(ox_obj_t obj);
struct displayio_tilegrid_t;
displayio_tilegrid_t *displayio_tilegrid_native(ox_obj_t obj);

void common_hal_displayio_group_construct(displayio_group_t *self, uint32_t scale, int32_t x, int32_t y);
bool common_hal_displayio_group_get_hidden(displayio_group_t *self);
void common_hal_displayio_group_set_hidden(displayio_group_t *self, bool hidden);
void displayio_group_set_hidden_by_parent(displayio_group_t *self, bool hidden);
uint32_t common_hal_displayio_group_get_scale(displayio_group_t *self);
void common_hal_displayio_group_set_scale(displayio_group_t *self, uint32_t scale);
int16_t common_hal_displayio_group_get_x(displayio_group_t *self);
void common_hal_displayio_group_set_x(displayio_group_t *self, int16_t x);
int16_t common_hal_displayio_group_get_y(displayio_group_t *self);
void common_hal_displayio_group_set_y(displayio_group_t *self, int16_t y);
// These check the layer (ValueError for a non-layer or a layer already in a
// group) and the group (RuntimeError "Read-only") before changing anything.
void common_hal_displayio_group_insert(displayio_group_t *self, size_t index, ox_obj_t layer);
ox_obj_t common_hal_displayio_group_pop(displayio_group_t *self, size_t index);
ox_int_t common_hal_displayio_group_index(displayio_group_t *self, ox_obj_t layer);
size_t common_hal_displayio_group_get_len(displayio_group_t *self);
ox_obj_t common_hal_displayio_group_get(displayio_group_t *self, size_t index);
void common_hal_displayio_group_set(displayio_group_t *self, size_t index, ox_obj_t layer);
// Raises RuntimeError "Read-only" on a read-only group.
void displayio_group_check_writable(displayio_group_t *self);

void displayio_group_update_transform(displayio_group_t *self, const displayio_buffer_transform_t *parent);
bool displayio_group_fill_area(displayio_group_t *self, const _displayio_colorspace_t *colorspace,
                               const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
displayio_area_t *displayio_group_get_refresh_areas(displayio_group_t *self, displayio_area_t *tail);
void displayio_group_finish_refresh(displayio_group_t *self);
// Union of what the group's members last drew and what removals uncovered.
bool displayio_group_get_previous_area(displayio_group_t *self, displayio_area_t *area);
