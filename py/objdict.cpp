// The dict and OrderedDict types, their three view kinds and the view
// iterator.
//
// Every method first maps self to the native dictionary inside it, so the
// methods also work on instances of Python subclasses. A view holds only the
// dictionary and reads it afresh whenever it is iterated or measured.

#include <cstring>

#include "py/args.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

// A view keeps the object it was made from, possibly a subclass instance, and not its native
// dictionary or entries; native_dict is applied again at each use, so later changes to the
// dictionary show through.
struct ox_obj_dict_view_t {
    ox_obj_base_t base;
    ox_obj_t dict;
    ox_dict_view_kind_t kind;
};

// Built in the caller's four-word iteration buffer when one is offered.
struct ox_obj_dict_view_it_t {
    // The cursor counts slots of the entry table, not entries returned. As with the view, dict is
    // the original object and is resolved again at every step.
    ox_obj_base_t base;
    ox_dict_view_kind_t kind;
    ox_obj_t dict;
    size_t cur;
};
// dict_view_it_new writes this structure over the caller's buffer, so a field that made it larger
// would overwrite the caller's stack.
static_assert(sizeof(ox_obj_dict_view_it_t) <= sizeof(ox_obj_iter_buf_t));

// Indexed by the view kind when a view is printed, so the order must follow ox_dict_view_kind_t.
// The assertion below catches a missing name, not two swapped ones.
constexpr const char *ox_dict_view_names[] = {"dict_items", "dict_keys", "dict_values"};
static_assert(OX_ARRAY_SIZE(ox_dict_view_names) == OX_DICT_VIEW_VALUES + 1);

// Compares type pointers only, so a Python subclass gives false; dict_fromkeys relies on that to
// choose between direct allocation and calling the class.
bool is_exact_dict_type(const ox_obj_type_t *t) { return t == &ox_type_dict || t == &ox_type_ordereddict; }

// The object itself when it is exactly of `type`, the native-base word of a
// run-time class instance whose class derives from `type`, else null.
ox_obj_t cast_to_native(ox_obj_t obj, const ox_obj_type_t *type) {
    // An immediate value has no object header, so its type must not be read.
    if (!ox_obj_is_obj(obj)) {
        return OX_OBJ_NULL;
    }
    const ox_obj_type_t *t = OX_OBJ_TO_PTR<ox_obj_base_t>(obj)->type;
    if (t == type) {
        return obj;
    }
    // The flag is tested first because only instances of run-time classes have a subobj array. An
    // OrderedDict asked for as a dict therefore yields null here although dict is its parent,
    // which is why native_dict asks for both types.
    if ((t->flags & OX_TYPE_FLAG_USER_CLASS) && ox_obj_is_subclass_fast(t, type)) {
        return OX_OBJ_TO_PTR<ox_obj_instance_t>(obj)->subobj[0];
    }
    return OX_OBJ_NULL;
}

// The OrderedDict base of the object if it has one, else its dict base.
ox_obj_dict_t *native_dict(ox_obj_t obj) {
    ox_obj_t native = cast_to_native(obj, &ox_type_ordereddict);
    if (native == OX_OBJ_NULL) {
        native = cast_to_native(obj, &ox_type_dict);
    }
    // The test is made on the word that was extracted, so the cast below is reached only for a
    // real dictionary, while the message names the type of the object the caller passed.
    if (!ox_obj_is_dict_or_ordereddict(native)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), OX_QSTR_self, OX_QSTR_dict,
                                ox_obj_get_type(obj)->name);
    }
    return OX_OBJ_TO_PTR<ox_obj_dict_t>(native);
}

[[noreturn]] void raise_key_error(ox_obj_t key) { ox_raise_type_arg(&ox_type_KeyError, key); }

// The ordered flag follows from the exact type: an OrderedDict keeps its entries in insertion
// order in the table, and popitem and move_to_end index the table on that basis.
ox_obj_dict_t *dict_alloc(const ox_obj_type_t *type, size_t n) {
    ox_obj_dict_t *d = ox_obj_malloc<ox_obj_dict_t>(type);
    ox_map_init(&d->map, n);
    d->map.is_ordered = type == &ox_type_ordereddict;
    return d;
}

