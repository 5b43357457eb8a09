// The types `type` and `object`, and what the object core asks of classes.

#include "py/objtype.h"

#include "py/args.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------
// `type`.

static void type_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;
    auto *self = OX_OBJ_TO_PTR<const ox_obj_type_t>(self_in);
    ox_printf(print, "<class '%q'>", self->name);
}

// Calling a type constructs an instance through its make_new slot.
static ox_obj_t type_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    auto *self = OX_OBJ_TO_PTR<const ox_obj_type_t>(self_in);
    if (!OX_OBJ_TYPE_HAS_SLOT(self, OX_SLOT_MAKE_NEW)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("can't create '%q' instances"), self->name);
    }
    return OX_OBJ_TYPE_GET_SLOT(self, OX_SLOT_MAKE_NEW).make_new(self, n_args, n_kw, args);
}

// The member `attr` in the type's own method table, or null.
static ox_obj_t own_member(const ox_obj_type_t *type, qstr attr) {
    if (!OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_LOCALS_DICT)) {
        return OX_OBJ_NULL;
    }
    // A plain lookup never modifies the map, so a constant table is safe.
    auto *map = const_cast<ox_map_t *>(&OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_LOCALS_DICT).locals_dict->map);
    ox_map_elem_t *elem = ox_map_lookup(map, OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP);
    return elem != nullptr ? elem->value : OX_OBJ_NULL;
}

// The parent slot: one type record, a tuple of them, or null for none.
static const void *type_parent(const ox_obj_type_t *type) {
    return OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_PARENT) ? OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_PARENT).parent
                                                      : nullptr;
}

// The member `attr` of a class: its own method table first, then its bases
// depth-first, left to right. `object`'s table is searched only when the
// lookup starts there, never on the way up from another class.
static ox_obj_t class_lookup_member(const ox_obj_type_t *type, qstr attr) {
    for (;;) {
        ox_obj_t member = own_member(type, attr);
        if (member != OX_OBJ_NULL) {
            return member;
        }
        const void *parent = type_parent(type);
        if (parent == nullptr) {
            return OX_OBJ_NULL;
        }
        if (ox_obj_is_type(OX_OBJ_FROM_PTR(parent), &ox_type_tuple)) {
            size_t n;
            ox_obj_t *bases;
            ox_obj_tuple_get(OX_OBJ_FROM_PTR(parent), &n, &bases);
            if (n == 0) {
                return OX_OBJ_NULL;
            }
            for (size_t i = 0; i + 1 < n; i++) {
                auto *base = OX_OBJ_TO_PTR<const ox_obj_type_t>(bases[i]);
                ox_obj_t member = base == &ox_type_object ? OX_OBJ_NULL : class_lookup_member(base, attr);
                if (member != OX_OBJ_NULL) {
                    return member;
                }
            }
            parent = OX_OBJ_TO_PTR(bases[n - 1]);
        }
        type = static_cast<const ox_obj_type_t *>(parent);
        if (type == &ox_type_object) {
            return OX_OBJ_NULL;
        }
    }
}

// A class's bases as a tuple: `object` has none, a class without a parent
// slot derives from `object`.
static ox_obj_t type_bases(const ox_obj_type_t *self) {
    if (self == &ox_type_object) {
        return ox_const_empty_tuple;
    }
    const void *parent = type_parent(self);
    if (parent == nullptr) {
        parent = &ox_type_object;
    }
    if (ox_obj_is_type(OX_OBJ_FROM_PTR(parent), &ox_type_tuple)) {
        return OX_OBJ_FROM_PTR(parent);
    }
    ox_obj_t base = OX_OBJ_FROM_PTR(parent);
    return ox_obj_new_tuple(1, &base);
}

// Loads only: storing into a class needs a run-time class's dictionary,
// which a built-in type never has, so a store is left failed.
static void type_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;
    }
    auto *self = OX_OBJ_TO_PTR<const ox_obj_type_t>(self_in);
    if (attr == OX_QSTR___name__) {
        dest[0] = OX_OBJ_NEW_QSTR(self->name);
        return;
    }
    if (attr == OX_QSTR___bases__) {
        dest[0] = type_bases(self);
        return;
    }
    ox_obj_t member = class_lookup_member(self, attr);
    if (member != OX_OBJ_NULL) {
        // Through the class there is no instance: class methods bind to the
        // class asked, functions come back unbound.
        ox_convert_member_lookup(OX_OBJ_NULL, self, member, dest);
    }
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_type, OX_QSTR_type, OX_TYPE_FLAG_NONE,
                         ox_slot_print(type_print), ox_slot_call(type_call),
                         ox_slot_attr(type_attr));

// ---------------------------------------------------------------------------
// `object`.

static ox_obj_t object_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                                const ox_obj_t *args) {
    (void)args;
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(0, 0, false));
    return OX_OBJ_FROM_PTR(ox_obj_malloc<ox_obj_base_t>(type));
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_object, OX_QSTR_object, OX_TYPE_FLAG_NONE,
                         ox_slot_make_new(object_make_new));

// ---------------------------------------------------------------------------
// Run-time classes.

static bool class_provides_call(const ox_obj_type_t *type);

static bool any_base_provides_call(const ox_obj_type_t *type) {
    const void *parent = type_parent(type);
    if (parent == nullptr) {
        return false;
    }
    if (ox_obj_is_type(OX_OBJ_FROM_PTR(parent), &ox_type_tuple)) {
        size_t n;
        ox_obj_t *bases;
        ox_obj_tuple_get(OX_OBJ_FROM_PTR(parent), &n, &bases);
        for (size_t i = 0; i < n; i++) {
            if (class_provides_call(OX_OBJ_TO_PTR<const ox_obj_type_t>(bases[i]))) {
                return true;
            }
        }
        return false;
    }
    return class_provides_call(static_cast<const ox_obj_type_t *>(parent));
}

static bool class_provides_call(const ox_obj_type_t *type) {
    if (!(type->flags & OX_TYPE_FLAG_USER_CLASS)) {
        // A built-in base: its own call slot serves the native part.
        return type != &ox_type_object && OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_CALL);
    }
    return own_member(type, OX_QSTR___call__) != OX_OBJ_NULL || any_base_provides_call(type);
}

bool ox_obj_instance_is_callable(ox_obj_t self_in) {
    return class_provides_call(ox_obj_get_type(self_in));
}
