// The list type: construction, growth, printing, comparison, indexing and
// iteration.
//
// The item block always has at least four slots and every slot past `len`
// holds the null word: the collector scans the whole block, so a stale
// pointer left there would keep a dead object alive.

#include "py/objlist.h"

#include "py/args.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objfun.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/sequence.h"

#include <utility>

inline constexpr size_t LIST_MIN_ALLOC = 4;

static ox_obj_list_t *list_self(ox_obj_t o) {
    return OX_OBJ_TO_PTR<ox_obj_list_t>(o);
}

static void null_slots(ox_obj_t *from, size_t count) {
    std::memset(from, 0, count * sizeof(ox_obj_t));
}

// Replaces the item block by one of new_alloc slots. The block is swapped
// only after the reallocation succeeded, so a MemoryError leaves the list
// as it was.
static void list_realloc(ox_obj_list_t *self, size_t new_alloc) {
    ox_obj_t *items = m_renew<ox_obj_t>(self->items, new_alloc);
    if (new_alloc > self->alloc) {
        null_slots(items + self->alloc, new_alloc - self->alloc);
    }
    self->items = items;
    self->alloc = new_alloc;
}

ox_obj_t ox_obj_new_list(size_t n, const ox_obj_t *items) {
    auto *self = ox_obj_malloc<ox_obj_list_t>(&ox_type_list);
    size_t alloc = n < LIST_MIN_ALLOC ? LIST_MIN_ALLOC : n;
    // The new list is on the machine stack while its block is allocated.
    ox_obj_t *block = m_new<ox_obj_t>(alloc);
    null_slots(block, alloc);
    if (items != nullptr) {
        std::memcpy(block, items, n * sizeof(ox_obj_t));
    }
    self->items = block;
    self->alloc = alloc;
    self->len = n;
    return OX_OBJ_FROM_PTR(self);
}

void ox_obj_list_get(ox_obj_t self_in, size_t *len, ox_obj_t **items) {
    ox_obj_list_t *self = list_self(self_in);
    *len = self->len;
    *items = self->items;
}

ox_obj_t ox_obj_list_append(ox_obj_t self_in, ox_obj_t arg) {
    ox_obj_list_t *self = list_self(self_in);
    if (self->len == self->alloc) {
        list_realloc(self, self->alloc * 2);
    }
    self->items[self->len++] = arg;
    return ox_const_none;
}

// Removes item i, moving the tail down and nulling the vacated slot; a
// block that has become less than half full is halved.
static ox_obj_t list_remove_at(ox_obj_list_t *self, size_t i) {
    ox_obj_t item = self->items[i];
    self->len -= 1;
    std::memmove(self->items + i, self->items + i + 1, (self->len - i) * sizeof(ox_obj_t));
    self->items[self->len] = OX_OBJ_NULL;
    if (self->alloc > LIST_MIN_ALLOC && 2 * self->len < self->alloc) {
        size_t new_alloc = self->alloc / 2 < LIST_MIN_ALLOC ? LIST_MIN_ALLOC : self->alloc / 2;
        // Shrinking keeps the block in place and cannot fail.
        self->items = m_renew<ox_obj_t>(self->items, new_alloc);
        self->alloc = new_alloc;
    }
    return item;
}

// Appends every item of `arg`: another list in one move, anything else by
// iterating it. The block grows with four spare slots so that a run of
// extends does not reallocate every time.
static void list_extend(ox_obj_t self_in, ox_obj_t arg) {
    ox_obj_list_t *self = list_self(self_in);
    if (!ox_obj_is_type(arg, &ox_type_list)) {
        ox_obj_iter_buf_t iter_buf;
        ox_obj_t iter = ox_getiter(arg, &iter_buf);
        ox_obj_t item;
        while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
            ox_obj_list_append(self_in, item);
        }
        return;
    }
    ox_obj_list_t *other = list_self(arg);
    size_t n = other->len;  // read first: `other` may be `self`
    if (self->len > SIZE_MAX / sizeof(ox_obj_t) - n - LIST_MIN_ALLOC) {
        m_malloc_fail(SIZE_MAX);
    }
    if (self->alloc < self->len + n) {
        list_realloc(self, self->len + n + LIST_MIN_ALLOC);
    }
    std::memcpy(self->items + self->len, other->items, n * sizeof(ox_obj_t));
    self->len += n;
}

