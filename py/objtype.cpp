// The type `type`: printing, type(obj) and type(name, bases, dict), calling
// a type, class attributes, and the class statement's __build_class__.
#include "py/objtype.h"

#include "py/args.h"
#include "py/objcell.h"
#include "py/objlist.h"
#include "py/objproperty.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/ox_state.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

ox_obj_type_t *as_type(ox_obj_t o) { return OX_OBJ_TO_PTR<ox_obj_type_t>(o); }

const void *parent_of(const ox_obj_type_t *type) {
    return OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_PARENT) ? OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_PARENT).parent
                                                      : nullptr;
}

// The class dictionary, when the type has one that may be written.
ox_obj_dict_t *writable_locals(const ox_obj_type_t *type) {
    if (!(type->flags & OX_TYPE_FLAG_USER_CLASS) || !OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_LOCALS_DICT)) {
        return nullptr;
    }
    auto *dict = const_cast<ox_obj_dict_t *>(OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_LOCALS_DICT).locals_dict);
    return dict->map.is_fixed ? nullptr : dict;
}

// ---------------------------------------------------------------------------
// Attributes of classes.

// A class's bases as a tuple: `object` has none, a class without a parent
// slot derives from `object`.
ox_obj_t type_bases(const ox_obj_type_t *self) {
    if (self == &ox_type_object) {
        return ox_const_empty_tuple;
    }
    const void *parent = parent_of(self);
    if (parent == nullptr) {
        parent = &ox_type_object;
    }
    if (ox_obj_is_type(OX_OBJ_FROM_PTR(parent), &ox_type_tuple)) {
        return OX_OBJ_FROM_PTR(parent);
    }
    ox_obj_t base = OX_OBJ_FROM_PTR(parent);
    return ox_obj_new_tuple(1, &base);
}

// The method table as a dictionary nobody can write through: a constant
// table itself, a class dictionary as a read-only copy.
ox_obj_t type_dict(const ox_obj_type_t *self) {
    if (!OX_OBJ_TYPE_HAS_SLOT(self, OX_SLOT_LOCALS_DICT)) {
        return OX_OBJ_FROM_PTR(&ox_const_empty_dict_obj);
    }
    const ox_obj_dict_t *locals = OX_OBJ_TYPE_GET_SLOT(self, OX_SLOT_LOCALS_DICT).locals_dict;
    if (locals->map.is_fixed) {
        return OX_OBJ_FROM_PTR(locals);
    }
    ox_obj_t copy = ox_obj_dict_copy(OX_OBJ_FROM_PTR(locals));
    ox_obj_dict_get_map(copy)->is_fixed = 1;
    return copy;
}

void type_load_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    const ox_obj_type_t *self = as_type(self_in);
    switch (attr) {
        case OX_QSTR___name__: dest[0] = OX_OBJ_NEW_QSTR(self->name); return;
        case OX_QSTR___dict__: dest[0] = type_dict(self); return;
        case OX_QSTR___bases__: dest[0] = type_bases(self); return;
        default: break;
    }
    // Through the class there is no instance: class methods bind to the
    // class asked, functions come back unbound.
    ox_class_lookup_data_t lookup = {self_in, attr, 0, true, dest};
    ox_obj_class_lookup(&lookup, self);
}

// Stores and deletes go into a run-time class's dictionary. Answers false
// when the type has none or the name to delete is missing.
bool type_store_attr(ox_obj_t self_in, qstr attr, ox_obj_t value) {
    ox_obj_type_t *self = as_type(self_in);
    ox_obj_dict_t *locals = writable_locals(self);
    if (locals == nullptr) {
        return false;
    }
    ox_obj_t key = OX_OBJ_NEW_QSTR(attr);
    if (value == OX_OBJ_NULL) {
        return ox_map_lookup(&locals->map, key, OX_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr;
    }
    if (!(self->flags & OX_TYPE_FLAG_SPECIAL_ACCESSORS) && ox_obj_member_needs_special_accessors(attr, value)) {
        // Subclasses copied the flag when they were made; they would miss
        // the new member's accessors.
        if (self->flags & OX_TYPE_FLAG_HAS_SUBCLASS) {
            ox_raise_AttributeError(OX_ERROR_TEXT("can't add special method to already-subclassed class"));
        }
        self->flags |= OX_TYPE_FLAG_SPECIAL_ACCESSORS;
    }
    ox_map_lookup(&locals->map, key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return true;
}

void type_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] == OX_OBJ_NULL) {
        type_load_attr(self_in, attr, dest);
    } else if (type_store_attr(self_in, attr, dest[1])) {
        dest[0] = OX_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------
// The type record and its construction.

void type_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    ox_printf(print, "<class '%q'>", static_cast<qstr>(as_type(self_in)->name));
}