// Every live entry of `src` is stored into `dest`, in src's order.
void dict_store_all(ox_obj_dict_t *dest, ox_obj_dict_t *src) {
    size_t cur = 0;
    while (ox_map_elem_t *elem = dict_iter_next(src, &cur)) {
        // The lookup returns the existing entry or a new one, and the assignment then fills in the
        // value either way, so a key already in dest takes the value from src. The caller makes
        // sure that the two dictionaries differ.
        ox_map_lookup(&dest->map, elem->key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = elem->value;
    }
}

// Stores (key, value) pairs yielded by `other`, which is a dictionary or an
// iterable of two-item iterables.
void dict_update_from(ox_obj_dict_t *self, ox_obj_t other) {
    if (ox_obj_is_dict_or_ordereddict(other)) {
        ox_obj_dict_t *src = OX_OBJ_TO_PTR<ox_obj_dict_t>(other);
        // Updating a dictionary from itself would change nothing, so it is skipped, and the table
        // is never walked while it is also being stored into.
        if (src != self) {
            dict_store_all(self, src);
        }
        return;
    }
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(other, &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        ox_obj_iter_buf_t pair_buf;
        ox_obj_t pair = ox_getiter(item, &pair_buf);
        ox_obj_t key = ox_iternext(pair);
        // An item that ends before its key is not asked for another element.
        ox_obj_t value = key == OX_OBJ_STOP_ITERATION ? OX_OBJ_STOP_ITERATION : ox_iternext(pair);
        // The third step must find the item exhausted. The string "ab" stores "b" under "a", while
        // "a" and "abc" both raise. Pairs stored before the bad item stay in the dictionary.
        if (value == OX_OBJ_STOP_ITERATION || ox_iternext(pair) != OX_OBJ_STOP_ITERATION) {
            ox_raise_ValueError(OX_ERROR_TEXT("dict update sequence has wrong length"));
        }
        ox_map_lookup(&self->map, key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    }
}

void dict_store_kw(ox_obj_dict_t *self, ox_map_t *kw_args) {
    // The walk covers all allocated slots and tests each, since filled slots need not be adjacent.
    // Existing keys are overwritten, so keyword arguments win over whatever the callers stored
    // before.
    for (size_t i = 0; i < kw_args->alloc; i++) {
        if (ox_map_slot_is_filled(kw_args, i)) {
            ox_map_elem_t *kw = &kw_args->table[i];
            ox_map_lookup(&self->map, kw->key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = kw->value;
        }
    }
}

// ---------------------------------------------------------------------------
// Printing.

bool is_str_or_bytes(ox_obj_t o) { return ox_obj_is_str(o) || ox_obj_is_type(o, &ox_type_bytes); }

// Writes the entries without the braces. The separator goes before each entry except the first, so
// an empty dictionary prints nothing and no separator trails.
void dict_print_entries(const ox_print_t *print, ox_obj_dict_t *d, ox_print_kind_t kind,
                        const char *item_sep, const char *key_sep) {
    size_t cur = 0;
    bool first = true;
    while (ox_map_elem_t *elem = dict_iter_next(d, &cur)) {
        if (!first) {
            ox_print_str(print, item_sep);
        }
        first = false;
        // JSON keys are strings: anything else is written between quotes.
        bool quote = kind == PRINT_JSON && !is_str_or_bytes(elem->key);
        // With JSON output the integer key 1 is written as "1", while a string key gets its quotes
        // from its own printer and must not be quoted twice.
        if (quote) {
            ox_print_str(print, "\"");
        }
        ox_obj_print_helper(print, elem->key, kind);
        if (quote) {
            ox_print_str(print, "\"");
        }
        ox_print_str(print, key_sep);
        ox_obj_print_helper(print, elem->value, kind);
    }
}

void dict_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    ox_obj_dict_t *d = native_dict(self_in);
    const char *item_sep = ", ";
    const char *key_sep = ": ";
    bool wrap = false;
    if (kind == PRINT_JSON) {
        // With PRINT_JSON the caller must pass a printer that is really an ox_print_ext_t, because
        // the separators are read from the fields beyond the plain printer.
        const ox_print_ext_t *ext = reinterpret_cast<const ox_print_ext_t *>(print);
        item_sep = ext->item_separator;
        key_sep = ext->key_separator;
    } else {
        // Both str and repr show the contents in repr form, so strings inside a dictionary keep
        // their quotes even when the dictionary itself is printed with str.
        kind = PRINT_REPR;
        // The native dictionary's type decides, not the type of self, so the name printed below is
        // the native one even for a subclass instance. JSON output never gets this wrapper.
        wrap = d->base.type != &ox_type_dict;
    }
    if (wrap) {
        ox_print_str(print, qstr_str(d->base.type->name));
        ox_print_str(print, "(");
    }
    ox_print_str(print, "{");
    dict_print_entries(print, d, kind, item_sep, key_sep);
    ox_print_str(print, "}");
    if (wrap) {
        ox_print_str(print, ")");
    }
}

// ---------------------------------------------------------------------------
// Operators.

ox_obj_t dict_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    ox_obj_dict_t *d = native_dict(self_in);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(d->map.used != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(d->map.used));
        default:
            return OX_OBJ_NULL;  // a dictionary is unhashable
    }
}

// Walks both dictionaries in step, so order counts: {a: 1, b: 2} against {b: 2, a: 1} fails at the
// first pair of entries.
bool ordereddicts_equal(ox_obj_dict_t *a, ox_obj_dict_t *b) {
    size_t cur_a = 0;
    size_t cur_b = 0;
    for (;;) {
        ox_map_elem_t *ea = dict_iter_next(a, &cur_a);
        ox_map_elem_t *eb = dict_iter_next(b, &cur_b);
        if (ea == nullptr || eb == nullptr) {
            // At least one side has ended here, so the pointers are equal only when both are null,
            // meaning that both ended at the same step.
            return ea == eb;
        }
        if (!ox_obj_equal(ea->key, eb->key) || !ox_obj_equal(ea->value, eb->value)) {
            return false;
        }
    }
}

