// Chip-wide controls of microcontroller: delays, the next reset, resetting.
#include "shared-bindings/microcontroller/__init__.h"

#include <zephyr/sys/reboot.h>

#include "supervisor/filesystem.h"
#include "supervisor/safe_mode.h"

// The chip runs far faster than a Python call can ask for microseconds; the
// call itself is the delay.
void common_hal_mcu_delay_us(uint32_t) {}

void common_hal_mcu_on_next_reset(mcu_runmode_t run_mode) {
    if (run_mode == RUNMODE_SAFE_MODE) {
        safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
    }
}

// The drive's cached pages reach the flash before RAM is lost.
void common_hal_mcu_reset() {
    filesystem_flush();
    sys_reboot(SYS_REBOOT_WARM);
}
