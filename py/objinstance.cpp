// Instances of run-time classes: creation, attribute load, store and
// delete (with properties, descriptors, __getattr__, __setattr__ and
// __delattr__), and calling an instance.
#include <cstring>

#include "py/misc.h"
#include "py/objexcept.h"
#include "py/objproperty.h"
#include "py/objtype.h"
#include "py/runtime.h"

namespace {

ox_obj_instance_t *as_instance(ox_obj_t o) { return OX_OBJ_TO_PTR<ox_obj_instance_t>(o); }

// slot_offset: ox_class_lookup_slot(native slot) or 0, as for the lookup record.
void class_lookup(const ox_obj_type_t *type, ox_obj_t obj, qstr attr, uint8_t slot_offset, ox_obj_t *dest) {
    ox_class_lookup_data_t lookup = {obj, attr, slot_offset, false, dest};
    ox_obj_class_lookup(&lookup, type);
}

// A member of the instance's class, bound as found, or dest[0] null.
void lookup_member(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    class_lookup(ox_obj_get_type(self_in), self_in, attr, 0, dest);
}

// The call array [function, self or null, arguments..., keyword pairs...]
// for ox_call_method_n_kw, copied into the heap (`lead` words first) so
// that the caller's array may live anywhere.
ox_obj_t *method_call_array(const ox_obj_t *lead, size_t n_lead, size_t n_args, size_t n_kw,
                            const ox_obj_t *args) {
    size_t n_words = n_args + 2 * n_kw;
    auto *call = m_new<ox_obj_t>(n_lead + n_words);
    if (n_lead != 0) {
        std::memcpy(call, lead, n_lead * sizeof(ox_obj_t));
    }
    if (n_words != 0) {
        std::memcpy(call + n_lead, args, n_words * sizeof(ox_obj_t));
    }
    return call;
}

// A Python-level __new__(cls, *args, **kwargs).
ox_obj_t call_new(const ox_obj_t *new_fn, const ox_obj_type_t *cls, size_t n_args, size_t n_kw,
                  const ox_obj_t *args) {
    const ox_obj_t lead[3] = {new_fn[0], new_fn[1], OX_OBJ_FROM_PTR(cls)};
    return ox_call_method_n_kw(n_args + 1, n_kw, method_call_array(lead, 3, n_args, n_kw, args));
}

void call_init(ox_obj_t self, const ox_obj_type_t *cls, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_obj_t init_fn[2];
    class_lookup(cls, self, OX_QSTR___init__, 0, init_fn);
    if (init_fn[0] == OX_OBJ_NULL) {
        return;
    }
    ox_obj_t *call = n_args + n_kw == 0 ? init_fn : method_call_array(init_fn, 2, n_args, n_kw, args);
    ox_obj_t result = ox_call_method_n_kw(n_args, n_kw, call);
    if (result != ox_const_none) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("__init__() should return None, not '%s'"),
                                ox_obj_get_type_str(result));
    }
}

}  // namespace

ox_obj_t ox_obj_new_instance(const ox_obj_type_t *cls, const ox_obj_type_t **native_base) {
    const ox_obj_type_t *native = ox_obj_instance_native_base(cls);
    size_t n_subobj = native != nullptr ? 1 : 0;
    auto *o = ox_obj_malloc_var<ox_obj_instance_t>(n_subobj * sizeof(ox_obj_t), cls);
    ox_map_init(&o->members, 0);
    if (native != nullptr) {
        o->subobj[0] = OX_OBJ_FROM_PTR(&native_base_init_wrapper_obj);
    }
    if (native_base != nullptr) {
        *native_base = native;
    }
    return OX_OBJ_FROM_PTR(o);
}

