// The supervisor tick, the millisecond clock and delays.
#include "supervisor/tick.h"

#include "ports/zephyr/common-hal/microcontroller/interrupts.h"
#include "py/ox_hal.h"
#include "supervisor/background_callback.h"
#include "supervisor/display.h"
#include "supervisor/filesystem.h"
#include "supervisor/port.h"

namespace {

constexpr uint64_t SUBTICKS_PER_TICK = 32;
constexpr uint64_t SUBTICKS_PER_SECOND = 32768;

background_callback_t tick_callback;
uint32_t tick_enable_count = 0;
volatile uint64_t last_finished_tick = 0;

// Tick work that must not run in timer context.
void supervisor_background_tick(void *) {
    filesystem_background();
    displayio_background();
    port_background_task();
    last_finished_tick = port_get_raw_ticks(nullptr);
}

uint64_t now_subticks() {
    uint8_t subticks = 0;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    return ticks * SUBTICKS_PER_TICK + subticks;
}

}  // namespace

uint64_t supervisor_ticks_ms64() { return supervisor_ticks_to_ms(port_get_raw_ticks(nullptr)); }

uint32_t supervisor_ticks_ms32() { return uint32_t(supervisor_ticks_ms64()); }

uint32_t ox_hal_ticks_ms() { return supervisor_ticks_ms32(); }

void supervisor_tick() {
    filesystem_tick();
    background_callback_add(&tick_callback, supervisor_background_tick, nullptr);
}

void supervisor_enable_tick() {
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count++ == 0) {
        port_enable_tick();
    }
    common_hal_mcu_enable_interrupts();
}

void supervisor_disable_tick() {
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count > 0 && --tick_enable_count == 0) {
        port_disable_tick();
    }
    common_hal_mcu_enable_interrupts();
}

uint64_t supervisor_background_ticks_done() { return last_finished_tick; }

// Sleeps in whole ticks, rounding the last one up: ending up to one tick late
// is better than spinning through the final fraction of a tick.
void ox_hal_delay_ms(uint32_t ms) {
    uint64_t end = now_subticks() + uint64_t(ms) * SUBTICKS_PER_SECOND / 1000;
    while (!ox_hal_is_interrupted() && now_subticks() < end) {
        background_callback_run_all();
        if (ox_hal_is_interrupted()) {
            return;
        }
        uint64_t now = now_subticks();
        if (now >= end) {
            return;
        }
        uint64_t ticks = (end - now + SUBTICKS_PER_TICK - 1) / SUBTICKS_PER_TICK;
        port_interrupt_after_ticks(uint32_t(ticks));
        port_idle_until_interrupt();
    }
}
