// Maps (namespaces, keyword arguments, method tables, dicts) and the table
// under sets.
//
// Invariant: an ordered map keeps its live entries in table[0 .. used-1] in
// insertion order with no holes; a hash map's slot is empty (null key),
// deleted (OX_OBJ_SENTINEL key) or live. A fixed map points at a constant
// array and admits only plain lookups. all_keys_are_qstrs = 1 promises that
// every live key is an interned-string word.
#pragma once

#include "py/misc.h"
#include "py/obj.h"

struct ox_map_elem_t {
    ox_obj_t key;
    ox_obj_t value;
};

struct ox_rom_map_elem_t {
    ox_const_obj_t key;
    ox_const_obj_t value;
};

struct ox_map_t {
    size_t all_keys_are_qstrs : 1;
    size_t is_fixed : 1;
    size_t is_ordered : 1;
    size_t used : (8 * sizeof(size_t) - 3);
    size_t alloc;
    ox_map_elem_t *table;
};

struct ox_set_t {
    size_t alloc;
    size_t used;
    ox_obj_t *table;
};

enum ox_map_lookup_kind_t : uint8_t {
    OX_MAP_LOOKUP = 0,
    OX_MAP_LOOKUP_ADD_IF_NOT_FOUND = 1,
    OX_MAP_LOOKUP_REMOVE_IF_FOUND = 2,
    OX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND = 3,
};

inline bool ox_map_slot_is_filled(const ox_map_t *map, size_t pos) {
    return map->table[pos].key != OX_OBJ_NULL && map->table[pos].key != OX_OBJ_SENTINEL;
}
inline bool ox_set_slot_is_filled(const ox_set_t *set, size_t pos) {
    return set->table[pos] != OX_OBJ_NULL && set->table[pos] != OX_OBJ_SENTINEL;
}

void ox_map_init(ox_map_t *map, size_t n);
void ox_map_init_fixed_table(ox_map_t *map, size_t n, const ox_obj_t *table);
ox_map_t *ox_map_new(size_t n);
void ox_map_deinit(ox_map_t *map);
void ox_map_free(ox_map_t *map);
void ox_map_clear(ox_map_t *map);
ox_map_elem_t *ox_map_lookup(ox_map_t *map, ox_obj_t index, ox_map_lookup_kind_t lookup_kind);
ox_obj_t ox_map_get(ox_map_t *map, ox_obj_t key);  // value or OX_OBJ_NULL
size_t get_hash_alloc_greater_or_equal_to(size_t x);

void ox_set_init(ox_set_t *set, size_t n);
ox_obj_t ox_set_lookup(ox_set_t *set, ox_obj_t index, ox_map_lookup_kind_t lookup_kind);
ox_obj_t ox_set_remove_first(ox_set_t *set);
void ox_set_clear(ox_set_t *set);

// ---------------------------------------------------------------------------
// Dictionaries.

struct _ox_obj_dict_t {
    ox_obj_base_t base;
    ox_map_t map;
};
typedef _ox_obj_dict_t ox_obj_dict_t;

enum ox_dict_view_kind_t : uint8_t {
    OX_DICT_VIEW_ITEMS = 0,
    OX_DICT_VIEW_KEYS = 1,
    OX_DICT_VIEW_VALUES = 2,
};

extern const ox_obj_dict_t ox_const_empty_dict_obj;
extern "C" const ox_obj_type_t ox_type_dict_view;
extern "C" const ox_obj_type_t ox_type_dict_view_it;

ox_obj_t ox_obj_dict_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                              const ox_obj_t *args);
ox_obj_t ox_obj_new_dict(size_t n_args);
void ox_obj_dict_init(ox_obj_dict_t *dict, size_t n_args);
size_t ox_obj_dict_len(ox_obj_t self_in);
ox_obj_t ox_obj_dict_get(ox_obj_t self_in, ox_obj_t index);
ox_obj_t ox_obj_dict_store(ox_obj_t self_in, ox_obj_t key, ox_obj_t value);
ox_obj_t ox_obj_dict_delete(ox_obj_t self_in, ox_obj_t key);
ox_obj_t ox_obj_dict_copy(ox_obj_t self_in);
bool ox_obj_is_dict_or_ordereddict(ox_obj_t o);
ox_map_t *ox_obj_dict_get_map(ox_obj_t self_in);
ox_map_elem_t *dict_iter_next(ox_obj_dict_t *dict, size_t *cur);
void ox_ensure_not_fixed(const ox_obj_dict_t *dict);

// A constant dictionary in read-only memory (method tables, module globals):
//   OX_DEFINE_CONST_DICT(foo_locals_dict, foo_locals_table);
// where foo_locals_table is a const ox_rom_map_elem_t array of
// { OX_ROM_QSTR(OX_QSTR_name), value } pairs.
#define OX_DEFINE_CONST_DICT(dict_name, table_name)                                         \
    const ox_obj_dict_t dict_name = {                                                        \
        {&ox_type_dict},                                                                     \
        {1, 1, 1, OX_ARRAY_SIZE(table_name), OX_ARRAY_SIZE(table_name),                      \
         reinterpret_cast<ox_map_elem_t *>(const_cast<ox_rom_map_elem_t *>(table_name))}}

// Object words usable in constant initialisers.
#define OX_ROM_QSTR(q) (reinterpret_cast<ox_const_obj_t>((static_cast<uintptr_t>(q) << 4) | 6))
#define OX_ROM_INT(i) (reinterpret_cast<ox_const_obj_t>((static_cast<uintptr_t>(i) << 1) | 1))
#define OX_ROM_PTR(p) (static_cast<ox_const_obj_t>(p))
