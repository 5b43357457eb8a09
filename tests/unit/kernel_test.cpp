// The host kernel: events without lost wake-ups, timers at their periods and in
// interrupt context, owner-reentrant mutexes, message-queue order and limits,
// and the interrupt lock shared by every thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <host/isr.h>
#include <zephyr/kernel.h>

namespace {

// Long enough never to pass in a correct run; a lost wake-up shows as this wait.
const k_timeout_t NEVER_IN_A_PASSING_RUN = K_SECONDS(20);

TEST(KernelClock, TicksAreMonotonicAndTimeoutsRoundUp) {
    const int64_t a = k_uptime_ticks();
    const int64_t b = k_uptime_ticks();
    EXPECT_LE(a, b);
    EXPECT_EQ(33, K_MSEC(1).ticks);  // 32.768 ticks, rounded up
    // A whole second is exactly 32768 ticks, so rounding up must add nothing here. Negative times
    // clamp to 0 rather than becoming a huge wait.
    EXPECT_EQ(32768, K_MSEC(1000).ticks);
    EXPECT_EQ(0, K_MSEC(-5).ticks);
    const int64_t before = k_uptime_ticks();
    // The millisecond reading is taken between two tick readings, so its value must lie between
    // theirs once converted. For example, 16384 ticks are 500 ms.
    const int64_t ms = k_uptime_get();
    const int64_t after = k_uptime_ticks();
    EXPECT_GE(ms, before * 1000 / 32768);
    EXPECT_LE(ms, after * 1000 / 32768);

    // Forever has to survive the round trip through a time point and not turn into a finite
    // deadline.
    const k_timepoint_t never = sys_timepoint_calc(K_FOREVER);
    EXPECT_TRUE(K_TIMEOUT_EQ(K_FOREVER, sys_timepoint_timeout(never)));
    EXPECT_TRUE(sys_timepoint_expired(sys_timepoint_calc(K_NO_WAIT)));
    const k_timepoint_t soon = sys_timepoint_calc(K_MSEC(500));
    EXPECT_FALSE(sys_timepoint_expired(soon));
    // Time may have passed since the deadline was computed, so what remains is at most the 500 ms
    // asked for.
    EXPECT_LE(sys_timepoint_timeout(soon).ticks, K_MSEC(500).ticks);
}

// Gives each test a freshly initialised event, so bits left by one test cannot satisfy a wait in
// the next.
class KernelEvent : public ::testing::Test {
protected:
    void SetUp() override { k_event_init(&event); }
    struct k_event event;
};

TEST_F(KernelEvent, BitsSetBeforeTheWaitEndItAtOnce) {
    k_event_post(&event, 0x4);
    // The wait returns just the bits that matched, 0x4 out of the 0x6 asked for. With K_FOREVER, a
    // missed earlier post would hang here.
    EXPECT_EQ(0x4u, k_event_wait(&event, 0x6, false, K_FOREVER));
    // The bits stay set until cleared.
    EXPECT_EQ(0x4u, k_event_wait(&event, 0x4, false, K_NO_WAIT));
    // Clearing returns the bits as they were before, which tells the caller whether they had been
    // set.
    EXPECT_EQ(0x4u, k_event_clear(&event, 0x4));
    EXPECT_EQ(0u, k_event_wait(&event, 0x4, false, K_NO_WAIT));
}

TEST_F(KernelEvent, ResetClearsBeforeWaiting) {
    k_event_post(&event, 0x1);
    // With the reset argument true, the earlier post is wiped before the check, so nothing is left
    // to match.
    EXPECT_EQ(0u, k_event_wait(&event, 0x1, true, K_NO_WAIT));
}

TEST_F(KernelEvent, SetReplacesPostAddsAndWaitAllNeedsEveryBit) {
    k_event_post(&event, 0x1);
    // Returns the earlier set, 0x1, and leaves 0x3. The set call below then returns 0x3 and
    // replaces it with 0x4, so neither 0x1 nor 0x2 remains.
    EXPECT_EQ(0x1u, k_event_post(&event, 0x2));
    EXPECT_EQ(0x3u, k_event_set(&event, 0x4));
    EXPECT_EQ(0u, k_event_wait(&event, 0x3, false, K_NO_WAIT));
    EXPECT_EQ(0u, k_event_wait_all(&event, 0x5, false, K_NO_WAIT));
    // Changes just the masked bit: 0x4 becomes 0x5, which completes the wait for all bits that
    // failed one line earlier.
    k_event_set_masked(&event, 0x1, 0x1);
    EXPECT_EQ(0x5u, k_event_wait_all(&event, 0x5, false, K_NO_WAIT));
}

TEST_F(KernelEvent, DeadlineEndsAWaitThatNothingSatisfies) {
    const int64_t start = k_uptime_ticks();
    EXPECT_EQ(0u, k_event_wait(&event, 0x1, false, K_MSEC(30)));
    // A wait may end late but never early. 30 ms is 983.04 ticks, rounded up to 984.
    EXPECT_GE(k_uptime_ticks() - start, K_MSEC(30).ticks);
    // An absolute deadline in the past does not wait.
    EXPECT_EQ(0u, k_event_wait(&event, 0x1, false, K_TIMEOUT_ABS_TICKS(start)));
}

TEST_F(KernelEvent, NoWakeUpIsLostAcrossThreads) {
    // The setter races the waiter's check-then-sleep on every round.
    constexpr int ROUNDS = 300;
    std::atomic<int> round{0};
    std::thread setter([&] {
        for (int r = 1; r <= ROUNDS; ++r) {
            // Holds the setter until the waiter opens round r, so there is one post per round and
            // it lands close to the start of the wait.
            while (round.load() < r) {
                std::this_thread::yield();
            }
            k_event_post(&event, 0x1);
        }
    });
    int woken = 0;
    for (int r = 1; r <= ROUNDS; ++r) {
        round.store(r);
        if (k_event_wait(&event, 0x1, false, NEVER_IN_A_PASSING_RUN) == 0x1) {
            ++woken;
        }
        // Cleared before the next round opens. Otherwise the old bit would satisfy the next wait
        // and hide a lost wake-up.
        k_event_clear(&event, 0x1);
    }
    setter.join();
    EXPECT_EQ(ROUNDS, woken);
}

// Filled in by the timer callbacks and read by the test thread. The tick array is not atomic: its
// entries are valid only below the value of expiries.
struct TimerRecord {
    std::atomic<int> expiries{0};
    std::atomic<int> stops{0};
    std::atomic<bool> expired_in_isr{true};
    int64_t ticks[64] = {};
};

TimerRecord *timer_record = nullptr;

void record_expiry(struct k_timer *) {
    const int n = timer_record->expiries.load();
    if (n < 64) {
        // The time is stored before the count is raised, so a reader who sees n + 1 expiries finds
        // slot n filled. Expiries past the 64th are counted without a time.
        timer_record->ticks[n] = k_uptime_ticks();
    }
    if (!k_is_in_isr()) {
        timer_record->expired_in_isr = false;
    }
    timer_record->expiries.store(n + 1);
}

void record_stop(struct k_timer *) {
    ++timer_record->stops;
}

class KernelTimer : public ::testing::Test {
protected:
    void SetUp() override {
        // The callbacks reach the record through this global, so it is set before the timer can
        // run. The teardown stops the timer before clearing it, or a late expiry would follow a
        // null pointer.
        timer_record = &record;
        k_timer_init(&timer, record_expiry, record_stop);
    }
    void TearDown() override {
        k_timer_stop(&timer);
        timer_record = nullptr;
    }
    TimerRecord record;
    struct k_timer timer;
};

TEST_F(KernelTimer, PeriodicExpiriesNeverComeEarlyAndStopForGood) {
    const int64_t period = K_MSEC(10).ticks;
    // Read before the timer starts, so it is a lower bound for the real start and the check below
    // cannot fail by chance.
    const int64_t start = k_uptime_ticks();
    k_timer_start(&timer, K_TICKS(period), K_TICKS(period));
    while (record.expiries.load() < 8) {
        k_msleep(5);
    }
    k_timer_stop(&timer);
    const int count = record.expiries.load();
    for (int n = 0; n < count && n < 64; ++n) {
        // With a period of 328 ticks, expiry 0 is due no earlier than start + 328 and expiry 7 no
        // earlier than start + 2624. Lateness is allowed and does not accumulate into the bound.
        EXPECT_GE(record.ticks[n], start + (n + 1) * period) << "expiry " << n << " came early";
    }
    EXPECT_TRUE(record.expired_in_isr.load());
    EXPECT_EQ(1, record.stops.load());
    // The status counts expiries since it was last read, which here means since the start, so it
    // must match the callback's own count.
    EXPECT_EQ((uint32_t)count, k_timer_status_get(&timer));
    // Four periods, enough for a timer that was still running to give itself away.
    k_msleep(40);
    EXPECT_EQ(count, record.expiries.load()) << "a stopped timer fired";
    // Stopping a timer that is not running does not call the stop function.
    k_timer_stop(&timer);
    EXPECT_EQ(1, record.stops.load());
}

TEST_F(KernelTimer, OneShotFiresOnce) {
    // A period of K_NO_WAIT makes this a one-shot timer.
    k_timer_start(&timer, K_MSEC(5), K_NO_WAIT);
    EXPECT_EQ(1u, k_timer_status_sync(&timer));
    k_msleep(30);
    EXPECT_EQ(1, record.expiries.load());
    // Running out by itself is not a stop, so the stop function must not have been called.
    EXPECT_EQ(0, record.stops.load());
}

TEST_F(KernelTimer, NoExpiryRunsInsideTheInterruptLock) {
    k_timer_start(&timer, K_NO_WAIT, K_MSEC(2));
    while (record.expiries.load() < 2) {
        k_msleep(1);
    }
    const unsigned key = irq_lock();
    const int before = record.expiries.load();
    // Busy waiting keeps the lock, whereas a blocking call would let interrupts run. The 30 ms
    // cover about 15 periods in which an expiry could wrongly slip through.
    k_busy_wait(30000);
    EXPECT_EQ(before, record.expiries.load());
    irq_unlock(key);
    // Ends once the timer fires again, showing that the lock delayed the expiries and did not kill
    // the timer.
    while (record.expiries.load() == before) {
        k_msleep(1);
    }
}

TEST(KernelMutex, OwnerMayLockAgainOthersWaitForTheLastUnlock) {
    struct k_mutex mutex;
    k_mutex_init(&mutex);
    ASSERT_EQ(0, k_mutex_lock(&mutex, K_FOREVER));
    ASSERT_EQ(0, k_mutex_lock(&mutex, K_NO_WAIT));
    int other_no_wait = 0, other_timed = 0, other_unlock = 0;
    // Joined at once, so the plain integers can be read afterwards without a race.
    std::thread([&] {
        other_no_wait = k_mutex_lock(&mutex, K_NO_WAIT);
        other_timed = k_mutex_lock(&mutex, K_MSEC(10));
        other_unlock = k_mutex_unlock(&mutex);
    }).join();
    // Three different failures: busy without waiting, timed out after waiting, and an unlock by a
    // thread that is not the owner.
    EXPECT_EQ(-EBUSY, other_no_wait);
    EXPECT_EQ(-EAGAIN, other_timed);
    EXPECT_EQ(-EPERM, other_unlock);

    EXPECT_EQ(0, k_mutex_unlock(&mutex));
    int still_held = 0;
    std::thread([&] { still_held = k_mutex_lock(&mutex, K_NO_WAIT); }).join();
    EXPECT_EQ(-EBUSY, still_held) << "one unlock of two released the mutex";

    EXPECT_EQ(0, k_mutex_unlock(&mutex));
    // Both locks are now undone, so a third unlock finds no owner at all, which has a different
    // error from unlocking someone else's mutex.
    EXPECT_EQ(-EINVAL, k_mutex_unlock(&mutex));
    int taken = -1;
    std::thread([&] {
        taken = k_mutex_lock(&mutex, K_NO_WAIT);
        k_mutex_unlock(&mutex);
    }).join();
    EXPECT_EQ(0, taken);
}

TEST(KernelMutex, BlockedLockerGetsTheMutexWhenReleased) {
    struct k_mutex mutex;
    k_mutex_init(&mutex);
    ASSERT_EQ(0, k_mutex_lock(&mutex, K_FOREVER));
    // Starts at 1, which is neither success nor a negative error, so an unchanged value means the
    // waiter is still blocked.
    std::atomic<int> result{1};
    std::thread waiter([&] {
        result = k_mutex_lock(&mutex, NEVER_IN_A_PASSING_RUN);
        k_mutex_unlock(&mutex);
    });
    // Gives the waiter time to reach its blocking lock before the release.
    k_msleep(20);
    EXPECT_EQ(1, result.load());
    k_mutex_unlock(&mutex);
    waiter.join();
    EXPECT_EQ(0, result.load());
}

TEST(KernelSem, CountsUpToItsLimit) {
    struct k_sem sem;
    // An initial count of 3 above the limit of 2 is rejected.
    EXPECT_EQ(-EINVAL, k_sem_init(&sem, 3, 2));
    ASSERT_EQ(0, k_sem_init(&sem, 0, 2));
    for (int i = 0; i < 5; ++i) {
        // Five gives saturate at the limit of 2, so exactly two takes succeed below and the third
        // finds nothing.
        k_sem_give(&sem);
    }
    EXPECT_EQ(2u, k_sem_count_get(&sem));
    EXPECT_EQ(0, k_sem_take(&sem, K_NO_WAIT));
    EXPECT_EQ(0, k_sem_take(&sem, K_NO_WAIT));
    EXPECT_EQ(-EBUSY, k_sem_take(&sem, K_NO_WAIT));
    EXPECT_EQ(-EAGAIN, k_sem_take(&sem, K_MSEC(5)));
}

TEST(KernelMsgq, MessagesComeOutInOrderAcrossTheRingsWrap) {
    struct k_msgq q;
    char buffer[4 * 2];
    // Room for four messages of two bytes, which is why the buffer has 8 bytes.
    k_msgq_init(&q, buffer, 2, 4);
    uint16_t next_in = 0, next_out = 0;
    // Three in, two out per round: the ring wraps many times and fills up.
    for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < 3; ++i) {
            // Rounds 0 and 1 leave 1 and 2 messages behind. From round 2 on, two puts fill the
            // ring and the third is refused. The number is not advanced then, so the sequence has
            // no gap.
            if (k_msgq_num_free_get(&q) == 0) {
                EXPECT_EQ(-ENOMSG, k_msgq_put(&q, &next_in, K_NO_WAIT));
                break;
            }
            ASSERT_EQ(0, k_msgq_put(&q, &next_in, K_NO_WAIT));
            ++next_in;
        }
        for (int i = 0; i < 2; ++i) {
            uint16_t out;
            ASSERT_EQ(0, k_msgq_get(&q, &out, K_NO_WAIT));
            EXPECT_EQ(next_out++, out);
        }
    }
    // The loop put 22 messages and took 20. The two puts that follow fill all four places.
    EXPECT_EQ(2u, k_msgq_num_used_get(&q));
    ASSERT_EQ(0, k_msgq_put(&q, &next_in, K_NO_WAIT));
    ASSERT_EQ(0, k_msgq_put(&q, &next_in, K_NO_WAIT));
    EXPECT_EQ(0u, k_msgq_num_free_get(&q));
    EXPECT_EQ(-ENOMSG, k_msgq_put(&q, &next_in, K_NO_WAIT));
    // A full queue gives a different error after a timed wait than after an immediate refusal.
    EXPECT_EQ(-EAGAIN, k_msgq_put(&q, &next_in, K_MSEC(5)));
    uint16_t peeked;
    ASSERT_EQ(0, k_msgq_peek(&q, &peeked));
    // Peeking shows the oldest message, number 20, and leaves it in the queue.
    EXPECT_EQ(next_out, peeked);
    k_msgq_purge(&q);
    EXPECT_EQ(0u, k_msgq_num_used_get(&q));
    uint16_t out;
    EXPECT_EQ(-ENOMSG, k_msgq_get(&q, &out, K_NO_WAIT));
    EXPECT_EQ(-ENOMSG, k_msgq_peek(&q, &out));
}

