// The iteration protocol over type flags, slots and `__next__` methods.
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objiter.h"
#include "py/objtype.h"
#include "py/ox_state.h"
#include "py/runtime.h"

namespace {

bool is_self_iter(const ox_obj_type_t *type) { return (type->flags & OX_TYPE_FLAG_SELF_ITER) != 0; }

ox_getiter_fun_t getiter_function(const ox_obj_type_t *type) {
    const ox_slot_t &slot = OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_ITER);
    return (type->flags & OX_TYPE_FLAG_ITER_PAIR) != 0 ? slot.iter_pair->getiter : slot.getiter;
}

// Streams iterate over their lines: readline() until it answers nothing.
ox_obj_t stream_line_iternext(ox_obj_t stream) {
    ox_obj_t dest[2];
    ox_load_method(stream, OX_QSTR_readline, dest);
    ox_obj_t line = ox_call_method_n_kw(0, 0, dest);
    return ox_obj_get_int(ox_obj_len(line)) == 0 ? OX_OBJ_STOP_ITERATION : line;
}

// The next-item function of a native iterator type, or null.
ox_fun_1_t next_item_function(const ox_obj_type_t *type) {
    uint16_t kind = type->flags & OX_TYPE_FLAG_ITER_STREAM;
    if (kind == OX_TYPE_FLAG_ITER_STREAM) {
        return stream_line_iternext;
    }
    if (kind == 0 || !OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_ITER)) {
        return nullptr;
    }
    const ox_slot_t &slot = OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_ITER);
    return kind == OX_TYPE_FLAG_SELF_ITER ? slot.iternext : slot.iter_pair->iternext;
}

[[noreturn]] void raise_not_an_iterator(ox_obj_t it) {
    ox_raise_TypeError_varg(OX_ERROR_TEXT("'%q' object isn't an iterator"),
                            static_cast<qstr>(ox_obj_get_type(it)->name));
}

ox_obj_t call_next_method(ox_obj_t it) {
    ox_obj_t dest[2];
    ox_load_method_maybe(it, OX_QSTR___next__, dest);
    if (dest[0] == OX_OBJ_NULL) {
        raise_not_an_iterator(it);
    }
    return ox_call_method_n_kw(0, 0, dest);
}

}  // namespace

ox_obj_t ox_getiter(ox_obj_t obj, ox_obj_iter_buf_t *iter_buf) {
    const ox_obj_type_t *type = ox_obj_get_type(obj);
    if (is_self_iter(type)) {
        return obj;
    }
    if (OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_ITER)) {
        ox_getiter_fun_t getiter = getiter_function(type);
        // A run-time class's get-iterator builds nothing in the buffer
        // itself, so it is handed one only when the caller has it.
        if (iter_buf == nullptr && getiter != ox_obj_instance_getiter) {
            iter_buf = m_new<ox_obj_iter_buf_t>(1);
        }
        ox_obj_t iter = getiter(obj, iter_buf);
        if (iter != OX_OBJ_NULL) {
            return iter;
        }
    }
    // An object with __getitem__ but no iterator is iterated by index.
    ox_obj_t method[2];
    ox_load_method_maybe(obj, OX_QSTR___getitem__, method);
    if (method[0] != OX_OBJ_NULL) {
        if (iter_buf == nullptr) {
            iter_buf = m_new<ox_obj_iter_buf_t>(1);
        }
        return ox_obj_new_getitem_iter(method, iter_buf);
    }
    ox_raise_TypeError_varg(OX_ERROR_TEXT("'%q' object isn't iterable"), static_cast<qstr>(type->name));
}

ox_obj_t ox_iternext_allow_raise(ox_obj_t it) {
    OX_STATE_THREAD(stop_iteration_arg) = OX_OBJ_NULL;
    ox_fun_1_t next = next_item_function(ox_obj_get_type(it));
    if (next != nullptr) {
        return next(it);
    }
    return call_next_method(it);
}

ox_obj_t ox_iternext(ox_obj_t it) {
    ox_cstack_check();
    // Native loops step here as often as the program asks (sum, max, all,
    // list(), ...), so each step polls as a backward jump does.
    ox_pending_check();
    OX_STATE_THREAD(stop_iteration_arg) = OX_OBJ_NULL;
    ox_fun_1_t next = next_item_function(ox_obj_get_type(it));
    if (next != nullptr) {
        return next(it);
    }
    // A Python-level __next__ ends the iteration by raising StopIteration;
    // its value travels on in stop_iteration_arg.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t item = call_next_method(it);
        nlr_pop();
        return item;
    }
    if (!ox_obj_exception_match(nlr.ret_val, &ox_type_StopIteration)) {
        nlr_jump(nlr.ret_val);
    }
    OX_STATE_THREAD(stop_iteration_arg) = ox_obj_exception_get_value(nlr.ret_val);
    return OX_OBJ_STOP_ITERATION;
}
