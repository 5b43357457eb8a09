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
    return here < top ? static_cast<size_t>(top - here) : 0;
}

void ox_cstack_check() {
    if (ox_stack_usage() >= OX_STATE_THREAD(stack_limit)) {
        ox_raise_recursion_depth();
    }
}
