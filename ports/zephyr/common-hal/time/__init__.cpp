// The monotonic clocks over the supervisor's tick (1/1024 s with 1/32768 s
// sub-ticks).
#include "shared-bindings/time/__init__.h"

#include "py/ox_hal.h"
#include "supervisor/port.h"
#include "supervisor/tick.h"

uint64_t common_hal_time_monotonic_ms() { return supervisor_ticks_ms64(); }

// A tick is 976562.5 ns and a sub-tick about 30518 ns.
uint64_t common_hal_time_monotonic_ns() {
    uint8_t subticks;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    return ticks * 976562 + ticks / 2 + uint64_t(subticks) * 30518;
}

void common_hal_time_delay_ms(uint32_t ms) { ox_hal_delay_ms(ms); }