// ---------------------------------------------------------------------------
// Construction from Python: list() and list(iterable).

static ox_obj_t list_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                              const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(0, 1, false));
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    if (n_args == 1) {
        ox_obj_iter_buf_t iter_buf;
        ox_obj_t iter = ox_getiter(args[0], &iter_buf);
        ox_obj_t item;
        while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
            ox_obj_list_append(list, item);
        }
    }
    return list;
}

// ---------------------------------------------------------------------------
// Printing.

static void list_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    ox_obj_list_t *self = list_self(self_in);
    bool json = kind == PRINT_JSON;
    const char *separator = json ? reinterpret_cast<const ox_print_ext_t *>(print)->item_separator
                                 : ", ";
    ox_print_str(print, "[");
    // Printing may run Python code that changes the list, so the length is
    // read afresh at every step.
    for (size_t i = 0; i < self->len; i++) {
        if (i > 0) {
            ox_print_str(print, separator);
        }
        ox_obj_print_helper(print, self->items[i], json ? PRINT_JSON : PRINT_REPR);
    }
    ox_print_str(print, "]");
}

// ---------------------------------------------------------------------------
// Operators.

static ox_obj_t list_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    ox_obj_list_t *self = list_self(self_in);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(self->len != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(self->len));
        default:
            return OX_OBJ_NULL;
    }
}

static ox_obj_t list_concat(const ox_obj_list_t *a, const ox_obj_list_t *b) {
    if (a->len > SIZE_MAX / sizeof(ox_obj_t) - b->len) {
        m_malloc_fail(SIZE_MAX);
    }
    ox_obj_t result = ox_obj_new_list(a->len + b->len, nullptr);
    ox_obj_list_t *r = list_self(result);
    std::memcpy(r->items, a->items, a->len * sizeof(ox_obj_t));
    std::memcpy(r->items + a->len, b->items, b->len * sizeof(ox_obj_t));
    return result;
}

static ox_obj_t list_repeat(const ox_obj_list_t *self, ox_obj_t count) {
    size_t times;
    if (!ox_seq_repeat_count(count, &times)) {
        return OX_OBJ_NULL;
    }
    ox_obj_t result = ox_obj_new_list(ox_seq_multiply_len(self->len, times), nullptr);
    ox_seq_multiply(self->items, sizeof(ox_obj_t), self->len, times, list_self(result)->items);
    return result;
}

// `*=` repeats the items in place, so other names bound to the list see it.
static ox_obj_t list_repeat_in_place(ox_obj_t self_in, ox_obj_t count) {
    ox_obj_list_t *self = list_self(self_in);
    size_t times;
    if (!ox_seq_repeat_count(count, &times)) {
        return OX_OBJ_NULL;
    }
    size_t new_len = ox_seq_multiply_len(self->len, times);
    if (times == 0) {
        null_slots(self->items, self->len);
    } else {
        if (new_len > self->alloc) {
            list_realloc(self, new_len);
        }
        ox_seq_multiply(self->items, sizeof(ox_obj_t), self->len, times - 1,
                        self->items + self->len);
    }
    self->len = new_len;
    return self_in;
}

// Whole-list comparison. An item's __eq__ or __lt__ may change either list,
// even free its block, so the items and lengths are read afresh at every
// step and the pair under comparison is held in locals.
static bool list_compare(ox_binary_op_t op, const ox_obj_list_t *a, const ox_obj_list_t *b) {
    if (op == OX_BINARY_OP_LESS || op == OX_BINARY_OP_LESS_EQUAL) {
        std::swap(a, b);
        op = op == OX_BINARY_OP_LESS ? OX_BINARY_OP_MORE : OX_BINARY_OP_MORE_EQUAL;
    }
    if (op == OX_BINARY_OP_EQUAL && a->len != b->len) {
        return false;
    }
    for (size_t i = 0; i < a->len && i < b->len; i++) {
        ox_obj_t x = a->items[i];
        ox_obj_t y = b->items[i];
        if (!ox_obj_equal(x, y)) {
            return op != OX_BINARY_OP_EQUAL && ox_binary_op(op, x, y) == ox_const_true;
        }
    }
    if (op == OX_BINARY_OP_EQUAL) {
        return a->len == b->len;
    }
    return a->len == b->len ? op != OX_BINARY_OP_MORE : a->len > b->len;
}

