// The host kernel's shared machinery: the kernel lock, the interrupt lock and
// blocking waits with deadlines.
//
// Invariants:
// - Lock order: the interrupt lock before the kernel lock. The kernel lock is a
//   leaf: code holding it takes no other lock and calls no firmware code.
// - Every change of kernel-object state that a waiter may be waiting for is made
//   under the kernel lock and followed by z_host_kernel_notify().
// - Deadlines are absolute kernel ticks; Z_HOST_NEVER waits forever.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <zephyr/kernel.h>

namespace zhost {

constexpr int64_t Z_HOST_NEVER = INT64_MAX;

pthread_mutex_t *kernel_lock();
void kernel_notify();

// Absolute deadline of a time-out that starts now (K_NO_WAIT: now).
int64_t deadline_of(k_timeout_t timeout);
// Waits on the kernel's condition until notified or `deadline` has passed;
// returns false once it has passed. The caller holds the kernel lock.
bool kernel_wait(int64_t deadline);
// The CLOCK_MONOTONIC time at which tick `ticks` (absolute) is reached.
struct timespec tick_to_timespec(int64_t ticks);

// True while the calling thread holds the interrupt lock (a critical section
// or an interrupt handler).
bool irq_held();

// Starts a detached host thread (an interrupt or a device's worker) with every
// signal blocked, so that signals reach only the simulator's first thread.
void start_host_thread(void *(*body)(void *), void *arg);

// Gives up every level of the interrupt lock the caller holds; returns the depth.
unsigned irq_release_all();
void irq_reacquire(unsigned depth);

// Runs `try_take` (under the kernel lock) until it succeeds or the time-out
// passes. Returns 0, or `no_wait_error` / -EAGAIN. While it blocks, the caller's
// interrupt lock is released.
template <class TryTake>
int block_until(k_timeout_t timeout, int no_wait_error, TryTake try_take) {
    pthread_mutex_lock(kernel_lock());
    bool done = try_take();
    pthread_mutex_unlock(kernel_lock());
    if (done) {
        return 0;
    }
    if (K_TIMEOUT_EQ(timeout, K_NO_WAIT)) {
        return no_wait_error;
    }
    const int64_t deadline = deadline_of(timeout);
    const unsigned depth = irq_release_all();
    pthread_mutex_lock(kernel_lock());
    while (!(done = try_take()) && kernel_wait(deadline)) {
    }
    pthread_mutex_unlock(kernel_lock());
    irq_reacquire(depth);
    return done ? 0 : -EAGAIN;
}

// RAII form of the kernel lock for host code that runs no firmware code inside.
struct KernelGuard {
    KernelGuard() { pthread_mutex_lock(kernel_lock()); }
    ~KernelGuard() { pthread_mutex_unlock(kernel_lock()); }
    KernelGuard(const KernelGuard &) = delete;
    KernelGuard &operator=(const KernelGuard &) = delete;
};

}  // namespace zhost
