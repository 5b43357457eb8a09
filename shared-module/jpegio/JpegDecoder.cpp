// The JPEG decoder object: its input functions over streams and buffers,
// the output function that blits each block into the destination bitmap,
// and the mapping of the decoder's results to exceptions.
#include "shared-module/jpegio/JpegDecoder.h"

#include <cstddef>
#include <cstring>

#include "py/nlr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// Decodes a JPEG from a stream or a buffer into part of a bitmap. Setting a source closes the
// previous one and reads the headers; decode_into then runs the decoder, which pulls bytes through
// the input function chosen at that point and pushes blocks of pixels to bitmap_output. The
// callbacks receive just the decoder, so the destination, region and skip values travel through
// fields of the object. Both decoder steps run under run_closing, which closes the source on
// failure before the error reaches the caller, so another decode needs its source set again.
constexpr size_t SKIP_PIECE = 512;

jpegio_jpegdecoder_obj_t *decoder_self(JDEC *jd) {
    return reinterpret_cast<jpegio_jpegdecoder_obj_t *>(reinterpret_cast<uint8_t *>(jd) -
                                                        offsetof(jpegio_jpegdecoder_obj_t, decoder));
}

// A null destination means skip: the view moves on without copying. At the end of the buffer the
// count returned is shorter than asked, down to 0, which tells the decoder that the input ran out.
size_t buffer_input(JDEC *jd, uint8_t *dest, size_t length) {
    jpegio_jpegdecoder_obj_t *self = decoder_self(jd);
    size_t n = length < self->bufinfo.len ? length : self->bufinfo.len;
    if (dest != nullptr && n > 0) {
        memcpy(dest, self->bufinfo.buf, n);
    }
    self->bufinfo.buf = static_cast<uint8_t *>(self->bufinfo.buf) + n;
    self->bufinfo.len -= n;
    return n;
}

ox_uint_t read_stream(ox_obj_t stream, uint8_t *dest, size_t length) {
    int errcode = 0;
    ox_uint_t got = ox_stream_rw(stream, dest, length, &errcode, OX_STREAM_RW_READ);
    if (errcode != 0) {
        ox_raise_OSError(errcode);
    }
    return got;
}

// Skipping answers the bytes really skipped: a stream that ends inside a
// skipped segment is an input error, not a segment read past the end.
size_t file_input(JDEC *jd, uint8_t *dest, size_t length) {
    jpegio_jpegdecoder_obj_t *self = decoder_self(jd);
    if (dest != nullptr) {
        return read_stream(self->data_obj, dest, length);
    }
    // The stream is skipped by reading into scrap, so it need not support seeking. Skipping 1200
    // bytes takes reads of 512, 512 and 176 if none comes up short.
    uint8_t scrap[SKIP_PIECE];
    size_t skipped = 0;
    while (skipped < length) {
        size_t want = length - skipped < SKIP_PIECE ? length - skipped : SKIP_PIECE;
        ox_uint_t got = read_stream(self->data_obj, scrap, want);
        if (got == 0) {
            break;
        }
        skipped += got;
    }
    return skipped;
}

