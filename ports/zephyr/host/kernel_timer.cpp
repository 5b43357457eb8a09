// Kernel timers, driven by one timer thread that plays the timer interrupt.
//
// Active timers sit in a list ordered by nothing (there are few); the thread
// sleeps until the earliest deadline. Starting and stopping a timer take the
// interrupt lock, as the expiry does, so a timer stopped by firmware code never
// fires afterwards.
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <host/isr.h>

#include "kernel_internal.h"

using zhost::KernelGuard;

namespace {

struct k_timer *active_timers = nullptr;
pthread_cond_t timer_cond;
pthread_once_t timer_thread_once = PTHREAD_ONCE_INIT;

// A timer thread that falls this far behind skips the missed periods instead of
// firing them all in a burst.
constexpr int64_t MAX_LAG_TICKS = CONFIG_SYS_CLOCK_TICKS_PER_SEC;

// The caller holds the kernel lock.
bool unlink_timer(struct k_timer *timer) {
    for (struct k_timer **link = &active_timers; *link != nullptr; link = &(*link)->next_active) {
        if (*link == timer) {
            *link = timer->next_active;
            timer->next_active = nullptr;
            timer->active = false;
            return true;
        }
    }
    return false;
}

// The caller holds the kernel lock.
struct k_timer *earliest_timer() {
    struct k_timer *earliest = active_timers;
    for (struct k_timer *t = active_timers; t != nullptr; t = t->next_active) {
        if (t->deadline < earliest->deadline) {
            earliest = t;
        }
    }
    return earliest;
}

// Takes the due timer off its schedule (or moves it to its next period) and
// returns it, or null when none is due. The caller holds the kernel lock.
struct k_timer *take_due_timer(int64_t now) {
    struct k_timer *timer = earliest_timer();
    if (timer == nullptr || timer->deadline > now) {
        return nullptr;
    }
    ++timer->status;
    if (timer->period == 0) {
        unlink_timer(timer);
    } else {
        timer->deadline += timer->period;
        if (timer->deadline < now - MAX_LAG_TICKS) {
            timer->deadline = now + timer->period;
        }
    }
    zhost::kernel_notify();
    return timer;
}

// Runs every due timer's expiry function in interrupt context.
void fire_due_timers() {
    z_host_isr_enter();
    pthread_mutex_lock(zhost::kernel_lock());
    struct k_timer *timer;
    while ((timer = take_due_timer(k_uptime_ticks())) != nullptr) {
        const k_timer_expiry_t expiry = timer->expiry_fn;
        pthread_mutex_unlock(zhost::kernel_lock());
        if (expiry != nullptr) {
            expiry(timer);
        }
        pthread_mutex_lock(zhost::kernel_lock());
    }
    pthread_mutex_unlock(zhost::kernel_lock());
    z_host_isr_exit();
}

void *timer_thread(void *) {
    pthread_mutex_lock(zhost::kernel_lock());
    for (;;) {
        struct k_timer *earliest = earliest_timer();
        if (earliest == nullptr) {
            pthread_cond_wait(&timer_cond, zhost::kernel_lock());
        } else if (earliest->deadline > k_uptime_ticks()) {
            const struct timespec until = zhost::tick_to_timespec(earliest->deadline);
            pthread_cond_timedwait(&timer_cond, zhost::kernel_lock(), &until);
        } else {
            pthread_mutex_unlock(zhost::kernel_lock());
            fire_due_timers();
            pthread_mutex_lock(zhost::kernel_lock());
        }
    }
    return nullptr;
}

void start_timer_thread() {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&timer_cond, &attr);
    pthread_condattr_destroy(&attr);

    // Interrupt threads never take the process's signals.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t thread;
    pthread_create(&thread, nullptr, timer_thread, nullptr);
    pthread_detach(thread);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

void k_timer_init(struct k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn) {
    KernelGuard guard;
    timer->expiry_fn = expiry_fn;
    timer->stop_fn = stop_fn;
    timer->period = 0;
    timer->deadline = 0;
    timer->status = 0;
    timer->active = false;
    timer->next_active = nullptr;
    timer->user_data = nullptr;
}

void k_timer_start(struct k_timer *timer, k_timeout_t duration, k_timeout_t period) {
    if (K_TIMEOUT_EQ(duration, K_FOREVER)) {
        return;
    }
    pthread_once(&timer_thread_once, start_timer_thread);
    const unsigned key = irq_lock();
    {
        KernelGuard guard;
        unlink_timer(timer);
        timer->deadline = zhost::deadline_of(duration);
        const bool one_shot = K_TIMEOUT_EQ(period, K_NO_WAIT) || K_TIMEOUT_EQ(period, K_FOREVER);
        timer->period = one_shot ? 0 : (period.ticks > 0 ? period.ticks : 1);
        timer->status = 0;
        timer->active = true;
        timer->next_active = active_timers;
        active_timers = timer;
        pthread_cond_signal(&timer_cond);
    }
    irq_unlock(key);
}

void k_timer_stop(struct k_timer *timer) {
    const unsigned key = irq_lock();
    bool was_active;
    {
        KernelGuard guard;
        was_active = unlink_timer(timer);
        zhost::kernel_notify();
    }
    if (was_active && timer->stop_fn != nullptr) {
        timer->stop_fn(timer);
    }
    irq_unlock(key);
}

uint32_t k_timer_status_get(struct k_timer *timer) {
    KernelGuard guard;
    const uint32_t status = timer->status;
    timer->status = 0;
    return status;
}

uint32_t k_timer_status_sync(struct k_timer *timer) {
    uint32_t status = 0;
    (void)zhost::block_until(K_FOREVER, -EAGAIN, [&] {
        status = timer->status;
        if (status == 0 && timer->active) {
            return false;
        }
        timer->status = 0;
        return true;
    });
    return status;
}

k_ticks_t k_timer_remaining_ticks(const struct k_timer *timer) {
    KernelGuard guard;
    if (!timer->active) {
        return 0;
    }
    const int64_t remaining = timer->deadline - k_uptime_ticks();
    return remaining > 0 ? remaining : 0;
}
