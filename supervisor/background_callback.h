// Background callbacks: work that any context queues for the interpreter's
// thread, run there between bytecodes and while the supervisor waits.
//
// Invariant: a record is owned by whoever queues it and is in the queue at
// most once (queueing a queued record changes nothing). The queue is guarded
// by the critical section, so records may be queued from interrupt, timer and
// other threads; callbacks always run on the interpreter's thread, outside the
// critical section. background_callback_run_all never recurses (a call made
// while a run is in progress returns at once), and a record queued while a run
// is in progress waits for the next run.
#pragma once

typedef void (*background_callback_fun)(void *data);

struct background_callback_t {
    background_callback_fun fun;
    void *data;
    background_callback_t *next;
    background_callback_t *prev;
};

// Fills `cb` and queues it; safe in any context, wakes the interpreter thread.
void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data);
// Queues a filled record; safe in any context, wakes the interpreter thread.
void background_callback_add_core(background_callback_t *cb);
void background_callback_run_all();
// At the end of an instance: drops every record that itself, or whose data,
// lies in the collected heap (both die with the heap); keeps the others in
// order.
void background_callback_reset();
// Marks the data pointer of every queued record as a collector root.
void background_callback_gc_collect();
// Whether any record waits.
bool background_callback_pending();
