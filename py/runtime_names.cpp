// Name resolution in the current namespaces: locals, globals, then the
// built-ins (the override dictionary before the constant table).
#include "py/builtin.h"
#include "py/map.h"
#include "py/objtype.h"
#include "py/ox_state.h"
#include "py/runtime.h"

namespace {

// A null result means the name is absent, so callers test the element and not its value;
// OX_MAP_LOOKUP asks for no insertion.
ox_map_elem_t *lookup(ox_obj_dict_t *dict, qstr q) {
    return ox_map_lookup(&dict->map, OX_OBJ_NEW_QSTR(q), OX_MAP_LOOKUP);
}

// The override dictionary is only looked at when a program has made it;
// lookups never create it.
ox_map_elem_t *lookup_builtin(qstr q) {
    ox_obj_t override = OX_STATE_VM(builtins_override);
    if (override != OX_OBJ_NULL) {
        ox_map_elem_t *elem = lookup(OX_OBJ_TO_PTR<ox_obj_dict_t>(override), q);
        if (elem != nullptr) {
            return elem;
        }
    }
    // The cast only satisfies lookup's parameter type: the constant table is read here, not
    // written.
    return lookup(const_cast<ox_obj_dict_t *>(&ox_module_builtins_globals), q);
}

}  // namespace

// A global hides a built-in of the same name, and NameError is raised only after the globals and
// both built-in tables miss.
ox_obj_t ox_load_global(qstr q) {
    ox_map_elem_t *elem = lookup(OX_STATE_THREAD(dict_globals), q);
    if (elem == nullptr) {
        elem = lookup_builtin(q);
    }
    if (elem == nullptr) {
        ox_raise_msg_varg(&ox_type_NameError, OX_ERROR_TEXT("name '%q' isn't defined"), q);
    }
    return elem->value;
}

ox_obj_t ox_load_name(qstr q) {
    // When both pointers name one dictionary, ox_load_global searches it anyway, so a local pass
    // would repeat the same miss.
    if (OX_STATE_THREAD(dict_locals) != OX_STATE_THREAD(dict_globals)) {
        ox_map_elem_t *elem = lookup(OX_STATE_THREAD(dict_locals), q);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return ox_load_global(q);
}

// Binds in locals even if a global of that name exists; ox_import_all relies on this to place its
// names.
void ox_store_name(qstr q, ox_obj_t value) {
    ox_obj_dict_store(OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_locals)), OX_OBJ_NEW_QSTR(q), value);
}

void ox_store_global(qstr q, ox_obj_t value) {
    ox_obj_dict_store(OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_globals)), OX_OBJ_NEW_QSTR(q), value);
}

// A missing name raises the dictionary's KeyError.
void ox_delete_name(qstr q) {
    ox_obj_dict_delete(OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_locals)), OX_OBJ_NEW_QSTR(q));
}

// Locals stay untouched, and a built-in the deleted global was hiding becomes visible again.
void ox_delete_global(qstr q) {
    ox_obj_dict_delete(OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_globals)), OX_OBJ_NEW_QSTR(q));
}

// Skips locals and globals, so only the override dictionary can replace the class builder.
ox_obj_t ox_load_build_class() {
    ox_obj_t override = OX_STATE_VM(builtins_override);
    if (override != OX_OBJ_NULL) {
        ox_map_elem_t *elem = lookup(OX_OBJ_TO_PTR<ox_obj_dict_t>(override), OX_QSTR___build_class__);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return OX_OBJ_FROM_PTR(&ox_builtin___build_class___obj);
}