// Order does not matter here. Keys are unique within a dictionary, so with equal counts it is
// enough to find every entry of a in b; no second pass from b to a is needed.
bool dict_entries_found_in(ox_obj_dict_t *a, ox_obj_dict_t *b) {
    if (a->map.used != b->map.used) {
        return false;
    }
    size_t cur = 0;
    while (ox_map_elem_t *elem = dict_iter_next(a, &cur)) {
        ox_map_elem_t *other = ox_map_lookup(&b->map, elem->key, OX_MAP_LOOKUP);
        if (other == nullptr || !ox_obj_equal(elem->value, other->value)) {
            return false;
        }
    }
    return true;
}

// Equality is asymmetric by design: an OrderedDict on the left compares with
// a plain dict on the right by content, while a plain dict on the left is
// never equal to an OrderedDict. Both types therefore answer equality for
// any right operand themselves (their records carry OX_TYPE_FLAG_EQ_ANY_TYPE),
// so that the runtime never retries with the operands swapped. For operands
// outside the dict family the answer is left to the other type.
ox_obj_t dict_equal(ox_obj_t lhs, ox_obj_t rhs) {
    ox_obj_dict_t *l = native_dict(lhs);
    if (ox_obj_is_type(lhs, &ox_type_ordereddict) && ox_obj_is_type(rhs, &ox_type_ordereddict)) {
        return ox_obj_new_bool(ordereddicts_equal(l, OX_OBJ_TO_PTR<ox_obj_dict_t>(rhs)));
    }
    // An exact dict on the right is compared by content whichever dictionary type is on the left.
    // A plain dict compared with an OrderedDict falls through to the next test and gets False.
    if (ox_obj_is_type(rhs, &ox_type_dict)) {
        return ox_obj_new_bool(dict_entries_found_in(l, OX_OBJ_TO_PTR<ox_obj_dict_t>(rhs)));
    }
    if (ox_obj_is_dict_or_ordereddict(rhs)) {
        return ox_const_false;
    }
    return OX_OBJ_NULL;
}

ox_obj_t dict_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    switch (op) {
        case OX_BINARY_OP_CONTAINS:
            return ox_obj_new_bool(ox_map_lookup(&native_dict(lhs)->map, rhs, OX_MAP_LOOKUP) != nullptr);
        case OX_BINARY_OP_EQUAL:
            return dict_equal(lhs, rhs);
        case OX_BINARY_OP_OR: {
            // The left operand stays untouched. The copy takes the type of its native dictionary,
            // so OrderedDict | dict gives an OrderedDict, and on a shared key the right operand's
            // value wins.
            ox_obj_t result = ox_obj_dict_copy(lhs);
            dict_update_from(OX_OBJ_TO_PTR<ox_obj_dict_t>(result), rhs);
            return result;
        }
        case OX_BINARY_OP_INPLACE_OR: {
            ox_obj_dict_t *d = native_dict(lhs);
            ox_ensure_not_fixed(d);
            dict_update_from(d, rhs);
            // Returns the operand itself and not the native dictionary, so after x |= y the name x
            // still refers to the same object, subclass instance or not.
            return lhs;
        }
        default:
            return OX_OBJ_NULL;
    }
}

// The value argument selects the operation: OX_OBJ_NULL deletes, OX_OBJ_SENTINEL loads, and
// anything else is stored. The item methods further down pass these same markers.
ox_obj_t dict_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    if (value == OX_OBJ_NULL) {
        ox_obj_dict_delete(self_in, index);
        return ox_const_none;
    }
    if (value == OX_OBJ_SENTINEL) {
        return ox_obj_dict_get(self_in, index);
    }
    ox_obj_dict_store(self_in, index, value);
    return ox_const_none;
}

// ---------------------------------------------------------------------------
// Views and their iterator.

ox_obj_t dict_view_it_iternext(ox_obj_t self_in) {
    ox_obj_dict_view_it_t *it = OX_OBJ_TO_PTR<ox_obj_dict_view_it_t>(self_in);
    // Nothing but the slot cursor is remembered between steps, so a change made to the dictionary
    // during iteration is not detected. Once the end is reached the cursor stays there and further
    // calls stop again.
    ox_map_elem_t *elem = dict_iter_next(native_dict(it->dict), &it->cur);
    if (elem == nullptr) {
        return OX_OBJ_STOP_ITERATION;
    }
    switch (it->kind) {
        case OX_DICT_VIEW_KEYS:
            return elem->key;
        case OX_DICT_VIEW_VALUES:
            return elem->value;
        default: {
            // Each step over items builds a new tuple, so a tuple already handed out is not
            // altered by later steps or by changes to the dictionary.
            ox_obj_t pair[2] = {elem->key, elem->value};
            return ox_obj_new_tuple(2, pair);
        }
    }
}

