// The polymorphic iterator: one iterator type for every built-in container.
// The record carries the container's own next-item function, so a for loop
// over a list, tuple or set needs no type of its own and, built in the
// caller's iteration buffer, no heap block.

#include "py/map.h"
#include "py/obj.h"
#include "py/objfun.h"

static ox_obj_t polymorph_it_iternext(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<ox_obj_polymorph_iter_t>(self_in);
    return self->iternext(self_in);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_polymorph_iter, OX_QSTR_iterator, OX_TYPE_FLAG_SELF_ITER,
                         ox_slot_iternext(polymorph_it_iternext));

// The variant with a finaliser releases what the iterator holds (an open
// directory, for instance) when an abandoned iterator is collected.
static ox_obj_t polymorph_it_del(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<ox_obj_polymorph_iter_with_finaliser_t>(self_in);
    self->finaliser(self_in);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(polymorph_it_del_obj, polymorph_it_del);

static const ox_rom_map_elem_t polymorph_it_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&polymorph_it_del_obj)},
};
static OX_DEFINE_CONST_DICT(polymorph_it_locals_dict, polymorph_it_locals_dict_table);

OX_DEFINE_CONST_OBJ_TYPE(ox_type_polymorph_iter_with_finaliser, OX_QSTR_iterator,
                         OX_TYPE_FLAG_SELF_ITER, ox_slot_iternext(polymorph_it_iternext),
                         ox_slot_locals_dict(&polymorph_it_locals_dict));