static ox_obj_t list_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    ox_obj_list_t *a = list_self(lhs);
    if (op == OX_BINARY_OP_MULTIPLY || op == OX_BINARY_OP_REVERSE_MULTIPLY) {
        return list_repeat(a, rhs);
    }
    if (op == OX_BINARY_OP_INPLACE_MULTIPLY) {
        return list_repeat_in_place(lhs, rhs);
    }
    if (op == OX_BINARY_OP_INPLACE_ADD) {
        // In place, so every other name bound to this list sees the items.
        list_extend(lhs, rhs);
        return lhs;
    }
    if (!ox_obj_is_type(rhs, &ox_type_list)) {
        return op == OX_BINARY_OP_EQUAL ? ox_const_false : OX_OBJ_NULL;
    }
    ox_obj_list_t *b = list_self(rhs);
    switch (op) {
        case OX_BINARY_OP_ADD:
            return list_concat(a, b);
        case OX_BINARY_OP_EQUAL:
        case OX_BINARY_OP_LESS:
        case OX_BINARY_OP_LESS_EQUAL:
        case OX_BINARY_OP_MORE:
        case OX_BINARY_OP_MORE_EQUAL:
            return ox_obj_new_bool(list_compare(op, a, b));
        default:
            return OX_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------
// Subscripts: integer indexes and slices.

static ox_obj_t list_load_slice(ox_obj_list_t *self, ox_obj_t index) {
    ox_bound_slice_t bound;
    if (!ox_seq_get_fast_slice_indexes(self->len, index, &bound)) {
        return ox_seq_extract_slice(self->items, &bound);
    }
    return ox_obj_new_list(static_cast<size_t>(bound.stop - bound.start), self->items + bound.start);
}

// The items a slice assignment stores. A list assigned into a slice of
// itself is copied first, since growing the block would free the items
// being copied; any other iterable is collected into a list.
static void slice_source(ox_obj_list_t *self, ox_obj_t value, size_t *len, ox_obj_t **items) {
    if (value == OX_OBJ_FROM_PTR(self) ||
        (!ox_obj_is_tuple_compatible(value) && !ox_obj_is_type(value, &ox_type_list))) {
        value = ox_call_function_1(OX_OBJ_FROM_PTR(&ox_type_list), value);
    }
    ox_obj_get_array(value, len, items);
}

// Replaces self[start:stop] (step 1) by the items of `value`; deleting is
// assigning the empty tuple.
// The source is collected before the slice is resolved: collecting it may
// run Python code (a generator) that changes the list's length.
static void list_store_slice(ox_obj_list_t *self, ox_obj_t index, ox_obj_t value) {
    size_t value_len;
    ox_obj_t *value_items;
    slice_source(self, value, &value_len, &value_items);
    ox_bound_slice_t bound;
    if (!ox_seq_get_fast_slice_indexes(self->len, index, &bound)) {
        ox_raise_NotImplementedError(
            OX_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
    }
    size_t start = static_cast<size_t>(bound.start);
    size_t stop = static_cast<size_t>(bound.stop);
    ox_int_t adj = static_cast<ox_int_t>(value_len) - static_cast<ox_int_t>(stop - start);
    if (adj <= 0) {
        std::memcpy(self->items + start, value_items, value_len * sizeof(ox_obj_t));
        std::memmove(self->items + start + value_len, self->items + stop,
                     (self->len - stop) * sizeof(ox_obj_t));
        null_slots(self->items + self->len + adj, static_cast<size_t>(-adj));
    } else {
        if (self->len + adj > self->alloc) {
            list_realloc(self, self->len + adj);
        }
        std::memmove(self->items + stop + adj, self->items + stop,
                     (self->len - stop) * sizeof(ox_obj_t));
        std::memcpy(self->items + start, value_items, value_len * sizeof(ox_obj_t));
    }
    self->len += adj;
}

static ox_obj_t list_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    ox_obj_list_t *self = list_self(ox_obj_cast_to_native_base(self_in, &ox_type_list));
    if (ox_obj_is_type(index, &ox_type_slice)) {
        if (value == OX_OBJ_SENTINEL) {
            return list_load_slice(self, index);
        }
        list_store_slice(self, index, value == OX_OBJ_NULL ? ox_const_empty_tuple : value);
        return ox_const_none;
    }
    size_t i = ox_get_index(&ox_type_list, self->len, index, false);
    if (value == OX_OBJ_SENTINEL) {
        return self->items[i];
    }
    if (value == OX_OBJ_NULL) {
        list_remove_at(self, i);
    } else {
        self->items[i] = value;
    }
    return ox_const_none;
}

// ---------------------------------------------------------------------------
// Iteration through the polymorphic iterator. The length is read at every
// step, so appending during a loop extends the loop.

namespace {
struct list_it_t {
    ox_obj_base_t base;
    ox_fun_1_t iternext;
    ox_obj_list_t *list;
    size_t cur;
};
static_assert(sizeof(list_it_t) <= sizeof(ox_obj_iter_buf_t));
}  // namespace

static ox_obj_t list_it_iternext(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<list_it_t>(self_in);
    if (self->cur < self->list->len) {
        return self->list->items[self->cur++];
    }
    return OX_OBJ_STOP_ITERATION;
}

static ox_obj_t list_getiter(ox_obj_t o_in, ox_obj_iter_buf_t *iter_buf) {
    if (iter_buf == nullptr) {
        iter_buf = ox_obj_malloc<ox_obj_iter_buf_t>(&ox_type_polymorph_iter);
    }
    auto *it = reinterpret_cast<list_it_t *>(iter_buf);
    it->base.type = &ox_type_polymorph_iter;
    it->iternext = list_it_iternext;
    it->list = list_self(o_in);
    it->cur = 0;
    return OX_OBJ_FROM_PTR(it);
}

// ---------------------------------------------------------------------------
// Native-level list operations used by other parts of the firmware.

ox_obj_t ox_obj_list_pop(ox_obj_t self_in, size_t index) {
    ox_obj_list_t *self = list_self(self_in);
    if (self->len == 0) {
        ox_raise_msg_varg(&ox_type_IndexError, OX_ERROR_TEXT("pop from empty %q"), OX_QSTR_list);
    }
    return list_remove_at(self, index < self->len ? index : self->len - 1);
}

void ox_obj_list_insert(ox_obj_t self_in, ox_int_t index, ox_obj_t item) {
    ox_obj_list_t *self = list_self(self_in);
    ox_int_t len = static_cast<ox_int_t>(self->len);
    if (index < 0) {
        index = index + len < 0 ? 0 : index + len;
    }
    if (index >= len) {
        ox_obj_list_append(self_in, item);
        return;
    }
    ox_obj_list_append(self_in, ox_const_none);
    std::memmove(self->items + index + 1, self->items + index,
                 (self->len - 1 - static_cast<size_t>(index)) * sizeof(ox_obj_t));
    self->items[index] = item;
}

void ox_obj_list_clear(ox_obj_t self_in) {
    ox_obj_list_t *self = list_self(self_in);
    self->len = 0;
    self->items = m_renew<ox_obj_t>(self->items, LIST_MIN_ALLOC);
    self->alloc = LIST_MIN_ALLOC;
    null_slots(self->items, LIST_MIN_ALLOC);
}

// The first position of an item equal to `value` in self[start:stop]. An
// item's __eq__ may shrink the list, so the length is read at every step.
static size_t list_find(ox_obj_list_t *self, ox_obj_t value, size_t start, size_t stop) {
    for (size_t i = start; i < stop && i < self->len; i++) {
        if (ox_obj_equal(self->items[i], value)) {
            return i;
        }
    }
    ox_raise_ValueError(OX_ERROR_TEXT("object not in sequence"));
}

void ox_obj_list_remove(ox_obj_t self_in, ox_obj_t value) {
    ox_obj_list_t *self = list_self(self_in);
    size_t i = list_find(self, value, 0, self->len);
    // The matching item's __eq__ may itself have shortened the list.
    if (i >= self->len) {
        ox_raise_ValueError(OX_ERROR_TEXT("object not in sequence"));
    }
    list_remove_at(self, i);
}

// ---------------------------------------------------------------------------
// Sorting: an in-place quicksort on less-than tests, not stable. Each
// partition takes the last item as pivot; the smaller side is sorted by
// recursion and the larger by looping, so the depth stays logarithmic.

namespace {
struct sort_order_t {
    ox_obj_t key;   // None, or the function giving each item's sort key
    ox_obj_t want;  // True for ascending, False for descending
};
}  // namespace

static bool sort_less(const sort_order_t *order, ox_obj_t a, ox_obj_t b) {
    if (order->key != ox_const_none) {
        a = ox_call_function_1(order->key, a);
        b = ox_call_function_1(order->key, b);
    }
    return ox_binary_op(OX_BINARY_OP_LESS, a, b) == order->want;
}

static void quicksort(ox_obj_t *head, ox_obj_t *tail, const sort_order_t *order) {
    while (head < tail) {
        ox_cstack_check();
        ox_obj_t *h = head - 1;
        ox_obj_t *t = tail;
        ox_obj_t pivot = *tail;
        for (;;) {
            do {
                ++h;
            } while (h < t && sort_less(order, *h, pivot));
            do {
                --t;
            } while (h < t && sort_less(order, pivot, *t));
            if (h >= t) {
                break;
            }
            std::swap(*h, *t);
        }
        std::swap(*h, *tail);
        if (h - head < tail - h) {
            quicksort(head, h - 1, order);
            head = h + 1;
        } else {
            quicksort(h + 1, tail, order);
            tail = h - 1;
        }
    }
}

// The items are detached while they are sorted and the list is left empty:
// a key function or __lt__ that changes the list then works on that empty
// list instead of moving or freeing the block under the sort. The sorted
// items are put back whatever happens; a change seen afterwards is reported.
static void list_sort_detached(ox_obj_list_t *self, const sort_order_t *order) {
    ox_obj_t *items = self->items;
    size_t len = self->len;
    size_t alloc = self->alloc;
    // `items` stays on the machine stack, so the collector keeps the block.
    ox_obj_t *placeholder = m_new<ox_obj_t>(LIST_MIN_ALLOC);
    null_slots(placeholder, LIST_MIN_ALLOC);
    self->items = placeholder;
    self->len = 0;
    self->alloc = LIST_MIN_ALLOC;
    nlr_buf_t nlr;
    bool raised = nlr_push(&nlr) != 0;
    if (!raised) {
        quicksort(items, items + len - 1, order);
        nlr_pop();
    }
    bool modified = self->items != placeholder || self->len != 0;
    self->items = items;
    self->len = len;
    self->alloc = alloc;
    if (raised) {
        nlr_jump(nlr.ret_val);
    }
    if (modified) {
        ox_raise_ValueError(OX_ERROR_TEXT("list modified during sort"));
    }
}

ox_obj_t ox_obj_list_sort(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_key, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_rom_obj = ox_const_none}},
        {OX_QSTR_reverse, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
    };
    ox_arg_val_t vals[2];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, 2, allowed, vals);
    ox_obj_list_t *self = list_self(ox_obj_cast_to_native_base(args[0], &ox_type_list));
    if (self->len > 1) {
        sort_order_t order = {vals[0].u_obj, ox_obj_new_bool(!vals[1].u_bool)};
        list_sort_detached(self, &order);
    }
    return ox_const_none;
}

