// The one way a blocking kernel call sleeps (see kernel_internal.h).
#pragma once

#include <mps2/machine.h>

namespace mps2 {

// Masking before the test and sleeping masked closes the gap in which an
// interrupt could change the state after the test and before the sleep: WFI
// still wakes for a pending interrupt, which runs once the mask is lifted.
template <typename Ready>
bool wait_until(Ready ready, int64_t deadline) {
    for (;;) {
        const bool masked = irq_mask();
        if (ready()) {
            irq_restore(masked);
            return true;
        }
        if (deadline != NEVER && k_uptime_ticks() >= deadline) {
            irq_restore(masked);
            return false;
        }
        wait_for_interrupt();
        irq_restore(masked);
    }
}

}  // namespace mps2
