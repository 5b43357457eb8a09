// Generators and coroutines: a frame kept in the heap between resumptions,
// and send, throw, close and pend_throw on it.
#include "py/objgenerator.h"

#include <cassert>

#include "py/bc.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objfun_bc.h"
#include "py/ox_state.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

// Calling a generator or async function allocates an instance with its frame inside. Each later
// step goes through ox_obj_gen_resume, which checks the state, switches the thread's globals, runs
// the frame until it yields, returns or raises, and reports the outcome as a return kind. The
// Python-level methods and the iteration slot turn that kind into a value, a raised exception or
// the stop marker. ox_resume instead hands the kind on, and steps other iterators through
// resume_iterator. An end value that is not raised travels in the thread's stop_iteration_arg.
ox_obj_gen_instance_t *as_gen(ox_obj_t o) { return OX_OBJ_TO_PTR<ox_obj_gen_instance_t>(o); }

// sp points at the top value, so an empty stack has it one word below state[0]. A frame stopped at
// a yield still holds the yielded value's slot, which keeps sp at state[0] or above.
bool is_started(const ox_code_state_t *cs) { return cs->sp != &cs->state[0] - 1; }

}  // namespace

// The instance and its whole frame are one heap block; nothing runs yet.
ox_obj_t ox_obj_gen_wrap_call(ox_obj_t fun_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    auto *fun = OX_OBJ_TO_PTR<ox_obj_fun_bc_t>(fun_in);
    const uint8_t *p = fun->bytecode;
    // The prelude is decoded before allocating because its state and handler counts fix the size
    // of the block.
    ox_bytecode_sig_t sig;
    ox_bytecode_decode_prelude_sig(&p, &sig);
    assert(sig.n_state <= UINT16_MAX);
    const ox_obj_type_t *type =
        fun->base.type == &ox_type_coro_wrap ? &ox_type_coro_instance : &ox_type_gen_instance;
    // The instance struct already contains the fixed part of the code state, so only the trailing
    // state words and handler blocks are added.
    size_t frame_bytes = ox_code_state_size(sig.n_state, sig.n_exc_stack) - sizeof(ox_code_state_t);
    auto *o = static_cast<ox_obj_gen_instance_t *>(
        ox_obj_malloc_helper(sizeof(ox_obj_gen_instance_t) + frame_bytes, type));
    o->pend_exc = ox_const_none;
    // fun_bc and n_state must be set before ox_setup_code_state, which reads them to bind the
    // arguments. If binding raises TypeError, the new instance is simply never returned.
    o->code_state.fun_bc = fun;
    o->code_state.n_state = static_cast<uint16_t>(sig.n_state);
    ox_setup_code_state(&o->code_state, n_args, n_kw, args);
    return OX_OBJ_FROM_PTR(o);
}

