// The two prompts of the serial console: the friendly prompt for people and
// the raw prompt for host tools, and pyexec_file for the supervisor.
//
// Every statement, paste or command runs through parse_compile_execute in the
// namespaces of the current instance, so names defined at the prompt stay
// until the instance is torn down. Ordinary errors are reported and the
// prompt carries on; only a result with the forced-exit or reload flag, or a
// mode switch, ends a visit.
#include "shared/runtime/pyexec.h"

#include "py/gc.h"
#include "py/nlr.h"
#include "py/ox_hal.h"
#include "py/ox_state.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/repl.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec_stdin_reader.h"
#include "supervisor/console.h"
#include "supervisor/version.h"

pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

namespace {

constexpr int CHAR_CTRL_A = 0x01;
constexpr int CHAR_CTRL_B = 0x02;
constexpr int CHAR_CTRL_C = 0x03;
constexpr int CHAR_CTRL_D = 0x04;
constexpr int CHAR_CTRL_E = 0x05;
constexpr int CHAR_CR = 0x0D;

// Loop outcomes of one statement or command, besides a result code (>= 0).
constexpr int NEXT_STATEMENT = -1;
constexpr int RESTART_WITH_BANNER = -2;

constexpr int FRIENDLY_EXEC_FLAGS = EXEC_FLAG_SOURCE_IS_VSTR | EXEC_FLAG_ALLOW_DEBUGGING;

bool ends_visit(int ret) { return (ret & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) != 0; }

int run_friendly(vstr_t *line, ox_parse_input_kind_t kind) {
    int ret = parse_compile_execute(line, kind, FRIENDLY_EXEC_FLAGS, nullptr);
    return ends_visit(ret) ? ret : NEXT_STATEMENT;
}

// ---------------------------------------------------------------------------
// The friendly prompt.

void write_friendly_banner() {
    ox_hal_stdout_tx_str("\r\n");
    ox_hal_stdout_tx_str(tavrix_banner());
    ox_hal_stdout_tx_str("\r\n");
}

// Paste mode: bytes are taken as they come, with no editing, and echoed; a
// carriage return (kept in the text) starts the next "=== " line.
int paste_mode(vstr_t *line) {
    serial_write_compressed(OX_ERROR_TEXT("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== "));
    vstr_reset(line);
    for (;;) {
        int c = ox_hal_stdin_rx_chr();
        if (c == CHAR_CTRL_C) {
            ox_hal_stdout_tx_str("\r\n");
            return NEXT_STATEMENT;
        }
        if (c == CHAR_CTRL_D) {
            break;
        }
        vstr_add_byte(line, uint8_t(c));
        if (c == CHAR_CR) {
            ox_hal_stdout_tx_str("\r\n=== ");
        } else {
            char byte = char(c);
            ox_hal_stdout_tx_strn(&byte, 1);
        }
    }
    ox_hal_stdout_tx_str("\r\n");
    return run_friendly(line, OX_PARSE_FILE_INPUT);
}

// Continuation lines until the statement is complete. Answers false when
// Ctrl-C abandoned it; Ctrl-D runs what there is.
bool read_continuation(vstr_t *line) {
    while (ox_repl_continue_with_input(vstr_null_terminated_str(line))) {
        vstr_add_byte(line, '\n');
        int ret = readline(line, "... ");
        if (ret == CHAR_CTRL_C) {
            ox_hal_stdout_tx_str("\r\n");
            return false;
        }
        if (ret == CHAR_CTRL_D) {
            break;
        }
    }
    return true;
}

// One statement: answers a result code that ends the visit, or a loop outcome.
int friendly_statement(vstr_t *line) {
    vstr_reset(line);
    int ret = readline(line, ">>> ");
    switch (ret) {
        case CHAR_CTRL_A:
            ox_hal_stdout_tx_str("\r\n");
            pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
            return PYEXEC_NORMAL_EXIT;
        case CHAR_CTRL_B:
            ox_hal_stdout_tx_str("\r\n");
            return RESTART_WITH_BANNER;
        case CHAR_CTRL_C:
            ox_hal_stdout_tx_str("\r\n");
            return NEXT_STATEMENT;
        case CHAR_CTRL_D:
            ox_hal_stdout_tx_str("\r\n");
            return PYEXEC_FORCED_EXIT;
        case CHAR_CTRL_E:
            return paste_mode(line);
        default:
            break;
    }
    if (line->len == 0 || !read_continuation(line)) {
        return NEXT_STATEMENT;
    }
    return run_friendly(line, OX_PARSE_SINGLE_INPUT);
}

// An exception that escaped while a prompt waited for input (an asynchronous
// one, or MemoryError when the line could not grow) abandons the statement.
void report_escaped(ox_obj_t exc) {
    ox_handle_pending(false);
    ox_hal_stdout_tx_str("\r\n");
    ox_obj_print_exception(&ox_plat_print, exc);
}

// Runs `step` under a frame until it answers a result code; an escaped
// exception is reported and the loop goes on.
template <typename Step, typename Banner>
int prompt_loop(vstr_t *line, Step step, Banner banner) {
    banner();
    for (;;) {
        int ret;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ret = step(line);
            nlr_pop();
        } else {
            report_escaped(nlr.ret_val);
            ret = NEXT_STATEMENT;
        }
        if (ret == RESTART_WITH_BANNER) {
            banner();
        } else if (ret >= 0) {
            vstr_clear(line);
            return ret;
        }
    }
}

