// The supervisor clock and delays.
#include <gtest/gtest.h>

#include <pthread.h>

#include "py/ox_hal.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "py/ox_state.h"
#include "supervisor/autoreload.h"
#include "supervisor/tick.h"

namespace {

TEST(SupervisorTicks, ConvertToMillisecondsTruncating) {
    struct {
        uint64_t ticks, ms;
    } const cases[] = {
        {0, 0}, {1, 0}, {2, 1}, {1023, 999}, {1024, 1000}, {1025, 1000},
        // 64-bit all the way: 2^42 ticks is about 136 years.
        {uint64_t(1) << 42, (uint64_t(1) << 42) / 1024 * 1000},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(supervisor_ticks_to_ms(c.ticks), c.ms) << c.ticks;
    }
}

// The periodic tick queues its work from timer context; the work runs on
// this thread. Extra disables are ignored rather than driving the count
// below zero (which would leave the next enable without effect).
TEST(SupervisorTick, EnabledTickGetsItsWorkDoneOnTheInterpreterThread) {
    supervisor_disable_tick();
    supervisor_disable_tick();
    supervisor_enable_tick();
    uint64_t before = supervisor_background_ticks_done();
    while (supervisor_background_ticks_done() == before) {
        background_callback_run_all();
        port_idle_until_interrupt();
    }
    supervisor_disable_tick();
    EXPECT_GT(supervisor_background_ticks_done(), before);
}

class DelayTest : public ::testing::Test {
protected:
    void TearDown() override { OX_STATE_THREAD(ox_pending_exception).store(OX_OBJ_NULL); }
};

// A delay that did not stop for the pending exception would run for 100 s
// and time the test out.
TEST_F(DelayTest, EndsAtOnceWhenAnExceptionIsPending) {
    OX_STATE_THREAD(ox_pending_exception).store(&OX_STATE_VM(ox_kbd_exception));
    ox_hal_delay_ms(100000);
    EXPECT_TRUE(ox_hal_is_interrupted());
}

TEST_F(DelayTest, EndsWhenAReloadIsRequestedDuringIt) {
    pthread_t requester;
    pthread_create(
        &requester, nullptr,
        [](void *) -> void * {
            reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
            return nullptr;
        },
        nullptr);
    ox_hal_delay_ms(100000);
    pthread_join(requester, nullptr);
    EXPECT_EQ(OX_STATE_THREAD(ox_pending_exception).load(), &OX_STATE_VM(ox_reload_exception));
}

}  // namespace
