// Sequence unpacking into the value stack: the first value ends on top, so
// items[n - 1] is the first value and items[0] the last.
#include "py/misc.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace {

[[noreturn]] void raise_need_more(size_t got) {
    ox_raise_ValueError_varg(OX_ERROR_TEXT("need more than %d values to unpack"), static_cast<int>(got));
}

[[noreturn]] void raise_too_many(size_t expected) {
    ox_raise_ValueError_varg(OX_ERROR_TEXT("too many values to unpack (expected %d)"), static_cast<int>(expected));
}

bool is_tuple_or_list(ox_obj_t o) { return ox_obj_is_type(o, &ox_type_tuple) || ox_obj_is_type(o, &ox_type_list); }

// The next value of an iterator, or the "need more" error with the count so far.
ox_obj_t next_or_short(ox_obj_t iter, size_t got) {
    ox_obj_t item = ox_iternext(iter);
    if (item == OX_OBJ_STOP_ITERATION) {
        raise_need_more(got);
    }
    return item;
}

}  // namespace

void ox_unpack_sequence(ox_obj_t seq, size_t n, ox_obj_t *items) {
    if (is_tuple_or_list(seq)) {
        size_t len;
        ox_obj_t *seq_items;
        ox_obj_get_array(seq, &len, &seq_items);
        if (len < n) {
            raise_need_more(len);
        }
        if (len > n) {
            raise_too_many(n);
        }
        for (size_t i = 0; i < n; i++) {
            items[i] = seq_items[n - 1 - i];
        }
        return;
    }
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(seq, &iter_buf);
    for (size_t i = 0; i < n; i++) {
        items[n - 1 - i] = next_or_short(iter, i);
    }
    if (ox_iternext(iter) != OX_OBJ_STOP_ITERATION) {
        raise_too_many(n);
    }
}

// a, *b, c = seq: n_left values, the list of the middle ones, n_right values.
void ox_unpack_ex(ox_obj_t seq, size_t n_in, ox_obj_t *items) {
    size_t n_left = n_in & 0xff;
    size_t n_right = (n_in >> 8) & 0xff;
    if (is_tuple_or_list(seq)) {
        size_t len;
        ox_obj_t *seq_items;
        ox_obj_get_array(seq, &len, &seq_items);
        if (len < n_left + n_right) {
            raise_need_more(len);
        }
        for (size_t i = 0; i < n_right; i++) {
            items[i] = seq_items[len - 1 - i];
        }
        items[n_right] = ox_obj_new_list(len - n_left - n_right, seq_items + n_left);
        for (size_t i = 0; i < n_left; i++) {
            items[n_right + n_left - i] = seq_items[i];
        }
        return;
    }
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(seq, &iter_buf);
    for (size_t i = 0; i < n_left; i++) {
        items[n_right + n_left - i] = next_or_short(iter, i);
    }
    ox_obj_t rest = ox_obj_new_list(0, nullptr);
    items[n_right] = rest;
    for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        ox_obj_list_append(rest, item);
    }
    size_t rest_len;
    ox_obj_t *rest_items;
    ox_obj_list_get(rest, &rest_len, &rest_items);
    if (rest_len < n_right) {
        raise_need_more(n_left + rest_len);
    }
    for (size_t i = 0; i < n_right; i++) {
        items[i] = rest_items[rest_len - 1 - i];
        rest_items[rest_len - 1 - i] = OX_OBJ_NULL;
    }
    // The list keeps its block; the slots past the new length hold null.
    OX_OBJ_TO_PTR<ox_obj_list_t>(rest)->len = rest_len - n_right;
}
