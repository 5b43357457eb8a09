// Kernel services of the board: clock, timeouts, timers, events, mutexes,
// semaphores, message queues, poll signals, threads and the interrupt lock.
//
// Invariants the firmware relies on, on every platform layer:
// - The kernel clock is monotonic, 32768 ticks per second, counted from boot (the
//   start of the simulator or of the emulated CPU, or the last warm reset).
// - Interrupt contexts ("ISRs": the tick timer, the console's receive interrupt,
//   GPIO edges, USB) never run inside a critical section: irq_lock() keeps them
//   out, and a handler never runs beside another. On the simulator
//   (ports/zephyr/host/) they are threads holding one recursive lock, which
//   irq_lock() and k_sched_lock() also take; on the emulated Cortex-M4
//   (ports/zephyr/mps2/) they are the CPU's interrupts, masked by irq_lock().
// - A blocking call (any wait with a time-out other than K_NO_WAIT) lets the
//   interrupt contexts run while it waits, as a thread switch does on the chip.
// - Every kernel object is usable after zero-initialisation plus its *_init call;
//   the K_*_DEFINE forms need no init call.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <errno.h>

#include <zephyr/autoconf.h>
#include <zephyr/sys/util.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Clock and time-outs -------------------------------------------------------

typedef int64_t k_ticks_t;

// A relative time-out in kernel ticks; 0 = do not wait, -1 = wait forever, and
// values at or below -2 encode an absolute deadline (tick -2 - ticks).
typedef struct {
    k_ticks_t ticks;
} k_timeout_t;

#define K_TICKS_FOREVER ((k_ticks_t)-1)

static inline k_ticks_t k_ms_to_ticks_ceil64(int64_t ms) {
    return (ms * CONFIG_SYS_CLOCK_TICKS_PER_SEC + 999) / 1000;
}
static inline k_ticks_t k_us_to_ticks_ceil64(int64_t us) {
    return (us * CONFIG_SYS_CLOCK_TICKS_PER_SEC + 999999) / 1000000;
}
static inline int64_t k_ticks_to_ms_floor64(k_ticks_t ticks) {
    return ticks * 1000 / CONFIG_SYS_CLOCK_TICKS_PER_SEC;
}
static inline int64_t k_ticks_to_us_floor64(k_ticks_t ticks) {
    return ticks * 1000000 / CONFIG_SYS_CLOCK_TICKS_PER_SEC;
}

#define K_NO_WAIT (k_timeout_t{0})
#define K_FOREVER (k_timeout_t{K_TICKS_FOREVER})
#define K_TICKS(t) (k_timeout_t{(k_ticks_t)(t) < 0 ? 0 : (k_ticks_t)(t)})
#define K_MSEC(ms) K_TICKS(k_ms_to_ticks_ceil64(ms))
#define K_USEC(us) K_TICKS(k_us_to_ticks_ceil64(us))
#define K_SECONDS(s) K_MSEC((int64_t)(s) * 1000)
#define K_TIMEOUT_ABS_TICKS(t) (k_timeout_t{-2 - ((k_ticks_t)(t) < 0 ? 0 : (k_ticks_t)(t))})
#define K_TIMEOUT_EQ(a, b) ((a).ticks == (b).ticks)

// Ticks since boot.
int64_t k_uptime_ticks(void);
// Milliseconds since boot (ticks * 1000 / 32768, truncated).
int64_t k_uptime_get(void);
uint32_t k_uptime_get_32(void);
// The hardware cycle counter runs at the tick rate on this board.
uint32_t k_cycle_get_32(void);

// A point in time: the absolute tick at which a time-out ends
// (0 = already, UINT64_MAX = never).
typedef struct {
    uint64_t tick;
} k_timepoint_t;

