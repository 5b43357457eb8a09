// The slice type: construction, attributes, printing and resolution of a
// slice against a sequence length.
//
// Resolution works on 64-bit intermediates: an index near the ends of the
// machine word plus a length must not wrap around into the sequence.

#include "py/objslice.h"

#include "py/args.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

static ox_obj_slice_t *slice_self(ox_obj_t o) {
    return OX_OBJ_TO_PTR<ox_obj_slice_t>(o);
}

ox_obj_t ox_obj_new_slice(ox_obj_t start, ox_obj_t stop, ox_obj_t step) {
    auto *self = ox_obj_malloc<ox_obj_slice_t>(&ox_type_slice);
    self->start = start;
    self->stop = stop;
    self->step = step;
    return OX_OBJ_FROM_PTR(self);
}

// An index of the slice as a 64-bit value. An integer too large for the
// machine word lies beyond every sequence, so it is clamped to far past the
// word's ends, which resolve to the same bound.
static int64_t slice_index_value(ox_obj_t index) {
    if (ox_obj_is_type(index, &ox_type_int)) {
        if (ox_binary_op(OX_BINARY_OP_MORE, index, ox_obj_new_int(INT32_MAX)) == ox_const_true) {
            return INT64_MAX / 4;
        }
        if (ox_binary_op(OX_BINARY_OP_LESS, index, ox_obj_new_int(INT32_MIN)) == ox_const_true) {
            return INT64_MIN / 4;
        }
    }
    return ox_obj_get_int(index);  // raises the conversion error for non-integers
}

// A given index, counted from the end when negative, then clamped to lo..hi.
static ox_int_t resolve_index(ox_obj_t index, int64_t length, int64_t lo, int64_t hi) {
    int64_t i = slice_index_value(index);
    if (i < 0) {
        i += length;
    }
    if (i < lo) {
        i = lo;
    } else if (i > hi) {
        i = hi;
    }
    return static_cast<ox_int_t>(i);
}

void ox_obj_slice_indices(ox_obj_t slice, size_t length, ox_bound_slice_t *bound) {
    ox_obj_slice_t *self = slice_self(slice);
    int64_t len = static_cast<int64_t>(length);
    int64_t step = self->step == ox_const_none ? 1 : slice_index_value(self->step);
    if (step == 0) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q step cannot be zero"), OX_QSTR_slice);
    }
    // A step beyond the word moves past any sequence in one stride.
    if (step > INT32_MAX) {
        step = INT32_MAX;
    } else if (step < -INT32_MAX) {
        step = -INT32_MAX;
    }
    bound->step = static_cast<ox_int_t>(step);
    if (step > 0) {
        bound->start = self->start == ox_const_none ? 0 : resolve_index(self->start, len, 0, len);
        bound->stop = self->stop == ox_const_none ? static_cast<ox_int_t>(len)
                                                  : resolve_index(self->stop, len, 0, len);
    } else {
        bound->start = self->start == ox_const_none ? static_cast<ox_int_t>(len - 1)
                                                    : resolve_index(self->start, len, -1, len - 1);
        bound->stop = self->stop == ox_const_none ? -1 : resolve_index(self->stop, len, -1, len - 1);
    }
}

// ---------------------------------------------------------------------------
// Python-level construction, attributes and printing.

static ox_obj_t slice_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                               const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(1, 3, false));
    if (n_args == 1) {
        return ox_obj_new_slice(ox_const_none, args[0], ox_const_none);
    }
    return ox_obj_new_slice(args[0], args[1], n_args == 3 ? args[2] : ox_const_none);
}

static ox_obj_t slice_indices(ox_obj_t self_in, ox_obj_t length_in) {
    ox_int_t length = ox_obj_get_int(length_in);
    if (length < 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("length should not be negative"));
    }
    ox_bound_slice_t bound;
    ox_obj_slice_indices(self_in, static_cast<size_t>(length), &bound);
    ox_obj_t items[3] = {OX_OBJ_NEW_SMALL_INT(bound.start), OX_OBJ_NEW_SMALL_INT(bound.stop),
                         ox_obj_new_int(bound.step)};
    return ox_obj_new_tuple(3, items);
}
static OX_DEFINE_CONST_FUN_OBJ_2(slice_indices_obj, slice_indices);

static void slice_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;  // read-only
    }
    ox_obj_slice_t *self = slice_self(self_in);
    switch (attr) {
        case OX_QSTR_start: dest[0] = self->start; return;
        case OX_QSTR_stop: dest[0] = self->stop; return;
        case OX_QSTR_step: dest[0] = self->step; return;
        case OX_QSTR_indices:
            dest[0] = OX_OBJ_FROM_PTR(&slice_indices_obj);
            dest[1] = self_in;
            return;
        default: return;
    }
}

static void slice_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;
    ox_obj_slice_t *self = slice_self(self_in);
    ox_print_str(print, "slice(");
    ox_obj_print_helper(print, self->start, PRINT_REPR);
    ox_print_str(print, ", ");
    ox_obj_print_helper(print, self->stop, PRINT_REPR);
    ox_print_str(print, ", ");
    ox_obj_print_helper(print, self->step, PRINT_REPR);
    ox_print_str(print, ")");
}

// Slices answer no unary operator of their own.
static ox_obj_t slice_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    (void)op;
    (void)self_in;
    return OX_OBJ_NULL;
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_slice, OX_QSTR_slice, OX_TYPE_FLAG_NONE,
                         ox_slot_unary_op(slice_unary_op), ox_slot_attr(slice_attr),
                         ox_slot_make_new(slice_make_new), ox_slot_print(slice_print));