ox_vm_return_kind_t ox_obj_gen_resume(ox_obj_t self_in, ox_obj_t send_value, ox_obj_t throw_value,
                                      ox_obj_t *ret) {
    ox_cstack_check();
    ox_obj_gen_instance_t *self = as_gen(self_in);
    ox_code_state_t *cs = &self->code_state;
    // This test comes first, so a finished generator answers None whatever is sent, thrown or
    // pending. That is what lets close() be called repeatedly.
    if (cs->ip == nullptr) {
        *ret = ox_const_none;
        return OX_VM_RETURN_NORMAL;
    }
    // The frame is in use, for instance because the body called next() on its own generator.
    // Entering it again would overwrite the live ip and stack.
    if (self->pend_exc == OX_OBJ_NULL) {
        ox_raise_ValueError(OX_ERROR_TEXT("generator already executing"));
    }
    // A pending exception replaces the caller's throw_value, even the GeneratorExit of close(). It
    // is consumed only further down, so it stays pending if the send check raises.
    if (self->pend_exc != ox_const_none) {
        throw_value = self->pend_exc;
    }
    // Before the first run there is no yield expression to receive a value and no stack slot to
    // store it in, so only None is accepted.
    if (!is_started(cs)) {
        if (send_value != OX_OBJ_NULL && send_value != ox_const_none) {
            ox_raise_TypeError(OX_ERROR_TEXT("can't send non-None value to a just-started generator"));
        }
    } else if (send_value != OX_OBJ_NULL) {
        // The yielded value's slot becomes the result of the yield.
        *cs->sp = send_value;
    }

    // From here until the VM returns, null marks the generator as running, and both resumption and
    // pend_throw refuse it.
    self->pend_exc = OX_OBJ_NULL;
    // The body must see the globals of the module that defined it, not those of whoever resumes
    // it. The caller's dict is kept in the frame and put back after the run, whichever kind comes
    // back.
    cs->old_globals = OX_STATE_THREAD(dict_globals);
    OX_STATE_THREAD(dict_globals) = ox_obj_fun_bc_globals(cs->fun_bc);
    ox_vm_return_kind_t kind = ox_execute_bytecode(cs, throw_value);
    OX_STATE_THREAD(dict_globals) = cs->old_globals;
    self->pend_exc = ox_const_none;

    switch (kind) {
        // The yielded value is moved out and its slot set to None, so the suspended frame does not
        // keep the value alive. The slot itself stays, as the next send overwrites it.
        case OX_VM_RETURN_YIELD:
            *ret = *cs->sp;
            *cs->sp = ox_const_none;
            break;
        case OX_VM_RETURN_NORMAL:
            cs->ip = nullptr;
            *ret = *cs->sp;
            break;
        default:
            // An escaped exception is found in state[0], not at sp. Clearing ip ends the generator
            // for good, so later resumptions answer None.
            cs->ip = nullptr;
            *ret = cs->state[0];
            // A StopIteration leaking from the body would look to the consumer like a normal end
            // of iteration.
            if (ox_obj_exception_match(*ret, &ox_type_StopIteration)) {
                *ret = ox_obj_new_exception_msg(&ox_type_RuntimeError,
                                                OX_ERROR_TEXT("generator raised StopIteration"));
            }
            break;
    }
    return kind;
}

namespace {

// One step of a delegate that is not a generator: its native next-item
// function, or its __next__, send, close or throw method.
ox_vm_return_kind_t resume_iterator(ox_obj_t it, ox_obj_t send_value, ox_obj_t throw_value, ox_obj_t *ret) {
    if (throw_value == OX_OBJ_NULL) {
        bool has_next_item = (ox_obj_get_type(it)->flags & OX_TYPE_FLAG_ITER_STREAM) != 0;
        // Native iterators report their end by the stop marker instead of raising, so this path
        // needs no exception handling. A null stop_iteration_arg means the end carried no value
        // and becomes None.
        if (send_value == ox_const_none && has_next_item) {
            ox_obj_t item = ox_iternext_allow_raise(it);
            if (item != OX_OBJ_STOP_ITERATION) {
                *ret = item;
                return OX_VM_RETURN_YIELD;
            }
            ox_obj_t value = OX_STATE_THREAD(stop_iteration_arg);
            *ret = value == OX_OBJ_NULL ? ox_const_none : value;
            return OX_VM_RETURN_NORMAL;
        }
        ox_obj_t dest[3];
        // Without __next__, a None falls through to send(None). Exceptions from these methods,
        // StopIteration included, are not caught here and propagate to the caller.
        if (send_value == ox_const_none) {
            ox_load_method_maybe(it, OX_QSTR___next__, dest);
            if (dest[0] != OX_OBJ_NULL) {
                *ret = ox_call_method_n_kw(0, 0, dest);
                return OX_VM_RETURN_YIELD;
            }
        }
        ox_load_method(it, OX_QSTR_send, dest);
        dest[2] = send_value;
        *ret = ox_call_method_n_kw(1, 0, dest);
        return OX_VM_RETURN_YIELD;
    }
    ox_obj_t dest[3];
    // GeneratorExit asks the delegate to shut down, so close() is called and the answer is NORMAL.
    // If the method needed is absent, the exception itself is handed back as the outcome.
    if (ox_obj_exception_match(throw_value, &ox_type_GeneratorExit)) {
        ox_load_method_maybe(it, OX_QSTR_close, dest);
        if (dest[0] != OX_OBJ_NULL) {
            *ret = ox_call_method_n_kw(0, 0, dest);
            return OX_VM_RETURN_NORMAL;
        }
    } else {
        ox_load_method_maybe(it, OX_QSTR_throw, dest);
        if (dest[0] != OX_OBJ_NULL) {
            dest[2] = throw_value;
            *ret = ox_call_method_n_kw(1, 0, dest);
            return OX_VM_RETURN_YIELD;
        }
    }
    *ret = ox_obj_exception_match(throw_value, &ox_type_StopIteration)
               ? ox_obj_new_exception_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("generator raised StopIteration"))
               : ox_make_raise_obj(throw_value);
    return OX_VM_RETURN_EXCEPTION;
}

}  // namespace

