// Attribute loading, method lookup and attribute storing on any object.
//
// The lookup order: `__class__`, `__next__` of native iterators, the type's
// attribute handler (which may ask for the generic lookup to go on), then the
// method tables of the type and its parents. Type objects (the `type`
// type's handler), run-time classes and their instances bring their own
// attribute handlers and use ox_convert_member_lookup for what they find.
#include "py/map.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/ox_state.h"
#include "py/runtime.h"

namespace {

bool has_next_item_function(const ox_obj_type_t *type) {
    return (type->flags & (OX_TYPE_FLAG_SELF_ITER | OX_TYPE_FLAG_ITER_PAIR)) != 0;
}

// obj.__next__() of a native iterator: one step, StopIteration at the end.
ox_obj_t iter_next_method(ox_obj_t self) {
    ox_obj_t item = ox_iternext(self);
    if (item == OX_OBJ_STOP_ITERATION) {
        ox_raise_StopIteration(OX_STATE_THREAD(stop_iteration_arg));
    }
    return item;
}
OX_DEFINE_CONST_FUN_OBJ_1(iter_next_method_obj, iter_next_method);

ox_obj_t lookup_in_parents(const ox_obj_type_t *type, qstr attr);

// The member named `attr` in the method table of `type` or, failing that, of
// its parents (depth first, in the order the bases are listed).
ox_obj_t lookup_member(const ox_obj_type_t *type, qstr attr) {
    if (OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_LOCALS_DICT)) {
        const ox_obj_dict_t *locals = OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_LOCALS_DICT).locals_dict;
        ox_map_elem_t *elem = ox_map_lookup(const_cast<ox_map_t *>(&locals->map),
                                            OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return lookup_in_parents(type, attr);
}

ox_obj_t lookup_in_parents(const ox_obj_type_t *type, qstr attr) {
    if (!OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_PARENT)) {
        return OX_OBJ_NULL;
    }
    const void *parent = OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_PARENT).parent;
    if (parent == nullptr) {
        return OX_OBJ_NULL;
    }
    if (!ox_obj_is_type(parent, &ox_type_tuple)) {
        return lookup_member(static_cast<const ox_obj_type_t *>(parent), attr);
    }
    const auto *bases = static_cast<const ox_obj_tuple_t *>(parent);
    for (size_t i = 0; i < bases->len; i++) {
        ox_obj_t member = lookup_member(OX_OBJ_TO_PTR<const ox_obj_type_t>(bases->items[i]), attr);
        if (member != OX_OBJ_NULL) {
            return member;
        }
    }
    return OX_OBJ_NULL;
}

ox_obj_t new_checked_fun(const ox_obj_type_t *type, ox_obj_t fun) {
    auto *checked = ox_obj_malloc<ox_obj_checked_fun_t>(&ox_type_checked_fun);
    checked->type = type;
    checked->fun = fun;
    return OX_OBJ_FROM_PTR(checked);
}

// A function member: bound to self, except that a built-in function behaves
// as a static method on run-time classes and checks its self argument when
// fetched from a built-in type.
void convert_function(ox_obj_t self, const ox_obj_type_t *type, ox_obj_t member,
                      const ox_obj_type_t *member_type, ox_obj_t *dest) {
    bool native = (member_type->flags & OX_TYPE_FLAG_NATIVE_FUN) != 0;
    if (native && (type->flags & OX_TYPE_FLAG_USER_CLASS) != 0) {
        dest[0] = member;
        dest[1] = OX_OBJ_NULL;
    } else if (native && self == OX_OBJ_NULL && type != &ox_type_object) {
        dest[0] = new_checked_fun(type, member);
        dest[1] = OX_OBJ_NULL;
    } else {
        dest[0] = member;
        dest[1] = self;
    }
}

// The class a class method binds to.
ox_obj_t class_of(ox_obj_t self, const ox_obj_type_t *type) {
    if (self == OX_OBJ_NULL) {
        return OX_OBJ_FROM_PTR(type);
    }
    if (ox_obj_is_type(self, &ox_type_type)) {
        return self;
    }
    return OX_OBJ_FROM_PTR(ox_obj_get_type(self));
}

// A property in the method tables of a built-in type takes the store (its
// setter) or the delete (its deleter); one without that function refuses.
// Run-time classes have settled the store in their attribute handler.
bool store_through_property(ox_obj_t obj, const ox_obj_type_t *type, qstr attr, ox_obj_t value) {
    if (type->flags & OX_TYPE_FLAG_USER_CLASS) {
        return false;
    }
    ox_obj_t member = lookup_member(type, attr);
    return member != OX_OBJ_NULL && ox_obj_is_property(member) && ox_obj_property_store(member, obj, value);
}

}  // namespace

