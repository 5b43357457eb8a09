// The machine-stack depth check: recursion in the interpreter (calls,
// printing, iteration, the compiler) stops with RuntimeError before the
// thread's stack runs out.

#include "py/misc.h"
#include "py/ox_state.h"
#include "py/runtime.h"

namespace {

// The address of this function's own frame stands for the current depth.
__attribute__((noinline)) char *current_stack_position() {
    return static_cast<char *>(__builtin_frame_address(0));
}

}  // namespace

// Takes the depth of the caller as the top: everything the caller goes on to
// call is measured and scanned, but the caller's own locals lie above this
// frame, so the supervisor sets the thread's real top with ox_stack_set_top.
void ox_stack_ctrl_init() { OX_STATE_THREAD(stack_top) = static_cast<char *>(__builtin_frame_address(0)); }

void ox_stack_set_top(void *top) { OX_STATE_THREAD(stack_top) = static_cast<char *>(top); }

void ox_stack_set_limit(size_t limit) { OX_STATE_THREAD(stack_limit) = limit; }

// The stack grows downwards: usage is how far below the top we are now.
size_t ox_stack_usage() {
    char *here = current_stack_position();
    char *top = OX_STATE_THREAD(stack_top);
    if (here < OX_STATE_THREAD(stack_low)) {
        OX_STATE_THREAD(stack_low) = here;
    }
    return here < top ? static_cast<size_t>(top - here) : 0;
}

namespace {

// How far frames below the deepest depth check may reach (the collector's
// marking, an allocation, a parser or codec step do not check).
constexpr size_t DEAD_STACK_MARGIN = 1024;
// This function's own frame below its frame address: the registers it
// saves (it calls nothing). Kept small: the caller's next callee, vm_run for
// one, puts its own saved registers there, and every word below is cleared.
constexpr size_t OWN_FRAME_ALLOWANCE = 32;

}  // namespace

// The stores go through a volatile pointer so that no library call, whose
// frame would lie in the range being cleared, stands in for the loop.
__attribute__((noinline, no_sanitize("address"))) void ox_stack_clear_dead() {
    char *end = static_cast<char *>(__builtin_frame_address(0)) - OWN_FRAME_ALLOWANCE;
    char *low = OX_STATE_THREAD(stack_low) != nullptr ? OX_STATE_THREAD(stack_low) : end;
    uintptr_t floor = reinterpret_cast<uintptr_t>(OX_STATE_THREAD(stack_top)) - OX_STATE_THREAD(stack_limit);
    uintptr_t from = reinterpret_cast<uintptr_t>(low) - DEAD_STACK_MARGIN;
    if (reinterpret_cast<uintptr_t>(low) < floor + DEAD_STACK_MARGIN) {
        from = floor;
    }
    from &= ~uintptr_t(sizeof(uintptr_t) - 1);
    auto *p = reinterpret_cast<volatile uintptr_t *>(from);
    auto *stop = reinterpret_cast<volatile uintptr_t *>(end);
    for (; p < stop; p++) {
        *p = 0;
    }
    OX_STATE_THREAD(stack_low) = end;
}

void ox_cstack_check() {
    if (ox_stack_usage() >= OX_STATE_THREAD(stack_limit)) {
        ox_raise_recursion_depth();
    }
}