// type(obj) answers the type; type(name, bases, dict) makes a class.
ox_obj_t type_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(1, 3, false));
    if (n_args == 1) {
        return OX_OBJ_FROM_PTR(ox_obj_get_type(args[0]));
    }
    if (n_args == 2) {
        ox_raise_TypeError(OX_ERROR_TEXT("type takes 1 or 3 arguments"));
    }
    if (!ox_obj_is_str(args[0])) {
        ox_raise_msg(&ox_type_TypeError, nullptr);
    }
    return ox_obj_new_type(ox_obj_str_get_qstr(args[0]), args[1], args[2]);
}

// Calling a type constructs an instance through its make_new slot.
ox_obj_t type_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const ox_obj_type_t *self = as_type(self_in);
    if (!OX_OBJ_TYPE_HAS_SLOT(self, OX_SLOT_MAKE_NEW)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("can't create '%q' instances"), static_cast<qstr>(self->name));
    }
    return OX_OBJ_TYPE_GET_SLOT(self, OX_SLOT_MAKE_NEW).make_new(self, n_args, n_kw, args);
}

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(ox_type_type, OX_QSTR_type, OX_TYPE_FLAG_NONE, ox_slot_make_new(type_make_new),
                         ox_slot_print(type_print), ox_slot_call(type_call), ox_slot_attr(type_attr));

// ---------------------------------------------------------------------------
// Classes made at run time.

