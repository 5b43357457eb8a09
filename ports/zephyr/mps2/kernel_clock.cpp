// The kernel clock and timers on the emulated Cortex-M4: SysTick counts the
// 25 MHz core clock with an interrupt every millisecond; kernel ticks (32768
// per second) are derived from the cycles since boot, and due timers fire in
// that interrupt.
#include <mps2/machine.h>

#include "kernel_internal.h"

namespace {

// 25,000,000 / 1000 = 25,000 cycles, one millisecond.
constexpr uint32_t CYCLES_PER_INTERRUPT = mps2::SYSCLK_HZ / 1000;
constexpr uint32_t ICSR_PENDSTSET = 1u << 26;

// Whole SysTick periods since boot; changed only by the interrupt.
volatile uint64_t periods = 0;
// Active timers, unordered; linked through next_active.
struct k_timer *active_timers = nullptr;

// SysTick counts down, so the elapsed part is 24,999 minus its value: 3 periods and a value of
// 24,000 give 75,000 + 999 = 75,999. Masking keeps the 64-bit count and the counter consistent.
// Only one wrap can be pending, so interrupts must not stay masked for a whole period.
uint64_t cycles_since_boot() {
    const bool masked = mps2::irq_mask();
    uint64_t whole = periods;
    uint32_t value = mps2::SYSTICK->val;
    // A wrap whose interrupt has not run yet belongs to the count already.
    if ((*mps2::SCB_ICSR & ICSR_PENDSTSET) != 0) {
        whole++;
        // The first value may date from before the wrap, so it is read again.
        value = mps2::SYSTICK->val;
    }
    mps2::irq_restore(masked);
    return whole * CYCLES_PER_INTERRUPT + (CYCLES_PER_INTERRUPT - 1 - value);
}

// Walks the links themselves, so the head needs no special case. An unlisted timer is left alone.
// The clock interrupt must not be able to run meanwhile.
bool unlink_timer(struct k_timer *timer) {
    for (struct k_timer **link = &active_timers; *link != nullptr; link = &(*link)->next_active) {
        if (*link == timer) {
            *link = timer->next_active;
            timer->next_active = nullptr;
            return true;
        }
    }
    return false;
}

// One due timer, rescheduled (periodic) or unlinked (one-shot); null when
// none is due. Runs in the clock interrupt.
struct k_timer *take_due_timer(int64_t now) {
    for (struct k_timer *timer = active_timers; timer != nullptr; timer = timer->next_active) {
        if (timer->deadline > now) {
            continue;
        }
        timer->status++;
        if (timer->period > 0) {
            // Counts from the old deadline, so lateness does not add up: deadline 100, period 10
            // and now 125 fire three times, leaving 130.
            timer->deadline += timer->period;
        } else {
            timer->active = false;
            (void)unlink_timer(timer);
        }
        // Returns after one timer because its callback may change the list; the next call scans
        // from the head again.
        return timer;
    }
    return nullptr;
}

}  // namespace

extern "C" uint64_t z_mps2_cycles_since_boot() { return cycles_since_boot(); }

extern "C" void z_mps2_systick_handler() {
    // Counted before the timers run, since entering the handler cleared the pending bit that stood
    // for this period.
    periods = periods + 1;
    mps2::kernel_clock_tick();
}

namespace mps2 {

void kernel_clock_start() {
    SYSTICK->load = CYCLES_PER_INTERRUPT - 1;
    SYSTICK->val = 0;
    SYSTICK->ctrl = SYSTICK_ENABLE | SYSTICK_TICKINT | SYSTICK_CLKSOURCE_CPU;
}

void kernel_clock_tick() {
    // Read once, so a periodic timer's deadline passes it and the loop can end. Callbacks run in
    // interrupt context.
    const int64_t now = k_uptime_ticks();
    while (struct k_timer *timer = take_due_timer(now)) {
        if (timer->expiry_fn != nullptr) {
            timer->expiry_fn(timer);
        }
    }
}

int64_t deadline_of(k_timeout_t timeout) {
    if (K_TIMEOUT_EQ(timeout, K_FOREVER)) {
        return NEVER;
    }
    // Absolute timeouts are encoded below -1: -102 means tick 100.
    if (timeout.ticks <= -2) {
        return -2 - timeout.ticks;
    }
    return k_uptime_ticks() + timeout.ticks;
}

}  // namespace mps2

