// The processor's own facts the supervisor needs: why it last reset.
//
// Invariant: reset-reason values are fixed (Python's
// microcontroller.ResetReason uses the same numbers).
#pragma once

#include <cstdint>

enum mcu_reset_reason_t : uint8_t {
    RESET_REASON_POWER_ON = 0,
    RESET_REASON_BROWNOUT = 1,
    RESET_REASON_SOFTWARE = 2,
    RESET_REASON_DEEP_SLEEP_ALARM = 3,
    RESET_REASON_RESET_PIN = 4,
    RESET_REASON_WATCHDOG = 5,
    RESET_REASON_UNKNOWN = 6,
    RESET_REASON_RESCUE_DEBUG = 7,
};

// This port does not read the chip's reset cause: always RESET_REASON_UNKNOWN.
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason();
