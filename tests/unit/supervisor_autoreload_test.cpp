// Auto-reload: triggers, the quiet period across the clock's wrap, and the
// suspension masks of the prompt and the USB host.
#include <gtest/gtest.h>

#include "py/ox_state.h"
#include "supervisor/autoreload.h"
#include "supervisor/port.h"
#include "supervisor/run_reason.h"

namespace {

ox_obj_t pending_exception() { return OX_STATE_THREAD(ox_pending_exception).load(); }
ox_obj_t reload_exception() { return &OX_STATE_VM(ox_reload_exception); }

class AutoreloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        autoreload_resume(AUTORELOAD_SUSPEND_REPL | AUTORELOAD_SUSPEND_USB);
        autoreload_enable();
        OX_STATE_THREAD(ox_pending_exception).store(OX_OBJ_NULL);
        supervisor_set_run_reason(RUN_REASON_STARTUP);
    }
    void TearDown() override {
        autoreload_resume(AUTORELOAD_SUSPEND_REPL | AUTORELOAD_SUSPEND_USB);
        autoreload_disable();
        autoreload_reset();
        OX_STATE_THREAD(ox_pending_exception).store(OX_OBJ_NULL);
    }
};

TEST(AutoreloadElapsed, CountsAcrossTheClockWrap) {
    struct {
        uint32_t now, stamp, elapsed;
    } const cases[] = {
        {1000, 100, 900},
        {100, 100, 0},
        {751, 1, 750},
        {5, 0xFFFFFFF0u, 21},  // across the wrap
        {0, 0xFFFFFFFFu, 1},
        {0, 1, 0},  // a trigger at clock 0 is stamped 1: not ready at once
    };
    for (const auto &c : cases) {
        EXPECT_EQ(autoreload_elapsed(c.now, c.stamp), c.elapsed) << c.now << " - " << c.stamp;
    }
}

TEST_F(AutoreloadTest, FirstTriggerInterruptsTheProgramAndStartsTheQuietPeriod) {
    EXPECT_FALSE(autoreload_pending());
    autoreload_trigger();
    EXPECT_TRUE(autoreload_pending());
    EXPECT_EQ(pending_exception(), reload_exception());
    EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_AUTO_RELOAD);
    EXPECT_FALSE(autoreload_ready());
    uint32_t wait = autoreload_ms_until_ready();
    EXPECT_GE(wait, 1u);
    EXPECT_LE(wait, AUTORELOAD_QUIET_MS + 1);
    // A later write only moves the stamp: the program is not interrupted again.
    OX_STATE_THREAD(ox_pending_exception).store(OX_OBJ_NULL);
    autoreload_trigger();
    EXPECT_TRUE(autoreload_pending());
    EXPECT_EQ(pending_exception(), OX_OBJ_NULL);
    autoreload_reset();
    EXPECT_FALSE(autoreload_pending());
    EXPECT_EQ(autoreload_ms_until_ready(), UINT32_MAX);
}

TEST_F(AutoreloadTest, DisabledOrSuspendedTriggersAreIgnored) {
    autoreload_disable();
    autoreload_trigger();
    EXPECT_FALSE(autoreload_pending());
    autoreload_enable();
    autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
    autoreload_suspend(AUTORELOAD_SUSPEND_USB);
    autoreload_resume(AUTORELOAD_SUSPEND_USB);
    autoreload_trigger();  // the prompt still holds its mask
    EXPECT_FALSE(autoreload_pending());
    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    autoreload_trigger();
    EXPECT_TRUE(autoreload_pending());
}

TEST_F(AutoreloadTest, SuspensionHoldsAPendingReloadUntilResumed) {
    autoreload_trigger();
    autoreload_suspend(AUTORELOAD_SUSPEND_USB);
    EXPECT_TRUE(autoreload_pending());
    EXPECT_FALSE(autoreload_ready());
    EXPECT_EQ(autoreload_ms_until_ready(), UINT32_MAX);
    autoreload_resume(AUTORELOAD_SUSPEND_USB);
    EXPECT_LE(autoreload_ms_until_ready(), AUTORELOAD_QUIET_MS + 1);
}

TEST_F(AutoreloadTest, ResumeWithAPendingReloadWakesTheSleepingThread) {
    autoreload_trigger();
    autoreload_suspend(AUTORELOAD_SUSPEND_USB);
    // Consume any earlier wake-up, then let the resume end the next sleep; a
    // resume that did not wake would leave this sleep to run for 100 s.
    port_interrupt_after_ticks(0);
    port_idle_until_interrupt();
    autoreload_resume(AUTORELOAD_SUSPEND_USB);
    port_interrupt_after_ticks(100 * 1024);
    port_idle_until_interrupt();
    SUCCEED();
}

TEST_F(AutoreloadTest, EnableForgetsAPendingTrigger) {
    autoreload_trigger();
    autoreload_enable();
    EXPECT_FALSE(autoreload_pending());
}

}  // namespace
