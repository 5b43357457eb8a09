// The tuple type: construction, printing, hashing, comparison, indexing and
// iteration.
//
// Tuple-derived types (named tuples, attribute tuples) keep the tuple
// layout and the tuple get-iterator in their iter slot; that slot is how
// every function here recognises them.

#include "py/objtuple.h"

#include <cassert>

#include "py/args.h"
#include "py/misc.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objslice.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/sequence.h"

// Builds and reads tuples as one block, a length followed by the items inline. Results that are
// made here, from iteration, concatenation, repetition or slicing, go through ox_obj_new_tuple,
// which either copies the items or leaves them for the caller to fill. Every zero-length request
// gets this one constant object, so an identity test against it replaces a length test, and it
// must not be written to or freed. Printing, the operators' left operand and iteration cast the
// object directly, while the right operand, subscripts and methods unwrap subclass instances
// through tuple_record first.
const ox_rom_obj_tuple_empty_t ox_const_empty_tuple_obj = {{&ox_type_tuple}, 0};

// The flags are tested before the slot is read as a getiter, since with either flag set the slot
// holds another kind of value.
bool ox_obj_is_tuple_compatible(ox_const_obj_t o) {
    const ox_obj_type_t *type = ox_obj_get_type(o);
    return OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_ITER) &&
           !(type->flags & (OX_TYPE_FLAG_SELF_ITER | OX_TYPE_FLAG_ITER_PAIR)) &&
           OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_ITER).getiter == ox_obj_tuple_getiter;
}

// With items null the n slots are left unwritten, and the caller must fill them all before the
// tuple is used. That does not hold for n == 0, where the shared constant comes back.
ox_obj_t ox_obj_new_tuple(size_t n, const ox_obj_t *items) {
    if (n == 0) {
        return ox_const_empty_tuple;
    }
    // Keeps the size below from wrapping, with two items' room for the header. With 8-byte items
    // the largest n is 2^61 - 3, so the items take 2^64 - 24 bytes and a 16-byte header still
    // fits.
    if (n > SIZE_MAX / sizeof(ox_obj_t) - 2) {
        m_malloc_fail(SIZE_MAX);
    }
    auto *t = static_cast<ox_obj_tuple_t *>(
        ox_obj_malloc_helper(sizeof(ox_obj_tuple_t) + n * sizeof(ox_obj_t), &ox_type_tuple));
    t->len = n;
    if (items != nullptr) {
        std::memcpy(t->items, items, n * sizeof(ox_obj_t));
    }
    return OX_OBJ_FROM_PTR(t);
}

// The tuple record of a tuple-like value: a tuple or tuple-derived record
// itself, the native tuple inside an instance of a Python subclass of
// tuple, else null.
static ox_obj_tuple_t *tuple_record(ox_obj_t o) {
    if (ox_obj_is_tuple_compatible(o)) {
        return OX_OBJ_TO_PTR<ox_obj_tuple_t>(o);
    }
    ox_obj_t native = ox_obj_cast_to_native_base(o, &ox_type_tuple);
    return native == OX_OBJ_NULL ? nullptr : OX_OBJ_TO_PTR<ox_obj_tuple_t>(native);
}

void ox_obj_tuple_get(ox_obj_t self_in, size_t *len, ox_obj_t **items) {
    // Checked only in builds with assertions, so callers must know the type beforehand. The items
    // pointer handed out points into the tuple itself, not at a copy.
    assert(ox_obj_is_tuple_compatible(self_in));
    auto *self = OX_OBJ_TO_PTR<ox_obj_tuple_t>(self_in);
    *len = self->len;
    *items = self->items;
}

// ---------------------------------------------------------------------------
// Construction from Python: tuple() and tuple(iterable).

static ox_obj_t tuple_from_iterable(ox_obj_t iterable) {
    // The scratch array is a heap block referenced from this frame, so the
    // items it holds stay reachable while the iteration allocates.
    size_t alloc = 4;
    size_t len = 0;
    ox_obj_t *items = m_new<ox_obj_t>(alloc);
    // Room for an iterator in this frame, which spares a heap allocation when the getiter uses it,
    // as ox_obj_tuple_getiter does. It has to outlive the loop.
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(iterable, &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        // Doubles when full: the fifth item grows the array from 4 to 8.
        if (len == alloc) {
            items = m_renew<ox_obj_t>(items, alloc * 2);
            alloc *= 2;
        }
        items[len++] = item;
    }
    // Copies exactly len items, so the scratch array, which may have spare room, can be freed
    // right after. An empty iterable yields the shared empty tuple.
    ox_obj_t tuple = ox_obj_new_tuple(len, items);
    m_free(items);
    return tuple;
}

static ox_obj_t tuple_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                               const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(0, 1, false));
    if (n_args == 0) {
        return ox_const_empty_tuple;
    }
    if (ox_obj_is_type(args[0], &ox_type_tuple)) {
        return args[0];  // immutable, so an exact tuple is its own copy
    }
    return tuple_from_iterable(args[0]);
}

