// The GIF player: the decoder's callbacks over a FAT file and a Bitmap.
#include "shared-module/gifio/OnDiskGif.h"

#include <cerrno>
#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/args.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// Plays a GIF from a FAT file into a bitmap through callbacks given to the decoder. Construction
// installs them, measures the file, has the decoder read the header and then creates a bitmap of
// the canvas size. Playing a frame makes the decoder pull bytes through read_file and seek_file
// and hand back decoded lines to draw_line, which writes straight into the bitmap's storage.
// Whether the object has a palette decides the pixel format: 8-bit indices with one, 16-bit
// colours without.
const ox_stream_p_t *file_proto(GIFFILE *f) {
    return ox_get_stream(static_cast<ox_obj_t>(f->handle));
}

// Never reads the file's last byte (the trailer): the decoder ends the
// animation where its data ends. At the end of the file the count is 0,
// never the -1 a plain "remaining - 1" would give.
int32_t read_file(GIFFILE *f, uint8_t *buffer, int32_t length) {
    int32_t remaining = f->size - f->position;
    int32_t count = remaining < length ? remaining - 1 : length;
    if (count <= 0) {
        return 0;
    }
    int errcode = 0;
    ox_uint_t got = file_proto(f)->read(static_cast<ox_obj_t>(f->handle), buffer, ox_uint_t(count), &errcode);
    if (got == OX_STREAM_ERROR) {
        ox_raise_OSError(EIO);
    }
    // The position moves by what the stream delivered, not by what was asked for, so after a short
    // read the next call still works out the remaining bytes from the true offset.
    f->position += int32_t(got);
    return int32_t(got);
}

int32_t seek_file(GIFFILE *f, int32_t position) {
    int errcode = 0;
    ox_int_t at = ox_stream_seek(static_cast<ox_obj_t>(f->handle), position, 0, &errcode);
    if (at < 0) {
        ox_raise_OSError(EIO);
    }
    // The offset reported by the stream is stored, since read_file derives the remaining length
    // from it.
    f->position = int32_t(at);
    return f->position;
}

void set_palette(displayio_palette_t *palette, const GIFDRAW *d) {
    for (uint32_t i = 0; i < 256; i++) {
        const uint8_t *rgb = d->palette24 + 3 * i;
        common_hal_displayio_palette_set_color(palette, i, uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]);
        // Opacity is restored for the whole table first; otherwise an index that was transparent
        // in an earlier frame would stay so after the transparent index changes.
        common_hal_displayio_palette_make_opaque(palette, i);
    }
    if (d->has_transparency) {
        common_hal_displayio_palette_make_transparent(palette, d->transparent);
    }
}

void draw_line(GIFDRAW *d) {
    auto *self = static_cast<gifio_ondiskgif_t *>(d->user);
    displayio_bitmap_t *bitmap = self->bitmap;
    if (self->palette != nullptr) {
        // This comes before the bounds checks, so a line that falls outside the bitmap still
        // updates the palette.
        set_palette(self->palette, d);
    }
    int row = d->y + d->line;
    if (row >= bitmap->height || d->x >= bitmap->width) {
        return;
    }
    // Clips the line at the right edge: with a bitmap 320 wide, x 300 and a line of 40 pixels, 20
    // are written.
    int count = d->width < bitmap->width - d->x ? d->width : bitmap->width - d->x;
    if (count <= 0) {
        return;
    }
    // The stride counts 32-bit words, so the row is found in words before the pointer is recast to
    // the pixel size.
    uint32_t *row_words = bitmap->data + size_t(row) * bitmap->stride;
    if (self->palette != nullptr) {
        // Transparent indices are copied too, because in this mode the palette entry carries the
        // transparency.
        memcpy(reinterpret_cast<uint8_t *>(row_words) + d->x, d->pixels, size_t(count));
        return;
    }
    uint16_t *out = reinterpret_cast<uint16_t *>(row_words) + d->x;
    for (int i = 0; i < count; i++) {
        uint8_t index = d->pixels[i];
        // A transparent pixel is left unwritten, so what earlier frames drew there stays visible.
        if (!d->has_transparency || index != d->transparent) {
            out[i] = d->palette16[index];
        }
    }
}

[[noreturn]] void raise_invalid_file() { ox_arg_error_invalid(OX_QSTR_file); }

}  // namespace

