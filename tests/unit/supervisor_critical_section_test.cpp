// The critical section: nesting, the outermost exit releasing the interrupt
// lock, and an unbalanced exit resetting into safe mode.
#include <gtest/gtest.h>

#include <zephyr/kernel.h>

#include "ports/zephyr/common-hal/microcontroller/interrupts.h"
#include "supervisor_fixture.h"

namespace {

// The interrupt lock's depth as this thread sees it (irq_lock answers the
// depth before the call).
unsigned int lock_depth() {
    unsigned int key = irq_lock();
    irq_unlock(key);
    return key;
}

TEST(CriticalSection, OnlyTheOutermostExitReleasesTheLock) {
    ASSERT_EQ(lock_depth(), 0u);
    common_hal_mcu_disable_interrupts();
    unsigned int held = lock_depth();
    EXPECT_GT(held, 0u);
    common_hal_mcu_disable_interrupts();
    EXPECT_EQ(common_hal_mcu_interrupt_nesting(), 2u);
    EXPECT_EQ(lock_depth(), held);  // inner levels add nothing to the lock
    common_hal_mcu_enable_interrupts();
    EXPECT_EQ(common_hal_mcu_interrupt_nesting(), 1u);
    EXPECT_EQ(lock_depth(), held);
    common_hal_mcu_enable_interrupts();
    EXPECT_EQ(common_hal_mcu_interrupt_nesting(), 0u);
    EXPECT_EQ(lock_depth(), 0u);
}

TEST(CriticalSection, UnbalancedExitResetsIntoInterruptErrorSafeMode) {
    safe_mode_caught caught = catch_safe_mode([] { common_hal_mcu_enable_interrupts(); });
    EXPECT_TRUE(caught.called);
    EXPECT_EQ(caught.reason, SAFE_MODE_INTERRUPT_ERROR);
    EXPECT_EQ(caught.how, safe_mode_exit_t::RESET);
    EXPECT_EQ(common_hal_mcu_interrupt_nesting(), 0u);
    EXPECT_EQ(lock_depth(), 0u);  // nothing left held on the way out
}

TEST(CriticalSection, NestingBeyondItsLimitResetsIntoSafeModeInsteadOfWrapping) {
    for (size_t i = 0; i < COMMON_HAL_MCU_INTERRUPT_NESTING_MAX; i++) {
        common_hal_mcu_disable_interrupts();
    }
    EXPECT_EQ(common_hal_mcu_interrupt_nesting(), COMMON_HAL_MCU_INTERRUPT_NESTING_MAX);
    safe_mode_caught caught = catch_safe_mode([] { common_hal_mcu_disable_interrupts(); });
    EXPECT_TRUE(caught.called);
    EXPECT_EQ(caught.reason, SAFE_MODE_INTERRUPT_ERROR);
    EXPECT_EQ(common_hal_mcu_interrupt_nesting(), COMMON_HAL_MCU_INTERRUPT_NESTING_MAX);
    // Every level taken is still there to be given back.
    for (size_t i = 0; i < COMMON_HAL_MCU_INTERRUPT_NESTING_MAX; i++) {
        common_hal_mcu_enable_interrupts();
    }
    EXPECT_EQ(common_hal_mcu_interrupt_nesting(), 0u);
    EXPECT_EQ(lock_depth(), 0u);
}

TEST(CriticalSection, SectionsOnTwoThreadsDoNotDisturbEachOther) {
    // Another thread enters and leaves its own sections while this one does
    // the same; each must find its own nesting intact.
    static bool other_ok;
    other_ok = true;
    pthread_t other;
    pthread_create(
        &other, nullptr,
        [](void *) -> void * {
            for (int i = 0; i < 2000; i++) {
                common_hal_mcu_disable_interrupts();
                common_hal_mcu_disable_interrupts();
                if (common_hal_mcu_interrupt_nesting() != 2) {
                    other_ok = false;
                }
                common_hal_mcu_enable_interrupts();
                common_hal_mcu_enable_interrupts();
            }
            return nullptr;
        },
        nullptr);
    bool ok = true;
    for (int i = 0; i < 2000; i++) {
        common_hal_mcu_disable_interrupts();
        ok = ok && common_hal_mcu_interrupt_nesting() == 1;
        common_hal_mcu_enable_interrupts();
    }
    pthread_join(other, nullptr);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(other_ok);
    EXPECT_EQ(common_hal_mcu_interrupt_nesting(), 0u);
    EXPECT_EQ(lock_depth(), 0u);
}

}  // namespace
