// Calling objects through their type's call slot.
#include "py/gc.h"
#include "py/nlr.h"
#include "py/print.h"
#include "py/runtime.h"

ox_obj_t ox_call_function_n_kw(ox_obj_t fun, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const ox_obj_type_t *type = ox_obj_get_type(fun);
    if (!OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_CALL)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("'%q' object isn't callable"), static_cast<qstr>(type->name));
    }
    return OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_CALL).call(fun, n_args, n_kw, args);
}

ox_obj_t ox_call_function_0(ox_obj_t fun) { return ox_call_function_n_kw(fun, 0, 0, nullptr); }

ox_obj_t ox_call_function_1(ox_obj_t fun, ox_obj_t arg) { return ox_call_function_n_kw(fun, 1, 0, &arg); }

ox_obj_t ox_call_function_2(ox_obj_t fun, ox_obj_t arg1, ox_obj_t arg2) {
    ox_obj_t args[2] = {arg1, arg2};
    return ox_call_function_n_kw(fun, 2, 0, args);
}

// args[0] is the function and args[1] self or null; with self the call sees
// it as its first positional argument.
ox_obj_t ox_call_method_n_kw(size_t n_args, size_t n_kw, const ox_obj_t *args) {
    if (args[1] == OX_OBJ_NULL) {
        return ox_call_function_n_kw(args[0], n_args, n_kw, args + 2);
    }
    return ox_call_function_n_kw(args[0], n_args + 1, n_kw, args + 1);
}

ox_obj_t ox_call_function_1_protected(ox_obj_t fun, ox_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t result = ox_call_function_1(fun, arg);
        nlr_pop();
        return result;
    }
    if (ox_obj_exception_must_propagate(nlr.ret_val)) {
        // Raising out of a collection (a finaliser runs inside one) would
        // leave the heap locked, so there the exception waits as the pending
        // one and is raised at the next poll.
        if (gc_is_collecting()) {
            ox_sched_exception(ox_obj_exception_preallocated_for(nlr.ret_val));
            return OX_OBJ_NULL;
        }
        nlr_jump(nlr.ret_val);
    }
    ox_obj_print_exception(&ox_plat_print, nlr.ret_val);
    return OX_OBJ_NULL;
}
