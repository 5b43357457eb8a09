// The generic stream layer: transfer loops, the Python read/write methods
// and error translation over the three stream primitives.
//
// A primitive that reports more bytes than it was asked for would make the
// loops below run past their buffers; such a count is taken as an I/O error.
#include "py/stream.h"

#include "py/errno_text.h"
#include "py/misc.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vstr.h"

namespace {

// read() without a size grows its text in steps of this many bytes.
constexpr size_t READ_ALL_STEP = 256;
// readline() without a limit starts with this much room; with a limit, with
// the limit, but never more than READLINE_MAX_START (a large limit on a short
// line must not ask the small heap for the whole limit up front).
constexpr size_t READLINE_START = 16;
constexpr size_t READLINE_MAX_START = 256;

const ox_stream_p_t *stream_for(ox_obj_t stream, uint8_t flags) {
    return ox_get_stream_raise(stream, (flags & OX_STREAM_RW_WRITE) != 0 ? OX_STREAM_OP_WRITE : OX_STREAM_OP_READ);
}

// One primitive call; a count beyond `size` becomes EIO.
ox_uint_t primitive(const ox_stream_p_t *s, ox_obj_t stream, void *buf, ox_uint_t size, int *errcode,
                    uint8_t flags) {
    ox_uint_t n = (flags & OX_STREAM_RW_WRITE) != 0 ? s->write(stream, buf, size, errcode)
                                                    : s->read(stream, buf, size, errcode);
    if (n != OX_STREAM_ERROR && n > size) {
        *errcode = OX_EIO;
        return OX_STREAM_ERROR;
    }
    return n;
}

ox_obj_t result_from_vstr(const ox_stream_p_t *s, vstr_t *text) {
    if (s->is_text) {
        return ox_obj_new_str_from_vstr(text);
    }
    return ox_obj_new_str_type_from_vstr(&ox_type_bytes, text);
}

// The bytes of one UTF-8 character, judged by its first byte; a byte that
// cannot start a character counts as a 5-byte one.
size_t utf8_char_length(uint8_t first) {
    if (first < 0x80) {
        return 1;
    }
    if ((first & 0xE0) == 0xC0) {
        return 2;
    }
    if ((first & 0xF0) == 0xE0) {
        return 3;
    }
    if ((first & 0xF8) == 0xF0) {
        return 4;
    }
    return 5;
}

// Everything up to the end of the data (or to EAGAIN).
ox_obj_t read_all(ox_obj_t stream, const ox_stream_p_t *s) {
    vstr_t text;
    vstr_init(&text, READ_ALL_STEP);
    size_t room = READ_ALL_STEP;
    for (;;) {
        char *p = vstr_add_len(&text, room);
        int errcode = 0;
        ox_uint_t n = primitive(s, stream, p, room, &errcode, OX_STREAM_RW_READ);
        if (n == OX_STREAM_ERROR) {
            vstr_cut_tail_bytes(&text, room);
            if (errcode != OX_EAGAIN) {
                ox_raise_OSError(errcode);
            }
            if (text.len == 0) {
                return ox_const_none;
            }
            break;
        }
        vstr_cut_tail_bytes(&text, room - n);
        if (n == 0) {
            break;
        }
        room = n < room ? room - n : READ_ALL_STEP;
    }
    return result_from_vstr(s, &text);
}

// Exactly size bytes unless the data ends first.
ox_obj_t read_bytes(ox_obj_t stream, const ox_stream_p_t *s, size_t size) {
    vstr_t data;
    vstr_init_len(&data, size);
    int errcode = 0;
    ox_uint_t n = ox_stream_rw(stream, data.buf, size, &errcode, OX_STREAM_RW_READ);
    if (errcode != 0) {
        if (errcode == OX_EAGAIN) {
            return ox_const_none;
        }
        ox_raise_OSError(errcode);
    }
    data.len = n;
    return result_from_vstr(s, &data);
}

// Counts the whole characters in text from *scan on; answers how many bytes
// to ask for next so that no byte beyond the last wanted character is read.
size_t count_characters(const vstr_t *text, size_t *scan, size_t *want) {
    while (*scan < text->len && *want > 0) {
        size_t length = utf8_char_length(static_cast<uint8_t>(text->buf[*scan]));
        size_t present = text->len - *scan;
        if (present < length) {
            return (*want - 1) + (length - present);
        }
        *scan += length;
        *want -= 1;
    }
    return *want;
}

// size characters from a text stream, never reading past the last of them.
ox_obj_t read_text(ox_obj_t stream, const ox_stream_p_t *s, size_t size) {
    vstr_t text;
    vstr_init(&text, size);
    size_t want = size;
    size_t ask = size;
    size_t scan = 0;
    while (ask > 0) {
        char *p = vstr_add_len(&text, ask);
        int errcode = 0;
        ox_uint_t n = ox_stream_rw(stream, p, ask, &errcode, OX_STREAM_RW_READ);
        if (errcode != 0) {
            vstr_cut_tail_bytes(&text, ask);
            if (errcode != OX_EAGAIN) {
                ox_raise_OSError(errcode);
            }
            if (text.len == 0) {
                return ox_const_none;
            }
            break;
        }
        vstr_cut_tail_bytes(&text, ask - n);
        if (n == 0) {
            break;
        }
        ask = count_characters(&text, &scan, &want);
    }
    return result_from_vstr(s, &text);
}

ox_obj_t stream_read(size_t n_args, const ox_obj_t *args) {
    const ox_stream_p_t *s = ox_get_stream_raise(args[0], OX_STREAM_OP_READ);
    ox_int_t size = -1;
    if (n_args > 1 && args[1] != ox_const_none) {
        size = ox_obj_get_int(args[1]);
    }
    if (size < 0) {
        return read_all(args[0], s);
    }
    if (s->is_text) {
        return read_text(args[0], s, size_t(size));
    }
    return read_bytes(args[0], s, size_t(size));
}

// readinto(buf[, nbytes]) and write(buf[, max_len]) / write(buf, off, max_len).
ox_obj_t stream_transfer(size_t n_args, const ox_obj_t *args, uint8_t flags) {
    (void)stream_for(args[0], flags);
    ox_buffer_info_t info;
    ox_get_buffer_raise(args[1], &info, (flags & OX_STREAM_RW_WRITE) != 0 ? OX_BUFFER_READ : OX_BUFFER_WRITE);
    size_t offset = 0;
    size_t max_len = SIZE_MAX;
    if (n_args == 3) {
        max_len = size_t(ox_obj_get_int_truncated(args[2]));
    } else if (n_args == 4) {
        offset = size_t(ox_obj_get_int_truncated(args[2]));
        if (offset > info.len) {
            offset = info.len;
        }
        max_len = size_t(ox_obj_get_int_truncated(args[3]));
    }
    // Compared unsigned: a negative maximum sets no cap.
    size_t len = info.len - offset;
    if (len > max_len) {
        len = max_len;
    }
    return ox_stream_write(args[0], static_cast<uint8_t *>(info.buf) + offset, len, flags);
}

ox_obj_t stream_readinto(size_t n_args, const ox_obj_t *args) {
    return stream_transfer(n_args, args, OX_STREAM_RW_READ);
}

ox_obj_t stream_write_method(size_t n_args, const ox_obj_t *args) {
    return stream_transfer(n_args, args, OX_STREAM_RW_WRITE);
}

// The limit of readline(size): a negative or absent size sets none. A size
// that is not an integer raises TypeError.
ox_int_t readline_limit(size_t n_args, const ox_obj_t *args) {
    if (n_args < 2 || args[1] == ox_const_none) {
        return -1;
    }
    return ox_obj_get_int(args[1]);
}

// One line, one byte per primitive call, so that nothing after the line
// feed is consumed.
ox_obj_t stream_unbuffered_readline(size_t n_args, const ox_obj_t *args) {
    ox_obj_t stream = args[0];
    const ox_stream_p_t *s = ox_get_stream_raise(stream, OX_STREAM_OP_READ);
    ox_int_t limit = readline_limit(n_args, args);
    size_t start = READLINE_START;
    if (limit >= 0) {
        start = size_t(limit) < READLINE_MAX_START ? size_t(limit) : READLINE_MAX_START;
    }
    vstr_t line;
    vstr_init(&line, start);
    while (limit < 0 || line.len < size_t(limit)) {
        char *p = vstr_add_len(&line, 1);
        int errcode = 0;
        ox_uint_t n = primitive(s, stream, p, 1, &errcode, OX_STREAM_RW_READ);
        if (n == OX_STREAM_ERROR) {
            if (errcode != OX_EAGAIN) {
                ox_raise_OSError(errcode);
            }
            vstr_cut_tail_bytes(&line, 1);
            if (line.len == 0) {
                return ox_const_none;
            }
            break;
        }
        if (n == 0) {
            vstr_cut_tail_bytes(&line, 1);
            break;
        }
        if (*p == '\n') {
            break;
        }
    }
    return result_from_vstr(s, &line);
}

ox_obj_t stream_unbuffered_readlines(ox_obj_t self) {
    ox_obj_t lines = ox_obj_new_list(0, nullptr);
    for (;;) {
        ox_obj_t line = stream_unbuffered_readline(1, &self);
        if (!ox_obj_is_true(line)) {
            return lines;
        }
        ox_obj_list_append(lines, line);
    }
}

// The position after a seek request, raising OSError on failure.
ox_obj_t seek_or_raise(ox_obj_t stream, ox_int_t offset, int whence) {
    const ox_stream_p_t *s = ox_get_stream_raise(stream, OX_STREAM_OP_IOCTL);
    ox_stream_seek_t seek = {offset, whence};
    int errcode = 0;
    if (s->ioctl(stream, OX_STREAM_SEEK, reinterpret_cast<uintptr_t>(&seek), &errcode) == OX_STREAM_ERROR) {
        ox_raise_OSError(errcode);
    }
    return ox_obj_new_int_from_uint(static_cast<ox_uint_t>(seek.offset));
}

ox_obj_t stream_seek(size_t n_args, const ox_obj_t *args) {
    ox_int_t offset = ox_obj_get_int(args[1]);
    ox_int_t whence = n_args > 2 ? ox_obj_get_int(args[2]) : 0;
    // A negative absolute position is refused before the stream is asked.
    if (whence == 0 && offset < 0) {
        ox_raise_OSError(OX_EINVAL);
    }
    return seek_or_raise(args[0], offset, int(whence));
}

ox_obj_t stream_tell(ox_obj_t self) { return seek_or_raise(self, 0, 1); }

ox_obj_t control_request(ox_obj_t stream, ox_uint_t request) {
    const ox_stream_p_t *s = ox_get_stream_raise(stream, OX_STREAM_OP_IOCTL);
    int errcode = 0;
    if (s->ioctl(stream, request, 0, &errcode) == OX_STREAM_ERROR) {
        ox_raise_OSError(errcode);
    }
    return ox_const_none;
}

ox_obj_t stream___exit__(size_t n_args, const ox_obj_t *args) {
    (void)n_args;
    return ox_stream_close(args[0]);
}

}  // namespace

