// Non-local return over the register buffers of py/nlr.h.
#include "py/nlr.h"

#include <cstring>

#include "py/ox_hooks.h"
#include "py/ox_state.h"

void nlr_push_tail(nlr_buf_t *buf) {
    // A buffer pushed again in a loop (the interpreter's, after each handled
    // exception) still holds the exception it delivered last, and the jump
    // buffer may leave words unwritten: neither may keep dead objects.
    buf->ret_val = OX_OBJ_NULL;
    std::memset(&buf->regs, 0, sizeof buf->regs);
    buf->prev = OX_STATE_THREAD(nlr_top);
    buf->pystack = OX_STATE_THREAD(pystack_cur);
    OX_STATE_THREAD(nlr_top) = buf;
}

void nlr_pop() { OX_STATE_THREAD(nlr_top) = OX_STATE_THREAD(nlr_top)->prev; }

void nlr_jump(ox_obj_t val) {
    nlr_buf_t *top = OX_STATE_THREAD(nlr_top);
    if (top == nullptr) {
        nlr_jump_fail(val);
    }
    top->ret_val = val;
    nlr_call_jump_callbacks(top);
    // Everything taken from the Python stack since the push is released.
    OX_STATE_THREAD(pystack_cur) = static_cast<uint8_t *>(top->pystack);
    OX_STATE_THREAD(nlr_top) = top->prev;
    nlr_restore_regs(top->regs);
}

void nlr_jump_fail(ox_obj_t) { ox_hook_fatal(ox_fatal_t::NLR_JUMP_FAIL); }

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun) {
    node->prev = OX_STATE_THREAD(nlr_jump_callback_top);
    node->fun = fun;
    OX_STATE_THREAD(nlr_jump_callback_top) = node;
}

void nlr_pop_jump_callback(bool run_callback) {
    nlr_jump_callback_node_t *node = OX_STATE_THREAD(nlr_jump_callback_top);
    OX_STATE_THREAD(nlr_jump_callback_top) = node->prev;
    if (run_callback) {
        node->fun(node);
    }
}

// A node is newer than `buf` exactly when it lies deeper on the downward-
// growing machine stack. Each node is unlinked before its function runs, so a
// callback that raises does not run itself again.
void nlr_call_jump_callbacks(nlr_buf_t *buf) {
    for (;;) {
        nlr_jump_callback_node_t *node = OX_STATE_THREAD(nlr_jump_callback_top);
        if (node == nullptr || reinterpret_cast<uintptr_t>(node) >= reinterpret_cast<uintptr_t>(buf)) {
            return;
        }
        OX_STATE_THREAD(nlr_jump_callback_top) = node->prev;
        node->fun(node);
    }
}
