// Generator and coroutine instances: a suspended bytecode frame in the heap.
//
// Invariant: pend_exc is None while the generator is suspended or not yet
// started, OX_OBJ_NULL while it runs, and any other object is an exception
// to throw at the next resumption. code_state is a whole frame (state words
// and handler blocks) inside the same heap block; code_state.ip null marks a
// finished generator, and an empty value stack one that has not started.
#pragma once

#include "py/obj.h"
#include "py/vm.h"

struct ox_obj_gen_instance_t {
    ox_obj_base_t base;
    ox_obj_t pend_exc;
    ox_code_state_t code_state;
};

extern "C" const ox_obj_type_t ox_type_gen_instance;
extern "C" const ox_obj_type_t ox_type_coro_instance;

// The call slot of generator and async functions: a new instance with the
// arguments bound and no code run.
ox_obj_t ox_obj_gen_wrap_call(ox_obj_t fun, size_t n_args, size_t n_kw, const ox_obj_t *args);

// Resumes gen with exactly one of send_value and throw_value non-null.
// YIELD: *ret is the yielded value; NORMAL: the generator finished (or had
// finished) and *ret is its return value; EXCEPTION: *ret is the exception
// that escaped (a StopIteration escaping the body becomes RuntimeError).
ox_vm_return_kind_t ox_obj_gen_resume(ox_obj_t gen, ox_obj_t send_value, ox_obj_t throw_value,
                                      ox_obj_t *ret);
