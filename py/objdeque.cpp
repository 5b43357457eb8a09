// collections.deque: construction, the append and pop operations at both
// ends, length, indexing and iteration.
//
// The deque is a fixed array with two indexes; no operation moves items.
// Every operation first maps self to the native deque inside it, so classes
// derived from deque work.

#include "py/objdeque.h"

#include "py/args.h"
#include "py/misc.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"

namespace {

ox_obj_deque_t *deque_self(ox_obj_t self_in) {
    return OX_OBJ_TO_PTR<ox_obj_deque_t>(ox_obj_cast_to_native_base(self_in, &ox_type_deque));
}

size_t slot_after(const ox_obj_deque_t *self, size_t i) { return i + 1 == self->alloc ? 0 : i + 1; }
size_t slot_before(const ox_obj_deque_t *self, size_t i) { return i == 0 ? self->alloc - 1 : i - 1; }

size_t deque_len(const ox_obj_deque_t *self) {
    return self->i_put >= self->i_get ? self->i_put - self->i_get : self->i_put + self->alloc - self->i_get;
}

bool deque_overflow_checked(const ox_obj_deque_t *self) {
    return (self->flags & OX_DEQUE_FLAG_CHECK_OVERFLOW) != 0;
}

[[noreturn]] void raise_full() { ox_raise_IndexError(OX_ERROR_TEXT("full")); }
[[noreturn]] void raise_empty() { ox_raise_IndexError(OX_ERROR_TEXT("empty")); }

// deque(iterable, maxlen[, flags]). The ring needs maxlen + 1 slots: the
// slot count and its byte size are checked before anything is allocated
// (m_new refuses a product that wraps), so a huge maxlen raises MemoryError
// instead of producing a short block that later stores would overrun.
ox_obj_t deque_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(2, 3, false));
    ox_int_t maxlen = ox_obj_get_int(args[1]);
    if (maxlen < 0) {
        nlr_raise(ox_obj_new_exception(&ox_type_ValueError));
    }
    size_t alloc = static_cast<size_t>(maxlen) + 1;  // maxlen <= INTPTR_MAX: cannot wrap
    auto *self = ox_obj_malloc<ox_obj_deque_t>(&ox_type_deque);
    self->alloc = alloc;
    self->i_get = self->i_put = 0;
    self->items = nullptr;
    self->flags = n_args > 2 ? static_cast<uint32_t>(ox_obj_get_int(args[2])) : 0;
    self->items = m_new<ox_obj_t>(alloc);
    ox_obj_deque_extend(OX_OBJ_FROM_PTR(self), args[0]);
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t deque_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    const ox_obj_deque_t *self = deque_self(self_in);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(self->i_get != self->i_put);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(deque_len(self)));
        default:
            return OX_OBJ_NULL;
    }
}

// Load and store by index; deletion is refused (the runtime raises).
ox_obj_t deque_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    if (value == OX_OBJ_NULL) {
        return OX_OBJ_NULL;
    }
    ox_obj_deque_t *self = deque_self(self_in);
    size_t offset = ox_get_index(&ox_type_deque, deque_len(self), index, false);
    size_t slot = self->i_get + offset;
    if (slot >= self->alloc) {
        slot -= self->alloc;
    }
    if (value == OX_OBJ_SENTINEL) {
        return self->items[slot];
    }
    self->items[slot] = value;
    return ox_const_none;
}

// ---------------------------------------------------------------------------
// Iteration: a polymorphic iterator in the caller's buffer. The position is
// compared with the deque's current i_put at each step, so a deque changed
// while it is iterated is not detected.

struct deque_it_t {
    ox_obj_base_t base;
    ox_fun_1_t iternext;
    ox_obj_deque_t *deque;
    size_t cur;
};
static_assert(sizeof(deque_it_t) <= sizeof(ox_obj_iter_buf_t));

ox_obj_t deque_it_iternext(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<deque_it_t>(self_in);
    const ox_obj_deque_t *deque = self->deque;
    if (self->cur == deque->i_put) {
        return OX_OBJ_STOP_ITERATION;
    }
    ox_obj_t item = deque->items[self->cur];
    self->cur = slot_after(deque, self->cur);
    return item;
}

ox_obj_t deque_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    if (iter_buf == nullptr) {
        iter_buf = ox_obj_malloc<ox_obj_iter_buf_t>(&ox_type_polymorph_iter);
    }
    auto *it = reinterpret_cast<deque_it_t *>(iter_buf);
    it->base.type = &ox_type_polymorph_iter;
    it->iternext = deque_it_iternext;
    it->deque = deque_self(self_in);
    it->cur = it->deque->i_get;
    return OX_OBJ_FROM_PTR(it);
}

// ---------------------------------------------------------------------------
// Methods.

ox_obj_t deque_pop(ox_obj_t self_in) {
    ox_obj_deque_t *self = deque_self(self_in);
    if (self->i_get == self->i_put) {
        raise_empty();
    }
    self->i_put = slot_before(self, self->i_put);
    ox_obj_t item = self->items[self->i_put];
    self->items[self->i_put] = OX_OBJ_NULL;
    return item;
}
OX_DEFINE_CONST_FUN_OBJ_1(deque_pop_obj, deque_pop);

