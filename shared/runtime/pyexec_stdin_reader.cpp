// The raw-paste console reader.
#include "shared/runtime/pyexec_stdin_reader.h"

#include "py/nlr.h"
#include "py/ox_hal.h"
#include "py/ox_state.h"
#include "py/runtime.h"

namespace {

constexpr int CHAR_CTRL_A = 0x01;
constexpr int CHAR_CTRL_C = 0x03;
constexpr int CHAR_CTRL_D = 0x04;

void write_byte(int c) {
    char byte = char(c);
    ox_hal_stdout_tx_strn(&byte, 1);
}

uintptr_t ox_reader_stdin_readbyte(void *data) {
    auto *reader = static_cast<_ox_reader_stdin_t *>(data);
    if (reader->eof) {
        return OX_READER_EOF;
    }
    int c = ox_hal_stdin_rx_chr();
    if (c == CHAR_CTRL_C || c == CHAR_CTRL_D) {
        reader->eof = true;
        write_byte(CHAR_CTRL_D);
        if (c == CHAR_CTRL_C) {
            ox_obj_t kbd = OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_kbd_exception));
            ox_obj_exception_clear_traceback(kbd);
            nlr_raise(kbd);
        }
        return OX_READER_EOF;
    }
    if (--reader->window_remain == 0) {
        write_byte(CHAR_CTRL_A);
        reader->window_remain = reader->window_max;
    }
    return uintptr_t(uint8_t(c));
}

void drain_upload() {
    for (;;) {
        int c = ox_hal_stdin_rx_chr();
        if (c == CHAR_CTRL_C || c == CHAR_CTRL_D) {
            return;
        }
    }
}

// Never raises: an exception that becomes pending while the rest of the
// upload is dropped (none should: the interrupt character is off and a
// reload is held back while a prompt is open) just ends the dropping.
void ox_reader_stdin_close(void *data) {
    auto *reader = static_cast<_ox_reader_stdin_t *>(data);
    if (reader->eof) {
        return;
    }
    reader->eof = true;
    write_byte(CHAR_CTRL_D);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        drain_upload();
        nlr_pop();
    }
}

}  // namespace

void ox_reader_new_stdin(ox_reader_t *reader, _ox_reader_stdin_t *data, uint16_t window) {
    data->eof = false;
    data->window_max = window;
    data->window_remain = window;
    reader->data = data;
    reader->readbyte = ox_reader_stdin_readbyte;
    reader->close = ox_reader_stdin_close;
}
