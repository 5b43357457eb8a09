// The interrupt lock, the kernel lock and the kernel's wait condition.
//
// The interrupt lock is one recursive mutex: irq_lock() and k_sched_lock() in
// firmware code, and every interrupt-playing thread around its handler. Each
// thread counts its own nesting so that keys can be checked and so that blocking
// waits can give the whole lock up and take it back.
#include <assert.h>
#include <time.h>

#include <host/isr.h>

#include "kernel_internal.h"

namespace {

pthread_mutex_t irq_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
thread_local unsigned irq_depth;
thread_local bool in_isr;

pthread_mutex_t kernel_mutex = PTHREAD_MUTEX_INITIALIZER;

struct KernelCondition {
    pthread_cond_t cond;
    KernelCondition() {
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&cond, &attr);
        pthread_condattr_destroy(&attr);
    }
};

pthread_cond_t *kernel_cond() {
    static KernelCondition condition;
    return &condition.cond;
}

}  // namespace

unsigned int irq_lock(void) {
    pthread_mutex_lock(&irq_mutex);
    return irq_depth++;
}

void irq_unlock(unsigned int key) {
    assert(irq_depth > 0 && key == irq_depth - 1 && "interrupt lock keys given back out of order");
    (void)key;
    --irq_depth;
    pthread_mutex_unlock(&irq_mutex);
}

void k_sched_lock(void) {
    (void)irq_lock();
}

void k_sched_unlock(void) {
    assert(irq_depth > 0 && "scheduler unlocked more often than locked");
    irq_unlock(irq_depth - 1);
}

bool zhost::irq_held() {
    return irq_depth > 0;
}

bool k_is_in_isr(void) {
    return in_isr;
}

void z_host_isr_enter(void) {
    (void)irq_lock();
    in_isr = true;
}

void z_host_isr_exit(void) {
    in_isr = false;
    irq_unlock(irq_depth - 1);
}

namespace zhost {

pthread_mutex_t *kernel_lock() {
    return &kernel_mutex;
}

void kernel_notify() {
    pthread_cond_broadcast(kernel_cond());
}

bool kernel_wait(int64_t deadline) {
    if (deadline == Z_HOST_NEVER) {
        pthread_cond_wait(kernel_cond(), &kernel_mutex);
        return true;
    }
    if (k_uptime_ticks() >= deadline) {
        return false;
    }
    const struct timespec until = tick_to_timespec(deadline);
    pthread_cond_timedwait(kernel_cond(), &kernel_mutex, &until);
    return true;
}

unsigned irq_release_all() {
    const unsigned depth = irq_depth;
    for (unsigned i = 0; i < depth; ++i) {
        pthread_mutex_unlock(&irq_mutex);
    }
    irq_depth = 0;
    return depth;
}

void irq_reacquire(unsigned depth) {
    for (unsigned i = 0; i < depth; ++i) {
        pthread_mutex_lock(&irq_mutex);
    }
    irq_depth = depth;
}

}  // namespace zhost
