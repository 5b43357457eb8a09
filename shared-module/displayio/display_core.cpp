// The display core: rotation transforms, the root group and the frame
// bookkeeping of a refresh.
#include "shared-module/displayio/display_core.h"

#include "py/gc.h"
#include "supervisor/tick.h"

// Width and height arrive as the program sees them, already exchanged for a rotation of 90 or 270.
// The set_rotation call comes last because it reads both of them and current_group; it also
// derives area and transform and turns full_refresh on, so the first refresh covers the whole
// panel.
void displayio_display_core_construct(displayio_display_core_t *self, uint16_t width, uint16_t height,
                                      uint16_t rotation, uint16_t color_depth, bool grayscale,
                                      bool pixels_in_byte_share_row, uint8_t bytes_per_cell,
                                      bool reverse_pixels_in_byte, bool reverse_bytes_in_word) {
    self->colorspace = _displayio_colorspace_t{};
    self->colorspace.depth = uint8_t(color_depth);
    self->colorspace.grayscale = grayscale;
    // Grey values are taken from the top of the luma: depth 2 starts at bit 6, depth 4 at bit 4,
    // and depths of 8 or more at bit 0.
    self->colorspace.grayscale_bit = uint8_t(8 - (color_depth < 8 ? color_depth : 8));
    self->colorspace.pixels_in_byte_share_row = pixels_in_byte_share_row;
    self->colorspace.bytes_per_cell = bytes_per_cell;
    self->colorspace.reverse_pixels_in_byte = reverse_pixels_in_byte;
    self->colorspace.reverse_bytes_in_word = reverse_bytes_in_word;
    self->current_group = nullptr;
    self->last_refresh = 0;
    self->full_refresh = false;
    self->refresh_in_progress = false;
    self->width = width;
    self->height = height;
    self->rotation = 0;
    displayio_display_core_set_rotation(self, rotation);
}

// Rebuilds transform and area from scratch, so nothing of the previous rotation remains. Width and
// height are not exchanged here: a caller moving between upright and sideways has to store the new
// pair first.
void displayio_display_core_set_rotation(displayio_display_core_t *self, int rotation) {
    int width = self->width, height = self->height;
    rotation %= 360;
    // The remainder keeps the sign of the dividend, so -90 is still -90 here and becomes 270.
    if (rotation < 0) {
        rotation += 360;
    }
    self->rotation = uint16_t(rotation);
    self->transform = null_transform;
    self->area = displayio_area_t{0, 0, int16_t(width), int16_t(height), nullptr};
    if (rotation == 180) {
        self->transform.mirror_x = self->transform.mirror_y = true;
        self->transform.x = width;
        self->transform.dx = -1;
        self->transform.y = height;
        self->transform.dy = -1;
    } else if (rotation != 0) {
        // Sideways, panel x runs along the program's height. A program view of 128 by 160 gives an
        // area of 160 by 128, and the mirrored axis starts at its far edge: x = 160 with dx = -1
        // at 90, y = 128 with dy = -1 at 270.
        self->transform.transpose_xy = true;
        self->area.x2 = int16_t(height);
        self->area.y2 = int16_t(width);
        if (rotation == 270) {
            self->transform.mirror_y = true;
            self->transform.y = width;
            self->transform.dy = -1;
        } else {
            self->transform.mirror_x = true;
            self->transform.x = height;
            self->transform.dx = -1;
        }
    }
    self->transform.width = uint16_t(width);
    self->transform.height = uint16_t(height);
    if (self->current_group != nullptr) {
        displayio_group_update_transform(self->current_group, &self->transform);
    }
    self->full_refresh = true;
}

bool displayio_display_core_set_root_group(displayio_display_core_t *self, displayio_group_t *root) {
    if (root == self->current_group) {
        return true;
    }
    if (root != nullptr && root->in_group) {
        return false;
    }
    if (self->current_group != nullptr) {
        displayio_group_update_transform(self->current_group, nullptr);
    }
    if (root != nullptr) {
        displayio_group_update_transform(root, &self->transform);
    }
    self->current_group = root;
    // Needed for a null root too: get_refresh_areas tests this flag before the group, so the whole
    // panel is still sent once, with fill_area painting nothing.
    self->full_refresh = true;
    return true;
}

bool displayio_display_core_clip_area(displayio_display_core_t *self, const displayio_area_t *area,
                                      displayio_area_t *clipped) {
    if (!displayio_area_compute_overlap(&self->area, area, clipped)) {
        return false;
    }
    const _displayio_colorspace_t &cs = self->colorspace;
    if (cs.depth < 8) {
        // Pixels per cell, the smallest run that can be sent without splitting a byte. With depth
        // 1 and one byte per cell it is 8, so a span of 5 to 13 widens to 0 to 16. The end may
        // pass the panel's edge: 122 becomes 128.
        int16_t per_cell = int16_t((8 / cs.depth) * cs.bytes_per_cell);
        int16_t &lo = cs.pixels_in_byte_share_row ? clipped->x1 : clipped->y1;
        int16_t &hi = cs.pixels_in_byte_share_row ? clipped->x2 : clipped->y2;
        lo = int16_t(lo / per_cell * per_cell);
        hi = int16_t((hi + per_cell - 1) / per_cell * per_cell);
    }
    return true;
}

displayio_area_t *displayio_display_core_get_refresh_areas(displayio_display_core_t *self) {
    if (self->full_refresh) {
        self->area.next = nullptr;
        return &self->area;
    }
    if (self->current_group == nullptr) {
        return nullptr;
    }
    return displayio_group_get_refresh_areas(self->current_group, nullptr);
}

void displayio_display_core_fill_area(displayio_display_core_t *self, const displayio_area_t *area,
                                      uint32_t *mask, uint32_t *buffer) {
    if (self->current_group != nullptr) {
        displayio_group_fill_area(self->current_group, &self->colorspace, area, mask, buffer);
    }
}

bool displayio_display_core_start_refresh(displayio_display_core_t *self) {
    if (self->refresh_in_progress) {
        return false;
    }
    self->refresh_in_progress = true;
    return true;
}

// Pairs with a start_refresh that returned true. The area list has to be fetched before this call,
// which clears full_refresh.
void displayio_display_core_finish_refresh(displayio_display_core_t *self) {
    if (self->current_group != nullptr) {
        displayio_group_finish_refresh(self->current_group);
    }
    self->full_refresh = false;
    self->refresh_in_progress = false;
    self->last_refresh = supervisor_ticks_ms64();
}

void displayio_display_core_collect_ptrs(displayio_display_core_t *self) {
    gc_collect_ptr(self->current_group);
}
