// The index iterator: iterates an object that has __getitem__ but no
// iterator of its own by asking it for items 0, 1, 2, ... until it raises
// IndexError or StopIteration.

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objiter.h"
#include "py/runtime.h"

// The index advances only after a successful call, so asking again after
// the end asks for the same index.
static ox_obj_t getitem_iter_iternext(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<ox_obj_getitem_iter_t>(self_in);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t value = ox_call_method_n_kw(1, 0, self->args);
        nlr_pop();
        self->args[2] = OX_OBJ_NEW_SMALL_INT(OX_OBJ_SMALL_INT_VALUE(self->args[2]) + 1);
        return value;
    }
    // Only these exact types end the iteration; their subclasses propagate.
    const ox_obj_type_t *raised = ox_obj_get_type(nlr.ret_val);
    if (raised == &ox_type_StopIteration || raised == &ox_type_IndexError) {
        return OX_OBJ_STOP_ITERATION;
    }
    nlr_jump(nlr.ret_val);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_it, OX_QSTR_iterator, OX_TYPE_FLAG_SELF_ITER,
                         ox_slot_iternext(getitem_iter_iternext));

static_assert(sizeof(ox_obj_getitem_iter_t) <= sizeof(ox_obj_iter_buf_t));

ox_obj_t ox_obj_new_getitem_iter(const ox_obj_t *method, ox_obj_iter_buf_t *iter_buf) {
    auto *it = reinterpret_cast<ox_obj_getitem_iter_t *>(iter_buf);
    it->base.type = &ox_type_it;
    it->args[0] = method[0];
    it->args[1] = method[1];
    it->args[2] = OX_OBJ_NEW_SMALL_INT(0);
    return OX_OBJ_FROM_PTR(it);
}
