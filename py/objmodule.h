// Module objects and the tables of built-in modules.
//
// Invariant: a module's globals dictionary always holds __name__. A built-in
// module is a constant record whose globals are a constant dictionary with
// __name__ as its first entry; built-in modules live only in the two tables
// below and are never entered in sys.modules. A module made by import is
// followed in the same heap block by OX_MODULE_CONTEXT_EXTRA_BYTES of room, so
// that a compiled module's context (the module, then its interned-string and
// constant table pointers) can be the module object itself.
#pragma once

#include "py/map.h"
#include "py/obj.h"

struct ox_obj_module_t {
    ox_obj_base_t base;
    ox_obj_dict_t *globals;
};

extern "C" const ox_obj_type_t ox_type_module;

// Room after a module made by ox_obj_new_module: the two table pointers of a
// module context.
inline constexpr size_t OX_MODULE_CONTEXT_EXTRA_BYTES = 2 * sizeof(void *);

// A constant module record over constant globals.
#define OX_DEFINE_CONST_MODULE(module_name, globals_dict) \
    const ox_obj_module_t module_name = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&(globals_dict))}

// The module registered under `module_name` in sys.modules, or a new module
// (globals holding only __name__) registered there and returned.
ox_obj_t ox_obj_new_module(qstr module_name);

// The built-in module of that name from the table searched before the file
// system (extensible false) or from the table used only when no file of that
// name exists (extensible true); OX_OBJ_NULL when absent. A module whose
// globals define __init__ has it called on every hit. "usys" answers sys when
// the first table has no entry of that name.
ox_obj_t ox_module_get_builtin(qstr module_name, bool extensible);

// The two tables, each a constant ordered map of name -> module object.
extern const ox_obj_dict_t ox_builtin_module_dict;
extern const ox_obj_dict_t ox_builtin_extensible_module_dict;

// The module's attribute slot and printer.
void module_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest);
void module_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind);

// Attribute access to a small array of named slots outside the constant
// globals: keys[i] names *values[i]. A load fills dest when attr is a key; a
// store (dest[0] == OX_OBJ_SENTINEL, dest[1] the value) replaces the slot's
// object and marks the store done (dest[0] = OX_OBJ_NULL). Answers whether
// attr was one of the keys.
bool ox_module_generic_attr(qstr attr, ox_obj_t *dest, const uint16_t *keys, ox_obj_t *const *values,
                            size_t count);
