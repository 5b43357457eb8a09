// The BMP reader. Every header field that positions a read is checked here,
// once, so that the per-pixel reads of a refresh need no checks beyond the
// image bounds.
#include "shared-module/displayio/OnDiskBitmap.h"

#include <cerrno>

#include "py/runtime.h"
#include "py/stream.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Palette.h"

namespace {

// Parses a BMP header from a stream, then serves single pixels by seeking into the file on demand.
// The constructor decodes the header, checks the image size and the extent of the pixel array
// against the file length, fills in the fields and builds a palette for depths up to 8 or a colour
// converter for deeper ones. Pixel reads compute their file position from those fields. Reads use
// absolute seeks, so nothing depends on where an earlier call left the stream.
constexpr size_t FILE_HEADER = 14;
constexpr size_t CORE_HEADER = 12;  // the oldest header: 16-bit size fields
constexpr size_t MAX_HEADER = FILE_HEADER + 124 + 12;  // largest header, then bit-field masks
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;

// Without the cast, a top byte of 128 or more would be shifted into the sign bit of an int.
uint32_t read_le32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t read_le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

[[noreturn]] void raise_invalid_file() { ox_raise_ValueError_varg(OX_ERROR_TEXT("Invalid %q"), OX_QSTR_file); }

// Reads exactly `len` bytes at `offset`: OSError EIO when the stream fails,
// false when it ends first.
bool read_at(ox_obj_t file, uint32_t offset, uint8_t *buf, size_t len) {
    int errcode = 0;
    if (ox_stream_seek(file, ox_int_t(offset), 0, &errcode) < 0) {
        ox_raise_OSError(EIO);
    }
    ox_uint_t got = ox_stream_rw(file, buf, len, &errcode, OX_STREAM_RW_READ);
    if (errcode != 0) {
        ox_raise_OSError(EIO);
    }
    return got == len;
}

// Finds the length by seeking to the end and leaves the stream there.
uint32_t file_size(ox_obj_t file) {
    int errcode = 0;
    ox_int_t end = ox_stream_seek(file, 0, 2, &errcode);
    if (end < 0) {
        ox_raise_OSError(EIO);
    }
    return uint32_t(end);
}

// Keeps later arithmetic in range: no zero divisor in the 8 / bits of a pixel read, and no
// oversized shift in the 1u << bits of the palette.
bool supported_depth(uint32_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

struct bmp_header_t {
    uint32_t header_size;
    int32_t width;
    int32_t height;
    uint32_t bits;
    uint32_t compression;
    uint32_t colors_used;
    size_t entry_bytes;  // bytes per palette entry
};

// Reads and decodes the header into `raw` (MAX_HEADER bytes, zeroed).
bmp_header_t read_header(ox_obj_t file, uint8_t *raw) {
    // These 26 bytes are the file header plus the 12-byte core header, enough to tell the header
    // formats apart and to hold the data offset at byte 10.
    if (!read_at(file, 0, raw, 26) || raw[0] != 'B' || raw[1] != 'M') {
        raise_invalid_file();
    }
    bmp_header_t h = {};
    h.header_size = read_le32(raw + 14);
    if (h.header_size == CORE_HEADER) {
        h.width = read_le16(raw + 18);
        // The 16-bit height is sign-extended, so 0xFFF0 becomes -16 and marks a top-down image of
        // 16 rows.
        h.height = int16_t(read_le16(raw + 20));
        h.bits = read_le16(raw + 24);
        h.compression = BI_RGB;
        h.entry_bytes = 3;
        return h;
    }
    if (h.header_size != 40 && h.header_size != 108 && h.header_size != 124) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("Only Windows format, uncompressed BMP supported: given header size is %d"),
                                 int(h.header_size));
    }
    // Continues where the first read stopped. A header size of 40 fetches 28 more bytes and ends
    // at offset 54; the largest accepted size, 124, ends at 138, inside the 150 bytes of raw.
    if (!read_at(file, 26, raw + 26, h.header_size - CORE_HEADER)) {
        raise_invalid_file();
    }
    h.compression = read_le32(raw + 30);
    if (h.compression != BI_RGB && h.compression != BI_BITFIELDS) {
        ox_raise_ValueError(OX_ERROR_TEXT("RLE-compressed BMP not supported"));
    }
    h.width = int32_t(read_le32(raw + 18));
    h.height = int32_t(read_le32(raw + 22));
    h.bits = read_le16(raw + 28);
    h.colors_used = read_le32(raw + 46);
    h.entry_bytes = 4;
    // A short header followed by bit fields keeps the masks after it.
    if (h.compression == BI_BITFIELDS && h.header_size == 40 && !read_at(file, 54, raw + 54, 12)) {
        raise_invalid_file();
    }
    return h;
}