k_timepoint_t sys_timepoint_calc(k_timeout_t timeout);
// The time-out that ends at `timepoint` (K_NO_WAIT once it has passed).
k_timeout_t sys_timepoint_timeout(k_timepoint_t timepoint);
static inline int sys_timepoint_cmp(k_timepoint_t a, k_timepoint_t b) {
    return a.tick == b.tick ? 0 : (a.tick < b.tick ? -1 : 1);
}
static inline bool sys_timepoint_expired(k_timepoint_t timepoint) {
    return K_TIMEOUT_EQ(sys_timepoint_timeout(timepoint), K_NO_WAIT);
}

// ---- Threads and scheduling ------------------------------------------------------

struct _thread_stack_info {
    uintptr_t start;  // lowest address of the stack
    size_t size;      // bytes
    size_t delta;     // always 0 here
};

struct k_thread {
    struct _thread_stack_info stack_info;
    int prio;
    const char *name;
};

typedef struct k_thread *k_tid_t;

// The calling thread. Threads the kernel did not start get a record of their own
// with an empty stack description.
k_tid_t k_current_get(void);
void k_thread_priority_set(k_tid_t thread, int prio);
int k_thread_priority_get(k_tid_t thread);
// Bytes of `thread`'s stack never written since it started (the stack is filled
// with 0xAA at start). Returns 0, or -ENOTSUP for a thread without a known stack.
int k_thread_stack_space_get(const struct k_thread *thread, size_t *unused_ptr);

// Scheduler lock and interrupt lock: both are the one recursive interrupt lock.
void k_sched_lock(void);
void k_sched_unlock(void);
// Returns the key for irq_unlock: the nesting depth before this call (0 = the
// outermost lock). Keys must be given back in reverse order.
unsigned int irq_lock(void);
void irq_unlock(unsigned int key);
// True while the calling thread runs an interrupt handler.
bool k_is_in_isr(void);

int32_t k_sleep(k_timeout_t timeout);
int32_t k_msleep(int32_t ms);
int32_t k_usleep(int32_t us);
void k_yield(void);
// Waits without giving up the interrupt lock (a busy loop on the chip).
void k_busy_wait(uint32_t usec_to_wait);

// ---- Timers --------------------------------------------------------------------

struct k_timer;
typedef void (*k_timer_expiry_t)(struct k_timer *timer);
typedef void (*k_timer_stop_t)(struct k_timer *timer);

struct k_timer {
    k_timer_expiry_t expiry_fn;  // runs in interrupt context
    k_timer_stop_t stop_fn;      // runs in the context of k_timer_stop's caller
    k_ticks_t period;            // 0 = one-shot
    k_ticks_t deadline;          // absolute tick of the next expiry
    uint32_t status;             // expiries since the status was last read
    bool active;
    struct k_timer *next_active;
    void *user_data;
};

#define K_TIMER_DEFINE(name, expiry, stop) struct k_timer name = {expiry, stop, 0, 0, 0, false, nullptr, nullptr}

void k_timer_init(struct k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn);
// First expiry after `duration` (K_NO_WAIT: as soon as possible; K_FOREVER: the
// timer is not started), then every `period` (K_NO_WAIT or K_FOREVER: one-shot).
// Restarting a running timer replaces its schedule and clears its status.
void k_timer_start(struct k_timer *timer, k_timeout_t duration, k_timeout_t period);
void k_timer_stop(struct k_timer *timer);
uint32_t k_timer_status_get(struct k_timer *timer);
// Waits until the timer expires or is stopped; returns and clears the status.
uint32_t k_timer_status_sync(struct k_timer *timer);
k_ticks_t k_timer_remaining_ticks(const struct k_timer *timer);
static inline void k_timer_user_data_set(struct k_timer *timer, void *user_data) {
    timer->user_data = user_data;
}
static inline void *k_timer_user_data_get(const struct k_timer *timer) {
    return timer->user_data;
}

// ---- Events ----------------------------------------------------------------------

// A word of event bits that threads wait on. A set that happens between a
// waiter's check and its sleep still ends the wait (no lost wake-ups).
struct k_event {
    uint32_t events;
};

#define K_EVENT_DEFINE(name) struct k_event name = {0}