ox_obj_t dict_view_it_new(ox_obj_t dict, ox_dict_view_kind_t kind, ox_obj_iter_buf_t *iter_buf) {
    // An iterator built in the caller's buffer lives only as long as that buffer; with no buffer
    // offered it is allocated on the heap.
    ox_obj_dict_view_it_t *it = iter_buf != nullptr ? reinterpret_cast<ox_obj_dict_view_it_t *>(iter_buf)
                                                    : ox_obj_malloc<ox_obj_dict_view_it_t>(&ox_type_dict_view_it);
    // The caller's buffer carries no type yet, so the header must be set here for the runtime to
    // dispatch to dict_view_it_iternext.
    it->base.type = &ox_type_dict_view_it;
    it->kind = kind;
    it->dict = dict;
    it->cur = 0;
    return OX_OBJ_FROM_PTR(it);
}

// Iterating a dictionary directly is the same as iterating its keys view, without creating the
// view.
ox_obj_t dict_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    return dict_view_it_new(self_in, OX_DICT_VIEW_KEYS, iter_buf);
}

ox_obj_t dict_view_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    ox_obj_dict_view_t *view = OX_OBJ_TO_PTR<ox_obj_dict_view_t>(self_in);
    return dict_view_it_new(view->dict, view->kind, iter_buf);
}

// The requested print kind is ignored and the contents always use repr, as in dict_items([('a',
// 1)]).
void dict_view_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    ox_obj_dict_view_t *view = OX_OBJ_TO_PTR<ox_obj_dict_view_t>(self_in);
    ox_obj_dict_t *d = native_dict(view->dict);
    ox_print_str(print, ox_dict_view_names[view->kind]);
    ox_print_str(print, "([");
    size_t cur = 0;
    bool first = true;
    while (ox_map_elem_t *elem = dict_iter_next(d, &cur)) {
        if (!first) {
            ox_print_str(print, ", ");
        }
        first = false;
        if (view->kind == OX_DICT_VIEW_ITEMS) {
            ox_print_str(print, "(");
            ox_obj_print_helper(print, elem->key, PRINT_REPR);
            ox_print_str(print, ", ");
            ox_obj_print_helper(print, elem->value, PRINT_REPR);
            ox_print_str(print, ")");
        } else {
            ox_obj_print_helper(print, view->kind == OX_DICT_VIEW_KEYS ? elem->key : elem->value, PRINT_REPR);
        }
    }
    ox_print_str(print, "])");
}

ox_obj_t dict_view_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    ox_obj_dict_view_t *view = OX_OBJ_TO_PTR<ox_obj_dict_view_t>(self_in);
    if (op == OX_UNARY_OP_HASH) {
        // Keys and items views are unhashable; a values view hashes by its own address, so two
        // values views of one dictionary are distinct.
        if (view->kind != OX_DICT_VIEW_VALUES) {
            return OX_OBJ_NULL;
        }
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(reinterpret_cast<uintptr_t>(view)));
    }
    // Truth and length are passed on to the dictionary, so they give its current state and not
    // that at the time the view was made.
    return dict_unary_op(op, view->dict);
}

ox_obj_t dict_view_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    ox_obj_dict_view_t *view = OX_OBJ_TO_PTR<ox_obj_dict_view_t>(lhs);
    // Only membership in a keys view has a direct answer, a single key lookup. Other combinations
    // return null, which marks the operation as not handled here.
    if (op != OX_BINARY_OP_CONTAINS || view->kind != OX_DICT_VIEW_KEYS) {
        return OX_OBJ_NULL;
    }
    return dict_binary_op(OX_BINARY_OP_CONTAINS, view->dict, rhs);
}

ox_obj_t dict_view_new(ox_obj_t dict, ox_dict_view_kind_t kind) {
    ox_obj_dict_view_t *view = ox_obj_malloc<ox_obj_dict_view_t>(&ox_type_dict_view);
    view->dict = dict;
    view->kind = kind;
    return OX_OBJ_FROM_PTR(view);
}

// ---------------------------------------------------------------------------
// Methods.

ox_obj_t dict_clear(ox_obj_t self_in) {
    ox_obj_dict_t *d = native_dict(self_in);
    ox_ensure_not_fixed(d);
    ox_map_clear(&d->map);
    return ox_const_none;
}

ox_obj_t dict_copy(ox_obj_t self_in) { return ox_obj_dict_copy(self_in); }

ox_obj_t dict_keys(ox_obj_t self_in) { return dict_view_new(self_in, OX_DICT_VIEW_KEYS); }
ox_obj_t dict_values(ox_obj_t self_in) { return dict_view_new(self_in, OX_DICT_VIEW_VALUES); }
ox_obj_t dict_items(ox_obj_t self_in) { return dict_view_new(self_in, OX_DICT_VIEW_ITEMS); }

