// Bitmap tools: operations that copy and draw into displayio Bitmaps.
//
// Invariant: every operation writes through the bitmap's pixel writer, so
// positions outside the destination are skipped, and marks what it may
// change dirty first (RuntimeError "Read-only" on a read-only bitmap).
#pragma once

#include <cstdint>

#include "shared-module/displayio/Bitmap.h"

// A rectangle x1 <= x < x2, y1 <= y < y2.
struct bitmaptools_rect_t {
    int16_t x1, y1, x2, y2;
};

// Copies source columns x1..x2-1 and rows y1..y2-1 to the destination at
// (x, y). A source pixel equal to skip_source_index is not copied, and a
// destination pixel equal to skip_dest_index is not overwritten (each
// unless its none flag is set). Works on a bitmap blitted onto itself.
void common_hal_bitmaptools_blit(displayio_bitmap_t *destination, displayio_bitmap_t *source, int16_t x, int16_t y,
                                 int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t skip_source_index,
                                 bool skip_source_index_none, uint32_t skip_dest_index, bool skip_dest_index_none);
