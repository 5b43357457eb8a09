// Cells: boxes for variables shared between a function and its closures.
#include "py/objcell.h"

ox_obj_t ox_obj_new_cell(ox_obj_t obj) {
    auto *cell = ox_obj_malloc<ox_obj_cell_t>(&ox_type_cell);
    cell->obj = obj;
    return OX_OBJ_FROM_PTR(cell);
}

// Cells never reach Python code as values, so the type needs no slots.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_cell, OX_QSTR_NULL, OX_TYPE_FLAG_NONE);