ox_vm_return_kind_t ox_resume(ox_obj_t gen, ox_obj_t send_value, ox_obj_t throw_value, ox_obj_t *ret) {
    if (ox_obj_is_type(gen, &ox_type_gen_instance) || ox_obj_is_type(gen, &ox_type_coro_instance)) {
        return ox_obj_gen_resume(gen, send_value, throw_value, ret);
    }
    return resume_iterator(gen, send_value, throw_value, ret);
}

namespace {

// A finished generator ends the iteration with StopIteration(value) when
// raise_stop_iteration, else with the value in stop_iteration_arg and the
// stop marker as answer.
ox_obj_t gen_resume_and_raise(ox_obj_t self_in, ox_obj_t send_value, ox_obj_t throw_value,
                              bool raise_stop_iteration) {
    ox_obj_t ret;
    switch (ox_obj_gen_resume(self_in, send_value, throw_value, &ret)) {
        case OX_VM_RETURN_YIELD: return ret;
        case OX_VM_RETURN_EXCEPTION: nlr_raise(ret);
        default: break;
    }
    // None becomes null, so a plain return gives a StopIteration without a value. After `return
    // 5`, send() raises StopIteration(5), while iternext leaves 5 in stop_iteration_arg and
    // answers the marker.
    ox_obj_t value = ret == ox_const_none ? OX_OBJ_NULL : ret;
    if (raise_stop_iteration) {
        ox_raise_StopIteration(value);
    }
    // Stored even when null, so that a value left by an earlier iteration is not taken for this
    // one's.
    OX_STATE_THREAD(stop_iteration_arg) = value;
    return OX_OBJ_STOP_ITERATION;
}

ox_obj_t gen_instance_iternext(ox_obj_t self_in) {
    return gen_resume_and_raise(self_in, ox_const_none, OX_OBJ_NULL, false);
}

ox_obj_t gen_instance_send(ox_obj_t self_in, ox_obj_t value) {
    return gen_resume_and_raise(self_in, value, OX_OBJ_NULL, true);
}
OX_DEFINE_CONST_FUN_OBJ_2(gen_instance_send_obj, gen_instance_send);

// throw(type[, value[, traceback]]): the value when it is given and not None,
// else the type (a class or an instance); the traceback is ignored.
ox_obj_t gen_instance_throw(size_t n_args, const ox_obj_t *args) {
    // args[0] is the generator, so the counts include it: throw(E) has n_args 2 and uses args[1],
    // and throw(E, None) has 3 but still uses args[1].
    ox_obj_t exc = n_args >= 3 && args[2] != ox_const_none ? args[2] : args[1];
    return gen_resume_and_raise(args[0], OX_OBJ_NULL, exc, true);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gen_instance_throw_obj, 2, 4, gen_instance_throw);

// close() throws the one GeneratorExit record of the interpreter state. It is
// re-initialised for every close and lives among the collector's roots,
// because the traceback and context it collects on the way are heap objects.
ox_obj_t gen_instance_close(ox_obj_t self_in) {
    ox_obj_exception_t *gen_exit = &OX_STATE_VM(ox_static_GeneratorExit_obj);
    ox_obj_exception_initialize0(gen_exit, &ox_type_GeneratorExit);
    ox_obj_t ret;
    switch (ox_obj_gen_resume(self_in, OX_OBJ_NULL, OX_OBJ_FROM_PTR(gen_exit), &ret)) {
        case OX_VM_RETURN_YIELD:
            ox_raise_RuntimeError(OX_ERROR_TEXT("generator ignored GeneratorExit"));
        case OX_VM_RETURN_EXCEPTION:
            // GeneratorExit coming back out is the expected result of closing; any other exception
            // is raised to the caller of close().
            if (!ox_obj_exception_match(ret, &ox_type_GeneratorExit)) {
                nlr_raise(ret);
            }
            return ox_const_none;
        default: return ox_const_none;
    }
}
OX_DEFINE_CONST_FUN_OBJ_1(gen_instance_close_obj, gen_instance_close);

// pend_throw(exc): exc is thrown at the next resumption; None cancels.
// Answers what was pending before (None for nothing).
ox_obj_t gen_instance_pend_throw(ox_obj_t self_in, ox_obj_t exc) {
    ox_obj_gen_instance_t *self = as_gen(self_in);
    if (self->pend_exc == OX_OBJ_NULL) {
        ox_raise_ValueError(OX_ERROR_TEXT("generator already executing"));
    }
    ox_obj_t prev = self->pend_exc;
    // exc is stored without a check of its type. On a finished generator it is never thrown,
    // because resumption tests ip before it looks at pend_exc.
    self->pend_exc = exc;
    return prev;
}
OX_DEFINE_CONST_FUN_OBJ_2(gen_instance_pend_throw_obj, gen_instance_pend_throw);

ox_obj_t coro_instance_await(ox_obj_t self_in) { return self_in; }
OX_DEFINE_CONST_FUN_OBJ_1(coro_instance_await_obj, coro_instance_await);

void gen_instance_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    const ox_obj_gen_instance_t *self = as_gen(self_in);
    const char *fmt = self->base.type == &ox_type_coro_instance ? "<coroutine object '%q' at %p>"
                                                                  : "<generator object '%q' at %p>";
    ox_printf(print, fmt, ox_obj_fun_get_name(OX_OBJ_FROM_PTR(self->code_state.fun_bc)), self_in);
}