// ---------------------------------------------------------------------------
// The method table. Every method maps its self to the native list first, so
// a subclass of list reaches the list inside the instance.

static ox_obj_t native_list(ox_obj_t self_in) {
    return ox_obj_cast_to_native_base(self_in, &ox_type_list);
}

static ox_obj_t list_append_method(ox_obj_t self_in, ox_obj_t item) {
    return ox_obj_list_append(native_list(self_in), item);
}

static ox_obj_t list_clear_method(ox_obj_t self_in) {
    ox_obj_list_clear(native_list(self_in));
    return ox_const_none;
}

static ox_obj_t list_copy_method(ox_obj_t self_in) {
    ox_obj_list_t *self = list_self(native_list(self_in));
    return ox_obj_new_list(self->len, self->items);
}

static ox_obj_t list_count_method(ox_obj_t self_in, ox_obj_t value) {
    ox_obj_list_t *self = list_self(native_list(self_in));
    ox_int_t count = 0;
    for (size_t i = 0; i < self->len; i++) {  // __eq__ may shrink the list
        if (ox_obj_equal(self->items[i], value)) {
            count++;
        }
    }
    return OX_OBJ_NEW_SMALL_INT(count);
}

static ox_obj_t list_extend_method(ox_obj_t self_in, ox_obj_t arg) {
    list_extend(native_list(self_in), arg);
    return ox_const_none;
}