ox_obj_t make_converter() {
    auto *converter = ox_obj_malloc<displayio_colorconverter_t>(&displayio_colorconverter_type);
    common_hal_displayio_colorconverter_construct(converter, false, DISPLAYIO_COLORSPACE_RGB888);
    return OX_OBJ_FROM_PTR(converter);
}

// Expects a depth of at most 8. A colour count of 0 means the full table, 256 entries at 8 bits; a
// larger count than that is rejected, since no pixel could index the excess.
ox_obj_t make_palette(ox_obj_t file, const bmp_header_t &h) {
    uint32_t count = h.colors_used != 0 ? h.colors_used : 1u << h.bits;
    if (count > (1u << h.bits)) {
        raise_invalid_file();
    }
    auto *palette = ox_obj_malloc<displayio_palette_t>(&displayio_palette_type);
    // A one-colour table is replaced by black and white without reading the file. Entry 0 is
    // already black, because the palette constructor zeroes its entries.
    if (count == 1) {
        common_hal_displayio_palette_construct(palette, 2, false);
        common_hal_displayio_palette_set_color(palette, 1, 0xFFFFFF);
        return OX_OBJ_FROM_PTR(palette);
    }
    common_hal_displayio_palette_construct(palette, uint16_t(count), false);
    uint32_t offset = uint32_t(FILE_HEADER + h.header_size);
    uint8_t entry[4] = {};
    for (uint32_t i = 0; i < count; i++) {
        if (!read_at(file, uint32_t(offset + i * h.entry_bytes), entry, h.entry_bytes)) {
            ox_raise_ValueError(OX_ERROR_TEXT("Unable to read color palette data"));
        }
        // Entries are stored blue, green, red, so the little-endian read gives 0xRRGGBB: bytes 10
        // 20 30 in hex become 0x302010. The mask drops the fourth byte of 4-byte entries.
        common_hal_displayio_palette_set_color(palette, i, read_le32(entry) & 0xFFFFFF);
    }
    return OX_OBJ_FROM_PTR(palette);
}

void set_masks(displayio_ondiskbitmap_t *self, const bmp_header_t &h, const uint8_t *raw) {
    // A 40-byte header gives 54 here, so its masks are taken from the file only for bit fields,
    // while the 108 and 124 headers contain them at offset 54. Otherwise the 5-5-5 layout applies.
    // The caller must set bitfield_compressed first.
    if (h.header_size + FILE_HEADER > 55 || self->bitfield_compressed) {
        self->r_bitmask = read_le32(raw + 54);
        self->g_bitmask = read_le32(raw + 58);
        self->b_bitmask = read_le32(raw + 62);
    } else {
        self->r_bitmask = 0x7C00;
        self->g_bitmask = 0x3E0;
        self->b_bitmask = 0x1F;
    }
}

}  // namespace

