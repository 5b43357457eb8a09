// The ready-made jump callbacks.
#include "py/ox_state.h"
#include "py/runtime.h"

void ox_globals_locals_set_from_nlr_jump_callback(void *ctx) {
    // ctx is the address of the linked callback node, so that node must sit at the start of this
    // struct.
    auto *saved = static_cast<nlr_jump_callback_node_globals_locals_t *>(ctx);
    OX_STATE_THREAD(dict_globals) = saved->globals;
    OX_STATE_THREAD(dict_locals) = saved->locals;
}

// Runs during a jump, or on normal exit through nlr_pop_jump_callback(true).
void ox_call_function_1_from_nlr_jump_callback(void *ctx) {
    auto *call = static_cast<nlr_jump_callback_node_call_function_1_t *>(ctx);
    call->func(call->arg);
}