TEST(KernelMsgq, BlockedGetIsWokenByAPut) {
    struct k_msgq q;
    char buffer[8];
    k_msgq_init(&q, buffer, 1, 8);
    std::thread producer([&] {
        // The delay lets the consumer block on the empty queue first, so the put has a sleeping
        // thread to wake.
        k_msleep(10);
        const char byte = 'x';
        (void)k_msgq_put(&q, &byte, K_NO_WAIT);
    });
    char got = 0;
    EXPECT_EQ(0, k_msgq_get(&q, &got, NEVER_IN_A_PASSING_RUN));
    EXPECT_EQ('x', got);
    producer.join();
}

TEST(KernelIrqLock, NestsAndExcludesOtherThreadsUntilTheLastUnlock) {
    const unsigned outer = irq_lock();
    const unsigned inner = irq_lock();
    // The key records whether the lock was already held. Keys must be handed back innermost first,
    // since unlocking with the key 1 keeps the lock held.
    EXPECT_EQ(0u, outer);
    EXPECT_EQ(1u, inner);
    std::atomic<bool> entered{false};
    std::atomic<bool> saw_isr{false};
    // This thread plays an interrupt. Entering has to wait for the interrupt lock, so the flag
    // stays false until the outer unlock.
    std::thread isr([&] {
        z_host_isr_enter();
        saw_isr = k_is_in_isr();
        entered = true;
        z_host_isr_exit();
    });
    k_busy_wait(20000);
    EXPECT_FALSE(entered.load());
    irq_unlock(inner);
    k_busy_wait(20000);
    EXPECT_FALSE(entered.load()) << "an interrupt ran inside the outer lock";
    EXPECT_FALSE(k_is_in_isr());
    irq_unlock(outer);
    isr.join();
    EXPECT_TRUE(entered.load());
    EXPECT_TRUE(saw_isr.load());
    EXPECT_FALSE(k_is_in_isr());
}

