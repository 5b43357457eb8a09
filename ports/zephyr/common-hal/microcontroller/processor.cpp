// The processor's reset reason and its fixed facts.
//
// The chip records why it reset, but this port does not read that register
// through the kernel; every start counts as an unidentified cause, which still
// opens the safe-mode start-up window. Clock, temperature and voltage are not
// measured on this board: the values are fixed.
#include "ports/zephyr/common-hal/microcontroller/processor.h"

#include <cstring>

#include <zephyr/drivers/hwinfo.h>
#include <zephyr/sys/printk.h>

#include "shared-bindings/microcontroller/__init__.h"

mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason() { return RESET_REASON_UNKNOWN; }

uint32_t common_hal_mcu_processor_get_frequency() { return 32768; }

float common_hal_mcu_processor_get_temperature() { return 0.0f; }

float common_hal_mcu_processor_get_voltage() { return 3.3f; }

void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]) {
    std::memset(raw_id, 0, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    ssize_t got = hwinfo_get_device_id(raw_id, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    if (got < 0) {
        printk("UID retrieval failed: %d\n", int(got));
        std::memset(raw_id, 0, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    } else if (size_t(got) < COMMON_HAL_MCU_PROCESSOR_UID_LENGTH) {
        printk("UID shorter %d than defined length %d\n", int(got), int(COMMON_HAL_MCU_PROCESSOR_UID_LENGTH));
    }
}
