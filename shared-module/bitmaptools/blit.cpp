// Blitting one bitmap region onto another.
#include "shared-module/bitmaptools/__init__.h"

void common_hal_bitmaptools_blit(displayio_bitmap_t *destination, displayio_bitmap_t *source, int16_t x, int16_t y,
                                 int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t skip_source_index,
                                 bool skip_source_index_none, uint32_t skip_dest_index, bool skip_dest_index_none) {
    if (x2 <= x1 || y2 <= y1 || x >= destination->width || y >= destination->height) {
        return;  // nothing lands inside the destination
    }
    int32_t right = x + int32_t(x2 - x1), bottom = y + int32_t(y2 - y1);
    displayio_area_t dirty = {x, y, int16_t(right < destination->width ? right : destination->width),
                              int16_t(bottom < destination->height ? bottom : destination->height), nullptr};
    displayio_bitmap_set_dirty_area(destination, &dirty);
    // Visiting an axis backwards when the source lies before the
    // destination on it keeps an overlapping copy onto the same bitmap from
    // reading pixels it already wrote.
    bool x_backwards = x1 < x, y_backwards = y1 < y;
    int w = x2 - x1, h = y2 - y1;
    for (int j = 0; j < h; j++) {
        int row = y_backwards ? h - 1 - j : j;
        for (int i = 0; i < w; i++) {
            int col = x_backwards ? w - 1 - i : i;
            int16_t dx = int16_t(x + col), dy = int16_t(y + row);
            if (dx < 0 || dy < 0 || dx >= destination->width || dy >= destination->height) {
                continue;
            }
            uint32_t value = common_hal_displayio_bitmap_get_pixel(source, int16_t(x1 + col), int16_t(y1 + row));
            if (!skip_source_index_none && value == skip_source_index) {
                continue;
            }
            if (!skip_dest_index_none && common_hal_displayio_bitmap_get_pixel(destination, dx, dy) == skip_dest_index) {
                continue;
            }
            displayio_bitmap_write_pixel(destination, dx, dy, value);
        }
    }
}