int64_t k_uptime_ticks(void) {
    const uint64_t cycles = cycles_since_boot();
    constexpr uint64_t HZ = mps2::SYSCLK_HZ;
    // Whole seconds and the rest are scaled apart so the product does not overflow: 25,025,000
    // cycles give 32,768 + 32 = 32,800 ticks.
    return int64_t(cycles / HZ * CONFIG_SYS_CLOCK_TICKS_PER_SEC + cycles % HZ * CONFIG_SYS_CLOCK_TICKS_PER_SEC / HZ);
}

int64_t k_uptime_get(void) { return k_ticks_to_ms_floor64(k_uptime_ticks()); }

uint32_t k_uptime_get_32(void) { return uint32_t(k_uptime_get()); }

uint32_t k_cycle_get_32(void) { return uint32_t(k_uptime_ticks()); }

k_timepoint_t sys_timepoint_calc(k_timeout_t timeout) {
    if (K_TIMEOUT_EQ(timeout, K_FOREVER)) {
        return k_timepoint_t{UINT64_MAX};
    }
    if (K_TIMEOUT_EQ(timeout, K_NO_WAIT)) {
        return k_timepoint_t{0};
    }
    return k_timepoint_t{uint64_t(mps2::deadline_of(timeout))};
}

// Undoes sys_timepoint_calc, whose 0 and UINT64_MAX stand for no wait and forever; a point already
// past also becomes no wait.
k_timeout_t sys_timepoint_timeout(k_timepoint_t timepoint) {
    if (timepoint.tick == UINT64_MAX) {
        return K_FOREVER;
    }
    if (timepoint.tick == 0) {
        return K_NO_WAIT;
    }
    const int64_t remaining = int64_t(timepoint.tick) - k_uptime_ticks();
    return remaining > 0 ? K_TICKS(remaining) : K_NO_WAIT;
}

void k_timer_init(struct k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn) {
    *timer = {expiry_fn, stop_fn, 0, 0, 0, false, nullptr, nullptr};
}

void k_timer_start(struct k_timer *timer, k_timeout_t duration, k_timeout_t period) {
    // A timer already running keeps running.
    if (K_TIMEOUT_EQ(duration, K_FOREVER)) {
        return;
    }
    // The interrupt walks the same list. Unlinking first keeps a restarted timer from being linked
    // twice, which would close the list into a loop.
    const bool masked = mps2::irq_mask();
    (void)unlink_timer(timer);
    const bool periodic = !K_TIMEOUT_EQ(period, K_NO_WAIT) && !K_TIMEOUT_EQ(period, K_FOREVER);
    timer->period = periodic ? period.ticks : 0;
    timer->deadline = mps2::deadline_of(duration);
    timer->status = 0;
    timer->active = true;
    timer->next_active = active_timers;
    active_timers = timer;
    mps2::irq_restore(masked);
}

void k_timer_stop(struct k_timer *timer) {
    const bool masked = mps2::irq_mask();
    const bool was_active = timer->active;
    timer->active = false;
    (void)unlink_timer(timer);
    mps2::irq_restore(masked);
    // Called with the mask restored, and not for a one-shot timer that has already expired.
    if (was_active && timer->stop_fn != nullptr) {
        timer->stop_fn(timer);
    }
}

uint32_t k_timer_status_get(struct k_timer *timer) {
    // Reading and clearing under one mask keeps an expiry in between from being lost.
    const bool masked = mps2::irq_mask();
    const uint32_t status = timer->status;
    timer->status = 0;
    mps2::irq_restore(masked);
    return status;
}

// A stopped timer also ends the wait, possibly with status 0.
uint32_t k_timer_status_sync(struct k_timer *timer) {
    (void)mps2::wait_until([timer] { return timer->status != 0 || !timer->active; }, mps2::NEVER);
    return k_timer_status_get(timer);
}

k_ticks_t k_timer_remaining_ticks(const struct k_timer *timer) {
    if (!timer->active) {
        return 0;
    }
    const int64_t left = timer->deadline - k_uptime_ticks();
    return left > 0 ? left : 0;
}