void k_event_init(struct k_event *event);
// Each returns the previous bits. post ORs bits in; set replaces all bits;
// set_masked replaces the bits under `mask`; clear removes bits.
uint32_t k_event_post(struct k_event *event, uint32_t events);
uint32_t k_event_set(struct k_event *event, uint32_t events);
uint32_t k_event_set_masked(struct k_event *event, uint32_t events, uint32_t mask);
uint32_t k_event_clear(struct k_event *event, uint32_t events);
// Waits until any (wait) or all (wait_all) of `events` are set, or the time-out.
// With `reset`, all bits are cleared before waiting. Returns the wanted bits that
// are set, 0 on time-out. The bits stay set.
uint32_t k_event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout);
uint32_t k_event_wait_all(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout);
static inline uint32_t k_event_test(struct k_event *event, uint32_t events_mask) {
    return k_event_wait(event, events_mask, false, K_NO_WAIT);
}

// ---- Mutexes (owner-reentrant) ---------------------------------------------------

struct k_mutex {
    struct k_thread *owner;
    uint32_t lock_count;
};

#define K_MUTEX_DEFINE(name) struct k_mutex name = {nullptr, 0}

int k_mutex_init(struct k_mutex *mutex);
// 0 on success (the owner may lock again; each lock needs an unlock);
// -EBUSY when not available with K_NO_WAIT; -EAGAIN when the time-out passed.
int k_mutex_lock(struct k_mutex *mutex, k_timeout_t timeout);
// 0; -EINVAL when not locked; -EPERM when the caller is not the owner.
int k_mutex_unlock(struct k_mutex *mutex);

// ---- Semaphores ------------------------------------------------------------------

struct k_sem {
    unsigned int count;
    unsigned int limit;
};

#define K_SEM_MAX_LIMIT UINT32_MAX
#define K_SEM_DEFINE(name, initial, max) struct k_sem name = {(initial), (max)}

// -EINVAL when limit is 0 or initial exceeds it.
int k_sem_init(struct k_sem *sem, unsigned int initial_count, unsigned int limit);
// Adds one unless the count is at its limit. Safe in interrupt context.
void k_sem_give(struct k_sem *sem);
// 0; -EBUSY with K_NO_WAIT and count 0; -EAGAIN when the time-out passed.
int k_sem_take(struct k_sem *sem, k_timeout_t timeout);
void k_sem_reset(struct k_sem *sem);
unsigned int k_sem_count_get(struct k_sem *sem);

// ---- Message queues --------------------------------------------------------------

// A FIFO of fixed-size messages in a caller-supplied ring buffer of
// msg_size * max_msgs bytes.
struct k_msgq {
    size_t msg_size;
    uint32_t max_msgs;
    char *buffer_start;
    char *buffer_end;
    char *read_ptr;
    char *write_ptr;
    uint32_t used_msgs;
};

void k_msgq_init(struct k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs);
// 0; -ENOMSG when full (empty for get/peek) with K_NO_WAIT; -EAGAIN when the
// time-out passed. put and get with K_NO_WAIT are safe in interrupt context.
int k_msgq_put(struct k_msgq *msgq, const void *data, k_timeout_t timeout);
int k_msgq_get(struct k_msgq *msgq, void *data, k_timeout_t timeout);
int k_msgq_peek(struct k_msgq *msgq, void *data);
void k_msgq_purge(struct k_msgq *msgq);
uint32_t k_msgq_num_used_get(struct k_msgq *msgq);
uint32_t k_msgq_num_free_get(struct k_msgq *msgq);

// ---- Poll signals ----------------------------------------------------------------

struct k_poll_signal {
    unsigned int signaled;
    int result;
};

void k_poll_signal_init(struct k_poll_signal *sig);
void k_poll_signal_reset(struct k_poll_signal *sig);
void k_poll_signal_check(struct k_poll_signal *sig, unsigned int *signaled, int *result);
// Marks the signal raised with `result`; returns 0. Safe in interrupt context.
int k_poll_signal_raise(struct k_poll_signal *sig, int result);

#ifdef __cplusplus
}
#endif
