// Ellipsis and NotImplemented: constant records that print as their names.

#include "py/obj.h"
#include "py/print.h"

// Both constants share one type whose single handler prints the name held in the record, so the
// text is the same for str and repr and no branch per constant is needed.
static void singleton_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;
    ox_printf(print, "%q", OX_OBJ_TO_PTR<const ox_obj_singleton_t>(self_in)->name);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_singleton, OX_QSTR_singleton, OX_TYPE_FLAG_NONE,
                         ox_slot_print(singleton_print));

const ox_obj_singleton_t ox_const_ellipsis_obj = {{&ox_type_singleton}, OX_QSTR_Ellipsis};
const ox_obj_singleton_t ox_const_notimplemented_obj = {{&ox_type_singleton}, OX_QSTR_NotImplemented};
