// The console's byte paths for the interpreter: output with the boot-output
// capture and line-end conversion, and input that waits without spinning.
#include "supervisor/console.h"

#include <cassert>
#include <cstring>

#include "py/ox_hal.h"
#include "py/print.h"
#include "py/runtime.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/serial.h"

namespace {

boot_output_t *console_capture = nullptr;

constexpr uintptr_t POLL_READABLE = 0x0001;

// sys.stdout's write converts line ends and goes to the console; until the
// standard stream objects exist, this sink does the same directly.
void sys_stdout_print_strn(void *, const char *str, size_t len) { ox_hal_stdout_tx_strn_cooked(str, len); }

}  // namespace

const ox_print_t ox_sys_stdout_print = {nullptr, sys_stdout_print_strn};

void console_set_capture(boot_output_t *capture) { console_capture = capture; }

size_t ox_hal_stdout_tx_strn(const char *str, size_t len) {
    // No transmit-activity LED on this board.
    if (console_capture != nullptr) {
        boot_output_append(console_capture, str, len);
    }
    return serial_write_substring(str, len);
}

void ox_hal_stdout_tx_str(const char *str) { ox_hal_stdout_tx_strn(str, std::strlen(str)); }

void ox_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    size_t run_start = 0;
    for (size_t i = 0; i < len; i++) {
        if (str[i] == '\n' && (i == 0 || str[i - 1] != '\r')) {
            ox_hal_stdout_tx_strn(str + run_start, i - run_start);
            ox_hal_stdout_tx_strn("\r", 1);
            run_start = i;
        }
    }
    ox_hal_stdout_tx_strn(str + run_start, len - run_start);
}

// Sleeps between checks; the receive interrupt, a queued callback and a
// pending exception all wake the interpreter thread.
int ox_hal_stdin_rx_chr() {
    for (;;) {
        background_callback_run_all();
        if (ox_hal_is_interrupted()) {
            ox_handle_pending(true);
        }
        if (serial_bytes_available() != 0) {
            break;
        }
        port_idle_until_interrupt();
    }
    // No receive-activity LED on this board.
    return serial_read();
}

uintptr_t ox_hal_stdio_poll(uintptr_t flags) {
    if ((flags & POLL_READABLE) != 0 && serial_bytes_available() != 0) {
        return POLL_READABLE;
    }
    return 0;
}

void serial_write_compressed(ox_rom_error_text_t msg) {
    // A stored message decodes to at most 255 bytes.
    char text[256];
    size_t len = ox_decompress_rom_string_length(msg);
    assert(len < sizeof text);
    ox_decompress_rom_string(text, msg);
    ox_hal_stdout_tx_strn_cooked(text, len);
}
