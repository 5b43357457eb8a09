// The type of None. None exists only as the immediate word 0x0E.

#include "py/obj.h"
#include "py/print.h"

static void none_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)self_in;
    ox_print_str(print, kind == PRINT_JSON ? "null" : "None");
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_NoneType, OX_QSTR_NoneType, OX_TYPE_FLAG_JSON,
                         ox_slot_print(none_print));
