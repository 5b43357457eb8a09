// The pending-exception slot: how another context (the console's receive
// interrupt, the reload request) makes the interpreter raise.
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/ox_state.h"
#include "py/runtime.h"
#include "py/ox_hooks.h"

// Safe in interrupt context: one atomic store and a wake-up, no allocation
// and no write to the exception itself, which the interpreter thread may be
// printing from an earlier interrupt at this very moment.
void ox_sched_exception(ox_obj_t exc) {
    OX_STATE_THREAD(ox_pending_exception).store(exc, std::memory_order_release);
    ox_hook_wake_interpreter();
}

void ox_sched_keyboard_interrupt() {
    ox_sched_exception(OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_kbd_exception)));
}

namespace {

// The preallocated exceptions are raised again and again; each raise starts
// with a fresh traceback so entries of an earlier one never accumulate. This
// runs on the interpreter thread, where nothing else is using the record.
void reset_if_preallocated(ox_obj_t exc) {
    if (exc == OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_kbd_exception)) ||
        exc == OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_reload_exception))) {
        ox_obj_exception_clear_traceback(exc);
    }
}

}  // namespace

void ox_handle_pending_internal(ox_handle_pending_behaviour_t behavior) {
    if (behavior == OX_HANDLE_PENDING_CALLBACKS_ONLY ||
        OX_STATE_THREAD(ox_pending_exception).load(std::memory_order_relaxed) == OX_OBJ_NULL) {
        return;
    }
    ox_obj_t exc = OX_STATE_THREAD(ox_pending_exception).exchange(OX_OBJ_NULL, std::memory_order_acquire);
    if (exc == OX_OBJ_NULL || behavior != OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS) {
        return;
    }
    reset_if_preallocated(exc);
    nlr_raise(exc);
}

void ox_handle_pending(bool raise_exc) {
    ox_handle_pending_internal(raise_exc ? OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS
                                         : OX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
}

void ox_pending_check() {
    ox_hook_background_work();
    if (OX_STATE_THREAD(ox_pending_exception).load(std::memory_order_relaxed) != OX_OBJ_NULL) {
        ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
}
