// Auto-reload: host writes to the drive become program restarts.
//
// Invariant: states are disabled / idle (no stamp) / pending (stamp set; the
// first trigger interrupts the running program) / ready (pending, not
// suspended, and more than AUTORELOAD_QUIET_MS since the last trigger). The
// stamp is a 32-bit millisecond time that is never 0 while pending. Any thread
// may call these; suspend and resume may race between the interpreter thread
// (mask 1) and the USB thread (mask 4) without losing bits.
#pragma once

#include <cstdint>

#include "supervisor/run_reason.h"

inline constexpr uint32_t AUTORELOAD_SUSPEND_REPL = 0x1;
inline constexpr uint32_t AUTORELOAD_SUSPEND_USB = 0x4;
inline constexpr uint32_t AUTORELOAD_QUIET_MS = 750;

void autoreload_enable();
void autoreload_disable();
bool autoreload_is_enabled();
void autoreload_suspend(uint32_t mask);
void autoreload_resume(uint32_t mask);
// Called when the host has finished a write burst that changed file content.
void autoreload_trigger();
bool autoreload_pending();
bool autoreload_ready();
void autoreload_reset();
// Milliseconds until autoreload_ready() turns true if nothing else happens:
// 0 when it is true now, UINT32_MAX when no trigger is pending or auto-reload
// is suspended (then only a trigger or a resume can change it, and both wake
// the interpreter thread).
uint32_t autoreload_ms_until_ready();

// Elapsed milliseconds from `stamp` to `now` on the wrapping 32-bit clock.
// The modular difference is exact across a wrap. A stamp taken at clock 0 is
// stored as 1, so `now` may read one less than the stamp: that is no time at
// all, not a wrap of nearly 2^32 ms.
constexpr uint32_t autoreload_elapsed(uint32_t now, uint32_t stamp) {
    uint32_t elapsed = now - stamp;
    return elapsed > UINT32_MAX / 2 ? 0 : elapsed;
}

// Sets the run reason, makes the reload request the interpreter's pending
// exception and wakes the interpreter thread. Safe in any context.
void reload_initiate(supervisor_run_reason_t reason);
