// Calls with * and ** arguments: the expanded argument array is built on
// the Python stack and released after the call.
//
// The array stays the newest Python-stack block while it is filled (what
// runs in between, iterators and keys() methods, releases whatever it takes
// before returning), so growing it is freeing it and taking it again at the
// same address with its contents in place.
#include <cstring>

#include "py/map.h"
#include "py/misc.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace {

struct arg_array_t {
    ox_obj_t *items;
    size_t alloc;  // words
    size_t len;    // words in use
};

void ensure_room(arg_array_t *a, size_t more) {
    if (a->alloc - a->len >= more) {
        return;
    }
    size_t alloc = a->alloc;
    while (alloc - a->len < more) {
        alloc = alloc * 2 + more;
    }
    ox_pystack_free(a->items);
    a->items = static_cast<ox_obj_t *>(ox_pystack_alloc(m_array_bytes(alloc, sizeof(ox_obj_t))));
    a->alloc = alloc;
}

inline void append(arg_array_t *a, ox_obj_t o) {
    ensure_room(a, 1);
    a->items[a->len++] = o;
}

bool is_tuple_or_list(ox_obj_t o) { return ox_obj_is_type(o, &ox_type_tuple) || ox_obj_is_type(o, &ox_type_list); }

// A * argument: a tuple or list item by item, anything else by iteration.
void expand_star(arg_array_t *a, ox_obj_t arg, size_t still_to_come) {
    if (is_tuple_or_list(arg)) {
        size_t len;
        ox_obj_t *items;
        ox_obj_get_array(arg, &len, &items);
        ensure_room(a, len + still_to_come);
        if (len > 0) {
            std::memcpy(a->items + a->len, items, len * sizeof(ox_obj_t));
        }
        a->len += len;
        return;
    }
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(arg, &iter_buf);
    for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        ensure_room(a, 1 + still_to_come);
        a->items[a->len++] = item;
    }
}

void append_pair(arg_array_t *a, ox_obj_t key, ox_obj_t value) {
    ensure_room(a, 2);
    a->items[a->len++] = OX_OBJ_NEW_QSTR(ox_obj_str_get_qstr(key));
    a->items[a->len++] = value;
}

// A ** argument: a dict's live entries, any other mapping through keys()
// and __getitem__.
size_t expand_double_star(arg_array_t *a, ox_obj_t mapping) {
    if (ox_obj_is_dict_or_ordereddict(mapping)) {
        ox_map_t *map = ox_obj_dict_get_map(mapping);
        size_t n = 0;
        for (size_t i = 0; i < map->alloc; i++) {
            if (ox_map_slot_is_filled(map, i)) {
                append_pair(a, map->table[i].key, map->table[i].value);
                n++;
            }
        }
        return n;
    }
    ox_obj_t keys[2];
    ox_load_method(mapping, OX_QSTR_keys, keys);
    ox_obj_t getitem[3];
    ox_load_method(mapping, OX_QSTR___getitem__, getitem);
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(ox_call_method_n_kw(0, 0, keys), &iter_buf);
    size_t n = 0;
    for (ox_obj_t key; (key = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION; n++) {
        getitem[2] = key;
        append_pair(a, key, ox_call_method_n_kw(1, 0, getitem));
    }
    return n;
}

// How many positional values a * argument will give, when that is known
// without iterating it (1 otherwise: the array grows as needed).
ptrdiff_t star_arg_len(ox_obj_t arg) {
    ox_obj_t len = ox_obj_len_maybe(arg);
    return len != OX_OBJ_NULL && ox_obj_is_small_int(len) ? OX_OBJ_SMALL_INT_VALUE(len) : 1;
}

}  // namespace

ox_obj_t ox_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const ox_obj_t *args) {
    size_t n_args = n_args_n_kw & 0xff;
    size_t n_kw = (n_args_n_kw >> 8) & 0xff;
    ox_obj_t fun = args[0];
    ox_obj_t self = have_self ? args[1] : OX_OBJ_NULL;
    const ox_obj_t *pos = args + (have_self ? 2 : 1);
    const ox_obj_t *kw = pos + n_args;
    ox_uint_t star_mask = static_cast<ox_uint_t>(OX_OBJ_SMALL_INT_VALUE(kw[2 * n_kw]));

    // Sizes from what can be known without iterating.
    ptrdiff_t estimate = 0;
    for (size_t i = 0; i < n_args; i++) {
        if ((star_mask >> i) & 1) {
            estimate += star_arg_len(pos[i]) - 1;
        }
    }
    size_t dict_estimate = 0;
    for (size_t i = 0; i < n_kw; i++) {
        if (kw[2 * i] == OX_OBJ_NULL && ox_obj_is_dict_or_ordereddict(kw[2 * i + 1])) {
            dict_estimate += ox_obj_dict_len(kw[2 * i + 1]);
        }
    }
    arg_array_t a;
    a.alloc = 1 + static_cast<size_t>(static_cast<ptrdiff_t>(n_args) + estimate) + 2 * (n_kw + dict_estimate);
    a.items = static_cast<ox_obj_t *>(ox_pystack_alloc(m_array_bytes(a.alloc, sizeof(ox_obj_t))));
    a.len = 0;
    if (self != OX_OBJ_NULL) {
        a.items[a.len++] = self;
    }

    for (size_t i = 0; i < n_args; i++) {
        if ((star_mask >> i) & 1) {
            expand_star(&a, pos[i], n_args - i - 1);
        } else {
            append(&a, pos[i]);
        }
    }
    size_t n_pos = a.len;
    size_t n_pairs = 0;
    for (size_t i = 0; i < n_kw; i++) {
        if (kw[2 * i] == OX_OBJ_NULL) {
            n_pairs += expand_double_star(&a, kw[2 * i + 1]);
        } else {
            append_pair(&a, kw[2 * i], kw[2 * i + 1]);
            n_pairs++;
        }
    }
    ox_obj_t result = ox_call_function_n_kw(fun, n_pos, n_pairs, a.items);
    ox_pystack_free(a.items);
    return result;
}