const ox_stream_p_t *ox_get_stream(ox_const_obj_t obj) {
    return static_cast<const ox_stream_p_t *>(ox_proto_get(OX_QSTR_NULL, obj));
}

const ox_stream_p_t *ox_get_stream_raise(ox_obj_t obj, int ops) {
    const ox_stream_p_t *s = ox_get_stream(obj);
    if (s == nullptr || ((ops & OX_STREAM_OP_READ) != 0 && s->read == nullptr) ||
        ((ops & OX_STREAM_OP_WRITE) != 0 && s->write == nullptr) ||
        ((ops & OX_STREAM_OP_IOCTL) != 0 && s->ioctl == nullptr)) {
        ox_raise_OSError_msg(OX_ERROR_TEXT("stream operation not supported"));
    }
    return s;
}

ox_uint_t ox_stream_rw(ox_obj_t stream, void *buf, ox_uint_t size, int *errcode, uint8_t flags) {
    const ox_stream_p_t *s = stream_for(stream, flags);
    auto *p = static_cast<uint8_t *>(buf);
    ox_uint_t done = 0;
    *errcode = 0;
    while (size > 0) {
        ox_uint_t n = primitive(s, stream, p, size, errcode, flags);
        if (n == 0) {
            break;
        }
        if (n == OX_STREAM_ERROR) {
            if (*errcode == OX_EAGAIN && done > 0) {
                *errcode = 0;
            }
            break;
        }
        done += n;
        p += n;
        size -= n;
        if ((flags & OX_STREAM_RW_ONCE) != 0) {
            break;
        }
    }
    return done;
}

