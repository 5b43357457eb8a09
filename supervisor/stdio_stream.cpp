// sys.stdin, sys.stdout and sys.stderr: text streams over the console.
//
// Only stdin reads and only stdout and stderr write; the others fail with
// EPERM, which the stream layer raises as OSError. Output converts line ends
// like every other console write.
#include "py/builtin.h"
#include "py/errno_text.h"
#include "py/ox_hal.h"
#include "py/print.h"
#include "py/stream.h"

namespace {

constexpr int STDIN_FD = 0;

ox_uint_t stdio_read(ox_obj_t self_in, void *buf, ox_uint_t size, int *errcode) {
    const auto *self = OX_OBJ_TO_PTR<const ox_obj_stdio_t>(self_in);
    if (self->fd != STDIN_FD) {
        *errcode = OX_EPERM;
        return OX_STREAM_ERROR;
    }
    // Enter arrives as a carriage return; Python code sees a line feed.
    auto *bytes = static_cast<uint8_t *>(buf);
    for (ox_uint_t i = 0; i < size; i++) {
        int c = ox_hal_stdin_rx_chr();
        bytes[i] = c == '\r' ? '\n' : uint8_t(c);
    }
    return size;
}

ox_uint_t stdio_write(ox_obj_t self_in, const void *buf, ox_uint_t size, int *errcode) {
    const auto *self = OX_OBJ_TO_PTR<const ox_obj_stdio_t>(self_in);
    if (self->fd == STDIN_FD) {
        *errcode = OX_EPERM;
        return OX_STREAM_ERROR;
    }
    ox_hal_stdout_tx_strn_cooked(static_cast<const char *>(buf), size);
    return size;
}

ox_uint_t stdio_ioctl(ox_obj_t self_in, ox_uint_t request, uintptr_t arg, int *errcode) {
    (void)self_in;
    if (request == OX_STREAM_POLL) {
        return ox_hal_stdio_poll(arg);
    }
    // Console output is never held back, so a flush has nothing to do; it
    // succeeds so that print(..., flush=True) works on the console.
    if (request == OX_STREAM_CLOSE || request == OX_STREAM_FLUSH) {
        return 0;
    }
    *errcode = OX_EINVAL;
    return OX_STREAM_ERROR;
}

void stdio_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;
    const auto *self = OX_OBJ_TO_PTR<const ox_obj_stdio_t>(self_in);
    ox_printf(print, "<io.%s %d>", ox_obj_get_type_str(self_in), self->fd);
}

// close() and __enter__() leave the console as it is and answer the stream.
ox_obj_t stdio_self(ox_obj_t self_in) { return self_in; }
OX_DEFINE_CONST_FUN_OBJ_1(stdio_self_obj, stdio_self);

const ox_rom_map_elem_t stdio_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_read), OX_ROM_PTR(&ox_stream_read_obj)},
    {OX_ROM_QSTR(OX_QSTR_readinto), OX_ROM_PTR(&ox_stream_readinto_obj)},
    {OX_ROM_QSTR(OX_QSTR_readline), OX_ROM_PTR(&ox_stream_unbuffered_readline_obj)},
    {OX_ROM_QSTR(OX_QSTR_readlines), OX_ROM_PTR(&ox_stream_unbuffered_readlines_obj)},
    {OX_ROM_QSTR(OX_QSTR_write), OX_ROM_PTR(&ox_stream_write_obj)},
    {OX_ROM_QSTR(OX_QSTR_flush), OX_ROM_PTR(&ox_stream_flush_obj)},
    {OX_ROM_QSTR(OX_QSTR_close), OX_ROM_PTR(&stdio_self_obj)},
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&stdio_self_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&ox_stream___exit___obj)},
};
OX_DEFINE_CONST_DICT(stdio_locals_dict, stdio_locals_table);

const ox_stream_p_t stdio_stream_p = {0, stdio_read, stdio_write, stdio_ioctl, 1, 0, 0, 0};

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(stdio_obj_type, OX_QSTR_TextIOWrapper, OX_TYPE_FLAG_ITER_STREAM,
                         ox_slot_print(stdio_print), ox_slot_protocol(&stdio_stream_p),
                         ox_slot_locals_dict(&stdio_locals_dict));

const ox_obj_stdio_t ox_sys_stdin_obj = {{&stdio_obj_type}, 0};
const ox_obj_stdio_t ox_sys_stdout_obj = {{&stdio_obj_type}, 1};
const ox_obj_stdio_t ox_sys_stderr_obj = {{&stdio_obj_type}, 2};