// ---------------------------------------------------------------------------
// Printing.

static void tuple_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    auto *self = OX_OBJ_TO_PTR<ox_obj_tuple_t>(self_in);
    bool json = kind == PRINT_JSON;
    // For JSON the print object must be the start of an ox_print_ext_t, because the separator is
    // read from that larger record.
    const char *separator = json ? reinterpret_cast<const ox_print_ext_t *>(print)->item_separator
                                 : ", ";
    ox_print_str(print, json ? "[" : "(");
    for (size_t i = 0; i < self->len; i++) {
        if (i > 0) {
            ox_print_str(print, separator);
        }
        ox_obj_print_helper(print, self->items[i], json ? PRINT_JSON : PRINT_REPR);
    }
    // The trailing comma tells a one-item tuple, (1,), from a parenthesised value; JSON needs none
    // and gives [1].
    if (!json && self->len == 1) {
        ox_print_str(print, ",");
    }
    ox_print_str(print, json ? "]" : ")");
}

// ---------------------------------------------------------------------------
// Operators.

// The hash starts from the empty tuple's address and adds every item's hash.
static ox_obj_t tuple_hash(const ox_obj_tuple_t *self) {
    uintptr_t hash = reinterpret_cast<uintptr_t>(&ox_const_empty_tuple_obj);
    for (size_t i = 0; i < self->len; i++) {
        ox_obj_t item_hash = ox_unary_op(OX_UNARY_OP_HASH, self->items[i]);
        // Unsigned addition wraps without undefined behaviour. A sum ignores order, so (1, 2) and
        // (2, 1) hash alike, while equal items still give equal hashes.
        hash += static_cast<uintptr_t>(OX_OBJ_SMALL_INT_VALUE(item_hash));
    }
    return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(hash));
}

ox_obj_t ox_obj_tuple_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<ox_obj_tuple_t>(self_in);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(self->len != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(self->len));
        case OX_UNARY_OP_HASH:
            return tuple_hash(self);
        default:
            return OX_OBJ_NULL;
    }
}

static ox_obj_t tuple_concat(const ox_obj_tuple_t *a, const ox_obj_tuple_t *b) {
    // Subtracting b's length instead of adding the two keeps the test itself from overflowing; an
    // existing tuple is short enough that the subtraction cannot go below zero.
    if (a->len > SIZE_MAX / sizeof(ox_obj_t) - b->len) {
        m_malloc_fail(SIZE_MAX);
    }
    ox_obj_t result = ox_obj_new_tuple(a->len + b->len, nullptr);
    // Two empty operands give the shared constant, which must not be written to.
    if (a->len + b->len == 0) {
        return result;
    }
    auto *t = OX_OBJ_TO_PTR<ox_obj_tuple_t>(result);
    std::memcpy(t->items, a->items, a->len * sizeof(ox_obj_t));
    std::memcpy(t->items + a->len, b->items, b->len * sizeof(ox_obj_t));
    return result;
}

static ox_obj_t tuple_repeat(const ox_obj_tuple_t *self, ox_obj_t count) {
    size_t times;
    if (!ox_seq_repeat_count(count, &times)) {
        return OX_OBJ_NULL;
    }
    ox_obj_t result = ox_obj_new_tuple(ox_seq_multiply_len(self->len, times), nullptr);
    // A zero count or an empty tuple gives the shared constant and nothing to fill. Otherwise (1,
    // 2) * 3 has six slots to write.
    if (result != ox_const_empty_tuple) {
        ox_seq_multiply(self->items, sizeof(ox_obj_t), self->len, times,
                        OX_OBJ_TO_PTR<ox_obj_tuple_t>(result)->items);
    }
    return result;
}

