// The range type and its iterator.
//
// Start, stop and step are machine words, but every length, index and next
// value is computed on 64-bit intermediates: near the ends of the word a
// 32-bit `stop - start` or `start + step` would wrap, giving a wrong length
// or an iterator that never ends.

#include "py/objrange.h"

#include "py/args.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objslice.h"
#include "py/print.h"
#include "py/runtime.h"

static ox_obj_range_t *range_self(ox_obj_t o) {
    return OX_OBJ_TO_PTR<ox_obj_range_t>(o);
}

int64_t ox_range_length(ox_int_t start, ox_int_t stop, ox_int_t step) {
    int64_t span = static_cast<int64_t>(stop) - start;
    int64_t len;
    if (step > 0) {
        len = (span + step - 1) / step;
    } else if (step == -1) {
        len = -span;
    } else {
        len = (span + step + 1) / step;
    }
    return len < 0 ? 0 : len;
}

static int64_t range_len(const ox_obj_range_t *r) {
    return ox_range_length(r->start, r->stop, r->step);
}

// ---------------------------------------------------------------------------
// Iteration. The next value is formed in 64 bits; once it passes `stop` the
// iterator parks at `stop`, so a value past the end of the word never wraps
// back into the range.

ox_obj_t ox_range_it_step(ox_obj_range_it_t *it) {
    bool more = it->step > 0 ? it->start < it->stop : (it->step < 0 && it->start > it->stop);
    if (!more) {
        return OX_OBJ_STOP_ITERATION;
    }
    ox_int_t value = it->start;
    int64_t next = static_cast<int64_t>(value) + it->step;
    bool past = it->step > 0 ? next >= it->stop : next <= it->stop;
    it->start = past ? it->stop : static_cast<ox_int_t>(next);
    return ox_obj_new_int(value);
}

static ox_obj_t range_it_iternext(ox_obj_t self_in) {
    return ox_range_it_step(OX_OBJ_TO_PTR<ox_obj_range_it_t>(self_in));
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_range_it, OX_QSTR_iterator, OX_TYPE_FLAG_SELF_ITER,
                         ox_slot_iternext(range_it_iternext));

static_assert(sizeof(ox_obj_range_it_t) <= sizeof(ox_obj_iter_buf_t));

static ox_obj_t range_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    ox_obj_range_t *self = range_self(self_in);
    auto *it = iter_buf == nullptr ? ox_obj_malloc<ox_obj_range_it_t>(&ox_type_range_it)
                                   : reinterpret_cast<ox_obj_range_it_t *>(iter_buf);
    it->base.type = &ox_type_range_it;
    it->start = self->start;
    it->stop = self->stop;
    it->step = self->step;
    return OX_OBJ_FROM_PTR(it);
}

// ---------------------------------------------------------------------------
// Construction.

ox_obj_t ox_obj_new_range(ox_int_t start, ox_int_t stop, ox_int_t step) {
    auto *self = ox_obj_malloc<ox_obj_range_t>(&ox_type_range);
    self->start = start;
    self->stop = stop;
    self->step = step;
    return OX_OBJ_FROM_PTR(self);
}

static ox_obj_t range_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                               const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(1, 3, false));
    ox_int_t start = 0;
    ox_int_t stop;
    ox_int_t step = 1;
    if (n_args == 1) {
        stop = ox_obj_get_int(args[0]);
    } else {
        start = ox_obj_get_int(args[0]);
        stop = ox_obj_get_int(args[1]);
        if (n_args == 3) {
            step = ox_obj_get_int(args[2]);
            if (step == 0) {
                ox_raise_ValueError_varg(OX_ERROR_TEXT("%q step cannot be zero"), OX_QSTR_range);
            }
        }
    }
    return ox_obj_new_range(start, stop, step);
}

// ---------------------------------------------------------------------------
// Printing, attributes and operators.

static void range_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;
    ox_obj_range_t *self = range_self(self_in);
    ox_printf(print, "range(%d, %d", static_cast<int>(self->start), static_cast<int>(self->stop));
    if (self->step == 1) {
        ox_print_str(print, ")");
    } else {
        ox_printf(print, ", %d)", static_cast<int>(self->step));
    }
}

static void range_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;  // read-only
    }
    ox_obj_range_t *self = range_self(self_in);
    switch (attr) {
        case OX_QSTR_start: dest[0] = ox_obj_new_int(self->start); return;
        case OX_QSTR_stop: dest[0] = ox_obj_new_int(self->stop); return;
        case OX_QSTR_step: dest[0] = ox_obj_new_int(self->step); return;
        default: return;
    }
}

static ox_obj_t range_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    int64_t len = range_len(range_self(self_in));
    switch (op) {
        case OX_UNARY_OP_BOOL: return ox_obj_new_bool(len > 0);
        case OX_UNARY_OP_LEN: return ox_obj_new_int_from_ll(len);
        default: return OX_OBJ_NULL;
    }
}

// Ranges are equal when they hold the same values: all empty ranges are
// equal, and the step does not matter for a range of one value.
static bool range_equal(const ox_obj_range_t *a, const ox_obj_range_t *b) {
    int64_t len = range_len(a);
    if (len != range_len(b)) {
        return false;
    }
    if (len == 0) {
        return true;
    }
    return a->start == b->start && (len == 1 || a->step == b->step);
}