// get, setdefault and pop: one lookup of the given kind, then the default.
ox_obj_t dict_get_helper(size_t n_args, const ox_obj_t *args, ox_map_lookup_kind_t kind) {
    ox_obj_dict_t *d = native_dict(args[0]);
    // The check depends on the operation and not on its outcome: setdefault on a fixed dictionary
    // raises even when the key is already there.
    if (kind != OX_MAP_LOOKUP) {
        ox_ensure_not_fixed(d);
    }
    ox_map_elem_t *elem = ox_map_lookup(&d->map, args[1], kind);
    // A null value marks an entry that the adding lookup has just created, so setdefault goes on
    // to the default below; a found key returns at once.
    if (elem != nullptr && elem->value != OX_OBJ_NULL) {
        // The value is taken out before the slot is cleared, since after a removing lookup the
        // slot holds the last copy in the table.
        ox_obj_t value = elem->value;
        if (kind == OX_MAP_LOOKUP_REMOVE_IF_FOUND) {
            elem->value = OX_OBJ_NULL;  // the collector may free it now
        }
        return value;
    }
    // Only pop without a default raises for a missing key. get and setdefault fall back to None,
    // and setdefault also stores that None under the key.
    if (n_args < 3 && kind == OX_MAP_LOOKUP_REMOVE_IF_FOUND) {
        raise_key_error(args[1]);
    }
    ox_obj_t value = n_args >= 3 ? args[2] : ox_const_none;
    if (kind == OX_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        elem->value = value;
    }
    return value;
}

ox_obj_t dict_get(size_t n_args, const ox_obj_t *args) { return dict_get_helper(n_args, args, OX_MAP_LOOKUP); }

ox_obj_t dict_setdefault(size_t n_args, const ox_obj_t *args) {
    return dict_get_helper(n_args, args, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

ox_obj_t dict_pop(size_t n_args, const ox_obj_t *args) {
    return dict_get_helper(n_args, args, OX_MAP_LOOKUP_REMOVE_IF_FOUND);
}

ox_obj_t dict_popitem(ox_obj_t self_in) {
    ox_obj_dict_t *d = native_dict(self_in);
    ox_ensure_not_fixed(d);
    // Besides giving the right error, this guarantees a live entry, without which the slot search
    // below would run past the table and used - 1 would wrap.
    if (d->map.used == 0) {
        ox_raise_msg_varg(&ox_type_KeyError, OX_ERROR_TEXT("pop from empty %q"), OX_QSTR_dict);
    }
    // A plain dict gives its lowest live slot, an OrderedDict its last entry.
    size_t pos = 0;
    if (d->map.is_ordered) {
        // Entries of an ordered table fill slots 0 to used - 1 without gaps, so with three entries
        // the last one is in slot 2.
        pos = d->map.used - 1;
    } else {
        while (!ox_map_slot_is_filled(&d->map, pos)) {
            pos++;
        }
    }
    ox_map_elem_t *elem = &d->map.table[pos];
    ox_obj_t pair[2] = {elem->key, elem->value};
    // The tuple is allocated before the entry is touched, so if the allocation raises, the entry
    // is still in the dictionary.
    ox_obj_t result = ox_obj_new_tuple(2, pair);
    // The entry is removed in place without a second lookup. The marker key, the cleared value and
    // the lowered count belong together: the first stops the slot counting as filled, the last is
    // what the length reports.
    elem->key = OX_OBJ_SENTINEL;
    elem->value = OX_OBJ_NULL;
    d->map.used--;
    return result;
}

ox_obj_t dict_update(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    ox_obj_dict_t *d = native_dict(args[0]);
    ox_ensure_not_fixed(d);
    // n_args includes self, hence the subtraction: at most one positional source is allowed.
    // Keywords are not counted here because they arrive in their own map.
    ox_arg_check_num_sig(n_args - 1, 0, OX_FUN_SIG(0, 1, false));
    if (n_args == 2) {
        dict_update_from(d, args[1]);
    }
    // Keywords are stored last and so win: update({'a': 1}, a=2) leaves 2 under 'a'.
    dict_store_kw(d, kw_args);
    return ox_const_none;
}

ox_obj_t dict_fromkeys(size_t n_args, const ox_obj_t *args) {
    const ox_obj_type_t *cls = OX_OBJ_TO_PTR<const ox_obj_type_t>(args[0]);
    ox_obj_t iterable = args[1];
    ox_obj_t value = n_args >= 3 ? args[2] : ox_const_none;
    ox_obj_t result;
    ox_obj_dict_t *d;
    if (is_exact_dict_type(cls)) {
        // A known length only presizes the table. An iterable without one, such as a generator,
        // starts at size 0 and the table grows as keys are added.
        ox_obj_t len = ox_obj_len_maybe(iterable);
        size_t n = len != OX_OBJ_NULL ? static_cast<size_t>(OX_OBJ_SMALL_INT_VALUE(len)) : 0;
        d = dict_alloc(cls, n);
        result = OX_OBJ_FROM_PTR(d);
    } else {
        // A Python subclass builds its instance through its own constructor.
        result = ox_call_function_0(args[0]);
        // The constructor is arbitrary Python code, so its result is checked both for being a
        // dictionary and for being modifiable before keys go in.
        d = native_dict(result);
        ox_ensure_not_fixed(d);
    }
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(iterable, &iter_buf);
    ox_obj_t key;
    while ((key = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        // Repeated keys collapse into one entry, and every key shares the same value object: after
        // fromkeys('ab', []) a change to one list shows under both keys.
        ox_map_lookup(&d->map, key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    }
    return result;
}

ox_obj_t ordereddict_move_to_end(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    // These constants index both allowed_args and vals, so their order must match the table below.
    enum { ARG_key, ARG_last };
    static const ox_arg_t allowed_args[] = {
        {OX_QSTR_key, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_last, OX_ARG_BOOL, {.u_bool = true}},
    };
    // The methods table is shared with dict, so a plain dict can reach this method too. Asking for
    // the OrderedDict base alone turns it away, since the shifting below needs an ordered table.
    ox_obj_t native = cast_to_native(args[0], &ox_type_ordereddict);
    if (native == OX_OBJ_NULL) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), OX_QSTR_self,
                                OX_QSTR_OrderedDict, ox_obj_get_type(args[0])->name);
    }
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed_args)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed_args), allowed_args, vals);
    ox_map_t *map = &OX_OBJ_TO_PTR<ox_obj_dict_t>(native)->map;
    ox_obj_t key = vals[ARG_key].u_obj;
    ox_map_elem_t *elem = ox_map_lookup(map, key, OX_MAP_LOOKUP);
    if (elem == nullptr) {
        raise_key_error(key);
    }
    // Saved by value, because the shift below overwrites the slot that elem points to.
    ox_map_elem_t moved = *elem;
    size_t pos = elem - map->table;
    if (vals[ARG_last].u_bool) {
        // Closes the gap, then puts the entry last. With A B C D and pos 1, two entries move left
        // to give A C D D, and slot 3 then takes B. For an entry already last the count is 0.
        std::memmove(&map->table[pos], &map->table[pos + 1], (map->used - pos - 1) * sizeof(ox_map_elem_t));
        map->table[map->used - 1] = moved;
    } else {
        // Opens slot 0 by moving the earlier entries right. With A B C D and pos 2 this gives A A
        // B D, and storing C yields C A B D. The ranges overlap, so memmove is required.
        std::memmove(&map->table[1], &map->table[0], pos * sizeof(ox_map_elem_t));
        map->table[0] = moved;
    }
    return ox_const_none;
}

