// aesio.AES(key, mode=MODE_ECB, IV=None, counter=None, segment_size=8):
// argument checks, encrypt_into / decrypt_into, rekey and the mode property.
#include <cstring>

#include "py/args.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "shared-bindings/aesio/__init__.h"
#include "shared-module/aesio/aes.h"

namespace {

// Binds the AES cipher object to scripts. Every key, IV, mode and buffer coming from a script is
// checked here first, and only then do the common_hal functions do the cipher work on plain
// pointers and lengths. The constructor and rekey share one key and IV check, while the
// constructor and the mode setter share one mode check. Encryption and decryption both copy the
// source into the destination and then transform the destination in place, under length rules
// picked by the object's current mode. This struct carries borrowed pointers into the caller's
// buffers, so it is used up within the call that made it.
struct key_and_iv_t {
    const uint8_t *key;
    uint32_t key_length;
    const uint8_t *iv;  // null: no IV, the chaining value starts at zero
};

// The key must be 16, 24 or 32 bytes; an IV, unless None, must be a buffer
// of 16 bytes. An IV that is no buffer is refused rather than ignored: a
// silently all-zero IV would weaken every message encrypted with it.
key_and_iv_t checked_key_and_iv(ox_obj_t key, ox_obj_t iv) {
    ox_buffer_info_t key_info;
    ox_get_buffer_raise(key, &key_info, OX_BUFFER_READ);
    if (key_info.len != 16 && key_info.len != 24 && key_info.len != 32) {
        ox_raise_ValueError(OX_ERROR_TEXT("Key must be 16, 24, or 32 bytes long"));
    }
    // The length is 16, 24 or 32 by now, so narrowing it to 32 bits loses nothing.
    key_and_iv_t checked = {static_cast<const uint8_t *>(key_info.buf), static_cast<uint32_t>(key_info.len),
                            nullptr};
    if (iv != ox_const_none) {
        ox_buffer_info_t iv_info;
        ox_get_buffer_raise(iv, &iv_info, OX_BUFFER_READ);
        ox_arg_validate_length(iv_info.len, AES_BLOCKLEN, OX_QSTR_IV);
        checked.iv = static_cast<const uint8_t *>(iv_info.buf);
    }
    return checked;
}

// Refuses numbers outside the three modes before the cast, so a mode that reaches the object is
// one that prepare_into has a rule for.
AES_MODE checked_mode(ox_int_t mode) {
    if (mode != AES_MODE_ECB && mode != AES_MODE_CBC && mode != AES_MODE_CTR) {
        ox_raise_msg(&ox_type_NotImplementedError, OX_ERROR_TEXT("Requested AES mode is unsupported"));
    }
    return static_cast<AES_MODE>(mode);
}

ox_obj_t aesio_aes_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)type;
    // These indexes must keep the order of the table below, because the parser fills vals by table
    // position.
    enum { ARG_key, ARG_mode, ARG_IV, ARG_counter, ARG_segment_size };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_key, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_mode, OX_ARG_INT, {.u_int = AES_MODE_ECB}},
        {OX_QSTR_IV, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
        {OX_QSTR_counter, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
        {OX_QSTR_segment_size, OX_ARG_INT, {.u_int = 8}},
    };
    ox_arg_val_t vals[5];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, 5, allowed, vals);
    key_and_iv_t k = checked_key_and_iv(vals[ARG_key].u_obj, vals[ARG_IV].u_obj);
    AES_MODE mode = checked_mode(vals[ARG_mode].u_int);
    ox_obj_t counter_in = vals[ARG_counter].u_obj;
    uint32_t counter = counter_in == ox_const_none ? 0 : static_cast<uint32_t>(ox_obj_get_int(counter_in));
    // Allocation comes after every check and conversion that can raise, so a bad argument leaves
    // no half-built object for the finaliser to find.
    auto *self = ox_obj_malloc_with_finaliser<aesio_aes_obj_t>(&aesio_aes_type);
    common_hal_aesio_aes_construct(self, k.key, k.key_length, k.iv, mode, counter);
    return OX_OBJ_FROM_PTR(self);
}

