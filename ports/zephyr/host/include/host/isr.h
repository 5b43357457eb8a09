// Interrupt contexts of the simulated board.
//
// Invariant: host code that plays an interrupt (the tick timer, a UART's receive
// interrupt, a GPIO edge, USB) runs its handler between z_host_isr_enter() and
// z_host_isr_exit() on its own thread: the interrupt lock is held (so the
// firmware's critical sections exclude it) and k_is_in_isr() is true.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void z_host_isr_enter(void);
void z_host_isr_exit(void);

#ifdef __cplusplus
}
#endif