// Whether the integer `value` is one of the range's values: inside the
// bounds and a whole number of steps from the start.
static bool range_holds(const ox_obj_range_t *r, int64_t value) {
    bool inside = r->step > 0 ? value >= r->start && value < r->stop
                              : value <= r->start && value > r->stop;
    return inside && (value - r->start) % r->step == 0;
}

static ox_obj_t range_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    ox_obj_range_t *self = range_self(lhs);
    if (op == OX_BINARY_OP_EQUAL) {
        return ox_obj_is_type(rhs, &ox_type_range)
                   ? ox_obj_new_bool(range_equal(self, range_self(rhs)))
                   : ox_const_false;
    }
    ox_int_t value;
    // Only a true integer is tested arithmetically; anything else (a float
    // equal to an integer, an object with __eq__) is compared item by item.
    if (op == OX_BINARY_OP_CONTAINS && ox_obj_is_int(rhs) && ox_obj_get_int_maybe(rhs, &value)) {
        return ox_obj_new_bool(range_holds(self, value));
    }
    return OX_OBJ_NULL;
}

// A word of a sliced range. A stop past the word is clamped: the values it
// bounded lie inside this range, so the clamped stop bounds the same values.
static ox_int_t clamp_to_word(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<ox_int_t>(v);
}

// A part of a slice as a 64-bit value. A range may hold up to 2^32 - 1
// values, more than the shared slice resolution's machine-word indexes can
// reach, so ranges resolve their slices here; an integer beyond the word
// of 48 bits or more lies past both ends of every range and is clamped.
static int64_t slice_part(ox_obj_t part) {
    if (ox_obj_is_type(part, &ox_type_int)) {
        const mpz_t &z = OX_OBJ_TO_PTR<ox_obj_int_t>(part)->mpz;
        int64_t magnitude = INT64_C(1) << 48;
        if (z.len <= 3) {
            magnitude = 0;
            for (size_t i = z.len; i > 0; i--) {
                magnitude = (magnitude << 16) | z.dig[i - 1];
            }
        }
        return z.neg ? -magnitude : magnitude;
    }
    return ox_obj_get_int(part);  // raises the conversion error for non-integers
}

// A given index, counted from the end when negative, clamped to lo..hi.
static int64_t slice_position(ox_obj_t part, int64_t len, int64_t lo, int64_t hi) {
    int64_t i = slice_part(part);
    if (i < 0) {
        i += len;
    }
    return i < lo ? lo : i > hi ? hi : i;
}

static ox_obj_t range_slice(const ox_obj_range_t *self, ox_obj_t index) {
    const auto *slice = OX_OBJ_TO_PTR<ox_obj_slice_t>(index);
    int64_t len = range_len(self);
    int64_t step = slice->step == ox_const_none ? 1 : slice_part(slice->step);
    if (step == 0) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q step cannot be zero"), OX_QSTR_slice);
    }
    int64_t first;
    int64_t last;
    if (step > 0) {
        first = slice->start == ox_const_none ? 0 : slice_position(slice->start, len, 0, len);
        last = slice->stop == ox_const_none ? len : slice_position(slice->stop, len, 0, len);
    } else {
        first = slice->start == ox_const_none ? len - 1 : slice_position(slice->start, len, -1, len - 1);
        last = slice->stop == ox_const_none ? -1 : slice_position(slice->stop, len, -1, len - 1);
    }
    int64_t start = self->start + self->step * first;
    int64_t stop = self->start + self->step * last;
    int64_t new_step = self->step * step;
    if (new_step > INT32_MAX || new_step < INT32_MIN) {
        // A stride beyond the word leaves at most one value, unless the
        // slice takes both ends of a range that spans the whole word.
        int64_t count = step > 0 ? (last - first + step - 1) / step : (last - first + step + 1) / step;
        if (count > 1) {
            ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("small int overflow"));
        }
        new_step = new_step > 0 ? 1 : -1;
        stop = start + (count > 0 ? new_step : 0);
    }
    return ox_obj_new_range(clamp_to_word(start), clamp_to_word(stop), static_cast<ox_int_t>(new_step));
}

// The position of an integer index: from the end when negative; the length
// may exceed the machine word, so the check is made in 64 bits.
static int64_t range_position(const ox_obj_range_t *self, ox_obj_t index) {
    ox_int_t i;
    if (!ox_obj_get_int_maybe(index, &i)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q indices must be integers, not %s"),
                                OX_QSTR_range, ox_obj_get_type_str(index));
    }
    int64_t len = range_len(self);
    int64_t pos = i < 0 ? i + len : i;
    if (pos < 0 || pos >= len) {
        ox_raise_IndexError_varg(OX_ERROR_TEXT("%q out of range"), OX_QSTR_index);
    }
    return pos;
}

static ox_obj_t range_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    if (value != OX_OBJ_SENTINEL) {
        return OX_OBJ_NULL;  // ranges are read-only
    }
    ox_obj_range_t *self = range_self(self_in);
    if (ox_obj_is_type(index, &ox_type_slice)) {
        return range_slice(self, index);
    }
    int64_t pos = range_position(self, index);
    return ox_obj_new_int(static_cast<ox_int_t>(self->start + pos * self->step));
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_range, OX_QSTR_range, OX_TYPE_FLAG_NONE,
                         ox_slot_make_new(range_make_new), ox_slot_attr(range_attr),
                         ox_slot_print(range_print), ox_slot_unary_op(range_unary_op),
                         ox_slot_binary_op(range_binary_op), ox_slot_subscr(range_subscr),
                         ox_slot_getiter(range_getiter));
