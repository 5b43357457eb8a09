// The time module's lower layer: the monotonic clocks and delays other
// modules use.
//
// Invariant: all three run on the interpreter's thread; the delay runs
// background work and ends early (without raising) once an exception is
// pending.
#pragma once

#include <cstdint>

uint64_t common_hal_time_monotonic_ms();
// 1/32768 s resolution, in nanoseconds.
uint64_t common_hal_time_monotonic_ns();
void common_hal_time_delay_ms(uint32_t ms);