// The right operand may be any tuple-like value, the native tuple of a
// subclass instance included.
ox_obj_t ox_obj_tuple_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    auto *a = OX_OBJ_TO_PTR<ox_obj_tuple_t>(lhs);
    // Handled before the right operand is unwrapped, because here it is a count and would be
    // turned away as not tuple-like.
    if (op == OX_BINARY_OP_MULTIPLY || op == OX_BINARY_OP_INPLACE_MULTIPLY ||
        op == OX_BINARY_OP_REVERSE_MULTIPLY) {
        return tuple_repeat(a, rhs);
    }
    ox_obj_tuple_t *b = tuple_record(rhs);
    // Null reports the operation as unsupported, for comparisons as well as for addition.
    if (b == nullptr) {
        return OX_OBJ_NULL;
    }
    switch (op) {
        case OX_BINARY_OP_ADD:
        case OX_BINARY_OP_INPLACE_ADD:
            return tuple_concat(a, b);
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

// Only loads: a tuple is immutable.
ox_obj_t ox_obj_tuple_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    if (value != OX_OBJ_SENTINEL) {
        return OX_OBJ_NULL;
    }
    ox_obj_tuple_t *self = tuple_record(self_in);
    if (ox_obj_is_type(index, &ox_type_slice)) {
        ox_bound_slice_t bound;
        if (!ox_seq_get_fast_slice_indexes(self->len, index, &bound)) {
            ox_raise_NotImplementedError(
                OX_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        // For bounds 1 and 3 this copies two items starting at items + 1. stop must not be below
        // start, or the cast would produce a huge length. The result is a plain tuple even when
        // self is a derived type.
        return ox_obj_new_tuple(static_cast<size_t>(bound.stop - bound.start), self->items + bound.start);
    }
    size_t i = ox_get_index(&ox_type_tuple, self->len, index, false);
    // No bounds check happens here: the index must already lie below len, which is why
    // ox_get_index is given the length.
    return self->items[i];
}

// ---------------------------------------------------------------------------
// Methods. A tuple cannot change, so the shared search routines may walk
// its items directly.

static ox_obj_tuple_t *native_tuple(ox_obj_t self_in) {
    // Methods can be inherited by Python subclasses, so self may be an instance wrapping the
    // tuple. Callers use the result without a null test and so rely on self being tuple-like.
    return tuple_record(self_in);
}

static ox_obj_t tuple_count(ox_obj_t self_in, ox_obj_t value) {
    ox_obj_tuple_t *self = native_tuple(self_in);
    return ox_seq_count_obj(self->items, self->len, value);
}
static OX_DEFINE_CONST_FUN_OBJ_2(tuple_count_obj, tuple_count);

static ox_obj_t tuple_index(size_t n_args, const ox_obj_t *args) {
    ox_obj_tuple_t *self = native_tuple(args[0]);
    // Passes the whole argument array on, since after self and the value there may be up to two
    // more arguments.
    return ox_seq_index_obj(self->items, self->len, n_args, args);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tuple_index_obj, 2, 4, tuple_index);

static const ox_rom_map_elem_t tuple_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_count), OX_ROM_PTR(&tuple_count_obj)},
    {OX_ROM_QSTR(OX_QSTR_index), OX_ROM_PTR(&tuple_index_obj)},
};
static OX_DEFINE_CONST_DICT(tuple_locals_dict, tuple_locals_dict_table);

void ox_obj_tuple_del(ox_obj_t self_in) {
    // Frees at once, so no other reference may remain. Derived types and the static empty tuple
    // are left alone.
    if (ox_obj_is_type(self_in, &ox_type_tuple) && self_in != ox_const_empty_tuple) {
        m_free(OX_OBJ_TO_PTR<ox_obj_tuple_t>(self_in));
    }
}

// ---------------------------------------------------------------------------
// Iteration through the polymorphic iterator.

namespace {
// Laid over an ox_obj_iter_buf_t, often in the caller's frame; the assertion below stops a new
// field from writing past it.
struct tuple_it_t {
    ox_obj_base_t base;
    ox_fun_1_t iternext;
    ox_obj_tuple_t *tuple;
    size_t cur;
};
static_assert(sizeof(tuple_it_t) <= sizeof(ox_obj_iter_buf_t));
}  // namespace

static ox_obj_t tuple_it_iternext(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<tuple_it_t>(self_in);
    // cur stays at len once the items run out, so further calls keep reporting the end.
    if (self->cur < self->tuple->len) {
        return self->tuple->items[self->cur++];
    }
    return OX_OBJ_STOP_ITERATION;
}

// Also the mark by which ox_obj_is_tuple_compatible knows tuple layouts, so a type with another
// layout must not use it. An iterator built in a caller's buffer is valid only as long as that
// buffer.
ox_obj_t ox_obj_tuple_getiter(ox_obj_t o_in, ox_obj_iter_buf_t *iter_buf) {
    if (iter_buf == nullptr) {
        iter_buf = ox_obj_malloc<ox_obj_iter_buf_t>(&ox_type_polymorph_iter);
    }
    auto *it = reinterpret_cast<tuple_it_t *>(iter_buf);
    // A caller's buffer arrives without a type, so it is set here for both cases.
    it->base.type = &ox_type_polymorph_iter;
    it->iternext = tuple_it_iternext;
    it->tuple = OX_OBJ_TO_PTR<ox_obj_tuple_t>(o_in);
    it->cur = 0;
    return OX_OBJ_FROM_PTR(it);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_tuple, OX_QSTR_tuple, OX_TYPE_FLAG_JSON,
                         ox_slot_make_new(tuple_make_new), ox_slot_print(tuple_print),
                         ox_slot_unary_op(ox_obj_tuple_unary_op), ox_slot_binary_op(ox_obj_tuple_binary_op),
                         ox_slot_subscr(ox_obj_tuple_subscr), ox_slot_getiter(ox_obj_tuple_getiter),
                         ox_slot_locals_dict(&tuple_locals_dict));
