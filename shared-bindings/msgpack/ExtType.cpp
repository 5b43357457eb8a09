// msgpack.ExtType(code, data): construction and the code/data attributes.
#include "shared-bindings/msgpack/ExtType.h"

#include "py/args.h"
#include "py/runtime.h"

// Pairs an integer code with a data object and exposes both as attributes. Construction from
// Python parses the two arguments, checks the code and then comes through msgpack_exttype_new,
// which stores what it is given unchecked. Later assignments go through the attribute handler,
// which applies the same 0..127 limit to a new code but takes any object as data.
ox_obj_t msgpack_exttype_new(int32_t code, ox_obj_t data) {
    auto *self = ox_obj_malloc<msgpack_exttype_obj_t>(&msgpack_exttype_type);
    self->code = code;
    self->data = data;
    return OX_OBJ_FROM_PTR(self);
}

static ox_obj_t msgpack_exttype_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                                         const ox_obj_t *args) {
    (void)type;
    enum { ARG_code, ARG_data };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_code, OX_ARG_REQUIRED | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_data, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    };
    ox_arg_val_t vals[2];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    ox_int_t code = ox_arg_validate_int_range(vals[ARG_code].u_int, 0, 127, OX_QSTR_code);
    return msgpack_exttype_new(static_cast<int32_t>(code), vals[ARG_data].u_obj);
}

// The check precedes the store, so a refused value such as 128 leaves the old code in place.
static void msgpack_exttype_store_code(msgpack_exttype_obj_t *self, ox_obj_t value) {
    ox_int_t code = ox_obj_get_int(value);
    if (code < 0 || code > 127) {
        ox_raise_AttributeError(OX_ERROR_TEXT("code outside range 0~127"));
    }
    self->code = static_cast<int32_t>(code);
}

// code and data read and write; anything else is left to the generic lookup.
static void msgpack_exttype_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    auto *self = OX_OBJ_TO_PTR<msgpack_exttype_obj_t>(self_in);
    if (attr != OX_QSTR_code && attr != OX_QSTR_data) {
        return;
    }
    // A null dest[0] asks for a load, answered in dest[0]; otherwise dest[1] holds the value to
    // store, or null for a delete.
    if (dest[0] == OX_OBJ_NULL) {
        dest[0] = attr == OX_QSTR_code ? ox_obj_new_int(self->code) : self->data;
        return;
    }
    if (dest[1] == OX_OBJ_NULL) {
        return;  // deleting is not supported
    }
    if (attr == OX_QSTR_code) {
        msgpack_exttype_store_code(self, dest[1]);
    } else {
        self->data = dest[1];
    }
    // Clearing dest[0] reports the store as done; the delete path above returns without it.
    dest[0] = OX_OBJ_NULL;
}

OX_DEFINE_CONST_OBJ_TYPE(msgpack_exttype_type, OX_QSTR_ExtType, OX_TYPE_FLAG_NONE,
                         ox_slot_make_new(msgpack_exttype_make_new), ox_slot_attr(msgpack_exttype_attr));
