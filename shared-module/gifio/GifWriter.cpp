// The GIF writer. A frame of P pixels is R = ceil(P / 126) sub-blocks of a
// clear code and up to 126 literal codes: with a minimum code size of 7 the
// decoder's table then never reaches 256 entries, so codes stay 8 bits wide
// and each pixel is one byte holding its colour index.
#include "shared-module/gifio/GifWriter.h"

#include <cassert>
#include <cstring>

#include "py/misc.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/util.h"

namespace {

constexpr size_t RUN = 126;
// 13 bytes of signature, size and screen fields, 384 of colour table and 19 of loop block: 416 in
// all. The frame constant below counts 8 for the control block, 10 for the image descriptor, 1 for
// the code size and 3 for the ending. Both must follow any change to what is staged.
constexpr size_t HEADER_BYTES = 13 + 128 * 3 + 19;  // with the looping block
constexpr size_t FRAME_FIXED_BYTES = 8 + 10 + 1 + 3;  // with a graphic control block

constexpr uint8_t RB_BAYER[4][4] = {{0, 33, 8, 42}, {50, 16, 58, 25}, {12, 46, 4, 37}, {63, 29, 54, 21}};
constexpr uint8_t G_BAYER[4][4] = {{0, 16, 4, 20}, {24, 8, 28, 12}, {6, 22, 2, 18}, {31, 14, 26, 10}};

void write_data(gifio_gifwriter_t *self, const void *bytes, size_t len) {
    assert(self->cur + len <= self->size);
    memcpy(self->data + self->cur, bytes, len);
    self->cur += len;
}

void write_byte(gifio_gifwriter_t *self, uint8_t b) { write_data(self, &b, 1); }

void write_le16(gifio_gifwriter_t *self, uint16_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    write_data(self, b, 2);
}

// Only records a failure and empties the buffer either way, so failed bytes are not sent again.
// Raising is left to handle_error, which lets close finish its work on the stream first.
void flush_data(gifio_gifwriter_t *self) {
    if (self->cur == 0) {
        return;
    }
    int errcode = 0;
    ox_uint_t res = self->file_proto->write(self->file, self->data, self->cur, &errcode);
    self->cur = 0;
    if (res == OX_STREAM_ERROR) {
        self->error = errcode;
    }
}

void handle_error(gifio_gifwriter_t *self) {
    if (self->error != 0) {
        ox_raise_OSError(self->error);
    }
}

// The staging buffer must hold the header and a whole frame; the nominal
// size (one 128-byte slot per 126 pixels, plus 4) falls short of the
// header below 379 pixels and of a frame's fixed bytes for some sizes.
size_t buffer_size(uint64_t pixels) {
    // Worked in 64 bits because the largest frame plus its overhead passes 32. For 378 pixels (3
    // runs) the nominal size is 388 and the frame 406, so the header's 416 wins; for 630 pixels (5
    // runs) the nominal 644 is less than the frame's 662.
    uint64_t runs = (pixels + RUN - 1) / RUN;
    uint64_t nominal = runs * 128 + 4;
    uint64_t frame = pixels + 2 * runs + FRAME_FIXED_BYTES;
    uint64_t need = nominal > frame ? nominal : frame;
    need = need > HEADER_BYTES ? need : HEADER_BYTES;
    if (need > SIZE_MAX / 2) {
        m_malloc_fail(SIZE_MAX);
    }
    return size_t(need);
}

bool is_bgr(displayio_colorspace_t cs) {
    return cs == DISPLAYIO_COLORSPACE_BGR565 || cs == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
}

// Entry i has to mirror how the index functions pack a pixel: two bits of the high channel, three
// of the middle, two of the low. Channel order is settled here alone: index 96 is full red for RGB
// and full blue for BGR, while the indexing stays the same. The added halves round to nearest.
void write_colour_table(gifio_gifwriter_t *self) {
    for (int i = 0; i < 128; i++) {
        uint8_t rgb[3];
        if (self->colorspace == DISPLAYIO_COLORSPACE_L8) {
            rgb[0] = rgb[1] = rgb[2] = uint8_t((255.0 * i + 63.5) / 127.0);
        } else {
            uint8_t high = uint8_t((255.0 * (i >> 5) + 1.5) / 3.0);
            uint8_t mid = uint8_t((255.0 * ((i >> 2) & 7) + 3.5) / 7.0);
            uint8_t low = uint8_t((255.0 * (i & 3) + 1.5) / 3.0);
            rgb[0] = is_bgr(self->colorspace) ? low : high;
            rgb[1] = mid;
            rgb[2] = is_bgr(self->colorspace) ? high : low;
        }
        write_data(self, rgb, 3);
    }
}

const uint8_t LOOP_BLOCK[19] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};

