// The getpass reading loop: one key at a time from the console input,
// nothing echoed; Backspace and Delete remove the last byte, other control
// keys are ignored.
#include "py/ox_hal.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "shared-bindings/getpass/__init__.h"

namespace {

constexpr int CHAR_CTRL_C = 3;
constexpr int CHAR_CTRL_D = 4;
constexpr int CHAR_BACKSPACE = 8;
constexpr int CHAR_CR = 13;
constexpr int CHAR_DELETE = 127;

}  // namespace

ox_obj_t common_hal_getpass_getpass(const char *prompt, const ox_print_t *print) {
    if (print != nullptr) {
        print->print_strn(print->data, prompt, strlen(prompt));
    } else {
        ox_hal_stdout_tx_str(prompt);
    }
    vstr_t line;
    vstr_init(&line, 16);
    for (;;) {
        int c = ox_hal_stdin_rx_chr();
        if (c == CHAR_CTRL_C) {
            nlr_raise(ox_obj_new_exception(&ox_type_KeyboardInterrupt));
        }
        if (c == CHAR_CTRL_D && line.len == 0) {
            nlr_raise(ox_obj_new_exception(&ox_type_EOFError));
        }
        if (c == CHAR_BACKSPACE || c == CHAR_DELETE) {
            if (line.len != 0) {
                vstr_cut_tail_bytes(&line, 1);
            }
        } else if (c == CHAR_CR) {
            ox_hal_stdout_tx_str("\r\n");
            return ox_obj_new_str_from_vstr(&line);
        } else if (c > 31) {
            vstr_add_byte(&line, static_cast<uint8_t>(c));
        }
    }
}
