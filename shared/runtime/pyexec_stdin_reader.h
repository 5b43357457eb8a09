// The console as a byte reader for raw paste: the host uploads source in
// windows of bytes, each granted by a 0x01 from the device.
//
// Invariants:
// - The end-of-input marker 0x04 is written exactly once per upload: when the
//   host's Ctrl-D or Ctrl-C arrives, or when the reader is closed early (the
//   compiler failed before the upload ended), after which the rest of the
//   upload is read and dropped up to the host's Ctrl-D or Ctrl-C, so host and
//   device stay in step.
// - Ctrl-C raises the preallocated KeyboardInterrupt out of readbyte.
// - Closing is idempotent: the lexer and the executor may both close it.
#pragma once

#include <cstdint>

#include "py/reader.h"

inline constexpr uint16_t PYEXEC_RAW_PASTE_WINDOW = 128;

struct _ox_reader_stdin_t {
    bool eof;
    uint16_t window_max;
    uint16_t window_remain;
};

// Fills `reader` to read the console through `data` (the caller keeps it
// alive until the reader is closed), with `window` bytes per grant; the
// first grant has already been sent.
void ox_reader_new_stdin(ox_reader_t *reader, _ox_reader_stdin_t *data, uint16_t window);
