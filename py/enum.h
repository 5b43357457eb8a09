// Enumeration members of library classes (digitalio.Direction.INPUT,
// microcontroller.RunMode.NORMAL, ...).
//
// Invariant: a member is a constant record {the enumeration class, a signed
// 16-bit value, its interned name} listed in its class's constant method
// table; members are compared by identity, so each value has one record per
// class. A class's printer is tv_enum_print<module qstr>, which prints
// "<module>.<class>.<member>".
#pragma once

#include "py/obj.h"
#include "py/print.h"

struct tv_enum_obj_t {
    ox_obj_base_t base;
    int16_t value;
    qstr name;
};

// The value of `obj`, which must be a member of exactly `type`; anything else
// raises TypeError "%q must be of type %q, not %q" naming `arg_name`.
int16_t tv_enum_value(const ox_obj_type_t *type, ox_obj_t obj, qstr arg_name);
// The first member of `type` whose value is `value`, or None.
ox_obj_t tv_enum_find(const ox_obj_type_t *type, int value);

void tv_enum_print_helper(const ox_print_t *print, qstr module, ox_obj_t self_in);
template <qstr Module> void tv_enum_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    tv_enum_print_helper(print, Module, self_in);
}

// A member record in a constant table: TV_ENUM_MEMBER(type, value, OX_QSTR_name).
#define TV_ENUM_MEMBER(type, value, name) \
    { {&(type)}, static_cast<int16_t>(value), (name) }
