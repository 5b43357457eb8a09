// Bitmap storage and dirty tracking.
#include "shared-module/displayio/Bitmap.h"

#include "py/misc.h"
#include "py/runtime.h"

namespace {

// Stores pixels of 1 to 32 bits packed in rows of 32-bit words and tracks one rectangle of what
// changed since the last refresh. Code that changes pixels first calls set_dirty_area, which
// raises on a read-only bitmap, and then writes. A refresh collects the rectangle through
// get_refresh_areas and clears it with finish_refresh. After deinit data is null; get_pixel then
// gives 0 and write_pixel does nothing.
bool valid_depth(uint32_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 32;
}

// Gives the base-2 logarithm of the pixels in a byte: 8, 4 or 2 pixels give 3, 2 or 1. Depths of 8
// bits and up give 0.
uint8_t x_shift_for(uint32_t bits) {
    switch (bits) {
        case 1: return 3;
        case 2: return 2;
        case 4: return 1;
        default: return 0;
    }
}

void raise_read_only() { ox_raise_RuntimeError(OX_ERROR_TEXT("Read-only")); }

uint8_t *row_bytes(displayio_bitmap_t *self, int16_t y) {
    return reinterpret_cast<uint8_t *>(self->data + size_t(y) * self->stride);
}

}  // namespace

void common_hal_displayio_bitmap_construct(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                           uint32_t bits_per_value) {
    common_hal_displayio_bitmap_construct_from_buffer(self, width, height, bits_per_value, nullptr, false);
}

void common_hal_displayio_bitmap_construct_from_buffer(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                                       uint32_t bits_per_value, uint32_t *data, bool read_only) {
    if (!valid_depth(bits_per_value)) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("Invalid bits per value"));
    }
    self->width = uint16_t(width);
    self->height = uint16_t(height);
    // Rounds each row up to whole words: 33 pixels of 1 bit need (33 + 31) / 32 = 2.
    self->stride = uint16_t((width * bits_per_value + 31) / 32);
    self->bits_per_value = uint8_t(bits_per_value);
    self->x_shift = x_shift_for(bits_per_value);
    self->x_mask = (1u << self->x_shift) - 1;
    // 1ull makes the shift by 32 valid. The 16-bit field then keeps 0xFFFF, but 32-bit pixels are
    // read, written and filled without the mask.
    self->bitmask = uint16_t((1ull << bits_per_value) - 1);
    self->read_only = read_only;
    // Records who owns the memory: deinit frees only what is allocated here, and a caller's buffer
    // is neither cleared nor freed.
    self->data_alloc = data == nullptr;
    if (data == nullptr) {
        size_t bytes = size_t(self->stride) * height * sizeof(uint32_t);
        data = static_cast<uint32_t *>(m_malloc_without_collect(bytes));
        memset(data, 0, bytes);
    }
    self->data = data;
    // Starts wholly dirty, so the first refresh of a writable bitmap covers all of it.
    self->dirty_area = displayio_area_t{0, 0, int16_t(width), int16_t(height), nullptr};
}

void common_hal_displayio_bitmap_deinit(displayio_bitmap_t *self) {
    if (self->data_alloc && self->data != nullptr) {
        m_free(self->data);
    }
    self->data = nullptr;
}

bool common_hal_displayio_bitmap_deinited(displayio_bitmap_t *self) { return self->data == nullptr; }

uint16_t common_hal_displayio_bitmap_get_width(displayio_bitmap_t *self) { return self->width; }

uint16_t common_hal_displayio_bitmap_get_height(displayio_bitmap_t *self) { return self->height; }

uint32_t common_hal_displayio_bitmap_get_bits_per_value(displayio_bitmap_t *self) { return self->bits_per_value; }