static ox_obj_t list_index_method(size_t n_args, const ox_obj_t *args) {
    ox_obj_list_t *self = list_self(native_list(args[0]));
    size_t start = n_args >= 3 ? ox_get_index(&ox_type_list, self->len, args[2], true) : 0;
    size_t stop = n_args >= 4 ? ox_get_index(&ox_type_list, self->len, args[3], true) : self->len;
    return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(list_find(self, args[1], start, stop)));
}

static ox_obj_t list_insert_method(ox_obj_t self_in, ox_obj_t index, ox_obj_t item) {
    ox_obj_list_insert(native_list(self_in), ox_obj_get_int(index), item);
    return ox_const_none;
}

// pop() normalises its index like any item index, so popping from an empty
// list reports the index as out of range.
static ox_obj_t list_pop_method(size_t n_args, const ox_obj_t *args) {
    ox_obj_list_t *self = list_self(native_list(args[0]));
    ox_obj_t index = n_args == 2 ? args[1] : OX_OBJ_NEW_SMALL_INT(-1);
    return list_remove_at(self, ox_get_index(&ox_type_list, self->len, index, false));
}

static ox_obj_t list_remove_method(ox_obj_t self_in, ox_obj_t value) {
    ox_obj_list_remove(native_list(self_in), value);
    return ox_const_none;
}

