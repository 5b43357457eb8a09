// The type `object`: the root of every class, and the methods a class
// reaches explicitly through it (object.__setattr__, super().__init__()).
#include "py/args.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"

namespace {

// Allocates no more than the object header, so what object() returns has no attribute map. That is
// why members_of must turn such an instance away before it casts. Any argument, positional or
// keyword, is refused by the signature check.
ox_obj_t object_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *) {
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(0, 0, false));
    return OX_OBJ_FROM_PTR(ox_obj_malloc<ox_obj_base_t>(type));
}

// Does nothing, but gives a chain of super().__init__() calls a place to end. It takes self alone.
ox_obj_t object___init__(ox_obj_t) { return ox_const_none; }

// A bare instance of a run-time class: no __init__ runs.
ox_obj_t object___new__(ox_obj_t cls) {
    // The order matters: flags can be read only once cls is known to be a type record. A built-in
    // type fails the second test, so object.__new__(object) raises TypeError.
    if (!ox_obj_is_type(cls, &ox_type_type) ||
        !(OX_OBJ_TO_PTR<const ox_obj_type_t>(cls)->flags & OX_TYPE_FLAG_USER_CLASS)) {
        ox_raise_TypeError(OX_ERROR_TEXT("__new__ arg must be a user-type"));
    }
    return ox_obj_new_instance(OX_OBJ_TO_PTR<const ox_obj_type_t>(cls), nullptr);
}

// The attribute map of an instance addressed by a name object, bypassing
// every property, descriptor and __setattr__ of its class.
ox_map_t *members_of(ox_obj_t self_in, ox_obj_t name, ox_obj_t *key) {
    // The cast in the return statement below relies on the ox_obj_instance_t layout, which
    // built-in objects such as a list do not have.
    if (!ox_obj_is_obj(self_in) || !(ox_obj_get_type(self_in)->flags & OX_TYPE_FLAG_USER_CLASS)) {
        ox_raise_TypeError(OX_ERROR_TEXT("arg must be user-type"));
    }
    if (!ox_obj_is_str(name)) {
        ox_raise_msg(&ox_type_TypeError, nullptr);
    }
    *key = OX_OBJ_NEW_QSTR(ox_obj_str_get_qstr(name));
    return &OX_OBJ_TO_PTR<ox_obj_instance_t>(self_in)->members;
}

ox_obj_t object___setattr__(ox_obj_t self_in, ox_obj_t name, ox_obj_t value) {
    ox_obj_t key;
    ox_map_t *members = members_of(self_in, name, &key);
    // The lookup yields the existing slot or a freshly added one, so this one store both
    // overwrites and creates an attribute.
    ox_map_lookup(members, key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return ox_const_none;
}

ox_obj_t object___delattr__(ox_obj_t self_in, ox_obj_t name) {
    ox_obj_t key;
    ox_map_t *members = members_of(self_in, name, &key);
    // The lookup removes the entry as it finds it; null means that the name was absent from the
    // instance's own map, even if its class defines it.
    if (ox_map_lookup(members, key, OX_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        ox_raise_AttributeError(OX_ERROR_TEXT("no such attribute"));
    }
    return ox_const_none;
}

OX_DEFINE_CONST_FUN_OBJ_1(object___init___obj, object___init__);
OX_DEFINE_CONST_FUN_OBJ_1(object___new___fun_obj, object___new__);
// Wrapped as a static method so that no instance is bound in front: the caller passes cls itself,
// as in object.__new__(C).
OX_DEFINE_CONST_STATICMETHOD_OBJ(object___new___obj, OX_ROM_PTR(&object___new___fun_obj));
OX_DEFINE_CONST_FUN_OBJ_3(object___setattr___obj, object___setattr__);
OX_DEFINE_CONST_FUN_OBJ_2(object___delattr___obj, object___delattr__);

const ox_rom_map_elem_t object_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR___init__), OX_ROM_PTR(&object___init___obj)},
    {OX_ROM_QSTR(OX_QSTR___new__), OX_ROM_PTR(&object___new___obj)},
    {OX_ROM_QSTR(OX_QSTR___setattr__), OX_ROM_PTR(&object___setattr___obj)},
    {OX_ROM_QSTR(OX_QSTR___delattr__), OX_ROM_PTR(&object___delattr___obj)},
};
OX_DEFINE_CONST_DICT(object_locals_dict, object_locals_dict_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(ox_type_object, OX_QSTR_object, OX_TYPE_FLAG_NONE, ox_slot_make_new(object_make_new),
                         ox_slot_locals_dict(&object_locals_dict));
