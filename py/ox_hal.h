// What the interpreter core asks of the board: console bytes, time and the
// interrupt character.
//
// Invariant: all of these run on the interpreter's thread. Console output
// reaches the display terminal (when one is attached) and then the USB serial
// console; input comes only from the USB serial console. The "cooked" writer
// sends every line feed not preceded by a carriage return inside the same call
// as CR LF (a line feed at the start of a call always gets one).
#pragma once

#include <cstddef>
#include <cstdint>

// Raw console output, no line-end conversion; answers the count written.
size_t ox_hal_stdout_tx_strn(const char *str, size_t len);
void ox_hal_stdout_tx_str(const char *str);
// Console output with "\n" sent as "\r\n".
void ox_hal_stdout_tx_strn_cooked(const char *str, size_t len);

// The next console byte, waiting for it. While it waits, background
// callbacks run and a pending exception (KeyboardInterrupt, reload) is raised.
int ox_hal_stdin_rx_chr();
// The subset of `flags` that is ready; only OX_STREAM_POLL_RD (0x0001) can be.
uintptr_t ox_hal_stdio_poll(uintptr_t flags);

// Waits `ms` milliseconds, running background callbacks; ends early (without
// raising) once an exception is pending for the interpreter.
void ox_hal_delay_ms(uint32_t ms);
// Milliseconds since start-up, low 32 bits.
uint32_t ox_hal_ticks_ms();

// The console byte that raises KeyboardInterrupt asynchronously, -1 for none.
// Written only by the interpreter's thread; read by the console's receive
// interrupt.
extern volatile int ox_interrupt_char;
void ox_hal_set_interrupt_char(int c);
// True while an asynchronous exception waits in the pending-exception slot.
bool ox_hal_is_interrupted();
