// The critical section over the kernel's interrupt lock.
//
// The interrupt lock is taken before the nesting counter is looked at: an
// interrupt handler (a thread of its own on the simulated board) may be in its
// own section with the counter raised, and only the lock makes the counter's
// value this context's own. An inner level gives its key back at once, so the
// keys are returned in reverse order of taking, as the kernel requires.
#include "ports/zephyr/common-hal/microcontroller/interrupts.h"

#include <zephyr/kernel.h>

#include "supervisor/safe_mode.h"

namespace {

size_t nesting_count = 0;
unsigned int _irq_key = 0;
bool scheduler_locked = false;

}  // namespace

void common_hal_mcu_disable_interrupts() {
    unsigned int key = irq_lock();
    if (nesting_count == 0) {
        _irq_key = key;
        scheduler_locked = !k_is_in_isr();
        if (scheduler_locked) {
            k_sched_lock();
        }
    } else {
        irq_unlock(key);
        if (nesting_count == COMMON_HAL_MCU_INTERRUPT_NESTING_MAX) {
            reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
        }
    }
    nesting_count++;
}

void common_hal_mcu_enable_interrupts() {
    unsigned int key = irq_lock();
    if (nesting_count == 0) {
        irq_unlock(key);
        reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
    }
    nesting_count--;
    bool outermost = nesting_count == 0;
    irq_unlock(key);
    if (outermost) {
        // Reverse order of taking: the scheduler lock was taken after the
        // outermost interrupt lock.
        if (scheduler_locked) {
            scheduler_locked = false;
            k_sched_unlock();
        }
        irq_unlock(_irq_key);
    }
}

size_t common_hal_mcu_interrupt_nesting() { return nesting_count; }
