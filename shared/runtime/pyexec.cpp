// The executor and the prompts, in a build that has no compiler.
//
// This build cannot run Python source: there is no lexer, parser or compiler
// yet. Everything around running is real: the prompts read keys, echo, switch
// modes and hand soft-reboot requests (Ctrl-D) back to the supervisor; a
// statement typed at a prompt, a paste and a program file each end with a
// NotImplementedError saying that code execution is not available in this
// build, printed as an uncaught exception is, and reported with result 1.
#include "shared/runtime/pyexec.h"

#include <cstring>

#include "py/nlr.h"
#include "py/ox_hal.h"
#include "py/ox_state.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "supervisor/console.h"
#include "supervisor/version.h"

pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

namespace {

constexpr int CHAR_CTRL_A = 0x01;
constexpr int CHAR_CTRL_B = 0x02;
constexpr int CHAR_CTRL_C = 0x03;
constexpr int CHAR_CTRL_D = 0x04;
constexpr int CHAR_CTRL_E = 0x05;
constexpr int CHAR_BACKSPACE = 0x08;
constexpr int CHAR_CR = 0x0D;
constexpr int CHAR_DEL = 0x7F;

// What running a source amounts to here: the exception that says it cannot
// happen, printed as an uncaught exception.
ox_obj_t report_no_execution() {
    ox_obj_t exc = ox_obj_new_exception_msg(&ox_type_NotImplementedError,
                                            OX_ERROR_TEXT("code execution is not available in this build"));
    ox_obj_print_exception(&ox_plat_print, exc);
    return exc;
}

// ---------------------------------------------------------------------------
// The friendly prompt's line reader: printable bytes are added and echoed,
// backspace removes the last character. Answers 0 for an entered line; 1, 2,
// 4 or 5 for Ctrl-A, Ctrl-B, Ctrl-D or Ctrl-E on an empty line; 3 for Ctrl-C.

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

void erase_last_char(vstr_t *line) {
    size_t len = line->len;
    while (len > 0 && is_utf8_continuation(line->buf[len - 1])) {
        len--;
    }
    if (len > 0) {
        len--;
    }
    vstr_cut_tail_bytes(line, line->len - len);
    ox_hal_stdout_tx_str("\b \b");
}

int read_line(vstr_t *line, const char *prompt) {
    ox_hal_stdout_tx_str(prompt);
    for (;;) {
        int c = ox_hal_stdin_rx_chr();
        if (c == CHAR_CTRL_C) {
            return c;
        }
        if (line->len == 0 &&
            (c == CHAR_CTRL_A || c == CHAR_CTRL_B || c == CHAR_CTRL_D || c == CHAR_CTRL_E)) {
            return c;
        }
        if (c == CHAR_CR) {
            ox_hal_stdout_tx_str("\r\n");
            return 0;
        }
        if (c == CHAR_BACKSPACE || c == CHAR_DEL) {
            if (line->len > 0) {
                erase_last_char(line);
            }
        } else if (c >= 0x20) {
            char byte = char(c);
            vstr_add_byte(line, uint8_t(c));
            ox_hal_stdout_tx_strn(&byte, 1);
        }
    }
}

// Paste mode: bytes are taken as they come, echoed, until Ctrl-D (answers
// true) or Ctrl-C (false).
bool read_paste(vstr_t *buffer) {
    serial_write_compressed(OX_ERROR_TEXT("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== "));
    for (;;) {
        int c = ox_hal_stdin_rx_chr();
        if (c == CHAR_CTRL_C) {
            ox_hal_stdout_tx_str("\r\n");
            return false;
        }
        if (c == CHAR_CTRL_D) {
            ox_hal_stdout_tx_str("\r\n");
            return true;
        }
        vstr_add_byte(buffer, uint8_t(c));
        if (c == CHAR_CR) {
            ox_hal_stdout_tx_str("\r\n=== ");
        } else {
            char byte = char(c);
            ox_hal_stdout_tx_strn(&byte, 1);
        }
    }
}

void write_raw_banner() { serial_write_compressed(OX_ERROR_TEXT("raw REPL; CTRL-B to exit\r\n")); }

void write_friendly_banner() {
    ox_hal_stdout_tx_str("\r\n");
    ox_hal_stdout_tx_str(tavrix_banner());
    ox_hal_stdout_tx_str("\r\n");
}

// One statement at the friendly prompt. Answers a result code that ends the
// prompt visit, or -1 to carry on (-2 to carry on after a new banner).
int friendly_statement(vstr_t *line) {
    vstr_reset(line);
    int ret = read_line(line, ">>> ");
    switch (ret) {
        case CHAR_CTRL_A:
            ox_hal_stdout_tx_str("\r\n");
            pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
            return PYEXEC_NORMAL_EXIT;
        case CHAR_CTRL_B:
            ox_hal_stdout_tx_str("\r\n");
            return -2;
        case CHAR_CTRL_C:
            ox_hal_stdout_tx_str("\r\n");
            return -1;
        case CHAR_CTRL_D:
            ox_hal_stdout_tx_str("\r\n");
            return PYEXEC_FORCED_EXIT;
        case CHAR_CTRL_E:
            vstr_reset(line);
            if (read_paste(line)) {
                report_no_execution();
            }
            return -1;
        default:
            if (line->len != 0) {
                report_no_execution();
            }
            return -1;
    }
}

// ---------------------------------------------------------------------------
// The raw prompt.

// Handles Ctrl-D for a command: "OK", then the end markers around the error
// text. Answers a result code that ends the visit, or -1 to carry on.
int raw_command_done(vstr_t *line) {
    ox_hal_stdout_tx_str("OK");
    if (line->len == 0) {
        ox_hal_stdout_tx_str("\r\n");
        return PYEXEC_FORCED_EXIT;
    }
    ox_hal_stdout_tx_strn("\x04", 1);
    report_no_execution();
    ox_hal_stdout_tx_strn("\x04", 1);
    return -1;
}

// Ctrl-A after exactly Ctrl-E and one byte asks for raw paste, which this
// build does not offer: "R" and a zero byte tell the host so. Answers false
// when the bytes before Ctrl-A were anything else (the prompt restarts).
bool raw_paste_request(const vstr_t *line) {
    if (line->len != 2 || line->buf[0] != CHAR_CTRL_E) {
        return false;
    }
    ox_hal_stdout_tx_strn("R\x00", 2);
    return true;
}

// One command at the raw prompt: -1 for the next command, -2 to restart with
// the banner, or a result code that ends the visit.
int raw_command(vstr_t *line) {
    vstr_reset(line);
    ox_hal_stdout_tx_str(">");
    for (;;) {
        int c = ox_hal_stdin_rx_chr();
        switch (c) {
            case CHAR_CTRL_A:
                return raw_paste_request(line) ? -1 : -2;
            case CHAR_CTRL_B:
                ox_hal_stdout_tx_str("\r\n");
                pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
                return PYEXEC_NORMAL_EXIT;
            case CHAR_CTRL_C:
                vstr_reset(line);
                break;
            case CHAR_CTRL_D:
                return raw_command_done(line);
            default:
                vstr_add_byte(line, uint8_t(c));
                break;
        }
    }
}

// An exception that escaped while a prompt waited for input (an asynchronous
// one, or MemoryError when the line could not grow) abandons the statement.
void report_escaped(ox_obj_t exc) {
    ox_handle_pending(false);
    ox_hal_stdout_tx_str("\r\n");
    ox_obj_print_exception(&ox_plat_print, exc);
}

}  // namespace

