// nvm.ByteArray: length, truth, and item and slice subscription.
#include "shared-bindings/nvm/ByteArray.h"

#include "py/binary.h"
#include "py/objarray.h"
#include "py/builtin.h"
#include "py/objmodule.h"
#include "py/objslice.h"
#include "py/runtime.h"
#include "py/sequence.h"

namespace {

const nvm_bytearray_obj_t *nvm_self(ox_obj_t self_in) { return OX_OBJ_TO_PTR<const nvm_bytearray_obj_t>(self_in); }

ox_obj_t nvm_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    uint32_t len = common_hal_nvm_bytearray_get_length(nvm_self(self_in));
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(len != 0);
        case OX_UNARY_OP_LEN:
            return ox_obj_new_int_from_uint(len);
        default:
            return OX_OBJ_NULL;
    }
}

void raise_write_failed() { ox_raise_RuntimeError(OX_ERROR_TEXT("Unable to write to nvm.")); }

// The bytes of a slice assignment's value, which must be exactly `len` single
// bytes.
ox_buffer_info_t slice_value(ox_obj_t value, size_t len) {
    ox_buffer_info_t info;
    bool is_array = ox_obj_is_type(value, &ox_type_bytes) || ox_obj_is_type(value, &ox_type_bytearray) ||
                    ox_obj_is_type(value, &ox_type_memoryview) || ox_obj_is_type(value, &ox_type_array);
    if (!is_array || !ox_get_buffer(value, &info, OX_BUFFER_READ)) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("array/bytes required on right side"));
    }
    size_t align;
    size_t item_size = ox_binary_get_size('@', char(info.typecode), &align);
    if (info.len / item_size != len) {
        ox_raise_ValueError(OX_ERROR_TEXT("Slice and value different lengths."));
    }
    if (item_size != 1) {
        ox_raise_ValueError(OX_ERROR_TEXT("Array values should be single bytes."));
    }
    return info;
}

ox_obj_t nvm_subscr_slice(const nvm_bytearray_obj_t *self, ox_obj_t slice, ox_obj_t value) {
    ox_bound_slice_t bound;
    if (!ox_seq_get_fast_slice_indexes(common_hal_nvm_bytearray_get_length(self), slice, &bound)) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
    }
    auto start = uint32_t(bound.start);
    auto len = uint32_t(bound.stop - bound.start);
    if (value == OX_OBJ_SENTINEL) {
        ox_obj_t result = ox_obj_new_bytearray_of_zeros(len);
        ox_buffer_info_t out;
        ox_get_buffer_raise(result, &out, OX_BUFFER_WRITE);
        common_hal_nvm_bytearray_get_bytes(self, start, len, static_cast<uint8_t *>(out.buf));
        return result;
    }
    ox_buffer_info_t info = slice_value(value, len);
    if (!common_hal_nvm_bytearray_set_bytes(self, start, static_cast<const uint8_t *>(info.buf), len)) {
        raise_write_failed();
    }
    return ox_const_none;
}

ox_obj_t nvm_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    const nvm_bytearray_obj_t *self = nvm_self(self_in);
    if (value == OX_OBJ_NULL) {
        return OX_OBJ_NULL;  // deleting is not supported
    }
    if (ox_obj_is_type(index, &ox_type_slice)) {
        return nvm_subscr_slice(self, index, value);
    }
    auto at = uint32_t(ox_get_index(&nvm_bytearray_type, common_hal_nvm_bytearray_get_length(self), index, false));
    if (value == OX_OBJ_SENTINEL) {
        uint8_t byte;
        common_hal_nvm_bytearray_get_bytes(self, at, 1, &byte);
        return OX_OBJ_NEW_SMALL_INT(byte);
    }
    ox_int_t byte_value = ox_obj_get_int(value);
    if (byte_value < 0 || byte_value > 255) {
        ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("%q must be %d-%d"), OX_QSTR_bytes, 0, 255);
    }
    auto byte = uint8_t(byte_value);
    if (!common_hal_nvm_bytearray_set_bytes(self, at, &byte, 1)) {
        raise_write_failed();
    }
    return ox_const_none;
}

const ox_rom_map_elem_t nvm_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_nvm)},
    {OX_ROM_QSTR(OX_QSTR_ByteArray), OX_ROM_PTR(&nvm_bytearray_type)},
};
OX_DEFINE_CONST_DICT(nvm_module_globals, nvm_module_globals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(nvm_bytearray_type, OX_QSTR_ByteArray, OX_TYPE_FLAG_NONE, ox_slot_unary_op(nvm_unary_op),
                         ox_slot_subscr(nvm_subscr));

const nvm_bytearray_obj_t common_hal_mcu_nvm_obj = {{&nvm_bytearray_type}};

OX_DEFINE_CONST_MODULE(ox_module_nvm, nvm_module_globals);