namespace {

constexpr uint16_t user_class_flags = OX_TYPE_FLAG_USER_CLASS | OX_TYPE_FLAG_EQ_IRREFLEXIVE |
                                      OX_TYPE_FLAG_EQ_ANY_TYPE | OX_TYPE_FLAG_EQ_OWN_NE;
static_assert(user_class_flags == 0x021C);

// Every base is a type with a constructor; answers the special-accessor
// flag that the new class inherits.
uint16_t check_bases(size_t n_bases, const ox_obj_t *bases) {
    uint16_t inherited = 0;
    for (size_t i = 0; i < n_bases; i++) {
        if (!ox_obj_is_type(bases[i], &ox_type_type)) {
            ox_raise_msg(&ox_type_TypeError, nullptr);
        }
        const ox_obj_type_t *base = as_type(bases[i]);
        if (!OX_OBJ_TYPE_HAS_SLOT(base, OX_SLOT_MAKE_NEW)) {
            ox_raise_TypeError_varg(OX_ERROR_TEXT("type '%q' isn't an acceptable base type"),
                                    static_cast<qstr>(base->name));
        }
        // A slice is made only by its own constructor and read by native
        // code that expects exactly its record.
        if (base == &ox_type_slice) {
            ox_raise_msg(&ox_type_NotImplementedError, OX_ERROR_TEXT("Cannot subclass slice"));
        }
        inherited |= base->flags & OX_TYPE_FLAG_SPECIAL_ACCESSORS;
        // An exception class keeps __cause__, __context__ and the like in
        // its native exception, so its instances' stores must reach the
        // attribute handler instead of going straight into the members.
        if (ox_obj_is_exception_type(bases[i])) {
            inherited |= OX_TYPE_FLAG_SPECIAL_ACCESSORS;
        }
    }
    return inherited;
}

void add_slot(ox_obj_type_t *type, size_t *n_slots, ox_slot_entry_t entry) {
    type->slots[*n_slots] = entry.value;
    type->slot_index[entry.which] = static_cast<uint8_t>(++*n_slots);
}

// The record with the generic instance handlers, in the slot order every
// run-time class shares: the dictionary tenth, then the bases, then the
// first base's protocol.
ox_obj_type_t *new_class_record(qstr name, uint16_t flags, ox_obj_t bases_tuple, ox_obj_t locals_dict) {
    size_t n_bases;
    ox_obj_t *bases;
    ox_obj_tuple_get(bases_tuple, &n_bases, &bases);
    const ox_obj_type_t *first = n_bases != 0 ? as_type(bases[0]) : nullptr;
    bool has_protocol = first != nullptr && OX_OBJ_TYPE_HAS_SLOT(first, OX_SLOT_PROTOCOL);
    size_t max_slots = 10 + (n_bases != 0) + has_protocol;
    auto *type = static_cast<ox_obj_type_t *>(
        ox_obj_malloc_helper(sizeof(ox_obj_type_t) + max_slots * sizeof(ox_slot_t), &ox_type_type));
    type->flags = flags;
    type->name = static_cast<uint16_t>(name);
    size_t n = 0;
    add_slot(type, &n, ox_slot_make_new(ox_obj_instance_make_new));
    add_slot(type, &n, ox_slot_print(instance_print));
    add_slot(type, &n, ox_slot_call(ox_obj_instance_call));
    add_slot(type, &n, ox_slot_unary_op(instance_unary_op));
    add_slot(type, &n, ox_slot_binary_op(instance_binary_op));
    add_slot(type, &n, ox_slot_attr(ox_obj_instance_attr));
    add_slot(type, &n, ox_slot_subscr(instance_subscr));
    add_slot(type, &n, ox_slot_getiter(ox_obj_instance_getiter));
    add_slot(type, &n, ox_slot_buffer(instance_get_buffer));
    add_slot(type, &n, ox_slot_locals_dict(OX_OBJ_TO_PTR<const ox_obj_dict_t>(locals_dict)));
    if (n_bases != 0) {
        add_slot(type, &n, ox_slot_parent(n_bases == 1 ? OX_OBJ_TO_PTR(bases[0]) : OX_OBJ_TO_PTR(bases_tuple)));
    }
    if (has_protocol) {
        add_slot(type, &n, ox_slot_protocol(OX_OBJ_TYPE_GET_SLOT(first, OX_SLOT_PROTOCOL).protocol));
    }
    return type;
}

// Walks the class dictionary: sets the special-accessor flag when an entry
// calls for it, and answers the entries with a __set_name__ method as a
// list of (method, self, name) triples (or null when there are none).
ox_obj_t scan_class_dict(ox_obj_type_t *type, ox_obj_dict_t *locals) {
    ox_obj_t set_names = OX_OBJ_NULL;
    size_t cur = 0;
    // Attribute lookups below may run Python code that changes the
    // dictionary, so each step re-reads it.
    while (ox_map_elem_t *elem = dict_iter_next(locals, &cur)) {
        ox_obj_t key = elem->key;
        ox_obj_t value = elem->value;
        qstr name = ox_obj_is_qstr(key) ? OX_OBJ_QSTR_VALUE(key) : qstr(OX_QSTR_NULL);
        if (!(type->flags & OX_TYPE_FLAG_SPECIAL_ACCESSORS) && ox_obj_member_needs_special_accessors(name, value)) {
            type->flags |= OX_TYPE_FLAG_SPECIAL_ACCESSORS;
        }
        ox_obj_t method[2];
        ox_load_method_maybe(value, OX_QSTR___set_name__, method);
        if (method[0] != OX_OBJ_NULL && method[1] != OX_OBJ_NULL) {
            if (set_names == OX_OBJ_NULL) {
                set_names = ox_obj_new_list(0, nullptr);
            }
            ox_obj_list_append(set_names, method[0]);
            ox_obj_list_append(set_names, method[1]);
            ox_obj_list_append(set_names, key);
        }
    }
    return set_names;
}

// A function given as __new__ is a static method: it receives the class.
void wrap_new_as_staticmethod(ox_obj_dict_t *locals) {
    ox_map_elem_t *elem = ox_map_lookup(&locals->map, OX_OBJ_NEW_QSTR(OX_QSTR___new__), OX_MAP_LOOKUP);
    if (elem == nullptr || !ox_obj_is_obj(elem->value) || ox_obj_get_type(elem->value)->name != OX_QSTR_function) {
        return;
    }
    auto *wrapper = ox_obj_malloc<ox_rom_obj_static_class_method_t>(&ox_type_staticmethod);
    wrapper->fun = elem->value;
    elem->value = OX_OBJ_FROM_PTR(wrapper);
}

void mark_bases_subclassed(size_t n_bases, const ox_obj_t *bases) {
    for (size_t i = 0; i < n_bases; i++) {
        ox_obj_type_t *base = as_type(bases[i]);
        if (base->flags & OX_TYPE_FLAG_USER_CLASS) {
            base->flags |= OX_TYPE_FLAG_HAS_SUBCLASS;
        }
    }
}

void call_set_names(ox_obj_t cls, ox_obj_t set_names) {
    if (set_names == OX_OBJ_NULL) {
        return;
    }
    size_t n;
    ox_obj_t *items;
    ox_obj_list_get(set_names, &n, &items);
    for (size_t i = 0; i + 3 <= n; i += 3) {
        ox_obj_t call[4] = {items[i], items[i + 1], cls, items[i + 2]};
        ox_call_method_n_kw(2, 0, call);
    }
}

}  // namespace

