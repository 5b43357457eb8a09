// The bytecode interpreter: one activation of a bytecode function.
//
// Invariant: a frame is the record ox_code_state_t, then `n_state` object
// words `state`, then the handler stack (an array of ox_exc_stack_t growing
// upward, `exc_sp_idx` entries in use). The value stack grows upward from
// state[0]; `sp` points at its top item, one below state[0] when it is empty.
// Local slot i is state[n_state - 1 - i]; OX_OBJ_NULL there means unbound, and
// a local captured by an inner function holds a cell. The frame is prepared by
// the caller (ox_setup_code_state) and lives on the Python stack for a plain
// call, in the generator's heap block for a generator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct ox_obj_fun_bc_t;
struct _ox_obj_dict_t;

enum ox_vm_return_kind_t : uint8_t {
    OX_VM_RETURN_NORMAL = 0,     // the return value is *sp
    OX_VM_RETURN_YIELD = 1,      // the yielded value is *sp; ip, sp, exc_sp_idx say where to resume
    OX_VM_RETURN_EXCEPTION = 2,  // the exception is state[0]
};

// One handler block. val_sp is the value-stack pointer when the block was
// pushed, with bit 1 set for a `with` or `finally` block (bit 0 is clear).
struct ox_exc_stack_t {
    const uint8_t *handler;
    ox_obj_t *val_sp;
    ox_obj_t prev_exc;  // the exception this block caught and is handling, or null
};

inline constexpr uintptr_t OX_EXC_STACK_FINALLY_BIT = 2;

inline ox_obj_t *ox_exc_stack_val_sp(const ox_exc_stack_t *e) {
    return reinterpret_cast<ox_obj_t *>(reinterpret_cast<uintptr_t>(e->val_sp) & ~uintptr_t(3));
}
inline bool ox_exc_stack_is_finally(const ox_exc_stack_t *e) {
    return (reinterpret_cast<uintptr_t>(e->val_sp) & OX_EXC_STACK_FINALLY_BIT) != 0;
}

struct ox_code_state_t {
    ox_obj_fun_bc_t *fun_bc;
    const uint8_t *ip;
    ox_obj_t *sp;
    uint16_t n_state;
    uint16_t exc_sp_idx;
    _ox_obj_dict_t *old_globals;
    ox_obj_t state[];
};

inline ox_exc_stack_t *ox_code_state_exc_stack(ox_code_state_t *cs) {
    return reinterpret_cast<ox_exc_stack_t *>(cs->state + cs->n_state);
}

// Bytes of a frame with n_state state words and n_exc_stack handler blocks.
inline size_t ox_code_state_size(size_t n_state, size_t n_exc_stack) {
    return sizeof(ox_code_state_t) + n_state * sizeof(ox_obj_t) + n_exc_stack * sizeof(ox_exc_stack_t);
}

// Runs the frame until it returns, yields or lets an exception escape; never
// raises itself. inject_exc (an exception instance or class, or null) is
// raised at the resume point, except that a YIELD_FROM there passes it on to
// its sub-iterator. The caller switches the globals to the function's module
// around the call.
ox_vm_return_kind_t ox_execute_bytecode(ox_code_state_t *code_state, ox_obj_t inject_exc);
