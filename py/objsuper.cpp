// super(type, obj): attribute loads that skip `type` itself and search its
// bases, binding what they find to obj. The compiler supplies both
// arguments for the zero-argument form.
#include "py/args.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

// type must be a class and obj (or obj's class, when obj is not itself a
// class) must derive from it.
void check_super_args(ox_obj_t type, ox_obj_t obj) {
    if (!ox_obj_is_type(type, &ox_type_type)) {
        ox_raise_TypeError(OX_ERROR_TEXT("first argument to super() must be type"));
    }
    ox_obj_t obj_type = ox_obj_is_type(obj, &ox_type_type) ? obj : OX_OBJ_FROM_PTR(ox_obj_get_type(obj));
    if (!ox_obj_is_subclass_fast(obj_type, type)) {
        ox_raise_msg(&ox_type_TypeError, nullptr);
    }
}

ox_obj_t super_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(2, 2, false));
    check_super_args(args[0], args[1]);
    auto *o = ox_obj_malloc<ox_obj_super_t>(&ox_type_super);
    o->type = args[0];
    o->obj = args[1];
    return OX_OBJ_FROM_PTR(o);
}

void super_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    const auto *self = OX_OBJ_TO_PTR<const ox_obj_super_t>(self_in);
    ox_print_str(print, "<super: ");
    ox_obj_print_helper(print, self->type, PRINT_STR);
    ox_print_str(print, ", ");
    ox_obj_print_helper(print, self->obj, PRINT_STR);
    ox_print_str(print, ">");
}

// The bases of `type` in order, `object` left out (it is searched last, on
// its own, when nothing else has the name).
void search_bases(ox_class_lookup_data_t *lookup, const ox_obj_type_t *type) {
    if (!OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_PARENT)) {
        return;
    }
    const void *parent = OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_PARENT).parent;
    if (parent == nullptr) {
        return;
    }
    ox_obj_t single = OX_OBJ_FROM_PTR(parent);
    size_t n = 1;
    const ox_obj_t *bases = &single;
    if (ox_obj_is_type(parent, &ox_type_tuple)) {
        const auto *tuple = static_cast<const ox_obj_tuple_t *>(parent);
        n = tuple->len;
        bases = tuple->items;
    }
    for (size_t i = 0; i < n; i++) {
        auto *base = OX_OBJ_TO_PTR<const ox_obj_type_t>(bases[i]);
        if (base == &ox_type_object) {
            continue;
        }
        ox_obj_class_lookup(lookup, base);
        if (lookup->dest[0] != OX_OBJ_NULL) {
            return;
        }
    }
}

// What a found member stands for, bound to obj: a property calls its
// getter, a member with __get__ is replaced by __get__(obj, type(obj)).
void resolve_member(ox_obj_t obj, ox_obj_t *dest) {
    if (ox_obj_is_property(dest[0])) {
        ox_obj_t owner = dest[1];
        dest[1] = OX_OBJ_NULL;
        dest[0] = ox_obj_property_load(dest[0], owner);
        return;
    }
    if (dest[1] != OX_OBJ_NULL) {
        return;
    }
    ox_obj_t get[4];
    ox_load_method_maybe(dest[0], OX_QSTR___get__, get);
    if (get[0] != OX_OBJ_NULL) {
        get[2] = obj;
        get[3] = OX_OBJ_FROM_PTR(ox_obj_get_type(obj));
        dest[0] = ox_call_method_n_kw(2, 0, get);
    }
}

// Loads only; a store leaves dest unchanged, which reports failure.
void super_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;
    }
    const auto *self = OX_OBJ_TO_PTR<const ox_obj_super_t>(self_in);
    // __init__ reaching a built-in base is that base's constructor.
    uint8_t slot = attr == OX_QSTR___init__ ? ox_class_lookup_slot(OX_SLOT_MAKE_NEW) : uint8_t(0);
    ox_class_lookup_data_t lookup = {self->obj, attr, slot, false, dest};
    search_bases(&lookup, OX_OBJ_TO_PTR<const ox_obj_type_t>(self->type));
    if (dest[0] == OX_OBJ_SENTINEL) {
        dest[0] = OX_OBJ_FROM_PTR(&native_base_init_wrapper_obj);
        dest[1] = self->obj;
        return;
    }
    if (dest[0] == OX_OBJ_NULL) {
        lookup.slot_offset = 0;
        ox_obj_class_lookup(&lookup, &ox_type_object);
    }
    if (dest[0] != OX_OBJ_NULL) {
        resolve_member(self->obj, dest);
    }
}

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(ox_type_super, OX_QSTR_super, OX_TYPE_FLAG_NONE, ox_slot_make_new(super_make_new),
                         ox_slot_print(super_print), ox_slot_attr(super_attr));

void ox_load_super_method(qstr attr, ox_obj_t *dest) {
    check_super_args(dest[1], dest[2]);
    ox_obj_super_t temp = {{&ox_type_super}, dest[1], dest[2]};
    ox_load_method(OX_OBJ_FROM_PTR(&temp), attr, dest);
}
