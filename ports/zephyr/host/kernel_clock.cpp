// The kernel clock: 32768 ticks per second of CLOCK_MONOTONIC since boot.
#include <time.h>

#include "kernel_internal.h"

namespace {

constexpr int64_t TICKS_PER_SEC = CONFIG_SYS_CLOCK_TICKS_PER_SEC;
constexpr int64_t NSEC_PER_SEC = 1000000000;

struct timespec monotonic_now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts;
}

// Boot is the first use of the clock; the simulator's entry reads the clock
// before anything else, so this is the process start.
const struct timespec &boot_time() {
    static const struct timespec boot = monotonic_now();
    return boot;
}

}  // namespace

int64_t k_uptime_ticks(void) {
    const struct timespec &boot = boot_time();
    const struct timespec now = monotonic_now();
    int64_t ns = (int64_t)(now.tv_sec - boot.tv_sec) * NSEC_PER_SEC + (now.tv_nsec - boot.tv_nsec);
    // Split so that the product cannot overflow however long the board runs.
    return ns / NSEC_PER_SEC * TICKS_PER_SEC + ns % NSEC_PER_SEC * TICKS_PER_SEC / NSEC_PER_SEC;
}

int64_t k_uptime_get(void) {
    return k_ticks_to_ms_floor64(k_uptime_ticks());
}

uint32_t k_uptime_get_32(void) {
    return (uint32_t)k_uptime_get();
}

uint32_t k_cycle_get_32(void) {
    return (uint32_t)k_uptime_ticks();
}

k_timepoint_t sys_timepoint_calc(k_timeout_t timeout) {
    if (K_TIMEOUT_EQ(timeout, K_FOREVER)) {
        return k_timepoint_t{UINT64_MAX};
    }
    if (K_TIMEOUT_EQ(timeout, K_NO_WAIT)) {
        return k_timepoint_t{0};
    }
    return k_timepoint_t{(uint64_t)zhost::deadline_of(timeout)};
}

k_timeout_t sys_timepoint_timeout(k_timepoint_t timepoint) {
    if (timepoint.tick == UINT64_MAX) {
        return K_FOREVER;
    }
    if (timepoint.tick == 0) {
        return K_NO_WAIT;
    }
    const int64_t remaining = (int64_t)timepoint.tick - k_uptime_ticks();
    return remaining > 0 ? K_TICKS(remaining) : K_NO_WAIT;
}

namespace zhost {

int64_t deadline_of(k_timeout_t timeout) {
    if (K_TIMEOUT_EQ(timeout, K_FOREVER)) {
        return Z_HOST_NEVER;
    }
    if (timeout.ticks <= -2) {
        return -2 - timeout.ticks;
    }
    return k_uptime_ticks() + timeout.ticks;
}

struct timespec tick_to_timespec(int64_t ticks) {
    const struct timespec &boot = boot_time();
    // Round the fraction up so that a wait never ends before its tick.
    const int64_t frac_ns = (ticks % TICKS_PER_SEC * NSEC_PER_SEC + TICKS_PER_SEC - 1) / TICKS_PER_SEC;
    const int64_t ns = boot.tv_nsec + frac_ns;
    struct timespec ts;
    ts.tv_sec = boot.tv_sec + (time_t)(ticks / TICKS_PER_SEC + ns / NSEC_PER_SEC);
    ts.tv_nsec = (long)(ns % NSEC_PER_SEC);
    return ts;
}

}  // namespace zhost