TEST(KernelIrqLock, BlockingWaitLetsInterruptsRunAndTakesTheLockBack) {
    struct k_sem sem;
    ASSERT_EQ(0, k_sem_init(&sem, 0, 1));
    // The scheduler lock excludes the same threads as the interrupt lock, as the second half of
    // this test shows.
    k_sched_lock();
    std::thread isr([&] {
        z_host_isr_enter();
        k_sem_give(&sem);
        z_host_isr_exit();
    });
    // The take has to let go of the lock while it sleeps. Otherwise the other thread could not
    // enter its interrupt to give the semaphore, and the wait would time out.
    EXPECT_EQ(0, k_sem_take(&sem, NEVER_IN_A_PASSING_RUN));
    isr.join();
    // The lock is held again: another thread cannot take it now.
    std::atomic<bool> entered{false};
    std::thread other([&] {
        const unsigned key = irq_lock();
        entered = true;
        irq_unlock(key);
    });
    k_busy_wait(20000);
    EXPECT_FALSE(entered.load());
    k_sched_unlock();
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(KernelPollSignal, RaiseIsSeenWithItsResult) {
    struct k_poll_signal sig;
    k_poll_signal_init(&sig);
    // Both start non-zero, so the 0 read below must have been written by the check.
    unsigned signaled = 1;
    int result = 1;
    k_poll_signal_check(&sig, &signaled, &result);
    EXPECT_EQ(0u, signaled);
    // The result travels with the signal: a raise with -5 on another thread is read back here, and
    // a reset makes the signal unraised again.
    std::thread([&] { k_poll_signal_raise(&sig, -5); }).join();
    k_poll_signal_check(&sig, &signaled, &result);
    EXPECT_EQ(1u, signaled);
    EXPECT_EQ(-5, result);
    k_poll_signal_reset(&sig);
    k_poll_signal_check(&sig, &signaled, &result);
    EXPECT_EQ(0u, signaled);
}

}  // namespace