// __getitem__, __setitem__ and __delitem__ run the dictionary's own subscript
// handler, so `super().__getitem__(k)` works in a subclass.
ox_obj_t dict_getitem(ox_obj_t self_in, ox_obj_t key) { return dict_subscr(self_in, key, OX_OBJ_SENTINEL); }
ox_obj_t dict_setitem(ox_obj_t self_in, ox_obj_t key, ox_obj_t value) { return dict_subscr(self_in, key, value); }
ox_obj_t dict_delitem(ox_obj_t self_in, ox_obj_t key) { return dict_subscr(self_in, key, OX_OBJ_NULL); }

OX_DEFINE_CONST_FUN_OBJ_2(dict_getitem_obj, dict_getitem);
OX_DEFINE_CONST_FUN_OBJ_3(dict_setitem_obj, dict_setitem);
OX_DEFINE_CONST_FUN_OBJ_2(dict_delitem_obj, dict_delitem);
OX_DEFINE_CONST_FUN_OBJ_1(dict_clear_obj, dict_clear);
OX_DEFINE_CONST_FUN_OBJ_1(dict_copy_obj, dict_copy);
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_fromkeys_fun_obj, 2, 3, dict_fromkeys);
// The class method wrapper supplies the class as args[0], which dict_fromkeys uses to decide how
// to build the result.
OX_DEFINE_CONST_CLASSMETHOD_OBJ(dict_fromkeys_obj, &dict_fromkeys_fun_obj);
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_get_obj, 2, 3, dict_get);
OX_DEFINE_CONST_FUN_OBJ_1(dict_items_obj, dict_items);
OX_DEFINE_CONST_FUN_OBJ_1(dict_keys_obj, dict_keys);
OX_DEFINE_CONST_FUN_OBJ_KW(ordereddict_move_to_end_obj, 1, ordereddict_move_to_end);
// The limits count self, so two arguments mean no default and three mean one was given, which is
// what dict_get_helper tests.
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_pop_obj, 2, 3, dict_pop);
OX_DEFINE_CONST_FUN_OBJ_1(dict_popitem_obj, dict_popitem);
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_setdefault_obj, 2, 3, dict_setdefault);
OX_DEFINE_CONST_FUN_OBJ_KW(dict_update_obj, 1, dict_update);
OX_DEFINE_CONST_FUN_OBJ_1(dict_values_obj, dict_values);

