// memoryview: construction over any object with a buffer, and cast.
//
// A view of a bytearray or array points at the start of the array's storage
// block (so the collector keeps that block alive for it) and marks the
// storage as shared, so the array never resizes or frees it in place.

#include "py/args.h"
#include "py/binary.h"
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"

// Creates memoryviews over buffers and reinterprets existing ones with another element code. Every
// view comes from new_view, and its `free` field holds an element offset from `items`, not spare
// room as in an array. Slices, copies of a view and casts go through ox_obj_memoryview_subview,
// which keeps the storage start and the owner and changes the offset, the length or the code.
static ox_obj_array_t *new_view(char typecode, size_t nitems, void *items, ox_obj_t owner) {
    auto *v = ox_obj_malloc<ox_obj_memoryview_t>(&ox_type_memoryview);
    v->view.typecode = static_cast<uint8_t>(typecode);
    v->view.free = 0;
    v->view.len = nitems;
    v->view.items = items;
    v->owner = owner;
    return &v->view;
}

// The owner is null, so the view records no object behind `items`; the caller must keep that
// memory valid while the view is in use.
ox_obj_t ox_obj_new_memoryview(char typecode, size_t nitems, void *items) {
    return OX_OBJ_FROM_PTR(new_view(typecode, nitems, items, OX_OBJ_NULL));
}

// The offset counts elements from src->items, not from the first element src shows, so callers add
// src->free themselves: element 2 of a view whose offset is 3 is passed as 5. Nothing here checks
// the range against src.
ox_obj_t ox_obj_memoryview_subview(const ox_obj_array_t *src, size_t offset, size_t nitems) {
    if (offset > OX_MEMORYVIEW_MAX_OFFSET) {
        ox_raise_OverflowError_varg(OX_ERROR_TEXT("memoryview offset too large"));
    }
    // The cast needs src to be the array part of a memoryview; a plain array has no owner field to
    // read.
    auto *owner = reinterpret_cast<const ox_obj_memoryview_t *>(src)->owner;
    ox_obj_array_t *v = new_view(ox_obj_array_typecode(src), nitems, src->items, owner);
    // Copies the whole byte, because the writable bit must come along with the element code.
    v->typecode = src->typecode;
    v->free = offset;
    return OX_OBJ_FROM_PTR(v);
}

static bool is_owning_array(ox_const_obj_t o) {
    return ox_obj_is_type(o, &ox_type_bytearray) || ox_obj_is_type(o, &ox_type_array);
}

ox_obj_t ox_obj_memoryview_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                                    const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(1, 1, false));
    ox_obj_t obj = args[0];
    ox_buffer_info_t info;
    ox_get_buffer_raise(obj, &info, OX_BUFFER_READ);
    // A view of a view takes over its owner and writability instead of wrapping the view itself.
    if (ox_obj_is_type(obj, &ox_type_memoryview)) {
        auto *src = OX_OBJ_TO_PTR<const ox_obj_array_t>(obj);
        return ox_obj_memoryview_subview(src, src->free, src->len);
    }
    char code = static_cast<char>(info.typecode);
    size_t size = ox_binary_get_size('@', code, nullptr);
    ox_buffer_info_t writable;
    // A refused write buffer is no error here; the view just stays read-only.
    if (ox_get_buffer(obj, &writable, OX_BUFFER_WRITE)) {
        code = static_cast<char>(code | OX_MEMORYVIEW_WRITABLE);
    }
    if (is_owning_array(obj)) {
        auto *array = OX_OBJ_TO_PTR<ox_obj_array_t>(obj);
        array->typecode |= OX_ARRAY_STORAGE_SHARED;
        return OX_OBJ_FROM_PTR(new_view(code, array->len, array->items, obj));
    }
    // info.len is in bytes: 8 bytes of a 2-byte code make 4 elements.
    return OX_OBJ_FROM_PTR(new_view(code, info.len / size, info.buf, obj));
}

static ox_obj_t memoryview_cast(ox_obj_t self_in, ox_obj_t code_in) {
    auto *self = OX_OBJ_TO_PTR<const ox_obj_array_t>(self_in);
    size_t len;
    const char *code = ox_obj_str_get_data(code_in, &len);
    // The length test comes first, so an empty string is rejected before its code is looked at.
    if (len != 1 || code[0] == 'x') {
        ox_raise_ValueError(OX_ERROR_TEXT("bad typecode"));
    }
    size_t new_size = ox_binary_get_size('@', code[0], nullptr);
    size_t old_size = ox_obj_array_itemsize(self);
    size_t bytes = self->len * old_size;
    size_t offset_bytes = self->free * old_size;
    // The view's start must stay an element boundary of the new code too.
    if (bytes % new_size != 0 || offset_bytes % new_size != 0) {
        ox_raise_TypeError(OX_ERROR_TEXT("memoryview: length is not a multiple of itemsize"));
    }
    // Length and offset are rescaled to cover the same bytes: 8 bytes at byte offset 4, cast from
    // 1-byte to 4-byte elements, become length 2 and offset 1. A smaller element enlarges the
    // offset, which can then raise OverflowError.
    auto *v = OX_OBJ_TO_PTR<ox_obj_array_t>(
        ox_obj_memoryview_subview(self, offset_bytes / new_size, bytes / new_size));
    // The subview still has the old code; only its writable bit is kept.
    v->typecode = static_cast<uint8_t>(code[0]) | (self->typecode & OX_MEMORYVIEW_WRITABLE);
    return OX_OBJ_FROM_PTR(v);
}
static OX_DEFINE_CONST_FUN_OBJ_2(memoryview_cast_obj, memoryview_cast);

static const ox_rom_map_elem_t memoryview_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_cast), OX_ROM_PTR(&memoryview_cast_obj)},
    {OX_ROM_QSTR(OX_QSTR_hex), OX_ROM_PTR(&ox_bytes_hex_obj)},
};
OX_DEFINE_CONST_DICT(ox_memoryview_locals_dict, memoryview_locals_table);
