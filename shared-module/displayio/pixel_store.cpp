/*
 * Packs one pixel at a linear offset: depths of 8 and up overwrite their bytes, smaller ones are
 * ORed into a shared byte, so a pixel value wider than its depth would spill into its neighbours.
 */
#include "shared-module/displayio/pixel_store.h"

void displayio_store_pixel(const _displayio_colorspace_t *colorspace, uint32_t *buffer, uint32_t offset,
                           uint16_t area_width, uint32_t pixel) {
    uint8_t depth = colorspace->depth;
    auto *bytes = reinterpret_cast<uint8_t *>(buffer);
    switch (depth) {
        case 32: buffer[offset] = pixel; return;
        case 24:
            bytes[offset * 3] = uint8_t(pixel);
            bytes[offset * 3 + 1] = uint8_t(pixel >> 8);
            bytes[offset * 3 + 2] = uint8_t(pixel >> 16);
            return;
        case 16: reinterpret_cast<uint16_t *>(buffer)[offset] = uint16_t(pixel); return;
        case 8: bytes[offset] = uint8_t(pixel); return;
        default: break;
    }
    uint32_t per_byte = 8 / depth;
    if (!colorspace->pixels_in_byte_share_row) {
        // Renumbers the offset so that vertical neighbours share a byte. At depth 1 and width 16,
        // row 10, column 3 becomes (16 + 3) * 8 + 2 = 154: byte 19, bit 2.
        uint32_t row = offset / area_width, column = offset % area_width;
        offset = ((row / per_byte) * area_width + column) * per_byte + row % per_byte;
    }
    uint32_t shift = (offset % per_byte) * depth;
    if (colorspace->reverse_pixels_in_byte) {
        shift = (per_byte - 1) * depth - shift;
    }
    bytes[offset / per_byte] |= uint8_t(pixel << shift);
}