bool ox_obj_member_needs_special_accessors(qstr name, ox_obj_t value) {
    static constexpr qstr descriptor_methods[] = {OX_QSTR___get__, OX_QSTR___set__, OX_QSTR___delete__};
    if (name == OX_QSTR___setattr__ || name == OX_QSTR___delattr__ || ox_obj_is_property(value)) {
        return true;
    }
    // A class that defines the descriptor methods itself counts too, so that
    // turning a subclassed class into a descriptor type is refused like any
    // other accessor added too late.
    for (qstr method : descriptor_methods) {
        if (name == method) {
            return true;
        }
    }
    for (qstr method : descriptor_methods) {
        ox_obj_t dest[2];
        ox_load_method_protected(value, method, dest, true);
        if (dest[0] != OX_OBJ_NULL) {
            return true;
        }
    }
    return false;
}

ox_obj_t ox_obj_new_type(qstr name, ox_obj_t bases_tuple, ox_obj_t locals_dict) {
    if (!ox_obj_is_type(bases_tuple, &ox_type_tuple) || !ox_obj_is_dict_or_ordereddict(locals_dict)) {
        ox_raise_msg(&ox_type_TypeError, nullptr);
    }
    size_t n_bases;
    ox_obj_t *bases;
    ox_obj_tuple_get(bases_tuple, &n_bases, &bases);
    uint16_t inherited = check_bases(n_bases, bases);
    ox_obj_type_t *type = new_class_record(name, user_class_flags | inherited, bases_tuple, locals_dict);
    auto *locals = OX_OBJ_TO_PTR<ox_obj_dict_t>(locals_dict);
    ox_obj_t set_names = scan_class_dict(type, locals);
    ox_obj_instance_native_base(type);  // raises for a lay-out conflict
    // Bases are marked only once the class exists for good.
    mark_bases_subclassed(n_bases, bases);
    wrap_new_as_staticmethod(locals);
    ox_obj_t cls = OX_OBJ_FROM_PTR(type);
    call_set_names(cls, set_names);
    return cls;
}

// ---------------------------------------------------------------------------
// The class statement.

ox_obj_t ox_builtin___build_class__(size_t n_args, const ox_obj_t *args) {
    ox_obj_t body = args[0];
    ox_obj_t locals = ox_obj_new_dict(0);

    // The body stores its names into the new dictionary; the namespaces
    // come back even when the body raises.
    nlr_jump_callback_node_globals_locals_t saved;
    saved.globals = OX_STATE_THREAD(dict_globals);
    saved.locals = OX_STATE_THREAD(dict_locals);
    nlr_push_jump_callback(&saved.callback, ox_globals_locals_set_from_nlr_jump_callback);
    OX_STATE_THREAD(dict_locals) = OX_OBJ_TO_PTR<ox_obj_dict_t>(locals);
    ox_obj_t cell = ox_call_function_0(body);
    nlr_pop_jump_callback(true);

    ox_obj_t meta = n_args > 2 ? OX_OBJ_FROM_PTR(ox_obj_get_type(args[2])) : OX_OBJ_FROM_PTR(&ox_type_type);
    ox_obj_t type_args[3] = {args[1], ox_obj_new_tuple(n_args - 2, args + 2), locals};
    ox_obj_t cls = ox_call_function_n_kw(meta, 3, 0, type_args);
    // A body whose methods use __class__ (zero-argument super) returns the
    // cell they share.
    if (ox_obj_is_type(cell, &ox_type_cell)) {
        ox_obj_cell_set(cell, cls);
    }
    return cls;
}

OX_DEFINE_CONST_FUN_OBJ_VAR(ox_builtin___build_class___obj, 2, ox_builtin___build_class__);
