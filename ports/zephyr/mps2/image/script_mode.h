// Script mode of the emulated board: one program in a fresh interpreter
// instance, as the simulator's `tavrix-sim FILE.py ARGS` runs it.
//
// Invariant: the program file is read from the PC through semihosting into
// memory outside the chip's RAM; its console output leaves on UART0 exactly as
// the board's console shows it (CR LF line ends); QEMU exits with 0 after a
// normal end, 1 after an uncaught exception, the SystemExit value, or 130
// after KeyboardInterrupt (a Ctrl-C byte on the console), and 2 when the file
// cannot be read.
#pragma once

// `command_line` is "FILE.py ARG..." (words split at spaces; sys.argv is them
// all). Never returns.
[[noreturn]] void script_run(char *command_line);
