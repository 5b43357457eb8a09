// The list type: construction, growth, printing, comparison, indexing and
// iteration.
//
// The item block always has at least four slots and every slot past `len`
// holds the null word: the collector scans the whole block, so a stale
// pointer left there would keep a dead object alive.

#include "py/objlist.h"

#include "py/args.h"
#include "py/misc.h"
#include "py/objfun.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/sequence.h"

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
            return ox_obj_new_bool(ox_seq_cmp_objs(op, a->items, a->len, b->items, b->len));
        default:
            return OX_OBJ_NULL;
    }
}

static ox_obj_t list_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    ox_obj_list_t *self = list_self(self_in);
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

OX_DEFINE_CONST_OBJ_TYPE(ox_type_list, OX_QSTR_list, OX_TYPE_FLAG_JSON,
                         ox_slot_make_new(list_make_new), ox_slot_print(list_print),
                         ox_slot_unary_op(list_unary_op), ox_slot_binary_op(list_binary_op),
                         ox_slot_subscr(list_subscr), ox_slot_getiter(list_getiter));
