// help(): the welcome text, the list of built-in modules, or a summary of an
// object's members.
#include <cstring>

#include "py/builtin.h"
#include "py/misc.h"
#include "py/ox_hooks.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

// Shown by help() for further reading; a build-time setting.
constexpr char HELP_SITE[] = "https://tavrix.example.org";

// Names in help("modules") are padded to the next multiple of this.
constexpr size_t MODULE_COLUMN_WIDTH = 18;
constexpr size_t MODULE_COLUMNS = 4;

const ox_print_t *out() { return &ox_sys_stdout_print; }

void print_welcome() {
    ox_cprintf(out(), OX_ERROR_TEXT("Welcome to Orvane Tavrix %s!\r\n\r\nVisit %s for more information.\r\n\r\n"),
               ox_hook_firmware_version_text(), HELP_SITE);
    ox_cprintf(out(), OX_ERROR_TEXT("To list built-in modules type `help(\"modules\")`.\r\n"));
}

// Appends the keys of a module table to names, from index *n on.
void collect_names(const ox_obj_dict_t *table, qstr *names, size_t *n) {
    // Reads the first `used` slots with no check for holes, so the table must be densely filled
    // from slot 0 and every key must be a qstr. The caller sizes `names` for the total; there is
    // no bounds check here.
    const ox_map_t *map = &table->map;
    for (size_t i = 0; i < map->used; i++) {
        names[(*n)++] = OX_OBJ_QSTR_VALUE(map->table[i].key);
    }
}

// Insertion sort in place, ordering by the text of the names rather than by qstr number. Zero or
// one name leaves the loop unentered.
void sort_names(qstr *names, size_t n) {
    for (size_t i = 1; i < n; i++) {
        qstr q = names[i];
        size_t j = i;
        while (j > 0 && std::strcmp(qstr_str(names[j - 1]), qstr_str(q)) > 0) {
            names[j] = names[j - 1];
            j--;
        }
        names[j] = q;
    }
}

// Column-major rows; every name but the last of a row is padded with at
// least one space to the next multiple of the column width.
void print_columns(const qstr *names, size_t n) {
    // Rounds up, so a partly filled last column still gets its rows. With 10 names, rows = 13 / 4
    // = 3: row 0 prints indexes 0, 3, 6 and 9, row 1 prints 1, 4 and 7, and zero names print
    // nothing.
    size_t rows = (n + MODULE_COLUMNS - 1) / MODULE_COLUMNS;
    for (size_t row = 0; row < rows; row++) {
        size_t pos = 0;
        for (size_t i = row; i < n; i += rows) {
            if (pos > 0) {
                // The test comes after the first space, so a name ending exactly on a column edge
                // is still separated: a length of 5 is padded to 18, a length of 18 to 36.
                do {
                    ox_print_str(out(), " ");
                    pos++;
                } while (pos % MODULE_COLUMN_WIDTH != 0);
            }
            ox_print_str(out(), qstr_str(names[i]));
            pos += qstr_len(names[i]);
        }
        ox_print_str(out(), "\n");
    }
}

void print_modules() {
    // Both counts are summed first because collect_names appends the two tables into this one
    // array; a name present in both would be listed twice.
    size_t total = ox_builtin_module_dict.map.used + ox_builtin_extensible_module_dict.map.used;
    qstr *names = m_new<qstr>(total);
    size_t n = 0;
    collect_names(&ox_builtin_module_dict, names, &n);
    collect_names(&ox_builtin_extensible_module_dict, names, &n);
    sort_names(names, n);
    print_columns(names, n);
    m_free(names);
    ox_cprintf(out(), OX_ERROR_TEXT("Plus any modules on the filesystem\r\n"));
}

void print_members(const ox_map_t *map) {
    // Unlike collect_names, this scans all allocated slots and skips the unfilled ones, so it also
    // works for tables with gaps.
    for (size_t i = 0; i < map->alloc; i++) {
        if (ox_map_slot_is_filled(map, i)) {
            ox_print_str(out(), "  ");
            ox_obj_print_helper(out(), map->table[i].key, PRINT_STR);
            ox_print_str(out(), " -- ");
            ox_obj_print_helper(out(), map->table[i].value, PRINT_STR);
            ox_print_str(out(), "\n");
        }
    }
}

// Null means the type has no locals dictionary; print_object then prints only its heading line.
const ox_map_t *method_table(const ox_obj_type_t *type) {
    if (!OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_LOCALS_DICT)) {
        return nullptr;
    }
    return &OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_LOCALS_DICT).locals_dict->map;
}

void print_object(ox_obj_t obj) {
    const ox_obj_type_t *type = ox_obj_get_type(obj);
    ox_print_str(out(), "object ");
    ox_obj_print_helper(out(), obj, PRINT_STR);
    ox_printf(out(), " is of type %q\r\n", static_cast<qstr>(type->name));
    const ox_map_t *members;
    // A module shows its globals, a type object its own table, and any other object the table of
    // its type. Base types are not followed, so inherited members are not listed.
    if (type == &ox_type_module) {
        members = &OX_OBJ_TO_PTR<const ox_obj_module_t>(obj)->globals->map;
    } else if (type == &ox_type_type) {
        members = method_table(OX_OBJ_TO_PTR<const ox_obj_type_t>(obj));
    } else {
        members = method_table(type);
    }
    if (members != nullptr) {
        print_members(members);
    }
}

}  // namespace

ox_obj_t ox_builtin_help(size_t n_args, const ox_obj_t *args) {
    if (n_args == 0) {
        // `args` is not read on this path, since there is no first element.
        print_welcome();
    } else if (args[0] == OX_OBJ_NEW_QSTR(OX_QSTR_modules)) {
        print_modules();
    } else {
        print_object(args[0]);
    }
    return ox_const_none;
}

OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_help_obj, 0, 1, ox_builtin_help);