// One table serves both dict and OrderedDict, so a method added here appears on both types and
// must check self if it suits only one.
const ox_rom_map_elem_t dict_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR___delitem__), OX_ROM_PTR(&dict_delitem_obj)},
    {OX_ROM_QSTR(OX_QSTR___getitem__), OX_ROM_PTR(&dict_getitem_obj)},
    {OX_ROM_QSTR(OX_QSTR___setitem__), OX_ROM_PTR(&dict_setitem_obj)},
    {OX_ROM_QSTR(OX_QSTR_clear), OX_ROM_PTR(&dict_clear_obj)},
    {OX_ROM_QSTR(OX_QSTR_copy), OX_ROM_PTR(&dict_copy_obj)},
    {OX_ROM_QSTR(OX_QSTR_fromkeys), OX_ROM_PTR(&dict_fromkeys_obj)},
    {OX_ROM_QSTR(OX_QSTR_get), OX_ROM_PTR(&dict_get_obj)},
    {OX_ROM_QSTR(OX_QSTR_items), OX_ROM_PTR(&dict_items_obj)},
    {OX_ROM_QSTR(OX_QSTR_keys), OX_ROM_PTR(&dict_keys_obj)},
    {OX_ROM_QSTR(OX_QSTR_move_to_end), OX_ROM_PTR(&ordereddict_move_to_end_obj)},
    {OX_ROM_QSTR(OX_QSTR_pop), OX_ROM_PTR(&dict_pop_obj)},
    {OX_ROM_QSTR(OX_QSTR_popitem), OX_ROM_PTR(&dict_popitem_obj)},
    {OX_ROM_QSTR(OX_QSTR_setdefault), OX_ROM_PTR(&dict_setdefault_obj)},
    {OX_ROM_QSTR(OX_QSTR_update), OX_ROM_PTR(&dict_update_obj)},
    {OX_ROM_QSTR(OX_QSTR_values), OX_ROM_PTR(&dict_values_obj)},
};

OX_DEFINE_CONST_DICT(dict_locals_dict, dict_locals_dict_table);

}  // namespace

// Both dictionary types answer equality for any right operand themselves;
// see dict_equal.
constexpr uint16_t DICT_TYPE_FLAGS = OX_TYPE_FLAG_JSON | OX_TYPE_FLAG_EQ_ANY_TYPE;

OX_DEFINE_CONST_OBJ_TYPE(ox_type_dict, OX_QSTR_dict, DICT_TYPE_FLAGS, ox_slot_make_new(ox_obj_dict_make_new),
                         ox_slot_print(dict_print), ox_slot_unary_op(dict_unary_op),
                         ox_slot_binary_op(dict_binary_op), ox_slot_subscr(dict_subscr),
                         ox_slot_getiter(dict_getiter), ox_slot_locals_dict(&dict_locals_dict));

// Both types must share ox_obj_dict_make_new, because ox_obj_is_dict_or_ordereddict recognises a
// dictionary by that slot. The type passed to it decides whether the table is ordered.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_ordereddict, OX_QSTR_OrderedDict, DICT_TYPE_FLAGS,
                         ox_slot_make_new(ox_obj_dict_make_new), ox_slot_print(dict_print),
                         ox_slot_unary_op(dict_unary_op), ox_slot_binary_op(dict_binary_op),
                         ox_slot_subscr(dict_subscr), ox_slot_getiter(dict_getiter),
                         ox_slot_parent(&ox_type_dict), ox_slot_locals_dict(&dict_locals_dict));

// There is no make_new slot: views are created by dict_view_new through keys, values and items.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_dict_view, OX_QSTR_dict_view, OX_TYPE_FLAG_NONE, ox_slot_print(dict_view_print),
                         ox_slot_unary_op(dict_view_unary_op), ox_slot_binary_op(dict_view_binary_op),
                         ox_slot_getiter(dict_view_getiter));

OX_DEFINE_CONST_OBJ_TYPE(ox_type_dict_view_it, OX_QSTR_iterator, OX_TYPE_FLAG_SELF_ITER,
                         ox_slot_iternext(dict_view_it_iternext));

const ox_obj_dict_t ox_const_empty_dict_obj = {{&ox_type_dict}, {0, 1, 1, 0, 0, nullptr}};

// ---------------------------------------------------------------------------
// The dictionary interface of the rest of the interpreter.

ox_obj_t ox_obj_dict_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_obj_dict_t *d = dict_alloc(type, 0);
    if (n_args > 0 || n_kw > 0) {
        ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(0, 1, true));
        if (n_args == 1) {
            dict_update_from(d, args[0]);
        }
        ox_map_t kw_args;
        // Keyword arguments follow the positional ones in args as key and value pairs, so the
        // array is wrapped as a map instead of being copied. They are stored after the positional
        // source and override it.
        ox_map_init_fixed_table(&kw_args, n_kw, args + n_args);
        dict_store_kw(d, &kw_args);
    }
    return OX_OBJ_FROM_PTR(d);
}

