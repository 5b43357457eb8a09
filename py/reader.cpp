// Byte readers over memory and over open streams.
//
// A stream error while refilling raises OSError rather than ending the
// input: a program cut short at a buffer boundary could otherwise parse and
// run half of itself with no error at all. The owner of the reader (the
// parser's or the loader's jump callback) still closes it.

#include "py/reader.h"

#include "py/errno_text.h"
#include "py/misc.h"
#include "py/runtime.h"
#include "py/stream.h"

// ---------------------------------------------------------------------------
// Memory.

static uintptr_t mem_readbyte(void *data) {
    auto *r = static_cast<ox_reader_mem_t *>(data);
    if (r->cur < r->end) {
        return *r->cur++;
    }
    return OX_READER_EOF;
}

static void mem_close(void *data) {
    auto *r = static_cast<ox_reader_mem_t *>(data);
    if (r->free_len != 0 && r->free_len != SIZE_MAX) {
        m_free(const_cast<uint8_t *>(r->beg));
    }
    m_free(r);
}

void ox_reader_new_mem(ox_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len) {
    auto *r = m_new<ox_reader_mem_t>(1);
    r->free_len = free_len;
    r->beg = buf;
    r->cur = buf;
    r->end = buf + len;
    reader->data = r;
    reader->readbyte = mem_readbyte;
    reader->close = mem_close;
}

// ---------------------------------------------------------------------------
// Streams.

inline constexpr uint8_t STREAM_BUFFER_DEFAULT = 25;
inline constexpr ox_uint_t STREAM_BUFFER_MIN = 9;
inline constexpr ox_uint_t STREAM_BUFFER_MAX = 255;

static uint8_t stream_buffer_size(ox_obj_t file, const ox_stream_p_t *s) {
    if (s->ioctl == nullptr) {
        return STREAM_BUFFER_DEFAULT;
    }
    int errcode = 0;
    ox_uint_t size = s->ioctl(file, OX_STREAM_GET_BUFFER_SIZE, 0, &errcode);
    if (size == OX_STREAM_ERROR || size == 0) {
        return STREAM_BUFFER_DEFAULT;
    }
    if (size < STREAM_BUFFER_MIN) {
        size = STREAM_BUFFER_MIN;
    } else if (size > STREAM_BUFFER_MAX) {
        size = STREAM_BUFFER_MAX;
    }
    return static_cast<uint8_t>(size);
}

// Fills the buffer from the start: the byte count, or OX_STREAM_ERROR with
// errcode set. A primitive that claims more than was asked for is treated as
// failing, so the buffer is never read beyond what was written.
static ox_uint_t stream_fill(ox_reader_vfs_t *r, int *errcode) {
    const ox_stream_p_t *s = ox_get_stream(r->file);
    ox_uint_t n = s->read(r->file, r->buf, r->bufsize, errcode);
    if (n != OX_STREAM_ERROR && n > r->bufsize) {
        *errcode = OX_EIO;
        return OX_STREAM_ERROR;
    }
    return n;
}

static uintptr_t stream_readbyte(void *data) {
    auto *r = static_cast<ox_reader_vfs_t *>(data);
    if (r->bufpos < r->buflen) {
        return r->buf[r->bufpos++];
    }
    if (r->buflen < r->bufsize) {
        return OX_READER_EOF;  // the last fill was short: that was the end
    }
    int errcode = 0;
    ox_uint_t n = stream_fill(r, &errcode);
    r->bufpos = 0;
    if (n == OX_STREAM_ERROR || n == 0) {
        r->buflen = 0;  // and so every later call ends here too
        if (n == OX_STREAM_ERROR) {
            ox_raise_OSError(errcode);
        }
        return OX_READER_EOF;
    }
    r->buflen = static_cast<uint8_t>(n);
    return r->buf[r->bufpos++];
}

// Closing never raises: it runs from the clean-up of a failed compile.
static void stream_close_quietly(ox_obj_t file) {
    const ox_stream_p_t *s = ox_get_stream(file);
    if (s != nullptr && s->ioctl != nullptr) {
        int errcode = 0;
        (void)s->ioctl(file, OX_STREAM_CLOSE, 0, &errcode);
    }
}

static void stream_close(void *data) {
    auto *r = static_cast<ox_reader_vfs_t *>(data);
    stream_close_quietly(r->file);
    m_free(r);
}

void ox_reader_new_stream(ox_reader_t *reader, ox_obj_t stream) {
    const ox_stream_p_t *s = ox_get_stream_raise(stream, OX_STREAM_OP_READ);
    uint8_t bufsize = stream_buffer_size(stream, s);
    size_t bytes = sizeof(ox_reader_vfs_t) + bufsize;
    auto *r = static_cast<ox_reader_vfs_t *>(m_malloc_maybe(bytes));
    if (r == nullptr) {
        stream_close_quietly(stream);
        m_malloc_fail(bytes);
    }
    r->file = stream;
    r->bufsize = bufsize;
    r->bufpos = 0;
    int errcode = 0;
    ox_uint_t n = stream_fill(r, &errcode);
    if (n == OX_STREAM_ERROR) {
        stream_close_quietly(stream);
        m_free(r);
        ox_raise_OSError(errcode);
    }
    r->buflen = static_cast<uint8_t>(n);
    reader->data = r;
    reader->readbyte = stream_readbyte;
    reader->close = stream_close;
}
