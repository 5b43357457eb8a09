// The kernel console: one-line reports from below the Python layer.
//
// Invariant: printk output never mixes into the Python console stream; on the host
// it goes to stderr, or to the file given with the simulator's --kernel-log option;
// on the emulated Cortex-M4 to the machine's second UART.
#pragma once

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

void printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void vprintk(const char *fmt, va_list ap) __attribute__((format(printf, 1, 0)));

#ifdef __cplusplus
}
#endif