// The argument counts include self, so a script passes a key and optionally an IV. Leaving the IV
// out is the same as passing None: the old IV is not kept by this layer but replaced with null.
ox_obj_t aesio_aes_rekey(size_t n_args, const ox_obj_t *args) {
    auto *self = OX_OBJ_TO_PTR<aesio_aes_obj_t>(args[0]);
    key_and_iv_t k = checked_key_and_iv(args[1], n_args > 2 ? args[2] : ox_const_none);
    common_hal_aesio_aes_rekey(self, k.key, k.key_length, k.iv);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(aesio_aes_rekey_obj, 2, 3, aesio_aes_rekey);

// Checks the two buffers for the mode, then copies src into dest; nothing
// in dest changes when a check fails.
uint8_t *prepare_into(aesio_aes_obj_t *self, ox_obj_t src, ox_obj_t dest, size_t *length) {
    ox_buffer_info_t src_info;
    ox_buffer_info_t dest_info;
    ox_get_buffer_raise(src, &src_info, OX_BUFFER_READ);
    ox_get_buffer_raise(dest, &dest_info, OX_BUFFER_WRITE);
    if (src_info.len != dest_info.len) {
        ox_raise_ValueError(OX_ERROR_TEXT("Source and destination buffers must be the same length"));
    }
    // An empty source fails here too, since 0 is not 16; longer data in this mode takes one call
    // per block.
    if (self->mode == AES_MODE_ECB && src_info.len != AES_BLOCKLEN) {
        ox_raise_ValueError(OX_ERROR_TEXT("ECB only operates on 16 bytes at a time"));
    }
    // Lengths 0 and 32 pass, while 20 leaves a remainder of 4 and raises. CTR has no such rule, so
    // 5 bytes are accepted there.
    if (self->mode == AES_MODE_CBC && src_info.len % AES_BLOCKLEN != 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("CBC blocks must be multiples of 16 bytes"));
    }
    // Source and destination may be the same buffer or overlap, which memmove allows and memcpy
    // would not. Empty input skips the call because its pointers might be null.
    if (src_info.len != 0) {
        memmove(dest_info.buf, src_info.buf, src_info.len);
    }
    *length = src_info.len;
    return static_cast<uint8_t *>(dest_info.buf);
}

// The cipher sees only the destination, which already holds the plaintext copy; a separate source
// buffer stays unchanged.
ox_obj_t aesio_aes_encrypt_into(ox_obj_t self_in, ox_obj_t src, ox_obj_t dest) {
    auto *self = OX_OBJ_TO_PTR<aesio_aes_obj_t>(self_in);
    size_t length;
    uint8_t *buffer = prepare_into(self, src, dest, &length);
    common_hal_aesio_aes_encrypt(self, buffer, length);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_3(aesio_aes_encrypt_into_obj, aesio_aes_encrypt_into);

ox_obj_t aesio_aes_decrypt_into(ox_obj_t self_in, ox_obj_t src, ox_obj_t dest) {
    auto *self = OX_OBJ_TO_PTR<aesio_aes_obj_t>(self_in);
    size_t length;
    uint8_t *buffer = prepare_into(self, src, dest, &length);
    common_hal_aesio_aes_decrypt(self, buffer, length);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_3(aesio_aes_decrypt_into_obj, aesio_aes_decrypt_into);

// The key schedule does not outlive the object in the heap's free blocks.
ox_obj_t aesio_aes_del(ox_obj_t self_in) {
    common_hal_aesio_aes_wipe(OX_OBJ_TO_PTR<aesio_aes_obj_t>(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(aesio_aes_del_obj, aesio_aes_del);

ox_obj_t aesio_aes_get_mode(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(OX_OBJ_TO_PTR<aesio_aes_obj_t>(self_in)->mode);
}
OX_DEFINE_CONST_FUN_OBJ_1(aesio_aes_get_mode_obj, aesio_aes_get_mode);

// A new mode applies from the next call, because prepare_into reads it each time: 32 bytes
// accepted under CBC are refused after a switch to ECB. A refused number raises before the object
// is touched.
ox_obj_t aesio_aes_set_mode(ox_obj_t self_in, ox_obj_t mode) {
    common_hal_aesio_aes_set_mode(OX_OBJ_TO_PTR<aesio_aes_obj_t>(self_in), checked_mode(ox_obj_get_int(mode)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(aesio_aes_set_mode_obj, aesio_aes_set_mode);

const ox_obj_property_t aesio_aes_mode_obj = {
    {&ox_type_property},
    {OX_OBJ_FROM_PTR(&aesio_aes_get_mode_obj), OX_OBJ_FROM_PTR(&aesio_aes_set_mode_obj), ox_const_none}};

// The __del__ entry works together with the finaliser allocation in the constructor; without
// either one, the key schedule would not be wiped on collection.
const ox_rom_map_elem_t aesio_aes_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&aesio_aes_del_obj)},
    {OX_ROM_QSTR(OX_QSTR_rekey), OX_ROM_PTR(&aesio_aes_rekey_obj)},
    {OX_ROM_QSTR(OX_QSTR_encrypt_into), OX_ROM_PTR(&aesio_aes_encrypt_into_obj)},
    {OX_ROM_QSTR(OX_QSTR_decrypt_into), OX_ROM_PTR(&aesio_aes_decrypt_into_obj)},
    {OX_ROM_QSTR(OX_QSTR_mode), OX_ROM_PTR(&aesio_aes_mode_obj)},
};
OX_DEFINE_CONST_DICT(aesio_aes_locals_dict, aesio_aes_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(aesio_aes_type, OX_QSTR_AES, OX_TYPE_FLAG_SPECIAL_ACCESSORS,
                         ox_slot_make_new(aesio_aes_make_new), ox_slot_locals_dict(&aesio_aes_locals_dict));