void common_hal_displayio_ondiskbitmap_construct(displayio_ondiskbitmap_t *self, ox_obj_t file) {
    uint8_t raw[MAX_HEADER] = {};
    bmp_header_t h = read_header(file, raw);
    uint32_t size = file_size(file);
    // Widened before negating, because the negative of the smallest int32_t does not fit in 32
    // bits.
    int64_t height = h.height < 0 ? -int64_t(h.height) : h.height;
    if (h.width < 1 || h.width > INT16_MAX || height < 1 || height > INT16_MAX || !supported_depth(h.bits)) {
        raise_invalid_file();
    }
    uint32_t data_offset = read_le32(raw + 10);
    // Rows are padded to a multiple of 4 bytes. At 1 bit, 33 pixels give (33 + 31) / 32 * 4 = 8
    // bytes; at 24 bits, 5 pixels give (15 + 3) / 4 * 4 = 16.
    uint64_t stride = h.bits <= 8 ? (uint64_t(h.bits) * h.width + 31) / 32 * 4 : (uint64_t(h.width) * (h.bits / 8) + 3) / 4 * 4;
    // Summed in 64 bits so that a large offset cannot wrap round and appear to fit in the file.
    if (data_offset < FILE_HEADER + h.header_size || uint64_t(data_offset) + stride * uint64_t(height) > size) {
        raise_invalid_file();
    }
    self->file = file;
    self->width = uint16_t(h.width);
    self->height = uint16_t(height);
    self->top_down = h.height < 0;
    self->data_offset = data_offset;
    self->stride = uint32_t(stride);
    self->bits_per_pixel = uint8_t(h.bits);
    self->bitfield_compressed = h.compression == BI_BITFIELDS;
    self->r_bitmask = self->g_bitmask = self->b_bitmask = 0;
    if (h.bits == 16) {
        set_masks(self, h, raw);
        self->pixel_shader = make_converter();
    } else if (h.bits <= 8) {
        self->pixel_shader = make_palette(file, h);
    } else {
        self->pixel_shader = make_converter();
    }
}

uint32_t common_hal_displayio_ondiskbitmap_get_pixel(displayio_ondiskbitmap_t *self, int16_t x, int16_t y) {
    if (x < 0 || y < 0 || x >= self->width || y >= self->height) {
        return 0;
    }
    uint32_t bits = self->bits_per_pixel;
    // A bottom-up file stores the last image row first, so y = 0 of a 10-row image is stored row
    // 9.
    uint32_t row = self->top_down ? uint32_t(y) : uint32_t(self->height - y - 1);
    uint32_t position = self->data_offset + self->stride * row;
    uint32_t per_byte = bits < 8 ? 8 / bits : 1;
    position += bits < 8 ? uint32_t(x) / per_byte : uint32_t(x) * (bits / 8);
    // Zeroed so that bytes not read, such as the fourth one at 24 bits, add nothing to value.
    uint8_t bytes[4] = {};
    size_t count = bits < 16 ? 1 : bits / 8;
    int errcode = 0;
    if (ox_stream_seek(self->file, ox_int_t(position), 0, &errcode) < 0 ||
        ox_stream_rw(self->file, bytes, count, &errcode, OX_STREAM_RW_READ) != count) {
        return 0;
    }
    uint32_t value = read_le32(bytes);
    if (bits < 8) {
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 5 lies in the row's byte 2
        // and shifts by 8 - 4 * 2 = 0, taking the low half; x = 4 shifts by 4.
        return (value >> (8 - bits * (uint32_t(x) % per_byte + 1))) & ((1u << bits) - 1);
    }
    if (bits == 16) {
        uint32_t r, g;
        // A green mask of 0x7E0 means 5-6-5. In the other case green is shifted by 4 instead of 5,
        // which yields 6 bits with a zero low bit, so both layouts share the packing below. With
        // the 5-5-5 masks, 0x7FFF gives r = 31, g = 62, b = 31 and returns 0xF8F8F8.
        if (self->g_bitmask == 0x7E0) {
            r = (value >> 11) & 0x1F;
            g = (value >> 5) & 0x3F;
        } else {
            r = (value >> 10) & (self->r_bitmask >> 10);
            g = (value >> 4) & (self->g_bitmask >> 4);
        }
        uint32_t b = value & (self->b_bitmask & 0xFF);
        return (r << 19) | (g << 10) | (b << 3);
    }
    if (bits == 32 && self->bitfield_compressed) {
        return value & 0xFFFFFF;
    }
    return value;
}

uint16_t common_hal_displayio_ondiskbitmap_get_width(displayio_ondiskbitmap_t *self) { return self->width; }

uint16_t common_hal_displayio_ondiskbitmap_get_height(displayio_ondiskbitmap_t *self) { return self->height; }

ox_obj_t common_hal_displayio_ondiskbitmap_get_pixel_shader(displayio_ondiskbitmap_t *self) {
    return self->pixel_shader;
}