// __new__ (a native constructor only counts as "none"), then __init__, then
// the native part if __init__ did not make it through super().__init__().
ox_obj_t ox_obj_instance_make_new(const ox_obj_type_t *cls, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_obj_t new_fn[2];
    class_lookup(cls, OX_OBJ_NULL, OX_QSTR___new__, ox_class_lookup_slot(OX_SLOT_MAKE_NEW), new_fn);
    const ox_obj_type_t *native_base = nullptr;
    ox_obj_t self;
    if (new_fn[0] == OX_OBJ_NULL || new_fn[0] == OX_OBJ_SENTINEL) {
        self = ox_obj_new_instance(cls, &native_base);
    } else {
        self = call_new(new_fn, cls, n_args, n_kw, args);
        if (ox_obj_get_type(self) != cls) {
            return self;
        }
        native_base = ox_obj_instance_native_base(cls);
    }
    call_init(self, cls, n_args, n_kw, args);
    ox_obj_instance_t *instance = as_instance(self);
    if (native_base != nullptr && instance->subobj[0] == OX_OBJ_FROM_PTR(&native_base_init_wrapper_obj)) {
        const ox_obj_t *ctor_args = n_args + n_kw == 0 ? args : method_call_array(nullptr, 0, n_args, n_kw, args);
        instance->subobj[0] =
            OX_OBJ_TYPE_GET_SLOT(native_base, OX_SLOT_MAKE_NEW).make_new(native_base, n_args, n_kw, ctor_args);
    }
    return self;
}

// ---------------------------------------------------------------------------
// Attributes.