static ox_obj_t list_reverse_method(ox_obj_t self_in) {
    ox_obj_list_t *self = list_self(native_list(self_in));
    for (size_t i = 0, j = self->len; i + 1 < j; i++, j--) {
        std::swap(self->items[i], self->items[j - 1]);
    }
    return ox_const_none;
}

static OX_DEFINE_CONST_FUN_OBJ_2(list_append_obj, list_append_method);
static OX_DEFINE_CONST_FUN_OBJ_1(list_clear_obj, list_clear_method);
static OX_DEFINE_CONST_FUN_OBJ_1(list_copy_obj, list_copy_method);
static OX_DEFINE_CONST_FUN_OBJ_2(list_count_obj, list_count_method);
static OX_DEFINE_CONST_FUN_OBJ_2(list_extend_obj, list_extend_method);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_index_obj, 2, 4, list_index_method);
static OX_DEFINE_CONST_FUN_OBJ_3(list_insert_obj, list_insert_method);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_pop_obj, 1, 2, list_pop_method);
static OX_DEFINE_CONST_FUN_OBJ_2(list_remove_obj, list_remove_method);
static OX_DEFINE_CONST_FUN_OBJ_1(list_reverse_obj, list_reverse_method);
static OX_DEFINE_CONST_FUN_OBJ_KW(list_sort_obj, 1, ox_obj_list_sort);

static const ox_rom_map_elem_t list_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_append), OX_ROM_PTR(&list_append_obj)},
    {OX_ROM_QSTR(OX_QSTR_clear), OX_ROM_PTR(&list_clear_obj)},
    {OX_ROM_QSTR(OX_QSTR_copy), OX_ROM_PTR(&list_copy_obj)},
    {OX_ROM_QSTR(OX_QSTR_count), OX_ROM_PTR(&list_count_obj)},
    {OX_ROM_QSTR(OX_QSTR_extend), OX_ROM_PTR(&list_extend_obj)},
    {OX_ROM_QSTR(OX_QSTR_index), OX_ROM_PTR(&list_index_obj)},
    {OX_ROM_QSTR(OX_QSTR_insert), OX_ROM_PTR(&list_insert_obj)},
    {OX_ROM_QSTR(OX_QSTR_pop), OX_ROM_PTR(&list_pop_obj)},
    {OX_ROM_QSTR(OX_QSTR_remove), OX_ROM_PTR(&list_remove_obj)},
    {OX_ROM_QSTR(OX_QSTR_reverse), OX_ROM_PTR(&list_reverse_obj)},
    {OX_ROM_QSTR(OX_QSTR_sort), OX_ROM_PTR(&list_sort_obj)},
};
static OX_DEFINE_CONST_DICT(list_locals_dict, list_locals_dict_table);

OX_DEFINE_CONST_OBJ_TYPE(ox_type_list, OX_QSTR_list, OX_TYPE_FLAG_JSON,
                         ox_slot_make_new(list_make_new), ox_slot_print(list_print),
                         ox_slot_unary_op(list_unary_op), ox_slot_binary_op(list_binary_op),
                         ox_slot_subscr(list_subscr), ox_slot_getiter(list_getiter),
                         ox_slot_locals_dict(&list_locals_dict));
