// The supervisor's side of the console: the boot-output capture and
// compressed messages. The byte paths themselves are ox_hal_stdout_* and
// ox_hal_stdin_rx_chr (py/ox_hal.h).
//
// Invariant: while a capture is attached, every byte written through
// ox_hal_stdout_tx_strn (and so through the cooked writer and every print
// sink) is also appended to it; serial_write bypasses it.
#pragma once

#include "py/error_text.h"
#include "supervisor/boot_output.h"

// Attaches `capture` (null detaches).
void console_set_capture(boot_output_t *capture);

// Writes a message through the console with line-end conversion, decoding it
// on the stack.
void serial_write_compressed(ox_rom_error_text_t msg);
