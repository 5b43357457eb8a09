// Thread records, priorities, sleeping and yielding.
#include <assert.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <host/thread.h>

#include "kernel_internal.h"

namespace {

// Gives each host thread a k_thread record and builds sleeping, yielding, priorities and stack
// measurement on the host's own threads. z_host_thread_adopt() sets the calling thread's record;
// until then k_current_get() answers with a thread-local default. Stack use is measured by filling
// the stack with one byte value and later counting how much of it is intact. A sleep gives up the
// interrupt lock and takes it back at the same depth.
constexpr uint8_t STACK_FILL = 0xAA;

thread_local struct k_thread own_record = {{0, 0, 0}, 0, "host"};
thread_local struct k_thread *current = nullptr;

void sleep_until_tick(int64_t deadline) {
    if (deadline == zhost::Z_HOST_NEVER) {
        for (;;) {
            // pause() returns after a handled signal, so only the loop makes this wait endless.
            pause();
        }
    }
    const struct timespec until = zhost::tick_to_timespec(deadline);
    // The deadline is absolute, so starting again after a signal does not lengthen the sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

}  // namespace

void zhost::start_host_thread(void *(*body)(void *), void *arg) {
    sigset_t all, previous;
    sigfillset(&all);
    // A new thread inherits its creator's mask, so everything is blocked before pthread_create()
    // and restored afterwards.
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t thread;
    const int result = pthread_create(&thread, nullptr, body, arg);
    assert(result == 0 && "cannot start a host thread");
    (void)result;
    pthread_detach(thread);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void z_host_thread_adopt(struct k_thread *thread) {
    current = thread;
}

void z_host_stack_fill(void *start, size_t size) {
    memset(start, STACK_FILL, size);
}

k_tid_t k_current_get(void) {
    return current != nullptr ? current : &own_record;
}

void k_thread_priority_set(k_tid_t thread, int prio) {
    zhost::KernelGuard guard;
    thread->prio = prio;
}

int k_thread_priority_get(k_tid_t thread) {
    zhost::KernelGuard guard;
    return thread->prio;
}

// The unused part of a stack may hold poisoned frames of the sanitizer's past
// calls; it is only read here, byte by byte, as the chip's stack monitor does.
__attribute__((no_sanitize("address"))) int k_thread_stack_space_get(const struct k_thread *thread,
                                                                    size_t *unused_ptr) {
    if (thread->stack_info.size == 0) {
        return -ENOTSUP;
    }
    // Stacks grow downwards, so the untouched bytes are counted from the lowest address up to the
    // first changed one.
    const uint8_t *bottom = (const uint8_t *)thread->stack_info.start;
    size_t unused = 0;
    while (unused < thread->stack_info.size && bottom[unused] == STACK_FILL) {
        ++unused;
    }
    *unused_ptr = unused;
    return 0;
}

int32_t k_sleep(k_timeout_t timeout) {
    if (K_TIMEOUT_EQ(timeout, K_NO_WAIT)) {
        k_yield();
        return 0;
    }
    const int64_t deadline = zhost::deadline_of(timeout);
    // Sleeping with the interrupt lock held would stall the timer thread and every irq_lock()
    // caller.
    const unsigned depth = zhost::irq_release_all();
    sleep_until_tick(deadline);
    zhost::irq_reacquire(depth);
    return 0;
}

int32_t k_msleep(int32_t ms) {
    return k_sleep(K_MSEC(ms));
}

int32_t k_usleep(int32_t us) {
    return k_sleep(K_USEC(us));
}

void k_yield(void) {
    sched_yield();
}

void k_busy_wait(uint32_t usec_to_wait) {
    struct timespec ts;
    ts.tv_sec = usec_to_wait / 1000000;
    ts.tv_nsec = (long)(usec_to_wait % 1000000) * 1000;
    while (nanosleep(&ts, &ts) == EINTR) {
    }
}
