// enumerate(iterable, start=0): pairs of a running count and an item.

#include "py/args.h"
#include "py/objiter.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Pairs each item of a wrapped iterator with a count. The constructor parses the arguments,
// obtains the iterator once and stores it beside the start value; each later step pulls one item
// and returns a new tuple. Count and iterator position live in the object, so it runs through its
// source once.
static ox_obj_t enumerate_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const ox_obj_t *args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_iterable, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_rom_obj = OX_OBJ_NULL}},
        {OX_QSTR_start, OX_ARG_INT, {.u_int = 0}},
    };
    ox_arg_val_t vals[2];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    auto *self = ox_obj_malloc<ox_obj_enumerate_t>(type);
    self->iter = ox_getiter(vals[0].u_obj, nullptr);
    self->cur = vals[1].u_int;
    return OX_OBJ_FROM_PTR(self);
}

static ox_obj_t enumerate_iternext(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<ox_obj_enumerate_t>(self_in);
    ox_obj_t item = ox_iternext(self->iter);
    if (item == OX_OBJ_STOP_ITERATION) {
        return OX_OBJ_STOP_ITERATION;
    }
    // The post-increment stores the next count but pairs the current one: with start=5 the first
    // tuple holds 5.
    ox_obj_t pair[2] = {ox_obj_new_int(self->cur++), item};
    return ox_obj_new_tuple(2, pair);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_enumerate, OX_QSTR_enumerate, OX_TYPE_FLAG_SELF_ITER,
                         ox_slot_make_new(enumerate_make_new), ox_slot_iternext(enumerate_iternext));
