// Classes made at run time, their instances, and the class machinery that
// the runtime, the bytecode interpreter and the built-in types call into.
//
// Invariant: a run-time class is a heap type record with the flags
// OX_TYPE_FLAG_USER_CLASS | EQ_IRREFLEXIVE | EQ_ANY_TYPE | EQ_OWN_NE (0x021C),
// plus OX_TYPE_FLAG_SPECIAL_ACCESSORS when a base has it or a member of its
// dictionary calls for it (ox_obj_member_needs_special_accessors). Its slots are
// the generic instance handlers below, its locals_dict is the dictionary the
// class body filled (the same object, kept writable), its parent slot exists
// only with bases (one type record, or the tuple of them) and its protocol
// slot only when the first base has one.
//
// An instance is `base`, its attribute map (no table until the first store),
// then one word holding the native-base object when its class derives from
// exactly one built-in type, and no word otherwise. Until that object is
// made, the word holds the marker native_base_init_wrapper_obj; every
// operation that hands the native object to built-in code first checks it
// (ox_obj_assert_native_inited).
//
// The `__build_class__`, `super` and `property` objects are defined with the
// class machinery (objtype.cpp, objsuper.cpp, objproperty.cpp); the builtins
// table names them as ox_builtin___build_class___obj, ox_type_super and
// ox_type_property (declared here and in objproperty.h).
#pragma once

#include "py/map.h"
#include "py/obj.h"
#include "py/objfun.h"

struct ox_obj_instance_t {
    ox_obj_base_t base;
    ox_map_t members;
    ox_obj_t subobj[];
};

// ---------------------------------------------------------------------------
// Class lookup.

// One lookup through a class and its bases. `obj` is the instance the
// result binds to, the class the lookup started on (with is_type), or null.
// `slot_offset` names the native slot that stands in for a special method:
// ox_class_lookup_slot(OX_SLOT_...), or 0 for none.
struct ox_class_lookup_data_t {
    ox_obj_t obj;
    qstr attr;
    uint8_t slot_offset;
    bool is_type;
    ox_obj_t *dest;
};

constexpr uint8_t ox_class_lookup_slot(ox_type_slot_id_t slot) { return static_cast<uint8_t>(slot + 1); }

// Searches `type`, then its bases depth-first and left to right; `object`'s
// table is searched only when the lookup starts there. Both dest words start
// null and stay null when nothing is found. Results:
// - dest[0] = OX_OBJ_SENTINEL: a built-in base has the native slot
//   `slot_offset`, so the native object handles the operation;
// - dest[0] = a property (instance lookups): the property unchanged, with
//   dest[1] = the object its functions get (the instance, or its native
//   object when the property belongs to a built-in base);
// - otherwise the member converted by ox_convert_member_lookup: against the
//   starting class without self for class-level lookups; for instances
//   with the instance as self, or its native object for members of a
//   built-in base.
void ox_obj_class_lookup(ox_class_lookup_data_t *lookup, const ox_obj_type_t *type);

// The one built-in type that instances of `cls` carry a native object of,
// or null (also when `cls` is not a run-time class). Counting the built-in
// bases: `object` counts 0, a built-in type 1, a run-time class the sum over
// its bases. Raises TypeError when the count exceeds one.
const ox_obj_type_t *ox_obj_instance_native_base(const ox_obj_type_t *cls);

// The object itself when its type is exactly `native_type`, its native part
// when its class derives from `native_type`, else null. Raises
// NotImplementedError when the native part has not been made yet.
ox_obj_t ox_obj_cast_to_native_base(ox_obj_t obj, const ox_obj_type_t *native_type);
// Raises NotImplementedError "Call super().__init__() before accessing
// native object." when `native` is still the marker.
void ox_obj_assert_native_inited(ox_obj_t native);

// The marker of a native part not yet made; called (bound to an instance) it
// makes that part from its arguments and returns None. super().__init__
// reaching a built-in base gives this function.
extern const ox_obj_fun_builtin_var_t native_base_init_wrapper_obj;

// ---------------------------------------------------------------------------
// Classes.

// type(name, bases, dict): bases a tuple, dict a dict or OrderedDict, which
// becomes the class dictionary itself.
ox_obj_t ox_obj_new_type(qstr name, ox_obj_t bases_tuple, ox_obj_t locals_dict);

// __build_class__(func, name, *bases): runs the class body func() with a
// new dictionary as its locals, makes the class with the metaclass (`type`,
// or the type of the first base) and stores it in the `__class__` cell the
// body returns, if any.
ox_obj_t ox_builtin___build_class__(size_t n_args, const ox_obj_t *args);
extern const ox_obj_fun_builtin_var_t ox_builtin___build_class___obj;

// ---------------------------------------------------------------------------
// Instances: the slots of every run-time class.

// A new instance of `cls` without any initialiser run; *native_base is set
// to its native base type or null.
ox_obj_t ox_obj_new_instance(const ox_obj_type_t *cls, const ox_obj_type_t **native_base);

ox_obj_t ox_obj_instance_make_new(const ox_obj_type_t *cls, size_t n_args, size_t n_kw, const ox_obj_t *args);
void instance_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind);
ox_obj_t ox_obj_instance_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args);
ox_obj_t instance_unary_op(ox_unary_op_t op, ox_obj_t self_in);
ox_obj_t instance_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in);
void ox_obj_instance_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest);
ox_obj_t instance_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value);
// Never needs iter_buf itself; a native base's iterator may use it (or a
// heap buffer when it is null).
ox_obj_t ox_obj_instance_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf);
ox_int_t instance_get_buffer(ox_obj_t self_in, ox_buffer_info_t *bufinfo, ox_uint_t flags);

// Whether an instance of a run-time class can be called: its class or one
// of its bases defines __call__, or a built-in base has a call slot.
bool ox_obj_instance_is_callable(ox_obj_t self_in);

// Whether a member stored under `name` makes attribute access on the class
// check for properties and descriptors: the names __setattr__, __delattr__,
// __get__, __set__ and __delete__, a property, or a value that has a
// __get__, __set__ or __delete__ attribute (looked up with errors swallowed).
bool ox_obj_member_needs_special_accessors(qstr name, ox_obj_t value);

// ---------------------------------------------------------------------------
// Subclass tests.

// True when `object` is `classinfo` or derives from it through the parent
// slots; false when `object` is not a type. No allocation, never raises.
bool ox_obj_is_subclass_fast(ox_const_obj_t object, ox_const_obj_t classinfo);

// ---------------------------------------------------------------------------
// super.

struct ox_obj_super_t {
    ox_obj_base_t base;
    ox_obj_t type;  // the class whose bases are searched
    ox_obj_t obj;   // the instance or class the result binds to
};
extern "C" const ox_obj_type_t ox_type_super;

// For OX_BC_LOAD_SUPER_METHOD: dest[1] is the class and dest[2] self on
// entry; on return dest[0], dest[1] hold the method found through
// super(dest[1], dest[2]) and its self (or the value and null). Raises
// AttributeError when nothing is found.
void ox_load_super_method(qstr attr, ox_obj_t *dest);
