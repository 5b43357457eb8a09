// Mutexes (owner-reentrant), semaphores and poll signals.
#include "kernel_internal.h"

using zhost::KernelGuard;

int k_mutex_init(struct k_mutex *mutex) {
    KernelGuard guard;
    mutex->owner = nullptr;
    mutex->lock_count = 0;
    return 0;
}

// The owner may lock again without blocking, and each lock needs its own unlock. A mutex held by
// another thread gives -EBUSY with K_NO_WAIT and -EAGAIN after a time-out.
int k_mutex_lock(struct k_mutex *mutex, k_timeout_t timeout) {
    struct k_thread *self = k_current_get();
    return zhost::block_until(timeout, -EBUSY, [&] {
        if (mutex->owner != nullptr && mutex->owner != self) {
            return false;
        }
        mutex->owner = self;
        ++mutex->lock_count;
        return true;
    });
}

int k_mutex_unlock(struct k_mutex *mutex) {
    KernelGuard guard;
    // The count is tested first, so unlocking a free mutex gives -EINVAL, and -EPERM is left for
    // one that another thread holds.
    if (mutex->lock_count == 0) {
        return -EINVAL;
    }
    if (mutex->owner != k_current_get()) {
        return -EPERM;
    }
    // Only the outermost unlock frees the mutex and wakes waiters: after two locks the count goes
    // 2, 1, 0, and the first unlock changes no owner.
    if (--mutex->lock_count == 0) {
        mutex->owner = nullptr;
        zhost::kernel_notify();
    }
    return 0;
}

int k_sem_init(struct k_sem *sem, unsigned int initial_count, unsigned int limit) {
    if (limit == 0 || initial_count > limit) {
        return -EINVAL;
    }
    KernelGuard guard;
    sem->count = initial_count;
    sem->limit = limit;
    return 0;
}

void k_sem_give(struct k_sem *sem) {
    KernelGuard guard;
    // The count saturates at the limit: with a limit of 1, two gives in a row with no take between
    // them leave 1, and the second is lost.
    if (sem->count < sem->limit) {
        ++sem->count;
    }
    zhost::kernel_notify();
}

int k_sem_take(struct k_sem *sem, k_timeout_t timeout) {
    return zhost::block_until(timeout, -EBUSY, [&] {
        if (sem->count == 0) {
            return false;
        }
        --sem->count;
        return true;
    });
}

void k_sem_reset(struct k_sem *sem) {
    KernelGuard guard;
    // No notify is needed, since a lower count cannot satisfy a taker; threads already blocked
    // keep waiting for a give.
    sem->count = 0;
}

unsigned int k_sem_count_get(struct k_sem *sem) {
    KernelGuard guard;
    return sem->count;
}

void k_poll_signal_init(struct k_poll_signal *sig) {
    KernelGuard guard;
    sig->signaled = 0;
    sig->result = 0;
}

void k_poll_signal_reset(struct k_poll_signal *sig) {
    KernelGuard guard;
    // Only the flag is cleared; the last result stays readable.
    sig->signaled = 0;
}

void k_poll_signal_check(struct k_poll_signal *sig, unsigned int *signaled, int *result) {
    KernelGuard guard;
    *signaled = sig->signaled;
    *result = sig->result;
}

int k_poll_signal_raise(struct k_poll_signal *sig, int result) {
    KernelGuard guard;
    // Result and flag change under one lock, so k_poll_signal_check never sees the flag with an
    // older result. Raising again before a reset overwrites the result.
    sig->result = result;
    sig->signaled = 1;
    zhost::kernel_notify();
    return 0;
}
