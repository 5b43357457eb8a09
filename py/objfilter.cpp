// filter(function, iterable): the items for which the function (or, when it
// is None, the item itself) is true.

#include "py/args.h"
#include "py/objfun.h"
#include "py/objiter.h"
#include "py/runtime.h"

// Only the iterator is taken here; the function is not called until the first item is requested.
static ox_obj_t filter_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                                const ox_obj_t *args) {
    // Exactly two positional arguments and no keywords, so args[0] and args[1] can be read below.
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(2, 2, false));
    auto *self = ox_obj_malloc<ox_obj_filter_t>(type);
    self->fun = args[0];
    self->iter = ox_getiter(args[1], nullptr);
    return OX_OBJ_FROM_PTR(self);
}

static ox_obj_t filter_iternext(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<ox_obj_filter_t>(self_in);
    // One request may consume many items: with None and the inputs 0, "", 5, a single call skips
    // two and returns 5.
    for (;;) {
        ox_obj_t item = ox_iternext(self->iter);
        if (item == OX_OBJ_STOP_ITERATION) {
            return OX_OBJ_STOP_ITERATION;
        }
        ox_obj_t tested = self->fun == ox_const_none ? item : ox_call_function_1(self->fun, item);
        if (ox_obj_is_true(tested)) {
            // The original item is returned, not the function's result.
            return item;
        }
    }
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_filter, OX_QSTR_filter, OX_TYPE_FLAG_SELF_ITER,
                         ox_slot_make_new(filter_make_new), ox_slot_iternext(filter_iternext));
