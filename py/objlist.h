// Lists.
//
// Invariant: len <= alloc and every slot from len to alloc - 1 holds the
// null word, so the collector never sees stale pointers.
#pragma once

#include "py/map.h"
#include "py/obj.h"

struct ox_obj_list_t {
    ox_obj_base_t base;
    size_t alloc;
    size_t len;
    ox_obj_t *items;
};

ox_obj_t ox_obj_new_list(size_t n, const ox_obj_t *items);
ox_obj_t ox_obj_list_append(ox_obj_t self_in, ox_obj_t arg);
void ox_obj_list_get(ox_obj_t self_in, size_t *len, ox_obj_t **items);
ox_obj_t ox_obj_list_pop(ox_obj_t self_in, size_t index);  // IndexError when empty
void ox_obj_list_insert(ox_obj_t self_in, ox_int_t index, ox_obj_t item);
void ox_obj_list_remove(ox_obj_t self_in, ox_obj_t value);  // ValueError when absent
void ox_obj_list_clear(ox_obj_t self_in);
// list.sort(*, key=None, reverse=False) with args[0] the list.
ox_obj_t ox_obj_list_sort(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args);
