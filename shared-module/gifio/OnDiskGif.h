// A GIF file played frame by frame into a Bitmap.
//
// Invariant: the decoder's whole state lives inside the object, so playing
// allocates nothing; `gif.file.handle` is the binary FAT file object, kept
// alive by the object (`file`). The object counts as deinitialised once
// `bitmap` is null. Lines go straight into the bitmap's storage; the dirty
// area is set once per frame that decoded.
#pragma once

#include <cstdint>

#include "lib/gif/gif.h"
#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/Palette.h"

struct gifio_ondiskgif_t {
    ox_obj_base_t base;
    GIFIMAGE gif;
    ox_obj_t file;
    displayio_bitmap_t *bitmap;
    displayio_palette_t *palette;  // palette mode only, else null
    int32_t duration;
    int32_t frame_count;
    int32_t min_delay;
    int32_t max_delay;
};

extern "C" const ox_obj_type_t gifio_ondiskgif_type;

// `file` must be a binary FAT file (TypeError "file must be a file opened
// in byte mode"); ValueError for a file that is no GIF or too wide.
void common_hal_gifio_ondiskgif_construct(gifio_ondiskgif_t *self, ox_obj_t file, bool use_palette);
// Draws the next frame; returns its delay in ms. A frame that does not
// decode raises ValueError "Invalid file" (a read failure OSError 5).
uint32_t common_hal_gifio_ondiskgif_next_frame(gifio_ondiskgif_t *self, bool set_dirty);
void common_hal_gifio_ondiskgif_deinit(gifio_ondiskgif_t *self);
bool common_hal_gifio_ondiskgif_deinited(gifio_ondiskgif_t *self);
uint16_t common_hal_gifio_ondiskgif_get_width(gifio_ondiskgif_t *self);
uint16_t common_hal_gifio_ondiskgif_get_height(gifio_ondiskgif_t *self);
ox_obj_t common_hal_gifio_ondiskgif_get_bitmap(gifio_ondiskgif_t *self);
ox_obj_t common_hal_gifio_ondiskgif_get_palette(gifio_ondiskgif_t *self);
int32_t common_hal_gifio_ondiskgif_get_duration(gifio_ondiskgif_t *self);
int32_t common_hal_gifio_ondiskgif_get_frame_count(gifio_ondiskgif_t *self);
int32_t common_hal_gifio_ondiskgif_get_min_delay(gifio_ondiskgif_t *self);
int32_t common_hal_gifio_ondiskgif_get_max_delay(gifio_ondiskgif_t *self);