// Views the block as a bitmap and blits the part inside the region. The
// rows arrive packed; a bitmap row starts at a word, so rows of an odd width
// are first spread out in place (the block buffer holds a whole MCU, which
// has room for the padding).
int bitmap_output(JDEC *jd, void *pixels, JRECT *rect) {
    jpegio_jpegdecoder_obj_t *self = decoder_self(jd);
    // The block's right and bottom edges are inclusive, hence the + 1; the region's x2 and y2 are
    // exclusive.
    int w = rect->right - rect->left + 1, h = rect->bottom - rect->top + 1;
    uint16_t *p = static_cast<uint16_t *>(pixels);
    int stride = (w + 1) & ~1;
    if (stride != w) {
        // Works from the last row up, because a row's new place can overlap the next row's old
        // one. With w 5 and stride 6, row 1 moves from 5..9 to 6..10, and pixel 10 is where row 2
        // began. Row 0 is already in place.
        for (int row = h - 1; row > 0; row--) {
            memmove(p + row * stride, p + row * w, size_t(w) * sizeof *p);
        }
    }
    displayio_bitmap_t block;
    memset(&block, 0, sizeof block);
    common_hal_displayio_bitmap_construct_from_buffer(&block, uint32_t(w), uint32_t(h), 16,
                                                      reinterpret_cast<uint32_t *>(p), true);
    // Turns the region into block coordinates. For a region starting at 20 drawn to x 5, a block
    // at 16 gives sx1 4 and stays at 5; a block at 32 gives sx1 -12, which becomes 0 while dx
    // moves on to 17.
    int sx1 = self->lim.x1 - rect->left, sx2 = self->lim.x2 - rect->left;
    int sy1 = self->lim.y1 - rect->top, sy2 = self->lim.y2 - rect->top;
    int dx = self->x, dy = self->y;
    if (sx1 < 0) {
        dx -= sx1;
        sx1 = 0;
    }
    if (sy1 < 0) {
        dy -= sy1;
        sy1 = 0;
    }
    sx2 = sx2 < w ? sx2 : w;
    sy2 = sy2 < h ? sy2 : h;
    // A block wholly outside the region leaves an empty or reversed range and is passed over;
    // decoding goes on.
    if (sx2 > sx1 && sy2 > sy1) {
        // Narrowing to int16_t also restores a negative destination, which the object holds as
        // unsigned: -5 is stored as 65531 and comes back as -5.
        common_hal_bitmaptools_blit(self->dest, &block, int16_t(dx), int16_t(dy), int16_t(sx1), int16_t(sy1),
                                    int16_t(sx2), int16_t(sy2), self->skip_source_index,
                                    self->skip_source_index_none, self->skip_dest_index, self->skip_dest_index_none);
    }
    return 1;
}

void check_jresult(JRESULT res) {
    // Indexed by the result code, so the order must follow the JRESULT values. The first entry
    // stands for success and is not reached.
    static const ox_rom_error_text_t messages[] = {
        nullptr,
        OX_ERROR_TEXT("Interrupted by output function"),
        OX_ERROR_TEXT("Device error or wrong termination of input stream"),
        OX_ERROR_TEXT("Insufficient memory pool for the image"),
        OX_ERROR_TEXT("Insufficient stream input buffer"),
        OX_ERROR_TEXT("Parameter error"),
        OX_ERROR_TEXT("Data format error (may be broken data)"),
        OX_ERROR_TEXT("Right format but not supported"),
        OX_ERROR_TEXT("Unsupported JPEG (may be progressive)"),
    };
    if (res == JDR_OK) {
        return;
    }
    // The unsigned comparison also sends a negative code past the table, to the exception without
    // a message.
    if (unsigned(res) < sizeof messages / sizeof messages[0]) {
        ox_raise_RuntimeError(messages[res]);
    }
    nlr_raise(ox_obj_new_exception(&ox_type_RuntimeError));
}

// Runs the decoder's step; the source is closed when it raises, and also
// after it when `close_after` is set or it failed.
template <typename F> JRESULT run_closing(jpegio_jpegdecoder_obj_t *self, bool close_after, F step) {
    nlr_buf_t nlr;
    JRESULT res = JDR_OK;
    if (nlr_push(&nlr) == 0) {
        res = step();
        nlr_pop();
    } else {
        // The source is closed first and the same exception then passed on, so the caller sees the
        // original error.
        common_hal_jpegio_jpegdecoder_close(self);
        nlr_jump(nlr.ret_val);
    }
    // An interrupted step does not count as a failure here.
    if (close_after || (res != JDR_OK && res != JDR_INTR)) {
        common_hal_jpegio_jpegdecoder_close(self);
    }
    return res;
}

JRESULT prepare(jpegio_jpegdecoder_obj_t *self, jd_input_fn input) {
    return run_closing(self, false, [self, input] {
        return jd_prepare(&self->decoder, input, self->workspace, JPEGIO_WORKSPACE_SIZE, nullptr);
    });
}