void pyexec_result_clear(pyexec_result_t *result) {
    result->return_code = PYEXEC_NORMAL_EXIT;
    result->exception = OX_OBJ_NULL;
    result->exception_line = -1;
    result->exception_filename[0] = '\0';
}

int pyexec_file(const char *filename, pyexec_result_t *result) {
    (void)filename;
    ox_obj_t exc = report_no_execution();
    if (result != nullptr) {
        result->return_code = PYEXEC_EXCEPTION;
        result->exception = exc;
        result->exception_line = -1;
        result->exception_filename[0] = '\0';
    }
    return PYEXEC_EXCEPTION;
}

int pyexec_friendly_repl() {
    vstr_t line;
    vstr_init(&line, 32);
    write_friendly_banner();
    for (;;) {
        // A program that left the collector locked must not leave the prompt
        // without a heap.
        OX_STATE_THREAD(gc_lock_depth) = 0;
        int ret;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ret = friendly_statement(&line);
            nlr_pop();
        } else {
            report_escaped(nlr.ret_val);
            ret = -1;
        }
        if (ret == -2) {
            write_friendly_banner();
        } else if (ret >= 0) {
            vstr_clear(&line);
            return ret;
        }
    }
}

int pyexec_raw_repl() {
    vstr_t line;
    vstr_init(&line, 32);
    write_raw_banner();
    for (;;) {
        int ret;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ret = raw_command(&line);
            nlr_pop();
        } else {
            report_escaped(nlr.ret_val);
            ret = -1;
        }
        if (ret == -2) {
            write_raw_banner();
        } else if (ret >= 0) {
            vstr_clear(&line);
            return ret;
        }
    }
}
