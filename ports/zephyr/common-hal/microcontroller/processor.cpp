// The processor's reset reason.
//
// The chip records why it reset, but this port does not read that register
// through the kernel; every start counts as an unidentified cause, which still
// opens the safe-mode start-up window.
#include "ports/zephyr/common-hal/microcontroller/processor.h"

mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason() { return RESET_REASON_UNKNOWN; }