namespace {

// Names that __getattr__ is never asked for, so that probing an object for
// the protocols of attribute access does not reach a catch-all handler.
bool bypasses_getattr(qstr attr) {
    switch (attr) {
        case OX_QSTR___getattr__:
        case OX_QSTR___get__:
        case OX_QSTR___set__:
        case OX_QSTR___delete__:
        case OX_QSTR___set_name__:
        case OX_QSTR___setattr__:
        case OX_QSTR___delattr__: return true;
        default: return false;
    }
}

// A read-only dictionary holding the instance attributes.
ox_obj_t members_dict(const ox_obj_instance_t *self) {
    ox_obj_t dict = ox_obj_new_dict(self->members.used);
    ox_map_t *map = ox_obj_dict_get_map(dict);
    for (size_t i = 0; i < self->members.alloc; i++) {
        if (ox_map_slot_is_filled(&self->members, i)) {
            const ox_map_elem_t &e = self->members.table[i];
            ox_map_lookup(map, e.key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = e.value;
        }
    }
    map->is_fixed = 1;
    return dict;
}

// A class member with a __get__ method stands for what __get__ answers.
void apply_get_descriptor(ox_obj_t self_in, ox_obj_t *dest) {
    ox_obj_t get[4];
    ox_load_method_maybe(dest[0], OX_QSTR___get__, get);
    if (get[0] == OX_OBJ_NULL) {
        return;
    }
    get[2] = self_in;
    get[3] = OX_OBJ_FROM_PTR(ox_obj_get_type(self_in));
    dest[0] = ox_call_method_n_kw(2, 0, get);
}

void call_getattr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    ox_obj_t call[3];
    lookup_member(self_in, OX_QSTR___getattr__, call);
    if (call[0] == OX_OBJ_NULL) {
        return;
    }
    call[2] = OX_OBJ_NEW_QSTR(attr);
    dest[0] = ox_call_method_n_kw(1, 0, call);
    dest[1] = OX_OBJ_NULL;
}

void instance_load_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    ox_obj_instance_t *self = as_instance(self_in);
    ox_map_elem_t *elem = ox_map_lookup(&self->members, OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    if (attr == OX_QSTR___dict__) {
        dest[0] = members_dict(self);
        return;
    }
    lookup_member(self_in, attr, dest);
    bool special = (self->base.type->flags & OX_TYPE_FLAG_SPECIAL_ACCESSORS) != 0;
    if (dest[0] != OX_OBJ_NULL) {
        if (ox_obj_is_property(dest[0])) {
            ox_obj_t owner = dest[1];
            dest[1] = OX_OBJ_NULL;
            if (special) {
                dest[0] = ox_obj_property_load(dest[0], owner);
            }
        } else if (special && dest[1] == OX_OBJ_NULL) {
            apply_get_descriptor(self_in, dest);
        }
        return;
    }
    if (!bypasses_getattr(attr)) {
        call_getattr(self_in, attr, dest);
    }
}

// A class member with __set__ (store) or __delete__ (delete) takes the
// operation over.
bool apply_set_descriptor(ox_obj_t self_in, ox_obj_t member, ox_obj_t value) {
    ox_obj_t call[4];
    ox_load_method_maybe(member, value != OX_OBJ_NULL ? OX_QSTR___set__ : OX_QSTR___delete__, call);
    if (call[0] == OX_OBJ_NULL) {
        return false;
    }
    call[2] = self_in;
    call[3] = value;
    ox_call_method_n_kw(value != OX_OBJ_NULL ? 2 : 1, 0, call);
    return true;
}

bool call_setattr(ox_obj_t self_in, qstr attr, ox_obj_t value) {
    ox_obj_t call[4];
    lookup_member(self_in, value != OX_OBJ_NULL ? OX_QSTR___setattr__ : OX_QSTR___delattr__, call);
    if (call[0] == OX_OBJ_NULL) {
        return false;
    }
    call[2] = OX_OBJ_NEW_QSTR(attr);
    call[3] = value;
    ox_call_method_n_kw(value != OX_OBJ_NULL ? 2 : 1, 0, call);
    return true;
}

// The chaining fields of an exception subclass (__cause__, __context__,
// __suppress_context__, __traceback__) live in its native exception, where
// raise ... from and the traceback printer use them; a store of such a name
// goes there rather than into the members.
bool store_in_native_exception(ox_obj_t self_in, qstr attr, ox_obj_t value) {
    if (value == OX_OBJ_NULL || !ox_obj_is_exception_instance(self_in)) {
        return false;
    }
    ox_obj_t native = as_instance(self_in)->subobj[0];
    if (!ox_obj_is_native_exception_instance(native)) {
        return false;  // __init__ has not created it yet
    }
    ox_obj_t dest[2] = {OX_OBJ_SENTINEL, value};
    ox_obj_exception_attr(native, attr, dest);
    return dest[0] == OX_OBJ_NULL;
}

// Properties, descriptors and a class's own __setattr__/__delattr__ are
// consulted only on classes that carry the special-accessor flag. Answers
// whether the store or delete happened; the caller raises otherwise.
bool instance_store_attr(ox_obj_t self_in, qstr attr, ox_obj_t value) {
    ox_obj_instance_t *self = as_instance(self_in);
    if (self->base.type->flags & OX_TYPE_FLAG_SPECIAL_ACCESSORS) {
        ox_obj_t member[2];
        lookup_member(self_in, attr, member);
        if (member[0] != OX_OBJ_NULL && ox_obj_is_property(member[0])) {
            // A property without that function refuses the operation.
            return ox_obj_property_store(member[0], member[1], value);
        }
        if (member[0] != OX_OBJ_NULL && member[1] == OX_OBJ_NULL &&
            apply_set_descriptor(self_in, member[0], value)) {
            return true;
        }
        if (call_setattr(self_in, attr, value)) {
            return true;
        }
    }
    if (store_in_native_exception(self_in, attr, value)) {
        return true;
    }
    ox_obj_t key = OX_OBJ_NEW_QSTR(attr);
    if (value == OX_OBJ_NULL) {
        return ox_map_lookup(&self->members, key, OX_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr;
    }
    ox_map_lookup(&self->members, key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return true;
}

}  // namespace

void ox_obj_instance_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] == OX_OBJ_NULL) {
        instance_load_attr(self_in, attr, dest);
        return;
    }
    if (instance_store_attr(self_in, attr, dest[1])) {
        dest[0] = OX_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------
// Calls.

ox_obj_t ox_obj_instance_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_obj_t call[2];
    class_lookup(ox_obj_get_type(self_in), self_in, OX_QSTR___call__, ox_class_lookup_slot(OX_SLOT_CALL), call);
    if (call[0] == OX_OBJ_NULL) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("'%q' object isn't callable"),
                                static_cast<qstr>(ox_obj_get_type(self_in)->name));
    }
    if (call[0] == OX_OBJ_SENTINEL) {
        ox_obj_t native = as_instance(self_in)->subobj[0];
        ox_obj_assert_native_inited(native);
        return ox_call_function_n_kw(native, n_args, n_kw, args);
    }
    if (call[1] == OX_OBJ_NULL) {
        return ox_call_function_n_kw(call[0], n_args, n_kw, args);
    }
    return ox_call_method_self_n_kw(call[0], call[1], n_args, n_kw, args);
}

bool ox_obj_instance_is_callable(ox_obj_t self_in) {
    ox_obj_t call[2];
    class_lookup(ox_obj_get_type(self_in), OX_OBJ_NULL, OX_QSTR___call__, ox_class_lookup_slot(OX_SLOT_CALL),
                 call);
    return call[0] != OX_OBJ_NULL;
}
