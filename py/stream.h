// The generic stream layer: everything above the three primitives (read,
// write, control) that a stream type supplies in its protocol record.
//
// Invariant: a primitive answers a byte count, or OX_STREAM_ERROR with an
// error number in *errcode; EAGAIN (11) from a non-blocking stream becomes a
// short result or None here, every other error number an OSError. No routine
// here calls a primitive the type does not have: a missing one raises
// OSError "stream operation not supported". The layer keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/objfun.h"
#include "py/obj.h"

// Control requests.
inline constexpr ox_uint_t OX_STREAM_FLUSH = 1;
inline constexpr ox_uint_t OX_STREAM_SEEK = 2;
inline constexpr ox_uint_t OX_STREAM_POLL = 3;
inline constexpr ox_uint_t OX_STREAM_CLOSE = 4;
inline constexpr ox_uint_t OX_STREAM_GET_BUFFER_SIZE = 11;

// Poll flags of OX_STREAM_POLL.
inline constexpr uintptr_t OX_STREAM_POLL_RD = 0x0001;
inline constexpr uintptr_t OX_STREAM_POLL_WR = 0x0004;

// The argument of OX_STREAM_SEEK; on success offset holds the new absolute
// position.
struct ox_stream_seek_t {
    ox_int_t offset;
    int whence;  // 0 from the start, 1 from the current position, 2 from the end
};

// Operations a caller needs (ox_get_stream_raise).
inline constexpr int OX_STREAM_OP_READ = 1;
inline constexpr int OX_STREAM_OP_WRITE = 2;
inline constexpr int OX_STREAM_OP_IOCTL = 4;

// Transfer flags of ox_stream_rw.
inline constexpr uint8_t OX_STREAM_RW_READ = 0;
inline constexpr uint8_t OX_STREAM_RW_ONCE = 1;
inline constexpr uint8_t OX_STREAM_RW_WRITE = 2;

// The object's stream record, or null when its type has none.
const ox_stream_p_t *ox_get_stream(ox_const_obj_t obj);
// The record, which must have every operation in `ops`.
const ox_stream_p_t *ox_get_stream_raise(ox_obj_t obj, int ops);

// Moves up to size bytes, calling the primitive until all are moved, the
// data ends, or (with OX_STREAM_RW_ONCE) after the first call that moved
// something. Answers the count; an error is reported only through *errcode
// (0 when none; EAGAIN after partial data is cleared). Raises only when the
// stream lacks the primitive.
ox_uint_t ox_stream_rw(ox_obj_t stream, void *buf, ox_uint_t size, int *errcode, uint8_t flags);
// ox_stream_rw as a Python result: the count, or None for EAGAIN with
// nothing moved; other errors raise OSError.
ox_obj_t ox_stream_write(ox_obj_t stream, const void *buf, size_t len, uint8_t flags);
// The write function of a print sink whose data is a stream object.
void ox_stream_write_adaptor(void *self, const char *buf, size_t len);
// The new position, or -1 with *errcode set.
ox_int_t ox_stream_seek(ox_obj_t stream, ox_int_t offset, int whence, int *errcode);
// The close / flush request; an error raises OSError. Answer None.
ox_obj_t ox_stream_close(ox_obj_t stream);
ox_obj_t ox_stream_flush(ox_obj_t stream);
// The next-item function of stream-iterating types: the next line, or
// OX_OBJ_STOP_ITERATION when readline gives nothing (empty or None).
ox_obj_t ox_stream_unbuffered_iter(ox_obj_t self);

// The generic Python methods that stream types list in their method tables.
extern const ox_obj_fun_builtin_var_t ox_stream_read_obj;
extern const ox_obj_fun_builtin_var_t ox_stream_readinto_obj;
extern const ox_obj_fun_builtin_var_t ox_stream_unbuffered_readline_obj;
extern const ox_obj_fun_builtin_fixed_t ox_stream_unbuffered_readlines_obj;
extern const ox_obj_fun_builtin_var_t ox_stream_write_obj;
extern const ox_obj_fun_builtin_var_t ox_stream_seek_obj;
extern const ox_obj_fun_builtin_fixed_t ox_stream_tell_obj;
extern const ox_obj_fun_builtin_fixed_t ox_stream_flush_obj;
extern const ox_obj_fun_builtin_fixed_t ox_stream_close_obj;
extern const ox_obj_fun_builtin_var_t ox_stream___exit___obj;
