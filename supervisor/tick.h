// The supervisor's clock: 1/1024 s ticks since start-up, the periodic tick
// that drives background work, and delays.
//
// Invariant: the periodic tick runs exactly while its use count is above 0;
// supervisor_tick itself runs in timer context and only queues work.
#pragma once

#include <cstdint>

// Milliseconds for a count of 1/1024 s ticks: ticks * 1000 / 1024, truncated.
constexpr uint64_t supervisor_ticks_to_ms(uint64_t ticks) { return ticks * 1000 / 1024; }

uint64_t supervisor_ticks_ms64();
// The low 32 bits of supervisor_ticks_ms64.
uint32_t supervisor_ticks_ms32();

// Called by the port's timer every 1/1024 s while the tick is enabled.
void supervisor_tick();
// Use-counted; disable never takes the count below 0.
void supervisor_enable_tick();
void supervisor_disable_tick();
// The raw tick at which the last queued tick work finished (0 before any).
uint64_t supervisor_background_ticks_done();
