// The property type: construction, the getter/setter/deleter copies, and
// the calls that attribute access makes through a property.
#include "py/objproperty.h"

#include "py/args.h"
#include "py/objfun.h"
#include "py/runtime.h"

namespace {

// Both construction and the three copy methods end here. The words are copied, so the caller's
// array may be a local. None of them may be null, because load and store test only for None.
ox_obj_property_t *new_property(const ox_obj_t proxy[3]) {
    auto *p = ox_obj_malloc<ox_obj_property_t>(&ox_type_property);
    for (size_t i = 0; i < 3; i++) {
        p->proxy[i] = proxy[i];
    }
    return p;
}

// property(fget=None, fset=None, fdel=None, doc=None): the three functions
// have empty parameter names, so they can only be passed by position; doc
// is accepted by keyword and not kept.
ox_obj_t property_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // The first three entries stand in the order of the OX_PROPERTY_ indexes, since their values
    // go straight into proxy. The None defaults keep null out: property(f) gives (f, None, None).
    static const ox_arg_t allowed_args[] = {
        {OX_QSTR_, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
        {OX_QSTR_, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
        {OX_QSTR_, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
        {OX_QSTR_doc, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed_args)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed_args), allowed_args, vals);
    const ox_obj_t proxy[3] = {vals[0].u_obj, vals[1].u_obj, vals[2].u_obj};
    return OX_OBJ_FROM_PTR(new_property(proxy));
}

// A new property equal to self but for the one function replaced.
ox_obj_t property_with(ox_obj_t self_in, size_t which, ox_obj_t fun) {
    // The change is made on a local copy because self may be shared, by a base class for example,
    // or lie in read-only memory. With (g, None, None), which = 1 and fun = s, the result is (g,
    // s, None) and self still holds (g, None, None). The index must be 0 to 2.
    ox_obj_t proxy[3];
    const ox_obj_t *old = ox_obj_property_get(self_in);
    for (size_t i = 0; i < 3; i++) {
        proxy[i] = old[i];
    }
    proxy[which] = fun;
    return OX_OBJ_FROM_PTR(new_property(proxy));
}

// These three serve as decorators: @x.setter returns a new property, which the class body then
// binds to the function's name.
ox_obj_t property_getter(ox_obj_t self_in, ox_obj_t fun) { return property_with(self_in, OX_PROPERTY_GETTER, fun); }
ox_obj_t property_setter(ox_obj_t self_in, ox_obj_t fun) { return property_with(self_in, OX_PROPERTY_SETTER, fun); }
ox_obj_t property_deleter(ox_obj_t self_in, ox_obj_t fun) { return property_with(self_in, OX_PROPERTY_DELETER, fun); }

OX_DEFINE_CONST_FUN_OBJ_2(property_getter_obj, property_getter);
OX_DEFINE_CONST_FUN_OBJ_2(property_setter_obj, property_setter);
OX_DEFINE_CONST_FUN_OBJ_2(property_deleter_obj, property_deleter);

const ox_rom_map_elem_t property_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_getter), OX_ROM_PTR(&property_getter_obj)},
    {OX_ROM_QSTR(OX_QSTR_setter), OX_ROM_PTR(&property_setter_obj)},
    {OX_ROM_QSTR(OX_QSTR_deleter), OX_ROM_PTR(&property_deleter_obj)},
};
OX_DEFINE_CONST_DICT(property_locals_dict, property_locals_dict_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(ox_type_property, OX_QSTR_property, OX_TYPE_FLAG_NONE,
                         ox_slot_make_new(property_make_new), ox_slot_locals_dict(&property_locals_dict));

ox_obj_t ox_obj_property_load(ox_obj_t property, ox_obj_t self) {
    // The proxy holds the plain function, not a bound method, so self has to be passed explicitly
    // in the call below.
    ox_obj_t getter = ox_obj_property_get(property)[OX_PROPERTY_GETTER];
    if (getter == ox_const_none) {
        ox_raise_AttributeError(OX_ERROR_TEXT("unreadable attribute"));
    }
    return ox_call_function_1(getter, self);
}

bool ox_obj_property_store(ox_obj_t property, ox_obj_t self, ox_obj_t value) {
    const ox_obj_t *proxy = ox_obj_property_get(property);
    // Null asks for deletion, while None is an ordinary value: obj.x = None goes on to the setter.
    if (value == OX_OBJ_NULL) {
        if (proxy[OX_PROPERTY_DELETER] == ox_const_none) {
            // Unlike a missing getter, a missing deleter or setter raises nothing here; the caller
            // has to act on false.
            return false;
        }
        ox_call_function_1(proxy[OX_PROPERTY_DELETER], self);
        return true;
    }
    if (proxy[OX_PROPERTY_SETTER] == ox_const_none) {
        return false;
    }
    // What the setter returns is dropped; true says only that it was called and came back.
    ox_call_function_2(proxy[OX_PROPERTY_SETTER], self, value);
    return true;
}