ox_obj_t ox_stream_write(ox_obj_t stream, const void *buf, size_t len, uint8_t flags) {
    int errcode = 0;
    ox_uint_t n = ox_stream_rw(stream, const_cast<void *>(buf), len, &errcode, flags);
    if (errcode != 0) {
        // The transfer loop keeps EAGAIN only when nothing was moved.
        if (errcode == OX_EAGAIN) {
            return ox_const_none;
        }
        ox_raise_OSError(errcode);
    }
    return ox_obj_new_int_from_uint(n);
}

void ox_stream_write_adaptor(void *self, const char *buf, size_t len) {
    ox_stream_write(OX_OBJ_FROM_PTR(self), buf, len, OX_STREAM_RW_WRITE);
}

ox_int_t ox_stream_seek(ox_obj_t stream, ox_int_t offset, int whence, int *errcode) {
    const ox_stream_p_t *s = ox_get_stream_raise(stream, OX_STREAM_OP_IOCTL);
    ox_stream_seek_t seek = {offset, whence};
    if (s->ioctl(stream, OX_STREAM_SEEK, reinterpret_cast<uintptr_t>(&seek), errcode) == OX_STREAM_ERROR) {
        return -1;
    }
    return seek.offset;
}

ox_obj_t ox_stream_close(ox_obj_t stream) { return control_request(stream, OX_STREAM_CLOSE); }

