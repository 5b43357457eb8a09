// The auto-reload state machine.
//
// A resume wakes the interpreter thread when a trigger is pending: the
// supervisor's wait may be sleeping towards its next LED change, and the
// restart must not wait for that.
#include "supervisor/autoreload.h"

#include <atomic>

#include "py/ox_state.h"
#include "supervisor/port.h"
#include "supervisor/tick.h"

namespace {

std::atomic<uint8_t> autoreload_enabled = 0;
std::atomic<uint32_t> autoreload_suspended = 0;
std::atomic<uint32_t> last_autoreload_trigger = 0;

}  // namespace

void autoreload_enable() {
    autoreload_enabled = 1;
    last_autoreload_trigger = 0;
}

void autoreload_disable() { autoreload_enabled = 0; }

bool autoreload_is_enabled() { return autoreload_enabled != 0; }

void autoreload_suspend(uint32_t mask) { autoreload_suspended.fetch_or(mask); }

void autoreload_resume(uint32_t mask) {
    autoreload_suspended.fetch_and(~mask);
    if (autoreload_pending()) {
        port_wake_main_task();
    }
}

void autoreload_trigger() {
    if (autoreload_enabled == 0 || autoreload_suspended != 0) {
        return;
    }
    uint32_t now = supervisor_ticks_ms32();
    if (now == 0) {
        now = 1;
    }
    uint32_t previous = last_autoreload_trigger.exchange(now);
    if (previous == 0) {
        reload_initiate(RUN_REASON_AUTO_RELOAD);
    }
}

bool autoreload_pending() { return last_autoreload_trigger != 0; }

uint32_t autoreload_ms_until_ready() {
    uint32_t stamp = last_autoreload_trigger;
    if (stamp == 0 || autoreload_suspended != 0) {
        return UINT32_MAX;
    }
    uint32_t elapsed = autoreload_elapsed(supervisor_ticks_ms32(), stamp);
    return elapsed > AUTORELOAD_QUIET_MS ? 0 : AUTORELOAD_QUIET_MS + 1 - elapsed;
}

bool autoreload_ready() { return autoreload_ms_until_ready() == 0; }

void autoreload_reset() { last_autoreload_trigger = 0; }

void reload_initiate(supervisor_run_reason_t reason) {
    supervisor_set_run_reason(reason);
    // One store: the interpreter takes it at its next pending check.
    OX_STATE_THREAD(ox_pending_exception).store(&OX_STATE_VM(ox_reload_exception));
    port_wake_main_task();
}
