// reversed(seq): the result of seq.__reversed__() when there is one, else
// the items of a sequence from its end, by index.

#include "py/args.h"
#include "py/objfun.h"
#include "py/objiter.h"
#include "py/runtime.h"

static ox_obj_t reversed_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                                  const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(1, 1, false));
    ox_obj_t method[2];
    ox_load_method_maybe(args[0], OX_QSTR___reversed__, method);
    if (method[0] != OX_OBJ_NULL) {
        return ox_call_method_n_kw(0, 0, method);
    }
    auto *self = ox_obj_malloc<ox_obj_reversed_t>(type);
    self->seq = args[0];
    self->cur_index = static_cast<size_t>(ox_obj_get_int(ox_obj_len(args[0])));
    return OX_OBJ_FROM_PTR(self);
}

// The length was taken once; a sequence that shrank since raises from its
// subscript.
static ox_obj_t reversed_iternext(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<ox_obj_reversed_t>(self_in);
    if (self->cur_index == 0) {
        return OX_OBJ_STOP_ITERATION;
    }
    self->cur_index -= 1;
    return ox_obj_subscr(self->seq, ox_obj_new_int(static_cast<ox_int_t>(self->cur_index)),
                         OX_OBJ_SENTINEL);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_reversed, OX_QSTR_reversed, OX_TYPE_FLAG_SELF_ITER,
                         ox_slot_make_new(reversed_make_new), ox_slot_iternext(reversed_iternext));
