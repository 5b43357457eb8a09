// The GIF writer: frames of 8-bit grey or 16-bit colour pixels stored as
// uncompressed LZW (every code one byte) under a fixed 128-colour table.
//
// Invariant: everything one operation writes (the header at construction, a
// whole frame, the trailer) is staged in `data` and reaches the stream in
// one write; `size` covers the largest of these, so staging never passes the
// buffer's end. A null `file` marks the writer as closed. `error` keeps the
// first stream error number for good: every later frame and the close
// raise it again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/ColorConverter.h"

struct gifio_gifwriter_t {
    ox_obj_base_t base;
    ox_obj_t file;
    const ox_stream_p_t *file_proto;
    displayio_colorspace_t colorspace;
    int width, height;
    int error;
    uint8_t *data;  // not scanned by the collector
    size_t cur;
    size_t size;
    bool own_file;
    bool byteswap;
    bool dither;
};

extern "C" const ox_obj_type_t gifio_gifwriter_type;

// Writes the header. `width` and `height` are 1..65535 (the caller checks).
void shared_module_gifio_gifwriter_construct(gifio_gifwriter_t *self, ox_obj_t file, int width, int height,
                                             displayio_colorspace_t colorspace, bool loop, bool dither,
                                             bool own_file);
// Appends one frame from `bufinfo` with its delay in hundredths of a second.
void shared_module_gifio_gifwriter_add_frame(gifio_gifwriter_t *self, const ox_buffer_info_t *bufinfo,
                                             uint16_t delay);
void shared_module_gifio_gifwriter_check_for_deinit(gifio_gifwriter_t *self);
bool shared_module_gifio_gifwriter_deinited(gifio_gifwriter_t *self);
void shared_module_gifio_gifwriter_deinit(gifio_gifwriter_t *self);
// Writes the trailer and closes (own file) or flushes the stream; nothing
// when already closed.
void shared_module_gifio_gifwriter_close(gifio_gifwriter_t *self);
