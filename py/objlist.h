// Lists.
//
// Invariant: len <= alloc and every slot from len to alloc - 1 holds the
// null word, so the collector never sees stale pointers.
#pragma once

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
