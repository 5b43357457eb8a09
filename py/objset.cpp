// The set and frozenset types: construction, methods, operators, hashing,
// printing and iteration.
//
// Both types run the same handlers. What differs is the type word, which
// method table each type offers, and whether an in-place operator changes
// its left operand (only an exact `set`) or builds a new object. Copies keep
// the source's slot order by duplicating its table word for word.

#include "py/objset.h"

#include "py/args.h"
#include "py/misc.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

ox_obj_set_t *set_self(ox_obj_t o) { return OX_OBJ_TO_PTR<ox_obj_set_t>(o); }

ox_obj_set_t *set_alloc(const ox_obj_type_t *type) {
    auto *self = ox_obj_malloc<ox_obj_set_t>(type);
    self->set = {0, 0, nullptr};
    return self;
}

void set_add(ox_obj_t self_in, ox_obj_t item) {
    ox_set_lookup(&set_self(self_in)->set, item, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

bool set_has(ox_obj_t self_in, ox_obj_t item) {
    return ox_set_lookup(&set_self(self_in)->set, item, OX_MAP_LOOKUP) != OX_OBJ_NULL;
}

// Applies one lookup kind to every item that `iterable` yields.
void set_apply_iterable(ox_obj_t self_in, ox_obj_t iterable, ox_map_lookup_kind_t kind) {
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(iterable, &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        ox_set_lookup(&set_self(self_in)->set, item, kind);
    }
}

// A new object of the source's type with a word-for-word copy of its table.
// The copy is allocated before its table, so the object is on the machine
// stack while the table is made.
ox_obj_t set_copy(ox_obj_t self_in) {
    const ox_obj_set_t *src = set_self(self_in);
    ox_obj_set_t *copy = set_alloc(src->base.type);
    if (src->set.alloc != 0) {
        ox_obj_t *table = m_new<ox_obj_t>(src->set.alloc);
        std::memcpy(table, src->set.table, src->set.alloc * sizeof(ox_obj_t));
        copy->set = {src->set.alloc, src->set.used, table};
    }
    return OX_OBJ_FROM_PTR(copy);
}

// ---------------------------------------------------------------------------
// Iteration: a polymorphic iterator in the caller's buffer.

struct ox_obj_set_it_t {
    ox_obj_base_t base;
    ox_fun_1_t iternext;
    ox_obj_set_t *set;
    size_t cur;
};
static_assert(sizeof(ox_obj_set_it_t) <= sizeof(ox_obj_iter_buf_t));

// The table and its size are read afresh at every step: a set changed
// while it is iterated is scanned over whatever table it has now.
ox_obj_t set_it_iternext(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<ox_obj_set_it_t>(self_in);
    const ox_set_t *set = &self->set->set;
    for (size_t pos = self->cur; pos < set->alloc; pos++) {
        if (ox_set_slot_is_filled(set, pos)) {
            self->cur = pos + 1;
            return set->table[pos];
        }
    }
    self->cur = set->alloc;
    return OX_OBJ_STOP_ITERATION;
}

ox_obj_t set_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    if (iter_buf == nullptr) {
        iter_buf = ox_obj_malloc<ox_obj_iter_buf_t>(&ox_type_polymorph_iter);
    }
    auto *it = reinterpret_cast<ox_obj_set_it_t *>(iter_buf);
    it->base.type = &ox_type_polymorph_iter;
    it->iternext = set_it_iternext;
    it->set = set_self(self_in);
    it->cur = 0;
    return OX_OBJ_FROM_PTR(it);
}

// ---------------------------------------------------------------------------
// Construction and printing.

ox_obj_t set_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(0, 1, false));
    ox_obj_t self = ox_obj_new_set(0, nullptr);
    if (n_args == 1) {
        set_apply_iterable(self, args[0], OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    // A frozenset is built as a set and changes its type only when full.
    set_self(self)->base.type = type;
    return self;
}

void set_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;
    const ox_obj_set_t *self = set_self(self_in);
    bool frozen = self->base.type == &ox_type_frozenset;
    if (self->set.used == 0) {
        ox_print_str(print, frozen ? "frozenset()" : "set()");
        return;
    }
    ox_print_str(print, frozen ? "frozenset({" : "{");
    bool first = true;
    for (size_t pos = 0; pos < self->set.alloc; pos++) {
        if (!ox_set_slot_is_filled(&self->set, pos)) {
            continue;
        }
        if (!first) {
            ox_print_str(print, ", ");
        }
        first = false;
        ox_obj_print_helper(print, self->set.table[pos], PRINT_REPR);
    }
    ox_print_str(print, frozen ? "})" : "}");
}

