// The supervisor's critical section: interrupts masked and, outside
// interrupt context, the scheduler locked.
//
// Invariant: calls nest; only the outermost disable masks and locks, only the
// matching outermost enable restores. An enable without a matching disable
// resets into safe mode SAFE_MODE_INTERRUPT_ERROR, and so does a disable
// beyond COMMON_HAL_MCU_INTERRUPT_NESTING_MAX levels: the count never wraps
// (to 0, which would end a section still open). Safe in interrupt context and
// on any thread; a section must end on the context that began it.
#pragma once

#include <cstddef>

inline constexpr size_t COMMON_HAL_MCU_INTERRUPT_NESTING_MAX = 0xFFFF;

void common_hal_mcu_disable_interrupts();
void common_hal_mcu_enable_interrupts();
// Depth of the current nesting (0 outside any section).
size_t common_hal_mcu_interrupt_nesting();
