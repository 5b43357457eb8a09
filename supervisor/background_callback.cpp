// The background-callback queue: a doubly linked list under the critical
// section.
//
// A run takes the whole queue into a private list and walks it. The record
// being called is unlinked first (so it can be queued again, for the next
// run); the records still waiting in the private list keep a non-null `prev`
// (their predecessor there), which is exactly what makes queueing them again
// from another context a no-op instead of a second link.
#include "supervisor/background_callback.h"

#include <atomic>

#include "ports/zephyr/common-hal/microcontroller/interrupts.h"
#include "py/gc.h"
#include "supervisor/port.h"

namespace {

// Changed only inside the critical section; atomic so that the interpreter's
// frequent "anything queued?" check may read it without taking the section.
std::atomic<background_callback_t *> callback_head = nullptr;
background_callback_t *callback_tail = nullptr;
bool in_background_callback = false;

bool is_queued(const background_callback_t *cb) { return cb->prev != nullptr || callback_head == cb; }

}  // namespace

void background_callback_add_core(background_callback_t *cb) {
    common_hal_mcu_disable_interrupts();
    if (!is_queued(cb)) {
        cb->next = nullptr;
        cb->prev = callback_tail;
        if (callback_tail != nullptr) {
            callback_tail->next = cb;
        } else {
            callback_head = cb;
        }
        callback_tail = cb;
    }
    common_hal_mcu_enable_interrupts();
    port_wake_main_task();
}

void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data) {
    // Filling a queued record only changes what its coming call does.
    cb->fun = fun;
    cb->data = data;
    background_callback_add_core(cb);
}

void background_callback_run_all() {
    port_background_task();
    if (callback_head.load(std::memory_order_acquire) == nullptr) {
        return;
    }
    common_hal_mcu_disable_interrupts();
    if (in_background_callback) {
        common_hal_mcu_enable_interrupts();
        return;
    }
    in_background_callback = true;
    background_callback_t *cb = callback_head;
    callback_head = nullptr;
    callback_tail = nullptr;
    while (cb != nullptr) {
        background_callback_t *next = cb->next;
        cb->next = nullptr;
        cb->prev = nullptr;
        background_callback_fun fun = cb->fun;
        void *data = cb->data;
        common_hal_mcu_enable_interrupts();
        fun(data);
        common_hal_mcu_disable_interrupts();
        cb = next;
    }
    in_background_callback = false;
    common_hal_mcu_enable_interrupts();
}

void background_callback_reset() {
    common_hal_mcu_disable_interrupts();
    background_callback_t *cb = callback_head;
    background_callback_t *kept_head = nullptr;
    background_callback_t *kept_tail = nullptr;
    while (cb != nullptr) {
        background_callback_t *next = cb->next;
        if (gc_ptr_on_heap(cb) || gc_ptr_on_heap(cb->data)) {
            cb->next = nullptr;
            cb->prev = nullptr;
        } else {
            cb->prev = kept_tail;
            cb->next = nullptr;
            if (kept_tail != nullptr) {
                kept_tail->next = cb;
            } else {
                kept_head = cb;
            }
            kept_tail = cb;
        }
        cb = next;
    }
    callback_head = kept_head;
    callback_tail = kept_tail;
    in_background_callback = false;
    common_hal_mcu_enable_interrupts();
}

void background_callback_gc_collect() {
    common_hal_mcu_disable_interrupts();
    for (background_callback_t *cb = callback_head.load(); cb != nullptr; cb = cb->next) {
        gc_collect_ptr(cb->data);
    }
    common_hal_mcu_enable_interrupts();
}

bool background_callback_pending() { return callback_head.load(std::memory_order_acquire) != nullptr; }
