// staticmethod and classmethod: wrappers whose binding rule the attribute
// lookup applies (ox_convert_member_lookup).
#include "py/args.h"
#include "py/objfun.h"
#include "py/runtime.h"

namespace {

// One constructor serves both types: it takes exactly one positional argument and no keywords, and
// stores that argument unchanged in a new record.
ox_obj_t static_class_method_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                                      const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(1, 1, false));
    // The record takes the type it was called with, which is what later tells the two wrappers
    // apart.
    auto *o = ox_obj_malloc<ox_rom_obj_static_class_method_t>(type);
    o->fun = args[0];
    return OX_OBJ_FROM_PTR(o);
}

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(ox_type_staticmethod, OX_QSTR_staticmethod, OX_TYPE_FLAG_NONE,
                         ox_slot_make_new(static_class_method_make_new));
OX_DEFINE_CONST_OBJ_TYPE(ox_type_classmethod, OX_QSTR_classmethod, OX_TYPE_FLAG_NONE,
                         ox_slot_make_new(static_class_method_make_new));
