// Cells: the shared box behind a variable that an inner function closes
// over.
//
// Invariant: obj is the variable's value, OX_OBJ_NULL while it is unbound.
// A frame slot of a captured local holds the cell, never the value.
#pragma once

#include "py/obj.h"

struct ox_obj_cell_t {
    ox_obj_base_t base;
    ox_obj_t obj;
};

extern "C" const ox_obj_type_t ox_type_cell;

ox_obj_t ox_obj_new_cell(ox_obj_t obj);

inline ox_obj_t ox_obj_cell_get(ox_const_obj_t cell) { return OX_OBJ_TO_PTR<ox_obj_cell_t>(cell)->obj; }
inline void ox_obj_cell_set(ox_obj_t cell, ox_obj_t obj) { OX_OBJ_TO_PTR<ox_obj_cell_t>(cell)->obj = obj; }
