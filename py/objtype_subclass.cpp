// The subclass test over the parent slots of type records.
#include "py/objtuple.h"
#include "py/objtype.h"

bool ox_obj_is_subclass_fast(ox_const_obj_t object, ox_const_obj_t classinfo) {
    // Iterative along single parents, recursive only at multiple bases, so a
    // long single-inheritance chain costs no machine stack.
    for (;;) {
        if (object == classinfo) {
            return true;
        }
        if (!ox_obj_is_type(object, &ox_type_type)) {
            return false;
        }
        const ox_obj_type_t *self = OX_OBJ_TO_PTR<const ox_obj_type_t>(object);
        if (!OX_OBJ_TYPE_HAS_SLOT(self, OX_SLOT_PARENT)) {
            return false;
        }
        const void *parent = OX_OBJ_TYPE_GET_SLOT(self, OX_SLOT_PARENT).parent;
        if (parent == nullptr) {
            return false;
        }
        if (ox_obj_is_type(parent, &ox_type_tuple)) {
            const ox_obj_tuple_t *bases = static_cast<const ox_obj_tuple_t *>(parent);
            for (size_t i = 0; i < bases->len; i++) {
                if (ox_obj_is_subclass_fast(bases->items[i], classinfo)) {
                    return true;
                }
            }
            return false;
        }
        object = parent;
    }
}
