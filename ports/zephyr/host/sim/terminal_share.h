// The terminal shared by the console and the kernel log (--kernel-log - while
// the console owns the terminal in raw mode).
//
// Invariant: the console's bytes reach stdout unchanged and in order; kernel
// lines reach stderr whole, each ended with CR LF (the raw terminal does not
// turn LF into a line end), and only while the console stands at the start
// of a line: a kernel line that arrives in the middle of a console line waits
// for that line's end. Both sides pass through one copy thread, so the two
// never interleave inside a line.
#pragma once

#include <stdio.h>

// Starts the copy thread. Answers the descriptor the console should write to
// and sets *kernel_stream to the stream printk should write to; -1 when the
// pipes or the thread cannot be made (then nothing changed).
int terminal_share_start(FILE **kernel_stream);

// Waits (a short while at most) until everything written so far has reached
// the terminal: before a warm reset or an exit ends the copy thread.
void terminal_share_drain();