// ---------------------------------------------------------------------------
// The raw prompt.

void write_raw_banner() { serial_write_compressed(OX_ERROR_TEXT("raw REPL; CTRL-B to exit\r\n")); }

// Raw paste: the window is granted, then the upload is compiled and run as
// it arrives. A reload does not end the raw prompt on this path.
int raw_paste(vstr_t *line) {
    // "R", 0x01 (raw paste is supported), the window as 16-bit little
    // endian, and the first grant.
    static constexpr char ACCEPT[] = {'R', 0x01, char(PYEXEC_RAW_PASTE_WINDOW & 0xFF),
                                      char(PYEXEC_RAW_PASTE_WINDOW >> 8), 0x01};
    ox_hal_stdout_tx_strn(ACCEPT, sizeof ACCEPT);
    vstr_reset(line);
    _ox_reader_stdin_t stdin_data;
    ox_reader_t reader;
    ox_reader_new_stdin(&reader, &stdin_data, PYEXEC_RAW_PASTE_WINDOW);
    int ret = parse_compile_execute(&reader, OX_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_READER | EXEC_FLAG_PRINT_EOF,
                                    nullptr);
    return (ret & PYEXEC_FORCED_EXIT) != 0 ? ret : NEXT_STATEMENT;
}

int raw_command_done(vstr_t *line) {
    ox_hal_stdout_tx_str("OK");
    if (line->len == 0) {
        ox_hal_stdout_tx_str("\r\n");
        return PYEXEC_FORCED_EXIT;
    }
    int ret = parse_compile_execute(line, OX_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_VSTR | EXEC_FLAG_PRINT_EOF,
                                    nullptr);
    return ends_visit(ret) ? ret : NEXT_STATEMENT;
}

// Ctrl-A: exactly Ctrl-E "A" before it asks for raw paste; Ctrl-E and any
// other byte is a request this device answers with "R" and a zero byte;
// anything else restarts the raw prompt.
int raw_ctrl_a(vstr_t *line) {
    if (line->len != 2 || line->buf[0] != CHAR_CTRL_E) {
        return RESTART_WITH_BANNER;
    }
    if (line->buf[1] == 'A') {
        return raw_paste(line);
    }
    ox_hal_stdout_tx_strn("R\x00", 2);
    return NEXT_STATEMENT;
}

// One command at the raw prompt; nothing typed is echoed.
int raw_command(vstr_t *line) {
    vstr_reset(line);
    ox_hal_stdout_tx_str(">");
    for (;;) {
        int c = ox_hal_stdin_rx_chr();
        switch (c) {
            case CHAR_CTRL_A:
                return raw_ctrl_a(line);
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

}  // namespace

void pyexec_result_clear(pyexec_result_t *result) {
    result->return_code = PYEXEC_NORMAL_EXIT;
    result->exception = OX_OBJ_NULL;
    result->exception_line = -1;
    result->exception_filename[0] = '\0';
}

int pyexec_file(const char *filename, pyexec_result_t *result) {
    return parse_compile_execute(filename, OX_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_FILENAME, result);
}

int pyexec_friendly_repl() {
    vstr_t line;
    vstr_init(&line, 32);
    return prompt_loop(
        &line,
        [](vstr_t *l) {
            // A program that left the collector locked must not leave the
            // prompt without a heap.
            OX_STATE_THREAD(gc_lock_depth) = 0;
            return friendly_statement(l);
        },
        write_friendly_banner);
}

int pyexec_raw_repl() {
    vstr_t line;
    vstr_init(&line, 32);
    return prompt_loop(&line, raw_command, write_raw_banner);
}