void common_hal_gifio_ondiskgif_construct(gifio_ondiskgif_t *self, ox_obj_t file, bool use_palette) {
    if (!ox_obj_is_type(file, &ox_type_vfs_fat_fileio)) {
        ox_raise_TypeError(OX_ERROR_TEXT("file must be a file opened in byte mode"));
    }
    self->file = file;
    // Null until the storage exists, so a construction that raises before then leaves an object
    // that counts as deinitialised.
    self->bitmap = nullptr;
    self->palette = nullptr;
    GIF_begin(&self->gif, use_palette ? GIF_PALETTE_RGB888 : GIF_PALETTE_RGB565_BE);
    self->gif.read = read_file;
    self->gif.seek = seek_file;
    self->gif.draw = draw_line;
    self->gif.file.handle = file;
    int errcode = 0;
    // Seeking to the end (whence 2) yields the file's size.
    ox_int_t size = ox_stream_seek(file, 0, 2, &errcode);
    if (size < 0) {
        ox_raise_OSError(EIO);
    }
    self->gif.file.size = int32_t(size);
    // Rewinds through the callback, not the stream directly, so that the decoder's position is
    // reset along with the file's.
    seek_file(&self->gif.file, 0);
    if (GIF_init(&self->gif) != 1) {
        if (self->gif.error == GIF_TOO_WIDE) {
            ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be <= %d"), OX_QSTR_width, GIF_MAX_WIDTH);
        }
        raise_invalid_file();
    }
    // The depth must agree with the palette type passed to GIF_begin and with the pixel size
    // draw_line writes.
    uint32_t bits = 16;
    if (use_palette) {
        auto *palette = ox_obj_malloc<displayio_palette_t>(&displayio_palette_type);
        common_hal_displayio_palette_construct(palette, 256, false);
        self->palette = palette;
        bits = 8;
    }
    auto *bitmap = ox_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(bitmap, uint32_t(self->gif.canvas_width), uint32_t(self->gif.canvas_height),
                                          bits);
    self->bitmap = bitmap;
    GIFINFO info;
    GIF_getInfo(&self->gif, &info);
    self->duration = info.duration;
    self->frame_count = info.frame_count;
    self->min_delay = info.min_delay;
    self->max_delay = info.max_delay;
}

uint32_t common_hal_gifio_ondiskgif_next_frame(gifio_ondiskgif_t *self, bool set_dirty) {
    int delay = 0;
    // The object passed here is what draw_line gets back as the user pointer.
    int result = GIF_playFrame(&self->gif, &delay, self);
    if (result < 0) {
        raise_invalid_file();
    }
    // Reached only when the frame decoded. The whole bitmap is marked, even if the frame changed
    // just a part of it.
    if (set_dirty) {
        displayio_area_t whole = {0, 0, int16_t(self->bitmap->width), int16_t(self->bitmap->height), nullptr};
        displayio_bitmap_set_dirty_area(self->bitmap, &whole);
    }
    return uint32_t(delay);
}

void common_hal_gifio_ondiskgif_deinit(gifio_ondiskgif_t *self) {
    self->file = OX_OBJ_NULL;
    self->gif.file.handle = nullptr;
    // The check makes a second call harmless, as the first one leaves the bitmap null.
    if (self->bitmap != nullptr) {
        common_hal_displayio_bitmap_deinit(self->bitmap);
    }
    self->bitmap = nullptr;
    self->palette = nullptr;
}

bool common_hal_gifio_ondiskgif_deinited(gifio_ondiskgif_t *self) { return self->bitmap == nullptr; }
uint16_t common_hal_gifio_ondiskgif_get_width(gifio_ondiskgif_t *self) { return uint16_t(self->gif.canvas_width); }
uint16_t common_hal_gifio_ondiskgif_get_height(gifio_ondiskgif_t *self) { return uint16_t(self->gif.canvas_height); }
ox_obj_t common_hal_gifio_ondiskgif_get_bitmap(gifio_ondiskgif_t *self) { return OX_OBJ_FROM_PTR(self->bitmap); }
ox_obj_t common_hal_gifio_ondiskgif_get_palette(gifio_ondiskgif_t *self) {
    return self->palette != nullptr ? OX_OBJ_FROM_PTR(self->palette) : ox_const_none;
}
int32_t common_hal_gifio_ondiskgif_get_duration(gifio_ondiskgif_t *self) { return self->duration; }
int32_t common_hal_gifio_ondiskgif_get_frame_count(gifio_ondiskgif_t *self) { return self->frame_count; }
int32_t common_hal_gifio_ondiskgif_get_min_delay(gifio_ondiskgif_t *self) { return self->min_delay; }
int32_t common_hal_gifio_ondiskgif_get_max_delay(gifio_ondiskgif_t *self) { return self->max_delay; }