// Keeps the top 2, 3 and 2 bits of the 5-6-5 fields. 0xF800 gives 3 << 5 = 96 and 0x07E0 gives 7
// << 2 = 28; the result stays below 128, so it can't collide with the clear or end code.
uint8_t index_16(uint16_t p) { return uint8_t(((p >> 14) << 5) | (((p >> 8) & 7) << 2) | ((p >> 3) & 3)); }

// Subtracts a position-dependent amount smaller than one output step (64 for the outer channels,
// 32 for the middle) before cutting bits. A high channel of 128 gives level 2 where the amount is
// 0 and level 1 where it is 33, so neighbouring pixels mix the two. Without the clamps, a negative
// value would spill set bits across the whole index.
uint8_t index_16_dithered(uint16_t p, int x, int y) {
    int high = (p >> 8) & 0xF8, mid = (p >> 3) & 0xFC, low = (p << 3) & 0xF8;
    high -= RB_BAYER[x & 3][y & 3];
    mid -= G_BAYER[x & 3][(y + 2) & 3];
    low -= RB_BAYER[(x + 2) & 3][y & 3];
    high = high < 0 ? 0 : high;
    mid = mid < 0 ? 0 : mid;
    low = low < 0 ? 0 : low;
    return uint8_t(((high >> 6) << 5) | ((mid >> 5) << 2) | (low >> 6));
}

// Stages the P pixels of `buf` as sub-blocks of RUN literal codes.
void write_pixels(gifio_gifwriter_t *self, const uint8_t *buf, size_t pixels) {
    int x = 0, y = 0;
    for (size_t done = 0; done < pixels;) {
        size_t n = pixels - done < RUN ? pixels - done : RUN;
        // The length counts the clear code as well as the pixels: 300 pixels make blocks of 126,
        // 126 and 48, with length bytes 127, 127 and 49. Clearing at the start of each block is
        // what holds the codes at 8 bits.
        write_byte(self, uint8_t(n + 1));
        write_byte(self, 0x80);
        uint8_t *out = self->data + self->cur;
        for (size_t i = 0; i < n; i++, done++) {
            if (self->colorspace == DISPLAYIO_COLORSPACE_L8) {
                out[i] = buf[done] >> 1;
                continue;
            }
            // Bytes are joined low first whatever the host's order, then exchanged for the swapped
            // colour spaces. x and y advance only on this path, as grey pixels are not dithered.
            uint16_t p = uint16_t(buf[2 * done] | (buf[2 * done + 1] << 8));
            if (self->byteswap) {
                p = uint16_t((p >> 8) | (p << 8));
            }
            out[i] = self->dither ? index_16_dithered(p, x, y) : index_16(p);
            if (++x == self->width) {
                x = 0;
                y++;
            }
        }
        self->cur += n;
    }
}

}  // namespace

