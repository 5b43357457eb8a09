// Bound methods: a function together with the object it was fetched from.
#include "py/misc.h"
#include "py/objfun.h"
#include "py/runtime.h"

ox_obj_t ox_obj_new_bound_meth(ox_obj_t meth, ox_obj_t self) {
    auto *o = ox_obj_malloc<ox_obj_bound_meth_t>(&ox_type_bound_meth);
    o->meth = meth;
    o->self = self;
    return OX_OBJ_FROM_PTR(o);
}

// The argument array (self, the positional arguments, the keyword pairs)
// lives on the Python stack for the duration of the call; a raise releases
// it together with everything else above the handler's mark.
ox_obj_t ox_call_method_self_n_kw(ox_obj_t meth, ox_obj_t self, size_t n_args, size_t n_kw,
                                  const ox_obj_t *args) {
    const size_t max_words = SIZE_MAX / sizeof(ox_obj_t);
    if (n_args >= max_words || n_kw > (max_words - 1 - n_args) / 2) {
        m_malloc_fail(SIZE_MAX);
    }
    size_t n_words = 1 + n_args + 2 * n_kw;
    auto *call_args = static_cast<ox_obj_t *>(ox_pystack_alloc(n_words * sizeof(ox_obj_t)));
    call_args[0] = self;
    if (n_words > 1) {
        std::memcpy(call_args + 1, args, (n_words - 1) * sizeof(ox_obj_t));
    }
    ox_obj_t result = ox_call_function_n_kw(meth, n_args + 1, n_kw, call_args);
    ox_pystack_free(call_args);
    return result;
}

namespace {

const ox_obj_bound_meth_t *as_bound_meth(ox_obj_t o) { return OX_OBJ_TO_PTR<const ox_obj_bound_meth_t>(o); }

ox_obj_t bound_meth_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const ox_obj_bound_meth_t *self = as_bound_meth(self_in);
    return ox_call_method_self_n_kw(self->meth, self->self, n_args, n_kw, args);
}

// Loads go to the function, so m.__name__ works; stores are not supported.
void bound_meth_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] == OX_OBJ_NULL) {
        ox_load_method_maybe(as_bound_meth(self_in)->meth, attr, dest);
    }
}

ox_obj_t bound_meth_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    if (op != OX_UNARY_OP_HASH) {
        return OX_OBJ_NULL;
    }
    const ox_obj_bound_meth_t *self = as_bound_meth(self_in);
    return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(ox_obj_word(self->meth) ^ ox_obj_word(self->self)));
}

ox_obj_t bound_meth_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    if (op != OX_BINARY_OP_EQUAL || !ox_obj_is_type(rhs, &ox_type_bound_meth)) {
        return OX_OBJ_NULL;
    }
    const ox_obj_bound_meth_t *a = as_bound_meth(lhs);
    const ox_obj_bound_meth_t *b = as_bound_meth(rhs);
    return ox_obj_new_bool(a->self == b->self && a->meth == b->meth);
}

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(ox_type_bound_meth, OX_QSTR_bound_method, OX_TYPE_FLAG_NONE,
                         ox_slot_call(bound_meth_call), ox_slot_attr(bound_meth_attr),
                         ox_slot_unary_op(bound_meth_unary_op), ox_slot_binary_op(bound_meth_binary_op));
