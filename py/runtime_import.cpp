// The import statements' entry points; the loader itself is __import__.
#include <cstring>

#include "py/builtin.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/ox_state.h"
#include "py/runtime.h"

namespace {

// __import__ from the override dictionary when a program replaced it, else
// the built-in importer.
ox_obj_t importer() {
    ox_obj_t override = OX_STATE_VM(builtins_override);
    if (override != OX_OBJ_NULL) {
        ox_map_elem_t *elem = ox_map_lookup(&OX_OBJ_TO_PTR<ox_obj_dict_t>(override)->map,
                                            OX_OBJ_NEW_QSTR(OX_QSTR___import__), OX_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return OX_OBJ_FROM_PTR(&ox_builtin___import___obj);
}

// pkg.name through the Python stack: a dotted name is interned only once
// it is known to be wanted.
qstr dotted_name(ox_obj_t module, qstr name) {
    ox_obj_t pkg_name = ox_load_attr(module, OX_QSTR___name__);
    size_t pkg_len;
    const char *pkg = ox_obj_str_get_data(pkg_name, &pkg_len);
    size_t name_len;
    const char *tail = reinterpret_cast<const char *>(qstr_data(name, &name_len));
    size_t len = pkg_len + 1 + name_len;
    char *buf = static_cast<char *>(ox_pystack_alloc(len));
    std::memcpy(buf, pkg, pkg_len);
    buf[pkg_len] = '.';
    std::memcpy(buf + pkg_len + 1, tail, name_len);
    qstr dotted = qstr_from_strn(buf, len);
    ox_pystack_free(buf);
    return dotted;
}

}  // namespace

ox_obj_t ox_import_name(qstr name, ox_obj_t fromlist, ox_obj_t level) {
    ox_obj_t args[5] = {OX_OBJ_NEW_QSTR(name), OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_globals)), ox_const_none,
                        fromlist, level};
    return ox_call_function_n_kw(importer(), 5, 0, args);
}

ox_obj_t ox_import_from(ox_obj_t module, qstr name) {
    ox_obj_t dest[2];
    ox_load_method_maybe(module, name, dest);
    if (dest[1] != OX_OBJ_NULL) {
        return ox_obj_new_bound_meth(dest[0], dest[1]);
    }
    if (dest[0] != OX_OBJ_NULL) {
        return dest[0];
    }
    // Not an attribute yet: a package's submodule is imported by its full name.
    ox_obj_t path[2];
    ox_load_method_maybe(module, OX_QSTR___path__, path);
    if (path[0] == OX_OBJ_NULL) {
        ox_raise_msg_varg(&ox_type_ImportError, OX_ERROR_TEXT("can't import name %q"), name);
    }
    return ox_import_name(dotted_name(module, name), ox_const_true, OX_OBJ_NEW_SMALL_INT(0));
}

// from module import *: every public global of the module.
void ox_import_all(ox_obj_t module) {
    ox_map_t *map = &OX_OBJ_TO_PTR<ox_obj_module_t>(module)->globals->map;
    for (size_t i = 0; i < map->alloc; i++) {
        if (!ox_map_slot_is_filled(map, i)) {
            continue;
        }
        ox_obj_t key = map->table[i].key;
        if (!ox_obj_is_qstr(key)) {
            continue;
        }
        size_t len;
        const uint8_t *text = qstr_data(OX_OBJ_QSTR_VALUE(key), &len);
        if (len == 0 || text[0] != '_') {
            ox_store_name(OX_OBJ_QSTR_VALUE(key), map->table[i].value);
        }
    }
}