void shared_module_gifio_gifwriter_construct(gifio_gifwriter_t *self, ox_obj_t file, int width, int height,
                                             displayio_colorspace_t colorspace, bool loop, bool dither,
                                             bool own_file) {
    const ox_stream_p_t *proto = ox_get_stream_raise(file, OX_STREAM_OP_WRITE | OX_STREAM_OP_IOCTL);
    if (proto->is_text) {
        ox_raise_TypeError(OX_ERROR_TEXT("file must be a file opened in byte mode"));
    }
    self->file = file;
    self->file_proto = proto;
    self->colorspace = colorspace;
    self->width = width;
    self->height = height;
    self->error = 0;
    self->own_file = own_file;
    self->dither = dither;
    self->byteswap = false;
    self->cur = 0;
    self->size = buffer_size(uint64_t(width) * uint64_t(height));
    self->data = static_cast<uint8_t *>(m_malloc_without_collect(self->size));

    write_data(self, "GIF89a", 6);
    write_le16(self, uint16_t(width));
    write_le16(self, uint16_t(height));
    // The first byte announces a global colour table; its low three bits, 6, give 2^(6+1) = 128
    // entries, which must match write_colour_table.
    const uint8_t screen[3] = {0xF6, 0x00, 0x00};
    write_data(self, screen, 3);
    switch (colorspace) {
        case DISPLAYIO_COLORSPACE_RGB565_SWAPPED:
        case DISPLAYIO_COLORSPACE_BGR565_SWAPPED: self->byteswap = true; break;
        case DISPLAYIO_COLORSPACE_RGB565:
        case DISPLAYIO_COLORSPACE_BGR565:
        case DISPLAYIO_COLORSPACE_L8: break;
        default:
            self->cur = 0;
            ox_raise_TypeError(OX_ERROR_TEXT("unsupported colorspace for GifWriter"));
    }
    write_colour_table(self);
    if (loop) {
        write_data(self, LOOP_BLOCK, sizeof LOOP_BLOCK);
    }
    flush_data(self);
    handle_error(self);
}

void shared_module_gifio_gifwriter_check_for_deinit(gifio_gifwriter_t *self) {
    if (shared_module_gifio_gifwriter_deinited(self)) {
        raise_deinited_error();
    }
}

bool shared_module_gifio_gifwriter_deinited(gifio_gifwriter_t *self) { return self->file == OX_OBJ_NULL; }

void shared_module_gifio_gifwriter_add_frame(gifio_gifwriter_t *self, const ox_buffer_info_t *bufinfo,
                                             uint16_t delay) {
    shared_module_gifio_gifwriter_check_for_deinit(self);
    size_t pixels = size_t(self->width) * size_t(self->height);
    size_t bytes_per_pixel = self->colorspace == DISPLAYIO_COLORSPACE_L8 ? 1 : 2;
    // Checked before anything is staged, so a refused frame leaves no
    // half-made block to precede the next one.
    if (pixels > 0 && bufinfo->len < pixels * bytes_per_pixel) {
        ox_raise_IndexError(OX_ERROR_TEXT("index out of range"));
    }
    // A zero delay leaves the control block out altogether, making the frame 8 bytes shorter than
    // buffer_size allows for.
    if (delay != 0) {
        const uint8_t control[4] = {0x21, 0xF9, 0x04, 0x04};
        write_data(self, control, 4);
        write_le16(self, uint16_t(delay));
        write_byte(self, 0);
        write_byte(self, 0);
    }
    write_byte(self, 0x2C);
    write_le16(self, 0);
    write_le16(self, 0);
    write_le16(self, uint16_t(self->width));
    write_le16(self, uint16_t(self->height));
    write_byte(self, 0x00);
    write_byte(self, 7);  // LZW minimum code size
    write_pixels(self, static_cast<const uint8_t *>(bufinfo->buf), pixels);
    // A one-byte sub-block holding the end code, 129 (one above the clear code), then the zero
    // length that ends the image data.
    const uint8_t end[3] = {0x01, 0x81, 0x00};
    write_data(self, end, 3);
    flush_data(self);
    handle_error(self);
}

void shared_module_gifio_gifwriter_close(gifio_gifwriter_t *self) {
    if (self->file == OX_OBJ_NULL) {
        return;
    }
    write_byte(self, 0x3B);
    flush_data(self);
    int errcode = 0;
    ox_uint_t res = self->file_proto->ioctl(self->file, self->own_file ? OX_STREAM_CLOSE : OX_STREAM_FLUSH, 0,
                                            &errcode);
    // Cleared before handle_error can raise, so a close that fails still leaves the writer closed
    // and a repeated call returns at once. The stream was closed or flushed even if the trailer's
    // write failed.
    self->file = OX_OBJ_NULL;
    if (res == OX_STREAM_ERROR) {
        self->error = errcode;
    }
    handle_error(self);
}

void shared_module_gifio_gifwriter_deinit(gifio_gifwriter_t *self) { shared_module_gifio_gifwriter_close(self); }