void ox_convert_member_lookup(ox_obj_t self, const ox_obj_type_t *type, ox_obj_t member,
                              ox_obj_t *dest) {
    if (ox_obj_is_obj(member)) {
        const ox_obj_type_t *member_type = ox_obj_get_type(member);
        if ((member_type->flags & OX_TYPE_FLAG_METHOD_BINDS) != 0) {
            convert_function(self, type, member, member_type, dest);
            return;
        }
        if (member_type == &ox_type_staticmethod || member_type == &ox_type_classmethod) {
            const auto *wrapper = OX_OBJ_TO_PTR<const ox_rom_obj_static_class_method_t>(member);
            dest[0] = OX_OBJ_FROM_PTR(wrapper->fun);
            dest[1] = member_type == &ox_type_classmethod ? class_of(self, type) : OX_OBJ_NULL;
            return;
        }
        // Run-time classes run their properties themselves (objinstance.cpp).
        if (member_type == &ox_type_property && self != OX_OBJ_NULL &&
            (type->flags & OX_TYPE_FLAG_USER_CLASS) == 0) {
            dest[0] = ox_obj_property_load(member, self);
            dest[1] = OX_OBJ_NULL;
            return;
        }
    }
    dest[0] = member;
    dest[1] = OX_OBJ_NULL;
}

void ox_load_method_maybe(ox_obj_t obj, qstr attr, ox_obj_t *dest) {
    dest[0] = OX_OBJ_NULL;
    dest[1] = OX_OBJ_NULL;
    const ox_obj_type_t *type = ox_obj_get_type(obj);
    if (attr == OX_QSTR___class__) {
        dest[0] = OX_OBJ_FROM_PTR(type);
        return;
    }
    if (attr == OX_QSTR___next__ && has_next_item_function(type)) {
        dest[0] = OX_OBJ_FROM_PTR(&iter_next_method_obj);
        dest[1] = obj;
        return;
    }
    if (OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_ATTR)) {
        OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_ATTR).attr(obj, attr, dest);
        if (dest[1] != OX_OBJ_SENTINEL) {
            return;
        }
        dest[0] = OX_OBJ_NULL;  // the handler asks for the generic lookup
        dest[1] = OX_OBJ_NULL;
    }
    ox_obj_t member = lookup_member(type, attr);
    if (member == OX_OBJ_NULL) {
        return;
    }
    // Without the flag a type's properties stay invisible: such types skip
    // every property check.
    if (ox_obj_is_property(member) && (type->flags & OX_TYPE_FLAG_SPECIAL_ACCESSORS) == 0) {
        return;
    }
    ox_convert_member_lookup(obj, type, member, dest);
}

void ox_load_method(ox_obj_t obj, qstr attr, ox_obj_t *dest) {
    ox_load_method_maybe(obj, attr, dest);
    if (dest[0] != OX_OBJ_NULL) {
        return;
    }
    if (ox_obj_is_type(obj, &ox_type_type)) {
        ox_raise_msg_varg(&ox_type_AttributeError, OX_ERROR_TEXT("type object '%q' has no attribute '%q'"),
                          static_cast<qstr>(OX_OBJ_TO_PTR<const ox_obj_type_t>(obj)->name), attr);
    }
    ox_raise_msg_varg(&ox_type_AttributeError, OX_ERROR_TEXT("'%s' object has no attribute '%q'"),
                      ox_obj_get_type_str(obj), attr);
}

void ox_load_method_protected(ox_obj_t obj, qstr attr, ox_obj_t *dest, bool catch_all_exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_load_method_maybe(obj, attr, dest);
        nlr_pop();
        return;
    }
    // Even a catch-all load passes on an interrupt or an exhausted heap.
    if (ox_obj_exception_must_propagate(nlr.ret_val) ||
        (!catch_all_exc && !ox_obj_exception_match(nlr.ret_val, &ox_type_AttributeError))) {
        nlr_jump(nlr.ret_val);
    }
    dest[0] = OX_OBJ_NULL;
    dest[1] = OX_OBJ_NULL;
}

ox_obj_t ox_load_attr(ox_obj_t obj, qstr attr) {
    ox_obj_t dest[2];
    ox_load_method(obj, attr, dest);
    if (dest[1] == OX_OBJ_NULL) {
        return dest[0];
    }
    return ox_obj_new_bound_meth(dest[0], dest[1]);
}

void ox_store_attr(ox_obj_t obj, qstr attr, ox_obj_t value) {
    const ox_obj_type_t *type = ox_obj_get_type(obj);
    if (OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_ATTR)) {
        ox_obj_t dest[2] = {OX_OBJ_SENTINEL, value};
        OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_ATTR).attr(obj, attr, dest);
        if (dest[0] == OX_OBJ_NULL) {
            return;
        }
    }
    if (store_through_property(obj, type, attr, value)) {
        return;
    }
    ox_raise_msg_varg(&ox_type_AttributeError, OX_ERROR_TEXT("can't set attribute '%q'"), attr);
}
