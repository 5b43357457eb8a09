// Looking members up through a class and its bases, and the native part of
// instances whose class derives from a built-in type.
#include "py/objtype.h"

#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace {

bool is_native_type(const ox_obj_type_t *type) { return (type->flags & OX_TYPE_FLAG_USER_CLASS) == 0; }

// The parent slot: one type record, a tuple of them, or null for none.
const void *parent_of(const ox_obj_type_t *type) {
    return OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_PARENT) ? OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_PARENT).parent
                                                      : nullptr;
}

const ox_obj_tuple_t *as_bases_tuple(const void *parent) {
    return ox_obj_is_type(parent, &ox_type_tuple) ? static_cast<const ox_obj_tuple_t *>(parent) : nullptr;
}

// Whether the built-in `type` implements the special method for which
// `slot_offset` names the native slot. Objects that are their own iterators
// count as having the iteration slot even when the type keeps none.
bool native_slot_applies(const ox_obj_type_t *type, uint8_t slot_offset) {
    auto slot = static_cast<ox_type_slot_id_t>(slot_offset - 1);
    if (OX_OBJ_TYPE_HAS_SLOT(type, slot)) {
        return true;
    }
    return slot == OX_SLOT_ITER && (type->flags & OX_TYPE_FLAG_ITER_STREAM) != 0;
}

ox_obj_t own_member(const ox_obj_type_t *type, qstr attr) {
    if (!OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_LOCALS_DICT)) {
        return OX_OBJ_NULL;
    }
    // A plain lookup never modifies the map, so a constant table is safe.
    auto *map = const_cast<ox_map_t *>(&OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_LOCALS_DICT).locals_dict->map);
    ox_map_elem_t *elem = ox_map_lookup(map, OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP);
    return elem != nullptr ? elem->value : OX_OBJ_NULL;
}

size_t count_native_bases(const ox_obj_type_t *type, const ox_obj_type_t **native);

size_t count_over_parent(const void *parent, const ox_obj_type_t **native) {
    const ox_obj_tuple_t *bases = as_bases_tuple(parent);
    if (bases == nullptr) {
        return count_native_bases(static_cast<const ox_obj_type_t *>(parent), native);
    }
    size_t count = 0;
    for (size_t i = 0; i < bases->len; i++) {
        count += count_native_bases(OX_OBJ_TO_PTR<const ox_obj_type_t>(bases->items[i]), native);
    }
    return count;
}

// `object` counts 0, a built-in type 1, a run-time class the sum over its
// bases. Iterative along single parents, so a long chain of classes costs
// no machine stack.
size_t count_native_bases(const ox_obj_type_t *type, const ox_obj_type_t **native) {
    for (;;) {
        if (type == &ox_type_object) {
            return 0;
        }
        if (is_native_type(type)) {
            *native = type;
            return 1;
        }
        const void *parent = parent_of(type);
        if (parent == nullptr) {
            return 0;
        }
        if (as_bases_tuple(parent) != nullptr) {
            return count_over_parent(parent, native);
        }
        type = static_cast<const ox_obj_type_t *>(parent);
    }
}

// The native object of `obj` when it is an instance that has one; null for
// anything else (a class passed to super, an instance without native part).
ox_obj_instance_t *instance_with_native(ox_obj_t obj) {
    if (obj == OX_OBJ_NULL || !ox_obj_is_obj(obj)) {
        return nullptr;
    }
    const ox_obj_type_t *type = ox_obj_get_type(obj);
    const ox_obj_type_t *native = nullptr;
    if (is_native_type(type) || count_native_bases(type, &native) != 1) {
        return nullptr;
    }
    return OX_OBJ_TO_PTR<ox_obj_instance_t>(obj);
}

// What a member of `type` binds to in an instance lookup: the instance,
// except that members of a built-in base (other than `object`) work on the
// native object, which must exist by now.
ox_obj_t self_for_member(const ox_class_lookup_data_t *lookup, const ox_obj_type_t *type) {
    if (!is_native_type(type) || type == &ox_type_object) {
        return lookup->obj;
    }
    ox_obj_instance_t *instance = instance_with_native(lookup->obj);
    if (instance == nullptr) {
        return lookup->obj;
    }
    ox_obj_assert_native_inited(instance->subobj[0]);
    return instance->subobj[0];
}

bool lookup_in_table(ox_class_lookup_data_t *lookup, const ox_obj_type_t *type) {
    ox_obj_t member = own_member(type, lookup->attr);
    if (member == OX_OBJ_NULL) {
        return false;
    }
    if (lookup->is_type) {
        // Class methods bind to the class asked; functions stay unbound.
        const ox_obj_type_t *start = lookup->obj != OX_OBJ_NULL ? OX_OBJ_TO_PTR<const ox_obj_type_t>(lookup->obj)
                                                                : type;
        ox_convert_member_lookup(OX_OBJ_NULL, start, member, lookup->dest);
        return true;
    }
    // A class method binds to the instance's own class even when a built-in
    // base defines it.
    ox_obj_t self = ox_obj_is_type(member, &ox_type_classmethod) ? lookup->obj : self_for_member(lookup, type);
    if (ox_obj_is_property(member)) {
        lookup->dest[0] = member;
        lookup->dest[1] = self;
        return true;
    }
    ox_convert_member_lookup(self, type, member, lookup->dest);
    return true;
}