ox_obj_t ox_obj_new_dict(size_t n_args) {
    ox_obj_dict_t *d = ox_obj_malloc<ox_obj_dict_t>(&ox_type_dict);
    ox_obj_dict_init(d, n_args);
    return OX_OBJ_FROM_PTR(d);
}

void ox_obj_dict_init(ox_obj_dict_t *dict, size_t n_args) {
    // The type is set here as well as by the allocation in ox_obj_new_dict, so that storage
    // supplied by a caller also becomes a valid dict.
    dict->base.type = &ox_type_dict;
    ox_map_init(&dict->map, n_args);
}

size_t ox_obj_dict_len(ox_obj_t self_in) { return native_dict(self_in)->map.used; }

ox_obj_t ox_obj_dict_get(ox_obj_t self_in, ox_obj_t index) {
    ox_map_elem_t *elem = ox_map_lookup(&native_dict(self_in)->map, index, OX_MAP_LOOKUP);
    if (elem == nullptr) {
        raise_key_error(index);
    }
    return elem->value;
}

ox_obj_t ox_obj_dict_store(ox_obj_t self_in, ox_obj_t key, ox_obj_t value) {
    ox_obj_dict_t *d = native_dict(self_in);
    ox_ensure_not_fixed(d);
    ox_map_lookup(&d->map, key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self_in;
}

ox_obj_t ox_obj_dict_delete(ox_obj_t self_in, ox_obj_t key) {
    // Deletion is pop with no default and the result discarded, so a missing key raises KeyError
    // and a fixed dictionary raises TypeError.
    ox_obj_t args[2] = {self_in, key};
    dict_get_helper(2, args, OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    return self_in;
}

ox_obj_t ox_obj_dict_copy(ox_obj_t self_in) {
    ox_obj_dict_t *src = native_dict(self_in);
    // The type comes from the native dictionary, so copying an instance of a Python subclass gives
    // a plain dict or OrderedDict, not another instance of that class.
    ox_obj_dict_t *d = ox_obj_malloc<ox_obj_dict_t>(src->base.type);
    d->map.alloc = src->map.alloc;
    d->map.used = src->map.used;
    d->map.all_keys_are_qstrs = src->map.all_keys_are_qstrs;
    d->map.is_ordered = src->map.is_ordered;
    // The copy is always modifiable, even when the source is fixed.
    d->map.is_fixed = 0;
    d->map.table = src->map.alloc == 0 ? nullptr : m_new<ox_map_elem_t>(src->map.alloc);
    if (d->map.table != nullptr) {
        // The whole table is copied slot by slot, including unused slots and deletion markers, so
        // every key keeps its position and nothing is hashed again. The copy is shallow: both
        // dictionaries refer to the same keys and values.
        std::memcpy(d->map.table, src->map.table, src->map.alloc * sizeof(ox_map_elem_t));
    }
    return OX_OBJ_FROM_PTR(d);
}

bool ox_obj_is_dict_or_ordereddict(ox_obj_t o) {
    if (!ox_obj_is_obj(o)) {
        return false;
    }
    const ox_obj_type_t *t = OX_OBJ_TO_PTR<ox_obj_base_t>(o)->type;
    // The constructor identifies the type, which covers both dictionary types with one comparison.
    // The slot's presence is tested first, since types such as the views have none.
    return OX_OBJ_TYPE_HAS_SLOT(t, OX_SLOT_MAKE_NEW) &&
           OX_OBJ_TYPE_GET_SLOT(t, OX_SLOT_MAKE_NEW).make_new == ox_obj_dict_make_new;
}

// Returns the live map, not a copy. Changes made through it bypass ox_ensure_not_fixed, so a
// caller that modifies the map must make that check itself.
ox_map_t *ox_obj_dict_get_map(ox_obj_t self_in) { return &native_dict(self_in)->map; }

// The caller starts with *cur at 0 and passes it back unchanged. With slots 0 and 3 filled out of
// 4, the calls return slot 0, then slot 3, then null, leaving 1, 4 and 4 in *cur. The returned
// pointer leads into the table, so it must not be kept once the table may be reallocated.
ox_map_elem_t *dict_iter_next(ox_obj_dict_t *dict, size_t *cur) {
    ox_map_t *map = &dict->map;
    for (size_t i = *cur; i < map->alloc; i++) {
        if (ox_map_slot_is_filled(map, i)) {
            *cur = i + 1;
            return &map->table[i];
        }
    }
    *cur = map->alloc;
    return nullptr;
}

// Must run before the first change to the map, so that a refused operation leaves the dictionary
// as it was. The TypeError carries no message.
void ox_ensure_not_fixed(const ox_obj_dict_t *dict) {
    if (dict->map.is_fixed) {
        ox_raise_msg(&ox_type_TypeError, nullptr);
    }
}
