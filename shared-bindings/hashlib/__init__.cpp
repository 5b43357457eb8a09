// The hashlib module: new(name, data=None) -> Hash, with update, digest and
// digest_size.
#include <cstring>

#include "py/args.h"
#include "py/objfun.h"
#include "py/builtin.h"
#include "py/objproperty.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-module/hashlib/Hash.h"

// Wraps a native hash state for Python: new selects the algorithm by name, update feeds in bytes
// and digest returns the result. Data given to new takes the same path as a later update. The type
// is declared up here because new allocates with it, while its definition needs the method table
// and so comes last. It has no constructor slot, so scripts obtain objects from new.
extern "C" const ox_obj_type_t hashlib_hash_type;

namespace {

// Raises if data has no readable buffer, before the hash state is touched. The bytes are passed by
// pointer and length, so zeros inside them are ordinary data.
void update_with(hashlib_hash_obj_t *self, ox_obj_t data) {
    ox_buffer_info_t info;
    ox_get_buffer_raise(data, &info, OX_BUFFER_READ);
    common_hal_hashlib_hash_update(self, static_cast<const uint8_t *>(info.buf), info.len);
}

ox_obj_t hashlib_new(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    enum { ARG_name, ARG_data };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_name, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_data, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
    };
    ox_arg_val_t vals[2];
    ox_arg_parse_all(n_args, pos, kw, 2, allowed, vals);
    // The name is compared whole: a copy ends at the str's own length, and
    // a name with a NUL inside matches nothing.
    size_t len;
    const char *data = ox_obj_str_get_data(vals[ARG_name].u_obj, &len);
    // The zero fill provides the terminator: a six-letter name leaves two zero bytes after it.
    char name[8] = {};
    // At most seven characters fit, because an eighth would leave no room for the terminator.
    bool fits = len < sizeof name && memchr(data, 0, len) == nullptr;
    if (fits) {
        memcpy(name, data, len);
    }
    auto *self = ox_obj_malloc<hashlib_hash_obj_t>(&hashlib_hash_type);
    // Testing fits first keeps the native lookup from seeing the empty copy left by an unsuitable
    // name. Both failures give the same ValueError.
    if (!fits || !common_hal_hashlib_new(self, name)) {
        ox_raise_ValueError(OX_ERROR_TEXT("Unsupported hash algorithm"));
    }
    if (vals[ARG_data].u_obj != ox_const_none) {
        update_with(self, vals[ARG_data].u_obj);
    }
    return OX_OBJ_FROM_PTR(self);
}
// The minimum of 0 positional arguments allows name to be passed by keyword; the parser still
// demands it through OX_ARG_REQUIRED.
OX_DEFINE_CONST_FUN_OBJ_KW(hashlib_new_obj, 0, hashlib_new);

ox_obj_t hashlib_hash_update(ox_obj_t self_in, ox_obj_t data) {
    update_with(OX_OBJ_TO_PTR<hashlib_hash_obj_t>(self_in), data);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(hashlib_hash_update_obj, hashlib_hash_update);

// The stack buffer has room for the largest PSA hash, and only the first size bytes go into the
// result: a 32-byte digest gives a bytes object of length 32.
ox_obj_t hashlib_hash_digest(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<hashlib_hash_obj_t>(self_in);
    size_t size = common_hal_hashlib_hash_get_digest_size(self);
    uint8_t out[PSA_HASH_MAX_SIZE];
    common_hal_hashlib_hash_digest(self, out, size);
    return ox_obj_new_bytes(out, size);
}
OX_DEFINE_CONST_FUN_OBJ_1(hashlib_hash_digest_obj, hashlib_hash_digest);

ox_obj_t hashlib_hash_get_digest_size(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(
        static_cast<ox_int_t>(common_hal_hashlib_hash_get_digest_size(OX_OBJ_TO_PTR<hashlib_hash_obj_t>(self_in))));
}
OX_DEFINE_CONST_FUN_OBJ_1(hashlib_hash_get_digest_size_obj, hashlib_hash_get_digest_size);

// The two None entries stand where a setter and a deleter would go, which makes digest_size
// read-only.
const ox_obj_property_t hashlib_hash_digest_size_obj = {
    {&ox_type_property}, {OX_OBJ_FROM_PTR(&hashlib_hash_get_digest_size_obj), ox_const_none, ox_const_none}};

const ox_rom_map_elem_t hashlib_hash_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_update), OX_ROM_PTR(&hashlib_hash_update_obj)},
    {OX_ROM_QSTR(OX_QSTR_digest), OX_ROM_PTR(&hashlib_hash_digest_obj)},
    {OX_ROM_QSTR(OX_QSTR_digest_size), OX_ROM_PTR(&hashlib_hash_digest_size_obj)},
};
OX_DEFINE_CONST_DICT(hashlib_hash_locals_dict, hashlib_hash_locals_table);

const ox_rom_map_elem_t hashlib_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_hashlib)},
    {OX_ROM_QSTR(OX_QSTR_new), OX_ROM_PTR(&hashlib_new_obj)},
};
OX_DEFINE_CONST_DICT(hashlib_globals, hashlib_globals_table);

}  // namespace

// The flag is needed for digest_size, the one property among the methods in the locals table.
OX_DEFINE_CONST_OBJ_TYPE(hashlib_hash_type, OX_QSTR_Hash, OX_TYPE_FLAG_SPECIAL_ACCESSORS,
                         ox_slot_locals_dict(&hashlib_hash_locals_dict));

OX_DEFINE_CONST_MODULE(ox_module_hashlib, hashlib_globals);
