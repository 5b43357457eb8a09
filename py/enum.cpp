// Enumeration members: the type check, the lookup by value and the printer.
#include "py/enum.h"

#include "py/map.h"
#include "py/runtime.h"

int16_t tv_enum_value(const ox_obj_type_t *type, ox_obj_t obj, qstr arg_name) {
    const ox_obj_type_t *actual = ox_obj_get_type(obj);
    if (actual != type) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), arg_name,
                                static_cast<qstr>(type->name), static_cast<qstr>(actual->name));
    }
    return OX_OBJ_TO_PTR<const tv_enum_obj_t>(obj)->value;
}

ox_obj_t tv_enum_find(const ox_obj_type_t *type, int value) {
    const ox_map_t &members = OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_LOCALS_DICT).locals_dict->map;
    for (size_t i = 0; i < members.alloc; i++) {
        ox_obj_t member = members.table[i].value;
        if (ox_obj_is_obj(member) && ox_obj_get_type(member) == type &&
            OX_OBJ_TO_PTR<const tv_enum_obj_t>(member)->value == value) {
            return member;
        }
    }
    return ox_const_none;
}

void tv_enum_print_helper(const ox_print_t *print, qstr module, ox_obj_t self_in) {
    const auto *self = OX_OBJ_TO_PTR<const tv_enum_obj_t>(self_in);
    ox_printf(print, "%q.%q.%q", module, static_cast<qstr>(ox_obj_get_type(self_in)->name), self->name);
}