uint32_t common_hal_displayio_bitmap_get_pixel(displayio_bitmap_t *self, int16_t x, int16_t y) {
    if (x < 0 || y < 0 || x >= self->width || y >= self->height || self->data == nullptr) {
        return 0;
    }
    uint8_t bits = self->bits_per_value;
    if (bits == 32) {
        return self->data[size_t(y) * self->stride + size_t(x)];
    }
    if (bits == 16) {
        return reinterpret_cast<uint16_t *>(row_bytes(self, y))[x];
    }
    uint8_t byte = row_bytes(self, y)[x >> self->x_shift];
    // The leftmost pixel takes the highest bits. At 2 bits, x = 5 lies in byte 5 >> 2 = 1, with
    // shift (3 - 1) * 2 = 4.
    unsigned shift = (self->x_mask - (unsigned(x) & self->x_mask)) * bits;
    return (byte >> shift) & self->bitmask;
}

// Neither tests read_only nor marks anything dirty; callers must do both first through
// set_dirty_area.
void displayio_bitmap_write_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value) {
    if (x < 0 || y < 0 || x >= self->width || y >= self->height || self->data == nullptr) {
        return;
    }
    uint8_t bits = self->bits_per_value;
    if (bits == 32) {
        self->data[size_t(y) * self->stride + size_t(x)] = value;
        return;
    }
    if (bits == 16) {
        reinterpret_cast<uint16_t *>(row_bytes(self, y))[x] = uint16_t(value);
        return;
    }
    uint8_t *byte = &row_bytes(self, y)[x >> self->x_shift];
    unsigned shift = (self->x_mask - (unsigned(x) & self->x_mask)) * bits;
    *byte = uint8_t((*byte & ~(self->bitmask << shift)) | ((value & self->bitmask) << shift));
}

void common_hal_displayio_bitmap_set_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value) {
    displayio_area_t pixel = {x, y, int16_t(x + 1), int16_t(y + 1), nullptr};
    displayio_bitmap_set_dirty_area(self, &pixel);
    displayio_bitmap_write_pixel(self, x, y, value);
}

void common_hal_displayio_bitmap_fill(displayio_bitmap_t *self, uint32_t value) {
    displayio_area_t all = {0, 0, int16_t(self->width), int16_t(self->height), nullptr};
    displayio_bitmap_set_dirty_area(self, &all);
    uint32_t word = 0;
    if (self->bits_per_value == 32) {
        word = value;
    } else {
        value &= self->bitmask;
        // Repeats the value across a word, so that whole words can be stored, row padding
        // included: 3 at 4 bits becomes 0x33333333.
        for (unsigned slot = 0; slot < 32 / self->bits_per_value; slot++) {
            word = (word << self->bits_per_value) | value;
        }
    }
    size_t words = size_t(self->stride) * self->height;
    for (size_t i = 0; i < words; i++) {
        self->data[i] = word;
    }
}

// Works on a copy, joins it with the kept rectangle and clips the result to the bitmap. Two
// distant changes therefore share one larger rectangle, and if nothing lies inside the bitmap the
// rectangle is set empty.
void displayio_bitmap_set_dirty_area(displayio_bitmap_t *self, const displayio_area_t *dirty_area) {
    if (self->read_only) {
        raise_read_only();
    }
    displayio_area_t area = *dirty_area;
    displayio_area_canon(&area);
    displayio_area_t united;
    displayio_area_union(&area, &self->dirty_area, &united);
    displayio_area_t whole = {0, 0, int16_t(self->width), int16_t(self->height), nullptr};
    if (!displayio_area_compute_overlap(&whole, &united, &self->dirty_area)) {
        self->dirty_area = displayio_area_t{0, 0, 0, 0, nullptr};
    }
}

// Puts the bitmap's own rectangle at the head of the list and returns the new head, or the old one
// when there is nothing to paint. The list points into the bitmap, so the rectangle must stay
// until finish_refresh.
displayio_area_t *displayio_bitmap_get_refresh_areas(displayio_bitmap_t *self, displayio_area_t *tail) {
    if (self->read_only || displayio_area_empty(&self->dirty_area)) {
        return tail;
    }
    self->dirty_area.next = tail;
    return &self->dirty_area;
}

void displayio_bitmap_finish_refresh(displayio_bitmap_t *self) {
    if (self->read_only) {
        return;
    }
    self->dirty_area = displayio_area_t{0, 0, 0, 0, nullptr};
}
