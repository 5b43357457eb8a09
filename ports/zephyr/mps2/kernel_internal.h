// What the kernel files of the emulated Cortex-M4 share.
//
// Invariant: one thread (the interpreter's) plus interrupt handlers. Kernel
// state that handlers change is read and changed by the thread with
// interrupts masked; a blocking call sleeps with WFI until the state it waits
// for changes or its deadline passes (every interrupt, the 1 ms clock tick
// included, ends a sleep).
#pragma once

#include <stdint.h>

#include <zephyr/kernel.h>

namespace mps2 {

inline constexpr int64_t NEVER = INT64_MAX;

// The absolute kernel tick at which `timeout` ends (NEVER for K_FOREVER).
int64_t deadline_of(k_timeout_t timeout);

// Sleeps until `ready()` answers true (answers true) or `deadline` passes
// (answers false). `ready` runs with interrupts masked, so it may change the
// state it tests.
template <typename Ready>
bool wait_until(Ready ready, int64_t deadline);

// Called by the clock interrupt every millisecond: fires due timers.
void kernel_clock_tick();
// Starts the clock and its interrupt.
void kernel_clock_start();

}  // namespace mps2

#include "kernel_wait.h"
