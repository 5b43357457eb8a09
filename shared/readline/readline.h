// The line editor of the serial console: one line of input on a VT100-style
// terminal, with cursor keys, history, auto-indentation, tab completion and
// UTF-8 characters.
//
// Invariants:
// - Only the bytes of `line` from its length at the start of editing on are
//   editable; bytes before them (earlier lines of the same statement, each
//   ended by a line feed) are never changed, and the cursor never moves in
//   front of them.
// - The editable text only ever holds whole, well-formed UTF-8 characters,
//   and the cursor always stands on a character boundary. A character being
//   typed is held in the buffer, unshown, until its last byte arrives; a
//   byte that cannot continue it drops it. Bytes that begin no valid
//   character (a stray continuation byte, 0xC0, 0xC1, 0xF5..0xFF, overlong
//   or surrogate forms) are dropped.
// - The line grows in the collected heap with no limit of its own: a line
//   the heap cannot hold raises MemoryError out of readline, and the editor
//   starts afresh with the next call.
// - Terminal columns are counted in characters (bytes less continuation
//   bytes); the terminal cursor is moved back with backspaces for up to 4
//   columns and with ESC "[" n "D" beyond.
// - Everything runs on the interpreter's thread; one line is edited at a
//   time (the prompt and input() never overlap).
#pragma once

#include <cstddef>

#include "py/vstr.h"

// Results of readline and readline_process_char.
inline constexpr int READLINE_MORE = -1;     // more input needed
inline constexpr int READLINE_ENTERED = 0;   // carriage return: the line is complete
inline constexpr int READLINE_CTRL_A = 1;    // typed with the editable part empty
inline constexpr int READLINE_CTRL_B = 2;    // typed with the editable part empty
inline constexpr int READLINE_CTRL_C = 3;    // typed at any time; the text stays in `line`
inline constexpr int READLINE_CTRL_D = 4;    // typed with the editable part empty
inline constexpr int READLINE_CTRL_E = 5;    // typed with the editable part empty

// Clears the history (once per interpreter instance, after ox_init).
void readline_init0();

// Writes `prompt` (raw, no line-end conversion) and edits the rest of `line`
// from the console until one of the results above (never READLINE_MORE).
// The entered text stays in `line`, without the line end. Auto-indentation
// applies while `line` holds earlier lines of a statement typed at the
// friendly prompt (it then ends with a line feed); a caller that wants none
// (input()) passes an empty buffer. Raises what the console read raises
// (KeyboardInterrupt, reload) and MemoryError when the line cannot grow.
int readline(vstr_t *line, const char *prompt);

// The two halves of readline, for callers that feed bytes themselves:
// start editing `line`, then hand over one console byte at a time.
void readline_init(vstr_t *line, const char *prompt);
int readline_process_char(int c);

// Records `text` as the newest history entry (a copy in the collected heap),
// unless it is empty, equals the newest entry, or no memory is free for it.
void readline_push_history(const char *text);

// Moves the terminal cursor `n` columns left.
void ox_hal_move_cursor_back(size_t n);
