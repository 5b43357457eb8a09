// The program executor and the two prompt modes of the serial console.
//
// Invariant: every entry answers a result code: 0 normal end (from a prompt:
// switch modes), 1 uncaught exception, 0x82 uncaught KeyboardInterrupt,
// 0x100 | value SystemExit or a soft-reboot request (the forced-exit flag),
// 0x800 stopped by the reload request (the reload flag). pyexec_mode_kind is
// a plain global outside the interpreter state, so the mode survives the
// teardown between prompt visits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

inline constexpr int PYEXEC_NORMAL_EXIT = 0;
inline constexpr int PYEXEC_EXCEPTION = 0x001;
inline constexpr int PYEXEC_KEYBOARD_INTERRUPT = 0x082;
inline constexpr int PYEXEC_FORCED_EXIT = 0x100;
inline constexpr int PYEXEC_RELOAD = 0x800;

inline constexpr size_t PYEXEC_FILENAME_MAX = 32;

// What the supervisor keeps of the program just run.
struct pyexec_result_t {
    int return_code;
    ox_obj_t exception;   // the uncaught exception, if any
    int exception_line;   // innermost traceback line, -1 when none
    char exception_filename[PYEXEC_FILENAME_MAX + 1];
};

// Empty result: code 0, no exception, line -1, no file name.
void pyexec_result_clear(pyexec_result_t *result);

enum pyexec_mode_kind_t : uint8_t {
    PYEXEC_MODE_FRIENDLY_REPL = 0,
    PYEXEC_MODE_RAW_REPL = 1,
};
extern pyexec_mode_kind_t pyexec_mode_kind;

// Runs one program file; `result` may be null.
int pyexec_file(const char *filename, pyexec_result_t *result);

// Execution flags of parse_compile_execute; exactly one source bit is set.
inline constexpr int EXEC_FLAG_PRINT_EOF = 0x01;          // 0x04 after the output and after the error text
inline constexpr int EXEC_FLAG_ALLOW_DEBUGGING = 0x04;    // expression statements print their value
inline constexpr int EXEC_FLAG_SOURCE_IS_VSTR = 0x10;     // source: a vstr_t, lexed as "<stdin>"
inline constexpr int EXEC_FLAG_SOURCE_IS_FILENAME = 0x20; // source: a zero-terminated file name
inline constexpr int EXEC_FLAG_SOURCE_IS_READER = 0x40;   // source: an ox_reader_t, lexed as "<stdin>"
inline constexpr int EXEC_FLAG_NO_INTERRUPT = 0x80;       // leave the interrupt character unset

// Lexes, parses, compiles and runs one source in the current namespaces,
// prints an uncaught exception (SystemExit only when its value is not an
// integer or None) and answers the result code; `result` may be null. A
// reader source is closed once more when an exception ends the run, so it
// must tolerate a second close. A SystemExit value keeps its low 8 bits.
enum ox_parse_input_kind_t : uint8_t;
int parse_compile_execute(const void *source, ox_parse_input_kind_t input_kind, int exec_flags,
                          pyexec_result_t *result);

// The same for len bytes of program text at `text` (the caller keeps them
// alive), run as a module named `source_name` with the interrupt character
// armed: the simulator's script mode.
int pyexec_text(const char *source_name, const char *text, size_t len, pyexec_result_t *result);
// The prompts. Each returns 0 after a mode switch (pyexec_mode_kind changed)
// or a result with the forced-exit or reload flag.
int pyexec_friendly_repl();
int pyexec_raw_repl();