const ox_rom_map_elem_t gen_instance_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_close), OX_ROM_PTR(&gen_instance_close_obj)},
    {OX_ROM_QSTR(OX_QSTR_send), OX_ROM_PTR(&gen_instance_send_obj)},
    {OX_ROM_QSTR(OX_QSTR_throw), OX_ROM_PTR(&gen_instance_throw_obj)},
    {OX_ROM_QSTR(OX_QSTR_pend_throw), OX_ROM_PTR(&gen_instance_pend_throw_obj)},
};
OX_DEFINE_CONST_DICT(gen_instance_locals_dict, gen_instance_locals_table);

const ox_rom_map_elem_t coro_instance_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_close), OX_ROM_PTR(&gen_instance_close_obj)},
    {OX_ROM_QSTR(OX_QSTR_send), OX_ROM_PTR(&gen_instance_send_obj)},
    {OX_ROM_QSTR(OX_QSTR_throw), OX_ROM_PTR(&gen_instance_throw_obj)},
    {OX_ROM_QSTR(OX_QSTR_pend_throw), OX_ROM_PTR(&gen_instance_pend_throw_obj)},
    {OX_ROM_QSTR(OX_QSTR___await__), OX_ROM_PTR(&coro_instance_await_obj)},
};
OX_DEFINE_CONST_DICT(coro_instance_locals_dict, coro_instance_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(ox_type_gen_instance, OX_QSTR_generator, OX_TYPE_FLAG_SELF_ITER,
                         ox_slot_print(gen_instance_print), ox_slot_iternext(gen_instance_iternext),
                         ox_slot_locals_dict(&gen_instance_locals_dict));
OX_DEFINE_CONST_OBJ_TYPE(ox_type_coro_instance, OX_QSTR_coroutine, OX_TYPE_FLAG_SELF_ITER,
                         ox_slot_print(gen_instance_print), ox_slot_iternext(gen_instance_iternext),
                         ox_slot_locals_dict(&coro_instance_locals_dict));