// An attribute a built-in base provides through its own attribute handler
// (an exception's `args`, say) is asked of the native object.
bool lookup_in_native_object(ox_class_lookup_data_t *lookup, const ox_obj_type_t *type) {
    if (lookup->is_type || !is_native_type(type) || type == &ox_type_object) {
        return false;
    }
    ox_obj_instance_t *instance = instance_with_native(lookup->obj);
    if (instance == nullptr || instance->subobj[0] == OX_OBJ_FROM_PTR(&native_base_init_wrapper_obj)) {
        return false;
    }
    ox_load_method_maybe(instance->subobj[0], lookup->attr, lookup->dest);
    return lookup->dest[0] != OX_OBJ_NULL;
}

}  // namespace

void ox_obj_class_lookup(ox_class_lookup_data_t *lookup, const ox_obj_type_t *type) {
    lookup->dest[0] = OX_OBJ_NULL;
    lookup->dest[1] = OX_OBJ_NULL;
    for (;;) {
        if (lookup->slot_offset != 0 && is_native_type(type) && native_slot_applies(type, lookup->slot_offset)) {
            lookup->dest[0] = OX_OBJ_SENTINEL;
            return;
        }
        if (lookup_in_table(lookup, type) || lookup_in_native_object(lookup, type)) {
            return;
        }
        const void *parent = parent_of(type);
        if (parent == nullptr) {
            return;
        }
        if (const ox_obj_tuple_t *bases = as_bases_tuple(parent)) {
            if (bases->len == 0) {
                return;
            }
            // Depth-first, left to right: every base but the last in a
            // nested search, the last one by this loop.
            for (size_t i = 0; i + 1 < bases->len; i++) {
                auto *base = OX_OBJ_TO_PTR<const ox_obj_type_t>(bases->items[i]);
                if (base == &ox_type_object) {
                    continue;
                }
                ox_obj_class_lookup(lookup, base);
                if (lookup->dest[0] != OX_OBJ_NULL) {
                    return;
                }
            }
            parent = OX_OBJ_TO_PTR(bases->items[bases->len - 1]);
        }
        type = static_cast<const ox_obj_type_t *>(parent);
        if (type == &ox_type_object) {
            return;
        }
    }
}

const ox_obj_type_t *ox_obj_instance_native_base(const ox_obj_type_t *cls) {
    if (is_native_type(cls)) {
        return nullptr;
    }
    const ox_obj_type_t *native = nullptr;
    size_t count = count_native_bases(cls, &native);
    if (count > 1) {
        ox_raise_TypeError(OX_ERROR_TEXT("multiple bases have instance lay-out conflict"));
    }
    return count == 1 ? native : nullptr;
}

void ox_obj_assert_native_inited(ox_obj_t native) {
    if (native == OX_OBJ_FROM_PTR(&native_base_init_wrapper_obj)) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("Call super().__init__() before accessing native object."));
    }
}

ox_obj_t ox_obj_cast_to_native_base(ox_obj_t obj, const ox_obj_type_t *native_type) {
    const ox_obj_type_t *type = ox_obj_get_type(obj);
    if (type == native_type) {
        return obj;
    }
    ox_obj_instance_t *instance = instance_with_native(obj);
    if (instance == nullptr) {
        return OX_OBJ_NULL;
    }
    const ox_obj_type_t *native = nullptr;
    count_native_bases(type, &native);
    if (!ox_obj_is_subclass_fast(native, native_type)) {
        return OX_OBJ_NULL;
    }
    ox_obj_assert_native_inited(instance->subobj[0]);
    return instance->subobj[0];
}

// ---------------------------------------------------------------------------
// Making the native part on request (super().__init__(...)).

namespace {

ox_obj_t native_base_init_wrapper(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    ox_obj_instance_t *self = instance_with_native(args[0]);
    if (self == nullptr) {
        ox_raise_TypeError(OX_ERROR_TEXT("arg must be user-type"));
    }
    const ox_obj_type_t *native = nullptr;
    count_native_bases(ox_obj_get_type(args[0]), &native);
    // The constructor takes the positional values followed by the keyword
    // pairs in one array; a call through the built-in function slot lays
    // them out that way already.
    size_t n_kw = kw_args->used;
    const ox_obj_t *ctor_args = args + 1;
    if (n_kw != 0 && reinterpret_cast<const ox_obj_t *>(kw_args->table) != args + n_args) {
        auto *joined = m_new<ox_obj_t>(n_args - 1 + 2 * n_kw);
        std::memcpy(joined, args + 1, (n_args - 1) * sizeof(ox_obj_t));
        std::memcpy(joined + n_args - 1, kw_args->table, 2 * n_kw * sizeof(ox_obj_t));
        ctor_args = joined;
    }
    self->subobj[0] = OX_OBJ_TYPE_GET_SLOT(native, OX_SLOT_MAKE_NEW).make_new(native, n_args - 1, n_kw, ctor_args);
    return ox_const_none;
}

}  // namespace

OX_DEFINE_CONST_FUN_OBJ_KW(native_base_init_wrapper_obj, 1, native_base_init_wrapper);
