// Byte readers: where the lexer and the precompiled-module loader get their
// input, one byte at a time.
//
// Invariant: readbyte(data) answers a byte (0..255) or OX_READER_EOF, and
// once it has answered OX_READER_EOF it answers OX_READER_EOF on every later
// call. The memory reader never raises; other readers may (the stream
// reader raises OSError, the console's KeyboardInterrupt), and whoever owns
// the reader then still closes it. close(data) releases data and everything the reader
// holds, never raises, and is called exactly once, by the owner at the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/qstr.h"

// The end marker: the all-ones word.
inline constexpr uintptr_t OX_READER_EOF = UINTPTR_MAX;

struct ox_reader_t {
    void *data;
    uintptr_t (*readbyte)(void *data);
    void (*close)(void *data);
};

// Memory reader over len bytes at buf. close frees the reader record, and
// also buf when free_len is neither 0 nor SIZE_MAX (free_len is then its
// allocated size); with free_len 0 the caller keeps the text and must keep
// it alive until the reader is closed. Raises MemoryError.
struct ox_reader_mem_t {
    size_t free_len;
    const uint8_t *beg;
    const uint8_t *cur;
    const uint8_t *end;
};
void ox_reader_new_mem(ox_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len);

// File reader over an open binary stream object (any object whose type has
// the stream protocol with a read primitive). The reader takes the stream
// over and closes it (stream control request 4) when it is closed. The
// buffer size is the stream's preferred size (control request 11), clamped
// to 9..255, or 25 when the stream gives none. The first fill happens here.
// A read error, here or in a later refill, raises OSError with the error
// number (and every later readbyte answers the end marker). Raised from
// here, that OSError and MemoryError close the stream before they leave;
// OSError "stream operation not supported" (the object has no read
// primitive) leaves it to the caller.
struct ox_reader_vfs_t {
    ox_obj_t file;
    uint8_t bufpos;
    uint8_t buflen;
    uint8_t bufsize;
    uint8_t buf[];
};
void ox_reader_new_stream(ox_reader_t *reader, ox_obj_t stream);

// File reader over the file `filename`, opened with mode "rb" through the
// virtual file system; otherwise as ox_reader_new_stream. A file that cannot
// be opened raises the file system's OSError.
void ox_reader_new_file(ox_reader_t *reader, qstr filename);
