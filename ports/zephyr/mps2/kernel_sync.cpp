// Events, mutexes, semaphores, message queues and poll signals on the
// emulated Cortex-M4's one thread (see kernel_internal.h for how waits sleep).
#include <string.h>

#include <mps2/machine.h>

#include "kernel_internal.h"

namespace {

// Runs `change` with interrupts masked and answers its result.
template <typename Change>
auto masked(Change change) {
    // The earlier mask state is restored rather than interrupts simply being enabled, so a call
    // made with interrupts already masked leaves them masked.
    const bool was = mps2::irq_mask();
    auto result = change();
    mps2::irq_restore(was);
    return result;
}

// Single read-modify-write behind post, set, set_masked and clear. It returns the bits as they
// were before the change, and the masking keeps a handler's post from being lost between the read
// and the write.
uint32_t update(struct k_event *event, uint32_t events, uint32_t mask) {
    return masked([=] {
        const uint32_t previous = event->events;
        // Bits inside `mask` are taken from `events`, the rest stay. With previous 0101, events
        // 0010 and mask 0011 the result is 0100 | 0010 = 0110.
        event->events = (previous & ~mask) | (events & mask);
        return previous;
    });
}

uint32_t event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout, bool all) {
    // The reset happens once, before the first test, so bits posted earlier cannot satisfy this
    // wait, while bits posted during it can.
    if (reset) {
        (void)update(event, 0, UINT32_MAX);
    }
    uint32_t got = 0;
    // Runs masked inside wait_until, so `got` is the same snapshot that passed the test. The
    // matched bits stay set in the event; a caller that wants them gone clears them.
    auto ready = [&] {
        got = event->events & events;
        return all ? got == events : got != 0;
    };
    // After a timeout `got` may hold part of the bits a wait for all asked for, hence the explicit
    // 0.
    return mps2::wait_until(ready, mps2::deadline_of(timeout)) ? got : 0;
}

// Advances one message and wraps at the end. With 4-byte messages and 3 slots, offset 8 steps to
// 12, which equals buffer_end, and becomes 0. The equality test suffices because slots start at
// buffer_start and move by whole messages.
char *next_slot(const struct k_msgq *msgq, char *slot) {
    slot += msgq->msg_size;
    return slot == msgq->buffer_end ? msgq->buffer_start : slot;
}

}  // namespace

void k_event_init(struct k_event *event) { event->events = 0; }

// Mask equals the events, so bits are only added; k_event_set below uses a full mask and replaces
// the whole set.
uint32_t k_event_post(struct k_event *event, uint32_t events) { return update(event, events, events); }

uint32_t k_event_set(struct k_event *event, uint32_t events) { return update(event, events, UINT32_MAX); }

uint32_t k_event_set_masked(struct k_event *event, uint32_t events, uint32_t mask) {
    return update(event, events, mask);
}

uint32_t k_event_clear(struct k_event *event, uint32_t events) { return update(event, 0, events); }

uint32_t k_event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
    return event_wait(event, events, reset, timeout, false);
}

uint32_t k_event_wait_all(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
    return event_wait(event, events, reset, timeout, true);
}

// With one thread a mutex is never held by another: locking only counts.
int k_mutex_init(struct k_mutex *mutex) {
    mutex->owner = nullptr;
    mutex->lock_count = 0;
    return 0;
}

// The timeout is ignored because the call never waits. Nested locks raise the count, and each
// needs its own unlock.
int k_mutex_lock(struct k_mutex *mutex, k_timeout_t) {
    mutex->owner = k_current_get();
    mutex->lock_count++;
    return 0;
}

int k_mutex_unlock(struct k_mutex *mutex) {
    if (mutex->lock_count == 0) {
        return -EINVAL;
    }
    if (mutex->owner != k_current_get()) {
        return -EPERM;
    }
    // Ownership ends only with the outermost unlock: after two locks, the first unlock leaves
    // count 1 and the owner in place.
    if (--mutex->lock_count == 0) {
        mutex->owner = nullptr;
    }
    return 0;
}

int k_sem_init(struct k_sem *sem, unsigned int initial_count, unsigned int limit) {
    if (limit == 0 || initial_count > limit) {
        return -EINVAL;
    }
    sem->count = initial_count;
    sem->limit = limit;
    return 0;
}

void k_sem_give(struct k_sem *sem) {
    (void)masked([sem] {
        // A give at the limit is dropped, so count never exceeds the limit set at init.
        if (sem->count < sem->limit) {
            sem->count++;
        }
        // `masked` stores the result of its callable, which therefore cannot be void; the 0 is
        // discarded.
        return 0;
    });
}

