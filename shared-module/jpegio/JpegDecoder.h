// A baseline JPEG picture decoded from a file, a stream or a buffer into a
// region of a Bitmap.
//
// Invariant: `data_obj` is null exactly when no source is open; each decode
// needs its own open and closes the source whatever the result (a file the
// decoder opened from a path is closed too). The JPEG decoder's tables live
// in `workspace`, inside the object; its callbacks find the object from the
// address of `decoder`.
#pragma once

#include <cstdint>

#include "lib/jpeg/jpeg.h"
#include "py/obj.h"
#include "shared-module/bitmaptools/__init__.h"
#include "shared-module/displayio/Bitmap.h"

inline constexpr size_t JPEGIO_WORKSPACE_SIZE = 3500;

struct jpegio_jpegdecoder_obj_t {
    ox_obj_base_t base;
    JDEC decoder;
    uint8_t workspace[JPEGIO_WORKSPACE_SIZE];
    ox_obj_t data_obj;
    ox_buffer_info_t bufinfo;
    displayio_bitmap_t *dest;
    uint16_t x, y;
    bitmaptools_rect_t lim;
    uint32_t skip_source_index, skip_dest_index;
    bool skip_source_index_none, skip_dest_index_none;
    bool own_file;  // data_obj was opened from a path here
};

extern "C" const ox_obj_type_t jpegio_jpegdecoder_type;

void common_hal_jpegio_jpegdecoder_construct(jpegio_jpegdecoder_obj_t *self);
// Read the picture's headers from a stream (or a buffer) and answer the
// tuple (width, height); a failure closes the source and raises.
ox_obj_t common_hal_jpegio_jpegdecoder_set_source_file(jpegio_jpegdecoder_obj_t *self, ox_obj_t stream,
                                                       bool own_file);
ox_obj_t common_hal_jpegio_jpegdecoder_set_source_buffer(jpegio_jpegdecoder_obj_t *self, ox_obj_t buffer);
bool common_hal_jpegio_jpegdecoder_is_open(jpegio_jpegdecoder_obj_t *self);
// The reduced picture's size at `scale` (each side divided by 2^scale,
// rounded up).
uint16_t common_hal_jpegio_jpegdecoder_scaled_width(jpegio_jpegdecoder_obj_t *self, int scale);
uint16_t common_hal_jpegio_jpegdecoder_scaled_height(jpegio_jpegdecoder_obj_t *self, int scale);
// Decodes the opened picture: pixels of `region` (reduced coordinates) go
// to (x, y), clipped to the bitmap and subject to the skip values.
void common_hal_jpegio_jpegdecoder_decode_into(jpegio_jpegdecoder_obj_t *self, displayio_bitmap_t *bitmap, int scale,
                                               int16_t x, int16_t y, bitmaptools_rect_t region,
                                               uint32_t skip_source_index, bool skip_source_index_none,
                                               uint32_t skip_dest_index, bool skip_dest_index_none);
void common_hal_jpegio_jpegdecoder_close(jpegio_jpegdecoder_obj_t *self);
