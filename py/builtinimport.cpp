// __import__: the built-in module tables, then the file system through the
// virtual file system's import_stat and the file lexer.
//
// Every path is built in one fixed buffer of MODULE_PATH_MAX bytes (with its
// terminating zero); a path that would not fit raises ImportError before a
// byte is written past the end.
#include <cstring>

#include "extmod/vfs.h"
#include "py/builtin.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/misc.h"
#include "py/objstr.h"
#include "py/ox_state.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/runtime.h"

namespace {

constexpr size_t MODULE_PATH_MAX = 96;

struct module_path_t {
    char text[MODULE_PATH_MAX];
    size_t len;
    qstr module_name;  // for the error when a path is too long
};

void path_truncate(module_path_t *path, size_t len) {
    path->len = len;
    path->text[len] = '\0';
}

void path_add(module_path_t *path, const char *str, size_t len) {
    ox_vfs_check_path_bytes(str, len);
    if (len >= MODULE_PATH_MAX - path->len) {
        ox_raise_msg_varg(&ox_type_ImportError, OX_ERROR_TEXT("path of module '%q' too long"), path->module_name);
    }
    std::memcpy(path->text + path->len, str, len);
    path_truncate(path, path->len + len);
}

void path_add_str(module_path_t *path, const char *str) { path_add(path, str, std::strlen(str)); }

void path_add_qstr(module_path_t *path, qstr q) {
    size_t len;
    const char *data = reinterpret_cast<const char *>(qstr_data(q, &len));
    path_add(path, data, len);
}

enum module_kind_t : uint8_t { MODULE_NONE, MODULE_PACKAGE, MODULE_SOURCE, MODULE_PRECOMPILED };

// path + ".py", else path + ".oxy": a source file wins over a precompiled
// one of the same name. On success the path keeps the extension.
module_kind_t stat_file_py_or_oxy(module_path_t *path) {
    size_t base = path->len;
    path_add_str(path, ".py");
    if (ox_vfs_import_stat(path->text) == OX_IMPORT_STAT_FILE) {
        return MODULE_SOURCE;
    }
    path_truncate(path, base);
    path_add_str(path, ".oxy");
    if (ox_vfs_import_stat(path->text) == OX_IMPORT_STAT_FILE) {
        return MODULE_PRECOMPILED;
    }
    path_truncate(path, base);
    return MODULE_NONE;
}

// What `path` names as a module: a package directory (also one without an
// initialiser), or a module file beside a directory without one. The path is
// left unchanged.
module_kind_t stat_module(module_path_t *path) {
    size_t base = path->len;
    if (ox_vfs_import_stat(path->text) == OX_IMPORT_STAT_DIR) {
        path_add_str(path, "/__init__");
        module_kind_t init = stat_file_py_or_oxy(path);
        path_truncate(path, base);
        if (init != MODULE_NONE) {
            return MODULE_PACKAGE;
        }
        module_kind_t file = stat_file_py_or_oxy(path);
        path_truncate(path, base);
        return file != MODULE_NONE ? file : MODULE_PACKAGE;
    }
    module_kind_t file = stat_file_py_or_oxy(path);
    path_truncate(path, base);
    return file;
}

ox_obj_dict_t *module_globals(ox_obj_t module) { return OX_OBJ_TO_PTR<ox_obj_module_t>(module)->globals; }

ox_obj_t dict_get(ox_obj_dict_t *dict, qstr name) {
    ox_map_elem_t *elem = ox_map_lookup(&dict->map, OX_OBJ_NEW_QSTR(name), OX_MAP_LOOKUP);
    return elem == nullptr ? OX_OBJ_NULL : elem->value;
}

void load_source(ox_obj_t module, const module_path_t *path) {
    ox_lexer_t *lex = ox_lexer_new_from_file(qstr_from_str(path->text));
    ox_obj_dict_t *globals = module_globals(module);
    ox_obj_dict_store(OX_OBJ_FROM_PTR(globals), OX_OBJ_NEW_QSTR(OX_QSTR___file__),
                      OX_OBJ_NEW_QSTR(lex->source_name));
    ox_parse_compile_execute(lex, OX_PARSE_FILE_INPUT, globals, globals);
}

// A precompiled module's context is the module object itself, which import
// makes with room for the constants behind it. Its code runs with the
// module's dictionary as globals and locals; the previous pair comes back
// also when the module raises.
void load_precompiled(ox_obj_t module, const module_path_t *path) {
    const qstr file = qstr_from_str(path->text);
    ox_compiled_module_t cm;
    cm.context = OX_OBJ_TO_PTR<ox_module_context_t>(module);
    cm.rc = nullptr;
    ox_raw_code_load_file(file, &cm);
    ox_obj_dict_t *globals = module_globals(module);
    ox_obj_dict_store(OX_OBJ_FROM_PTR(globals), OX_OBJ_NEW_QSTR(OX_QSTR___file__), OX_OBJ_NEW_QSTR(file));
    nlr_jump_callback_node_globals_locals_t saved;
    saved.globals = OX_STATE_THREAD(dict_globals);
    saved.locals = OX_STATE_THREAD(dict_locals);
    nlr_push_jump_callback(&saved.callback, ox_globals_locals_set_from_nlr_jump_callback);
    OX_STATE_THREAD(dict_globals) = globals;
    OX_STATE_THREAD(dict_locals) = globals;
    ox_call_function_0(ox_make_function_from_proto_fun(cm.rc, cm.context, nullptr));
    nlr_pop_jump_callback(true);
}

// Loads the file that `path` (with its extension) names into `module`.
void do_load(ox_obj_t module, const module_path_t *path, module_kind_t kind) {
    if (kind == MODULE_SOURCE) {
        load_source(module, path);
    } else {
        load_precompiled(module, path);
    }
}

// Removes a module from sys.modules when its loading raises.
struct forget_module_node_t {
    nlr_jump_callback_node_t callback;
    qstr name;
};

void forget_module(void *ctx) {
    auto *node = static_cast<forget_module_node_t *>(ctx);
    ox_map_lookup(&OX_STATE_VM(ox_loaded_modules_dict).map, OX_OBJ_NEW_QSTR(node->name),
                  OX_MAP_LOOKUP_REMOVE_IF_FOUND);
}

ox_obj_t load_module(qstr full_name, qstr component, ox_obj_t outer, module_path_t *path, module_kind_t kind) {
    ox_obj_t module = ox_obj_new_module(full_name);
    forget_module_node_t node;
    node.name = full_name;
    nlr_push_jump_callback(&node.callback, forget_module);
    if (kind == MODULE_PACKAGE) {
        ox_obj_dict_store(OX_OBJ_FROM_PTR(module_globals(module)), OX_OBJ_NEW_QSTR(OX_QSTR___path__),
                          ox_obj_new_str(path->text, path->len));
        path_add_str(path, "/__init__");
        module_kind_t init = stat_file_py_or_oxy(path);
        if (init != MODULE_NONE) {
            do_load(module, path, init);
        }
    } else {
        stat_file_py_or_oxy(path);
        do_load(module, path, kind);
    }
    // The parser's and compiler's memory goes back before the program goes on.
    gc_collect();
    if (outer != OX_OBJ_NULL) {
        ox_store_attr(outer, component, module);
    }
    nlr_pop_jump_callback(false);
    return module;
}

[[noreturn]] void raise_no_module(qstr full_name) {
    ox_raise_msg_varg(&ox_type_ImportError, OX_ERROR_TEXT("no module named '%q'"), full_name);
}

// The first sys.path entry under which `component` names a module; the
// path holds the candidate.
module_kind_t search_sys_path(qstr component, module_path_t *path) {
    size_t n;
    ox_obj_t *entries;
    ox_obj_get_array(OX_STATE_VM(sys_path), &n, &entries);
    for (size_t i = 0; i < n; i++) {
        size_t len;
        const char *entry = ox_obj_str_get_data(entries[i], &len);
        path_truncate(path, 0);
        if (len > 0) {
            path_add(path, entry, len);
            path_add_str(path, "/");
        }
        path_add_qstr(path, component);
        module_kind_t kind = stat_module(path);
        if (kind != MODULE_NONE) {
            return kind;
        }
    }
    return MODULE_NONE;
}

size_t sys_path_len() {
    size_t n;
    ox_obj_t *entries;
    ox_obj_get_array(OX_STATE_VM(sys_path), &n, &entries);
    return n;
}

ox_obj_t resolve_top_level(qstr full_name, module_path_t *path) {
    ox_obj_t builtin = ox_module_get_builtin(full_name, false);
    if (builtin != OX_OBJ_NULL) {
        return builtin;
    }
    module_kind_t kind = search_sys_path(full_name, path);
    if (kind != MODULE_NONE) {
        return load_module(full_name, full_name, OX_OBJ_NULL, path, kind);
    }
    builtin = ox_module_get_builtin(full_name, true);
    if (builtin != OX_OBJ_NULL) {
        return builtin;
    }
    raise_no_module(full_name);
}

ox_obj_t resolve_submodule(qstr full_name, qstr component, ox_obj_t outer, module_path_t *path) {
    ox_obj_dict_t *outer_globals = module_globals(outer);
    if (outer_globals->map.is_fixed) {
        // A built-in package lists its submodules in its globals.
        ox_obj_t member = dict_get(outer_globals, component);
        if (member != OX_OBJ_NULL && ox_obj_is_type(member, &ox_type_module)) {
            return member;
        }
    }
    ox_obj_t outer_path = dict_get(outer_globals, OX_QSTR___path__);
    if (outer_path == OX_OBJ_NULL) {
        raise_no_module(full_name);
    }
    size_t len;
    const char *text = ox_obj_str_get_data(outer_path, &len);
    path_truncate(path, 0);
    path_add(path, text, len);
    path_add_str(path, "/");
    path_add_qstr(path, component);
    module_kind_t kind = stat_module(path);
    if (kind == MODULE_NONE) {
        raise_no_module(full_name);
    }
    return load_module(full_name, component, outer, path, kind);
}

// One level of a dotted import: `full_name` ends in `component`; `outer` is
// the module of the level above, or null at the top.
ox_obj_t resolve_level(qstr full_name, qstr component, ox_obj_t outer) {
    // An empty sys.path forces built-ins even over modules already loaded.
    if (sys_path_len() > 0) {
        ox_obj_t loaded = dict_get(&OX_STATE_VM(ox_loaded_modules_dict), full_name);
        if (loaded != OX_OBJ_NULL) {
            return loaded;
        }
    }
    module_path_t path;
    path.module_name = full_name;
    path_truncate(&path, 0);
    if (outer == OX_OBJ_NULL) {
        return resolve_top_level(full_name, &path);
    }
    return resolve_submodule(full_name, component, outer, &path);
}

// The absolute name of a relative import, from the importer's __name__.
qstr resolve_relative(qstr name, ox_obj_t globals_arg, ox_int_t level) {
    ox_obj_dict_t *globals = OX_STATE_THREAD(dict_globals);
    if (globals_arg != OX_OBJ_NULL && globals_arg != ox_const_none) {
        if (!ox_obj_is_type(globals_arg, &ox_type_dict)) {
            ox_raise_TypeError(nullptr);
        }
        globals = OX_OBJ_TO_PTR<ox_obj_dict_t>(globals_arg);
    }
    ox_obj_t current = dict_get(globals, OX_QSTR___name__);
    if (current == OX_OBJ_NULL || !ox_obj_is_str(current)) {
        ox_raise_msg(&ox_type_ImportError, OX_ERROR_TEXT("can't perform relative import"));
    }
    // A package's own __name__ is the package: one level is already there.
    if (dict_get(globals, OX_QSTR___path__) != OX_OBJ_NULL) {
        level--;
    }
    size_t prefix_len;
    const char *prefix = ox_obj_str_get_data(current, &prefix_len);
    for (; level > 0; level--) {
        const void *dot = memrchr(prefix, '.', prefix_len);
        if (dot == nullptr) {
            ox_raise_msg(&ox_type_ImportError, OX_ERROR_TEXT("can't perform relative import"));
        }
        prefix_len = size_t(static_cast<const char *>(dot) - prefix);
    }
    size_t name_len = qstr_len(name);
    size_t total = prefix_len + (name_len > 0 ? 1 + name_len : 0);
    char *text = static_cast<char *>(ox_pystack_alloc(total + 1));
    std::memcpy(text, prefix, prefix_len);
    if (name_len > 0) {
        text[prefix_len] = '.';
        std::memcpy(text + prefix_len + 1, qstr_str(name), name_len);
    }
    qstr resolved = qstr_from_strn(text, total);
    ox_pystack_free(text);
    return resolved;
}

}  // namespace