// ---------------------------------------------------------------------------
// The set algebra shared by methods and operators.

void set_update_all(ox_obj_t self_in, size_t n_others, const ox_obj_t *others) {
    for (size_t i = 0; i < n_others; i++) {
        set_apply_iterable(self_in, others[i], OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
}

// Removes from target every item of each other in turn; an other that is
// the target itself empties it (iterating it while removing would skip).
void set_difference_into(ox_obj_t target, size_t n_others, const ox_obj_t *others) {
    for (size_t i = 0; i < n_others; i++) {
        if (others[i] == target) {
            ox_set_clear(&set_self(target)->set);
        } else {
            set_apply_iterable(target, others[i], OX_MAP_LOOKUP_REMOVE_IF_FOUND);
        }
    }
}

// The items of other that self holds, in a new `set` (whatever self's type).
ox_obj_t set_intersect(ox_obj_t self_in, ox_obj_t other) {
    ox_obj_t result = ox_obj_new_set(0, nullptr);
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(other, &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        if (set_has(self_in, item)) {
            set_add(result, item);
        }
    }
    return result;
}

ox_obj_t set_intersection(ox_obj_t self_in, ox_obj_t other) {
    return other == self_in ? set_copy(self_in) : set_intersect(self_in, other);
}

// Self takes over the intersection's table; the old table goes back to the
// heap at once.
void set_intersection_update_in_place(ox_obj_t self_in, ox_obj_t other) {
    if (other == self_in) {
        return;
    }
    ox_obj_set_t *result = set_self(set_intersect(self_in, other));
    ox_obj_set_t *self = set_self(self_in);
    ox_set_clear(&self->set);
    self->set = result->set;
    result->set = {0, 0, nullptr};
}

ox_obj_t set_union(ox_obj_t self_in, ox_obj_t other) {
    ox_obj_t result = set_copy(self_in);
    set_update_all(result, 1, &other);
    return result;
}

ox_obj_t set_symmetric_difference(ox_obj_t self_in, ox_obj_t other) {
    ox_obj_t result = set_copy(self_in);
    set_apply_iterable(result, other, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    return result;
}

ox_obj_t set_difference_of(ox_obj_t self_in, size_t n_others, const ox_obj_t *others) {
    ox_obj_t result = set_copy(self_in);
    set_difference_into(result, n_others, others);
    return result;
}

// Whether every element of a is in b (and, for proper, b has more). An
// operand that is not a set is first made into a temporary set, whose table
// is released before answering rather than at the next collection.
bool set_subset_test(ox_obj_t a, ox_obj_t b, bool proper) {
    bool a_temp = !ox_obj_is_set_or_frozenset(a);
    bool b_temp = !ox_obj_is_set_or_frozenset(b);
    if (a_temp) {
        a = set_make_new(&ox_type_set, 1, 0, &a);
    }
    if (b_temp) {
        b = set_make_new(&ox_type_set, 1, 0, &b);
    }
    bool answer = true;
    if (proper && set_self(a)->set.used == set_self(b)->set.used) {
        answer = false;
    } else {
        ox_obj_iter_buf_t iter_buf;
        ox_obj_t iter = set_getiter(a, &iter_buf);
        ox_obj_t item;
        while ((item = set_it_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
            if (!set_has(b, item)) {
                answer = false;
                break;
            }
        }
    }
    if (a_temp) {
        ox_set_clear(&set_self(a)->set);
    }
    if (b_temp) {
        ox_set_clear(&set_self(b)->set);
    }
    return answer;
}

// ---------------------------------------------------------------------------
// Methods. A method reached through an instance always has a set or a
// frozenset as self; one fetched from the type is checked by the caller.

ox_obj_t set_add_method(ox_obj_t self_in, ox_obj_t item) {
    set_add(self_in, item);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(set_add_obj, set_add_method);

ox_obj_t set_clear_method(ox_obj_t self_in) {
    ox_set_clear(&set_self(self_in)->set);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(set_clear_obj, set_clear_method);

OX_DEFINE_CONST_FUN_OBJ_1(set_copy_obj, set_copy);

ox_obj_t set_discard(ox_obj_t self_in, ox_obj_t item) {
    ox_set_lookup(&set_self(self_in)->set, item, OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(set_discard_obj, set_discard);

ox_obj_t set_difference_method(size_t n_args, const ox_obj_t *args) {
    return set_difference_of(args[0], n_args - 1, args + 1);
}
OX_DEFINE_CONST_FUN_OBJ_VAR(set_difference_obj, 1, set_difference_method);

ox_obj_t set_difference_update(size_t n_args, const ox_obj_t *args) {
    set_difference_into(args[0], n_args - 1, args + 1);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_VAR(set_difference_update_obj, 1, set_difference_update);

OX_DEFINE_CONST_FUN_OBJ_2(set_intersection_obj, set_intersection);

ox_obj_t set_intersection_update(ox_obj_t self_in, ox_obj_t other) {
    set_intersection_update_in_place(self_in, other);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(set_intersection_update_obj, set_intersection_update);

ox_obj_t set_isdisjoint(ox_obj_t self_in, ox_obj_t other) {
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(other, &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        if (set_has(self_in, item)) {
            return ox_const_false;
        }
    }
    return ox_const_true;
}
OX_DEFINE_CONST_FUN_OBJ_2(set_isdisjoint_obj, set_isdisjoint);

ox_obj_t set_issubset(ox_obj_t self_in, ox_obj_t other) {
    return ox_obj_new_bool(set_subset_test(self_in, other, false));
}
OX_DEFINE_CONST_FUN_OBJ_2(set_issubset_obj, set_issubset);

ox_obj_t set_issuperset(ox_obj_t self_in, ox_obj_t other) {
    return ox_obj_new_bool(set_subset_test(other, self_in, false));
}
OX_DEFINE_CONST_FUN_OBJ_2(set_issuperset_obj, set_issuperset);

ox_obj_t set_pop(ox_obj_t self_in) {
    ox_obj_t item = ox_set_remove_first(&set_self(self_in)->set);
    if (item == OX_OBJ_NULL) {
        ox_raise_msg_varg(&ox_type_KeyError, OX_ERROR_TEXT("pop from empty %q"), OX_QSTR_set);
    }
    return item;
}
OX_DEFINE_CONST_FUN_OBJ_1(set_pop_obj, set_pop);

ox_obj_t set_remove(ox_obj_t self_in, ox_obj_t item) {
    if (ox_set_lookup(&set_self(self_in)->set, item, OX_MAP_LOOKUP_REMOVE_IF_FOUND) == OX_OBJ_NULL) {
        ox_raise_type_arg(&ox_type_KeyError, item);
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(set_remove_obj, set_remove);

OX_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_obj, set_symmetric_difference);

ox_obj_t set_symmetric_difference_update(ox_obj_t self_in, ox_obj_t other) {
    set_apply_iterable(self_in, other, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_update_obj, set_symmetric_difference_update);

OX_DEFINE_CONST_FUN_OBJ_2(set_union_obj, set_union);

ox_obj_t set_update(size_t n_args, const ox_obj_t *args) {
    set_update_all(args[0], n_args - 1, args + 1);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_VAR(set_update_obj, 1, set_update);

// __contains__ runs the CONTAINS operation of the object's own type.
ox_obj_t set_contains(ox_obj_t self_in, ox_obj_t item) {
    const ox_obj_type_t *type = ox_obj_get_type(self_in);
    return OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_BINARY_OP).binary_op(OX_BINARY_OP_CONTAINS, self_in, item);
}
OX_DEFINE_CONST_FUN_OBJ_2(set_contains_obj, set_contains);

// ---------------------------------------------------------------------------
// Operators.

ox_obj_t set_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    const ox_obj_set_t *self = set_self(self_in);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(self->set.used != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(self->set.used));
        case OX_UNARY_OP_HASH: {
            if (self->base.type != &ox_type_frozenset) {
                return OX_OBJ_NULL;
            }
            // Addition commutes, so equal frozensets hash equally whatever
            // their slot order.
            uintptr_t hash = reinterpret_cast<uintptr_t>(&ox_type_frozenset);
            for (size_t pos = 0; pos < self->set.alloc; pos++) {
                if (ox_set_slot_is_filled(&self->set, pos)) {
                    ox_obj_t h = ox_unary_op(OX_UNARY_OP_HASH, self->set.table[pos]);
                    hash += static_cast<uintptr_t>(OX_OBJ_SMALL_INT_VALUE(h));
                }
            }
            return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(hash));
        }
        default:
            return OX_OBJ_NULL;
    }
}

ox_obj_t set_comparison(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    switch (op) {
        case OX_BINARY_OP_LESS:
            return ox_obj_new_bool(set_subset_test(lhs, rhs, true));
        case OX_BINARY_OP_MORE:
            return ox_obj_new_bool(set_subset_test(rhs, lhs, true));
        case OX_BINARY_OP_EQUAL:
            if (set_self(lhs)->set.used != set_self(rhs)->set.used) {
                return ox_const_false;
            }
            return ox_obj_new_bool(set_subset_test(lhs, rhs, false));
        case OX_BINARY_OP_LESS_EQUAL:
            return ox_obj_new_bool(set_subset_test(lhs, rhs, false));
        case OX_BINARY_OP_MORE_EQUAL:
            return ox_obj_new_bool(set_subset_test(rhs, lhs, false));
        default:
            return OX_OBJ_NULL;
    }
}

// The in-place forms change lhs only when it is exactly a `set`; for a
// frozenset they build a new object like the plain forms.
ox_obj_t set_in_place(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    switch (op) {
        case OX_BINARY_OP_INPLACE_OR:
            set_update_all(lhs, 1, &rhs);
            break;
        case OX_BINARY_OP_INPLACE_XOR:
            set_apply_iterable(lhs, rhs, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
            break;
        case OX_BINARY_OP_INPLACE_AND:
            set_intersection_update_in_place(lhs, rhs);
            break;
        default:
            set_difference_into(lhs, 1, &rhs);
            break;
    }
    return lhs;
}

// The set or frozenset that o is or (for a derived class) holds, or null.
ox_obj_t native_set(ox_obj_t o) {
    ox_obj_t native = ox_obj_cast_to_native_base(o, &ox_type_set);
    return native != OX_OBJ_NULL ? native : ox_obj_cast_to_native_base(o, &ox_type_frozenset);
}

ox_obj_t set_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    if (op == OX_BINARY_OP_CONTAINS) {
        return ox_obj_new_bool(set_has(lhs, rhs));
    }
    rhs = native_set(rhs);
    if (rhs == OX_OBJ_NULL) {
        return OX_OBJ_NULL;
    }
    bool update = ox_obj_is_type(lhs, &ox_type_set);
    switch (op) {
        case OX_BINARY_OP_INPLACE_OR:
        case OX_BINARY_OP_INPLACE_XOR:
        case OX_BINARY_OP_INPLACE_AND:
        case OX_BINARY_OP_INPLACE_SUBTRACT:
            if (update) {
                return set_in_place(op, lhs, rhs);
            }
            // The plain operator sits 13 places above its in-place form.
            return set_binary_op(static_cast<ox_binary_op_t>(op + 13), lhs, rhs);
        case OX_BINARY_OP_OR:
            return set_union(lhs, rhs);
        case OX_BINARY_OP_XOR:
            return set_symmetric_difference(lhs, rhs);
        case OX_BINARY_OP_AND:
            return set_intersection(lhs, rhs);
        case OX_BINARY_OP_SUBTRACT:
            return set_difference_of(lhs, 1, &rhs);
        default:
            return set_comparison(op, lhs, rhs);
    }
}

static_assert(OX_BINARY_OP_SUBTRACT == OX_BINARY_OP_INPLACE_SUBTRACT + 13);
static_assert(OX_BINARY_OP_AND == OX_BINARY_OP_INPLACE_AND + 13);

// ---------------------------------------------------------------------------
// Method tables and type records.

const ox_rom_map_elem_t set_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_add), OX_ROM_PTR(&set_add_obj)},
    {OX_ROM_QSTR(OX_QSTR_clear), OX_ROM_PTR(&set_clear_obj)},
    {OX_ROM_QSTR(OX_QSTR_copy), OX_ROM_PTR(&set_copy_obj)},
    {OX_ROM_QSTR(OX_QSTR_discard), OX_ROM_PTR(&set_discard_obj)},
    {OX_ROM_QSTR(OX_QSTR_difference), OX_ROM_PTR(&set_difference_obj)},
    {OX_ROM_QSTR(OX_QSTR_difference_update), OX_ROM_PTR(&set_difference_update_obj)},
    {OX_ROM_QSTR(OX_QSTR_intersection), OX_ROM_PTR(&set_intersection_obj)},
    {OX_ROM_QSTR(OX_QSTR_intersection_update), OX_ROM_PTR(&set_intersection_update_obj)},
    {OX_ROM_QSTR(OX_QSTR_isdisjoint), OX_ROM_PTR(&set_isdisjoint_obj)},
    {OX_ROM_QSTR(OX_QSTR_issubset), OX_ROM_PTR(&set_issubset_obj)},
    {OX_ROM_QSTR(OX_QSTR_issuperset), OX_ROM_PTR(&set_issuperset_obj)},
    {OX_ROM_QSTR(OX_QSTR_pop), OX_ROM_PTR(&set_pop_obj)},
    {OX_ROM_QSTR(OX_QSTR_remove), OX_ROM_PTR(&set_remove_obj)},
    {OX_ROM_QSTR(OX_QSTR_symmetric_difference), OX_ROM_PTR(&set_symmetric_difference_obj)},
    {OX_ROM_QSTR(OX_QSTR_symmetric_difference_update), OX_ROM_PTR(&set_symmetric_difference_update_obj)},
    {OX_ROM_QSTR(OX_QSTR_union), OX_ROM_PTR(&set_union_obj)},
    {OX_ROM_QSTR(OX_QSTR_update), OX_ROM_PTR(&set_update_obj)},
    {OX_ROM_QSTR(OX_QSTR___contains__), OX_ROM_PTR(&set_contains_obj)},
};
OX_DEFINE_CONST_DICT(set_locals_dict, set_locals_dict_table);

const ox_rom_map_elem_t frozenset_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_copy), OX_ROM_PTR(&set_copy_obj)},
    {OX_ROM_QSTR(OX_QSTR_difference), OX_ROM_PTR(&set_difference_obj)},
    {OX_ROM_QSTR(OX_QSTR_intersection), OX_ROM_PTR(&set_intersection_obj)},
    {OX_ROM_QSTR(OX_QSTR_isdisjoint), OX_ROM_PTR(&set_isdisjoint_obj)},
    {OX_ROM_QSTR(OX_QSTR_issubset), OX_ROM_PTR(&set_issubset_obj)},
    {OX_ROM_QSTR(OX_QSTR_issuperset), OX_ROM_PTR(&set_issuperset_obj)},
    {OX_ROM_QSTR(OX_QSTR_symmetric_difference), OX_ROM_PTR(&set_symmetric_difference_obj)},
    {OX_ROM_QSTR(OX_QSTR_union), OX_ROM_PTR(&set_union_obj)},
    {OX_ROM_QSTR(OX_QSTR___contains__), OX_ROM_PTR(&set_contains_obj)},
};
OX_DEFINE_CONST_DICT(frozenset_locals_dict, frozenset_locals_dict_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(ox_type_set, OX_QSTR_set, OX_TYPE_FLAG_NONE, ox_slot_make_new(set_make_new),
                         ox_slot_print(set_print), ox_slot_unary_op(set_unary_op),
                         ox_slot_binary_op(set_binary_op), ox_slot_getiter(set_getiter),
                         ox_slot_locals_dict(&set_locals_dict));

// Only frozenset compares with any type, so `set == frozenset` reaches the
// shared operation through the frozenset operand in either order.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_frozenset, OX_QSTR_frozenset, OX_TYPE_FLAG_EQ_ANY_TYPE,
                         ox_slot_make_new(set_make_new), ox_slot_print(set_print),
                         ox_slot_unary_op(set_unary_op), ox_slot_binary_op(set_binary_op),
                         ox_slot_getiter(set_getiter), ox_slot_locals_dict(&frozenset_locals_dict));

bool ox_obj_is_set_or_frozenset(ox_const_obj_t o) {
    return ox_obj_is_type(o, &ox_type_set) || ox_obj_is_type(o, &ox_type_frozenset);
}

ox_obj_t ox_obj_new_set(size_t n, const ox_obj_t *items) {
    ox_obj_set_t *self = set_alloc(&ox_type_set);
    ox_set_init(&self->set, n);
    for (size_t i = 0; i < n; i++) {
        set_add(OX_OBJ_FROM_PTR(self), items[i]);
    }
    return OX_OBJ_FROM_PTR(self);
}

void ox_obj_set_store(ox_obj_t self_in, ox_obj_t item) { set_add(self_in, item); }
