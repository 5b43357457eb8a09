// Script mode of the simulator: one program in a fresh interpreter instance,
// shaped like `python3 FILE [ARGS]` and `python3 -c TEXT [ARGS]`.
//
// Invariant: the program's console output reaches stdout with the console's
// CR LF line ends turned back into LF, and the process exits with 0 after a
// normal end, 1 after an uncaught exception (its traceback printed as the
// console prints it), the SystemExit value, or 130 after KeyboardInterrupt.
// At the end of stdin (not a terminal) input() raises EOFError.
// SIGINT becomes a console Ctrl-C, which the running program sees as
// KeyboardInterrupt; a second SIGINT ends the process at once.
#pragma once

#include <stddef.h>

struct script_request {
    const char *source_name;  // the file name, or "<string>" for -c
    char *text;               // the whole program text (malloc'ed)
    size_t len;
    int argc;                 // sys.argv, from argv[0]
    char **argv;
    size_t heap_bytes;        // starting size of the collected heap
    size_t pystack_bytes;
};

// Reads FILE into req (text, len); on failure prints the reason and exits 2.
void script_read_file(script_request *req, const char *path);

// Every sys.argv entry becomes a str, so each must be UTF-8: on the first
// that is not, prints which one it is and where it goes wrong, and exits 2.
void script_check_arguments(const script_request *req);

// Sets up stdout for the program's output; call before the console attaches.
// Answers the descriptor the console should write to.
int script_output_fd();

// The descriptor the console should read: stdin itself on a terminal,
// otherwise a copy of it that ends with Ctrl-D.
int script_input_fd();

// Runs the program on the board's main thread and ends the process.
[[noreturn]] void script_run(const script_request *req);

// Called on the first thread for SIGINT while a script runs: answers false
// when the process should end now.
bool script_interrupt();