ox_obj_t ox_builtin___import___default(size_t n_args, const ox_obj_t *args) {
    ox_int_t level = n_args > 4 ? ox_obj_get_int(args[4]) : 0;
    if (level < 0) {
        ox_raise_ValueError(nullptr);
    }
    qstr name = ox_obj_str_get_qstr(args[0]);
    if (level > 0) {
        name = resolve_relative(name, n_args > 1 ? args[1] : OX_OBJ_NULL, level);
    }
    size_t len;
    const char *text = reinterpret_cast<const char *>(qstr_data(name, &len));
    if (len == 0) {
        ox_raise_ValueError(nullptr);
    }
    // Each dotted prefix in turn: "a", then "a.b", ...
    ox_obj_t top = OX_OBJ_NULL;
    ox_obj_t module = OX_OBJ_NULL;
    size_t start = 0;
    for (size_t end = 0; end <= len; end++) {
        if (end < len && text[end] != '.') {
            continue;
        }
        qstr full_name = qstr_from_strn(text, end);
        qstr component = qstr_from_strn(text + start, end - start);
        module = resolve_level(full_name, component, module);
        if (top == OX_OBJ_NULL) {
            top = module;
        }
        start = end + 1;
    }
    bool no_fromlist = n_args < 4 || args[3] == ox_const_none;
    return no_fromlist ? top : module;
}

OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin___import___obj, 1, 5, ox_builtin___import___default);