ox_obj_t ox_stream_flush(ox_obj_t stream) { return control_request(stream, OX_STREAM_FLUSH); }

ox_obj_t ox_stream_unbuffered_iter(ox_obj_t self) {
    ox_obj_t dest[2];
    ox_load_method(self, OX_QSTR_readline, dest);
    ox_obj_t line = ox_call_method_n_kw(0, 0, dest);
    if (!ox_obj_is_true(line)) {
        return OX_OBJ_STOP_ITERATION;
    }
    return line;
}

OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_read_obj, 1, 2, stream_read);
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_readinto_obj, 2, 3, stream_readinto);
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_unbuffered_readline_obj, 1, 2, stream_unbuffered_readline);
OX_DEFINE_CONST_FUN_OBJ_1(ox_stream_unbuffered_readlines_obj, stream_unbuffered_readlines);
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_write_obj, 2, 4, stream_write_method);
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_seek_obj, 2, 3, stream_seek);
OX_DEFINE_CONST_FUN_OBJ_1(ox_stream_tell_obj, stream_tell);
OX_DEFINE_CONST_FUN_OBJ_1(ox_stream_flush_obj, ox_stream_flush);
OX_DEFINE_CONST_FUN_OBJ_1(ox_stream_close_obj, ox_stream_close);
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream___exit___obj, 4, 4, stream___exit__);