int k_sem_take(struct k_sem *sem, k_timeout_t timeout) {
    // Tests and decrements in one step. Both paths below run it with interrupts masked, so a give
    // from a handler cannot fall between the two.
    auto take = [sem] {
        if (sem->count == 0) {
            return false;
        }
        sem->count--;
        return true;
    };
    // Handled apart so that an empty semaphore answers -EBUSY without sleeping; a wait that runs
    // out answers -EAGAIN.
    if (K_TIMEOUT_EQ(timeout, K_NO_WAIT)) {
        return masked(take) ? 0 : -EBUSY;
    }
    return mps2::wait_until(take, mps2::deadline_of(timeout)) ? 0 : -EAGAIN;
}

void k_sem_reset(struct k_sem *sem) { sem->count = 0; }

unsigned int k_sem_count_get(struct k_sem *sem) { return sem->count; }

// The queue keeps using the caller's buffer, which must hold msg_size * max_msgs bytes and outlive
// it.
void k_msgq_init(struct k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs) {
    msgq->msg_size = msg_size;
    msgq->max_msgs = max_msgs;
    msgq->buffer_start = buffer;
    msgq->buffer_end = buffer + msg_size * max_msgs;
    msgq->read_ptr = buffer;
    msgq->write_ptr = buffer;
    msgq->used_msgs = 0;
}

int k_msgq_put(struct k_msgq *msgq, const void *data, k_timeout_t timeout) {
    auto put = [msgq, data] {
        // The two pointers are equal both when the queue is empty and when it is full, so
        // used_msgs alone tells the cases apart.
        if (msgq->used_msgs == msgq->max_msgs) {
            return false;
        }
        // Copied while masked, so a handler never sees a slot counted but half written.
        memcpy(msgq->write_ptr, data, msgq->msg_size);
        msgq->write_ptr = next_slot(msgq, msgq->write_ptr);
        msgq->used_msgs++;
        return true;
    };
    if (K_TIMEOUT_EQ(timeout, K_NO_WAIT)) {
        return masked(put) ? 0 : -ENOMSG;
    }
    return mps2::wait_until(put, mps2::deadline_of(timeout)) ? 0 : -EAGAIN;
}

int k_msgq_get(struct k_msgq *msgq, void *data, k_timeout_t timeout) {
    auto get = [msgq, data] {
        if (msgq->used_msgs == 0) {
            return false;
        }
        memcpy(data, msgq->read_ptr, msgq->msg_size);
        msgq->read_ptr = next_slot(msgq, msgq->read_ptr);
        msgq->used_msgs--;
        return true;
    };
    if (K_TIMEOUT_EQ(timeout, K_NO_WAIT)) {
        return masked(get) ? 0 : -ENOMSG;
    }
    return mps2::wait_until(get, mps2::deadline_of(timeout)) ? 0 : -EAGAIN;
}

int k_msgq_peek(struct k_msgq *msgq, void *data) {
    // Copies the oldest message but moves neither read_ptr nor the count, so the next get returns
    // it again.
    return masked([msgq, data] {
        if (msgq->used_msgs == 0) {
            return -ENOMSG;
        }
        memcpy(data, msgq->read_ptr, msgq->msg_size);
        return 0;
    });
}

void k_msgq_purge(struct k_msgq *msgq) {
    (void)masked([msgq] {
        // Reading resumes where the next put will write; the old bytes stay in the buffer but are
        // no longer counted.
        msgq->read_ptr = msgq->write_ptr;
        msgq->used_msgs = 0;
        return 0;
    });
}

uint32_t k_msgq_num_used_get(struct k_msgq *msgq) { return msgq->used_msgs; }

uint32_t k_msgq_num_free_get(struct k_msgq *msgq) { return msgq->max_msgs - msgq->used_msgs; }

void k_poll_signal_init(struct k_poll_signal *sig) {
    sig->signaled = 0;
    sig->result = 0;
}

// Only the flag is cleared; the last result stays readable through k_poll_signal_check.
void k_poll_signal_reset(struct k_poll_signal *sig) { sig->signaled = 0; }

void k_poll_signal_check(struct k_poll_signal *sig, unsigned int *signaled, int *result) {
    (void)masked([=] {
        *signaled = sig->signaled;
        *result = sig->result;
        return 0;
    });
}

int k_poll_signal_raise(struct k_poll_signal *sig, int result) {
    // Result and flag change under one mask, so k_poll_signal_check gets a matching pair.
    return masked([=] {
        sig->result = result;
        sig->signaled = 1;
        return 0;
    });
}