ox_obj_t size_tuple(jpegio_jpegdecoder_obj_t *self) {
    ox_obj_t items[2] = {OX_OBJ_NEW_SMALL_INT(self->decoder.width), OX_OBJ_NEW_SMALL_INT(self->decoder.height)};
    return ox_obj_new_tuple(2, items);
}

}  // namespace

void common_hal_jpegio_jpegdecoder_construct(jpegio_jpegdecoder_obj_t *self) {
    // Setting a source begins with a close, which reads these fields, so they must be valid before
    // the first source is set.
    self->data_obj = OX_OBJ_NULL;
    self->bufinfo = ox_buffer_info_t{};
    self->dest = nullptr;
    self->own_file = false;
}

ox_obj_t common_hal_jpegio_jpegdecoder_set_source_file(jpegio_jpegdecoder_obj_t *self, ox_obj_t stream,
                                                       bool own_file) {
    common_hal_jpegio_jpegdecoder_close(self);
    self->data_obj = stream;
    // Recorded before the headers are read, so that a failure in prepare also closes a file opened
    // from a path.
    self->own_file = own_file;
    check_jresult(prepare(self, file_input));
    return size_tuple(self);
}

ox_obj_t common_hal_jpegio_jpegdecoder_set_source_buffer(jpegio_jpegdecoder_obj_t *self, ox_obj_t buffer) {
    common_hal_jpegio_jpegdecoder_close(self);
    // May raise for an object that offers no buffer; data_obj is still null then, so the decoder
    // stays closed.
    ox_get_buffer_raise(buffer, &self->bufinfo, OX_BUFFER_READ);
    self->data_obj = buffer;
    check_jresult(prepare(self, buffer_input));
    return size_tuple(self);
}

bool common_hal_jpegio_jpegdecoder_is_open(jpegio_jpegdecoder_obj_t *self) { return self->data_obj != OX_OBJ_NULL; }

uint16_t common_hal_jpegio_jpegdecoder_scaled_width(jpegio_jpegdecoder_obj_t *self, int scale) {
    // Adding 2^scale - 1 before the shift rounds up: width 101 at scale 2 gives (101 + 3) >> 2 =
    // 26.
    return uint16_t((self->decoder.width + (1 << scale) - 1) >> scale);
}

uint16_t common_hal_jpegio_jpegdecoder_scaled_height(jpegio_jpegdecoder_obj_t *self, int scale) {
    return uint16_t((self->decoder.height + (1 << scale) - 1) >> scale);
}

void common_hal_jpegio_jpegdecoder_decode_into(jpegio_jpegdecoder_obj_t *self, displayio_bitmap_t *bitmap, int scale,
                                               int16_t x, int16_t y, bitmaptools_rect_t region,
                                               uint32_t skip_source_index, bool skip_source_index_none,
                                               uint32_t skip_dest_index, bool skip_dest_index_none) {
    // These fields are the arguments of bitmap_output and must be in place before the decoder
    // starts.
    self->dest = bitmap;
    self->x = uint16_t(x);
    self->y = uint16_t(y);
    self->lim = region;
    self->skip_source_index = skip_source_index;
    self->skip_source_index_none = skip_source_index_none;
    self->skip_dest_index = skip_dest_index;
    self->skip_dest_index_none = skip_dest_index_none;
    // Closes the source on success as well, since the decoder has consumed it.
    JRESULT res = run_closing(self, true, [self, scale] { return jd_decomp(&self->decoder, bitmap_output, uint8_t(scale)); });
    self->dest = nullptr;
    if (res != JDR_INTR) {
        check_jresult(res);
    }
}

void common_hal_jpegio_jpegdecoder_close(jpegio_jpegdecoder_obj_t *self) {
    ox_obj_t source = self->data_obj;
    bool own_file = self->own_file;
    // The fields are cleared before the stream is closed, so the object already counts as closed
    // if that raises, and a repeated call does nothing. A stream that the caller supplied is just
    // let go, not closed.
    self->data_obj = OX_OBJ_NULL;
    self->bufinfo = ox_buffer_info_t{};
    self->own_file = false;
    if (own_file) {
        ox_stream_close(source);
    }
}