ox_obj_t deque_popleft(ox_obj_t self_in) {
    ox_obj_deque_t *self = deque_self(self_in);
    if (self->i_get == self->i_put) {
        raise_empty();
    }
    ox_obj_t item = self->items[self->i_get];
    self->items[self->i_get] = OX_OBJ_NULL;
    self->i_get = slot_after(self, self->i_get);
    return item;
}
OX_DEFINE_CONST_FUN_OBJ_1(deque_popleft_obj, deque_popleft);

// The items from slot `from` to the end, as a tuple.
ox_obj_t items_from(const ox_obj_deque_t *self, size_t from) {
    size_t n = from <= self->i_put ? self->i_put - from : self->i_put + self->alloc - from;
    ox_obj_t tuple = ox_obj_new_tuple(n, nullptr);
    for (size_t i = 0; i < n; i++, from = slot_after(self, from)) {
        OX_OBJ_TO_PTR<ox_obj_tuple_t>(tuple)->items[i] = self->items[from];
    }
    return tuple;
}

// The iterator over self that `iterable` is, or null.
deque_it_t *own_iterator(const ox_obj_deque_t *self, ox_obj_t iterable) {
    if (!ox_obj_is_type(iterable, &ox_type_polymorph_iter)) {
        return nullptr;
    }
    auto *it = OX_OBJ_TO_PTR<deque_it_t>(iterable);
    return it->iternext == deque_it_iternext && it->deque == self ? it : nullptr;
}

OX_DEFINE_CONST_FUN_OBJ_2(deque_append_obj, ox_obj_deque_append);
OX_DEFINE_CONST_FUN_OBJ_2(deque_appendleft_obj, ox_obj_deque_appendleft);
OX_DEFINE_CONST_FUN_OBJ_2(deque_extend_obj, ox_obj_deque_extend);

const ox_rom_map_elem_t deque_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_append), OX_ROM_PTR(&deque_append_obj)},
    {OX_ROM_QSTR(OX_QSTR_appendleft), OX_ROM_PTR(&deque_appendleft_obj)},
    {OX_ROM_QSTR(OX_QSTR_extend), OX_ROM_PTR(&deque_extend_obj)},
    {OX_ROM_QSTR(OX_QSTR_pop), OX_ROM_PTR(&deque_pop_obj)},
    {OX_ROM_QSTR(OX_QSTR_popleft), OX_ROM_PTR(&deque_popleft_obj)},
};
OX_DEFINE_CONST_DICT(deque_locals_dict, deque_locals_dict_table);

}  // namespace

// A full deque (next slot = i_get) drops its leftmost item, unless overflow
// is checked; then it raises before anything changes. The dropped item's
// slot becomes the unused one and is cleared.
ox_obj_t ox_obj_deque_append(ox_obj_t self_in, ox_obj_t item) {
    ox_obj_deque_t *self = deque_self(self_in);
    size_t next = slot_after(self, self->i_put);
    if (deque_overflow_checked(self) && next == self->i_get) {
        raise_full();
    }
    self->items[self->i_put] = item;
    self->i_put = next;
    if (self->i_put == self->i_get) {
        self->i_get = slot_after(self, self->i_get);
        self->items[self->i_put] = OX_OBJ_NULL;
    }
    return ox_const_none;
}

// The mirror image: a full deque drops its rightmost item, whose slot
// becomes the unused one and is cleared.
ox_obj_t ox_obj_deque_appendleft(ox_obj_t self_in, ox_obj_t item) {
    ox_obj_deque_t *self = deque_self(self_in);
    size_t slot = slot_before(self, self->i_get);
    if (deque_overflow_checked(self) && self->i_put == slot) {
        raise_full();
    }
    self->i_get = slot;
    self->items[slot] = item;
    if (self->i_put == slot) {
        self->i_put = slot_before(self, self->i_put);
        self->items[self->i_put] = OX_OBJ_NULL;
    }
    return ox_const_none;
}

// Extending a deque from itself, or from an iterator over it, would chase
// its own i_put for ever, inside native code where not even an interrupt
// stops it. Such a source is replaced by a snapshot of the items it still
// has to give, and an iterator over self ends up used up.
ox_obj_t ox_obj_deque_extend(ox_obj_t self_in, ox_obj_t iterable) {
    ox_obj_deque_t *self = deque_self(self_in);
    deque_it_t *own_it = own_iterator(self, iterable);
    if (own_it != nullptr) {
        iterable = items_from(self, own_it->cur);
    } else if (ox_obj_cast_to_native_base(iterable, &ox_type_deque) == OX_OBJ_FROM_PTR(self)) {
        iterable = items_from(self, self->i_get);
    }
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(iterable, &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        ox_obj_deque_append(self_in, item);
    }
    if (own_it != nullptr) {
        own_it->cur = self->i_put;
    }
    return ox_const_none;
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_deque, OX_QSTR_deque, OX_TYPE_FLAG_NONE, ox_slot_make_new(deque_make_new),
                         ox_slot_unary_op(deque_unary_op), ox_slot_subscr(deque_subscr),
                         ox_slot_getiter(deque_getiter), ox_slot_locals_dict(&deque_locals_dict));
