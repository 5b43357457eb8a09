// The one thread of the emulated Cortex-M4 (the interpreter's, on the stack at
// the bottom of RAM), its sleeps and the interrupt and scheduler locks.
#include <string.h>

#include <mps2/machine.h>

#include "kernel_internal.h"

extern "C" char z_mps2_main_stack_start[];
extern "C" char z_mps2_main_stack_end[];

namespace {

constexpr uint8_t STACK_FILL = 0xAA;

struct k_thread main_thread = {{0, 0, 0}, CONFIG_MAIN_THREAD_PRIORITY, "main"};

// Nesting of k_sched_lock: with one thread there is nothing to hold back, but
// the calls must pair.
unsigned sched_lock_depth = 0;

}  // namespace

k_tid_t k_current_get(void) {
    if (main_thread.stack_info.size == 0) {
        main_thread.stack_info.start = uintptr_t(z_mps2_main_stack_start);
        main_thread.stack_info.size = size_t(z_mps2_main_stack_end - z_mps2_main_stack_start);
    }
    return &main_thread;
}

void k_thread_priority_set(k_tid_t thread, int prio) { thread->prio = prio; }

int k_thread_priority_get(k_tid_t thread) { return thread->prio; }

int k_thread_stack_space_get(const struct k_thread *thread, size_t *unused_ptr) {
    if (thread->stack_info.size == 0) {
        return -ENOTSUP;
    }
    const auto *bottom = reinterpret_cast<const uint8_t *>(thread->stack_info.start);
    size_t unused = 0;
    while (unused < thread->stack_info.size && bottom[unused] == STACK_FILL) {
        unused++;
    }
    *unused_ptr = unused;
    return 0;
}

void k_sched_lock(void) { sched_lock_depth++; }

void k_sched_unlock(void) { sched_lock_depth--; }

// The key is whether interrupts were masked before: 1 inside another lock.
unsigned int irq_lock(void) { return mps2::irq_mask() ? 1u : 0u; }

void irq_unlock(unsigned int key) { mps2::irq_restore(key != 0); }

bool k_is_in_isr(void) { return mps2::in_handler_mode(); }

int32_t k_sleep(k_timeout_t timeout) {
    (void)mps2::wait_until([] { return false; }, mps2::deadline_of(timeout));
    return 0;
}

int32_t k_msleep(int32_t ms) { return k_sleep(K_MSEC(ms)); }

int32_t k_usleep(int32_t us) { return k_sleep(K_USEC(us)); }

void k_yield(void) {}

void k_busy_wait(uint32_t usec_to_wait) {
    const int64_t end = k_uptime_ticks() + k_us_to_ticks_ceil64(usec_to_wait);
    while (k_uptime_ticks() < end) {
    }
}

// Called by the reset entry before the thread starts on its stack.
extern "C" void z_mps2_main_stack_fill() {
    memset(z_mps2_main_stack_start, STACK_FILL, size_t(z_mps2_main_stack_end - z_mps2_main_stack_start));
}
