// The board port's supervisor services over the kernel.
//
// The main thread sleeps on one event bit with an optional absolute deadline.
// The bit is cleared after a wait, never before one: a wake given after the
// sleeper last looked at its conditions then still ends the next wait, and a
// wake that ends a wait is always followed by the caller looking again.
#include "supervisor/port.h"

#include <zephyr/drivers/retained_mem.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/reboot.h>

#include "supervisor/tick.h"

namespace {

constexpr int INTERPRETER_THREAD_PRIORITY = 14;
constexpr int64_t KERNEL_TICKS_PER_TICK = CONFIG_SYS_CLOCK_TICKS_PER_SEC / 1024;
static_assert(KERNEL_TICKS_PER_TICK == 32, "a supervisor tick is 32 kernel ticks");
constexpr uint32_t MAIN_NEEDED = BIT(0);

void tick_expiry(struct k_timer *) { supervisor_tick(); }

K_TIMER_DEFINE(tick_timer, tick_expiry, nullptr);
K_EVENT_DEFINE(main_needed);

// Absolute kernel tick of the armed wake-up; -1 when none. Only the
// interpreter thread arms and sleeps.
int64_t wake_deadline = -1;

}  // namespace

safe_mode_t port_init() {
    k_thread_priority_set(k_current_get(), INTERPRETER_THREAD_PRIORITY);
    return SAFE_MODE_NONE;
}

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    int64_t ticks = k_uptime_ticks();
    if (subticks != nullptr) {
        *subticks = uint8_t(ticks % KERNEL_TICKS_PER_TICK);
    }
    return uint64_t(ticks / KERNEL_TICKS_PER_TICK);
}

void port_enable_tick() { k_timer_start(&tick_timer, K_TICKS(KERNEL_TICKS_PER_TICK), K_TICKS(KERNEL_TICKS_PER_TICK)); }

void port_disable_tick() { k_timer_stop(&tick_timer); }

void port_interrupt_after_ticks(uint32_t ticks) {
    int64_t deadline = k_uptime_ticks() + int64_t(ticks) * KERNEL_TICKS_PER_TICK;
    if (wake_deadline < 0 || deadline < wake_deadline) {
        wake_deadline = deadline;
    }
}

void port_idle_until_interrupt() {
    k_timeout_t timeout = wake_deadline < 0 ? K_FOREVER : K_TIMEOUT_ABS_TICKS(wake_deadline);
    (void)k_event_wait(&main_needed, MAIN_NEEDED, false, timeout);
    (void)k_event_clear(&main_needed, MAIN_NEEDED);
    wake_deadline = -1;
}

void port_wake_main_task() { (void)k_event_post(&main_needed, MAIN_NEEDED); }

// The saved word lives in the board's retained RAM, which a warm reset (the
// reset button, sys_reboot) leaves alone and a power-up clears. An area that
// cannot be read gives 0: no request.
namespace {

const struct device *saved_word_area() { return DEVICE_DT_GET(DT_NODELABEL(retainedmem0)); }

}  // namespace

uint32_t port_get_saved_word() {
    uint32_t word = 0;
    if (retained_mem_read(saved_word_area(), 0, reinterpret_cast<uint8_t *>(&word), sizeof word) != 0) {
        return 0;
    }
    return word;
}

void port_set_saved_word(uint32_t word) {
    (void)retained_mem_write(saved_word_area(), 0, reinterpret_cast<const uint8_t *>(&word), sizeof word);
}

// This board has no boot button.
bool port_boot_button_pressed() { return false; }

void reset_cpu() { sys_reboot(SYS_REBOOT_WARM); }

uint32_t *port_stack_get_limit() { return reinterpret_cast<uint32_t *>(k_current_get()->stack_info.start); }

uint32_t *port_stack_get_top() {
    const struct k_thread *self = k_current_get();
    return reinterpret_cast<uint32_t *>(self->stack_info.start + self->stack_info.size);
}

size_t port_stack_get_size() { return k_current_get()->stack_info.size; }

// The board hooks: nothing on this board.
void reset_port() {}
void reset_board() {}
void board_init() {}
void port_boot_info() {}
void reset_all_pins() {}
void init_rxtx_leds() {}
void stack_init() {}
void port_background_task() {}
void port_gc_collect() {}
