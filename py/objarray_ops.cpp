// Operators and subscripts of bytearray, array and memoryview.
//
// Every size computed from an operand (a repeat count, a concatenation, a
// slice that grows the array) is checked for wrap-around before anything is
// allocated, and an allocation failure leaves the array as it was.

#include <cstring>

#include "py/binary.h"
#include "py/misc.h"
#include "py/objarray.h"
#include "py/objslice.h"
#include "py/runtime.h"
#include "py/sequence.h"

namespace {

bool is_view(ox_const_obj_t o) { return ox_obj_is_type(o, &ox_type_memoryview); }

bool is_array_family(ox_const_obj_t o) {
    return ox_obj_is_type(o, &ox_type_bytearray) || ox_obj_is_type(o, &ox_type_array) || is_view(o);
}

// The element offset of o's first element within its storage.
size_t offset_of(const ox_obj_array_t *o) { return is_view(o) ? o->free : 0; }

uint8_t *first_byte(const ox_obj_array_t *o) {
    return static_cast<uint8_t *>(o->items) + offset_of(o) * ox_obj_array_itemsize(o);
}

// ---------------------------------------------------------------------------
// Binary operators.

ox_obj_t array_concat(ox_obj_array_t *lhs, ox_obj_t rhs_in) {
    ox_buffer_info_t info;
    if (!ox_get_buffer(rhs_in, &info, OX_BUFFER_READ)) {
        return OX_OBJ_NULL;
    }
    size_t size = ox_obj_array_itemsize(lhs);
    size_t rhs_len = info.len / size;
    if (rhs_len > SIZE_MAX - lhs->len) {
        m_malloc_fail(SIZE_MAX);
    }
    ox_obj_array_t *res = ox_obj_array_new(ox_obj_array_typecode(lhs), lhs->len + rhs_len);
    // Both operands are the caller's arguments, so their storage stays put.
    ox_array_move_bytes(res->items, lhs->items, lhs->len * size);
    ox_array_move_bytes(static_cast<uint8_t *>(res->items) + lhs->len * size, info.buf, rhs_len * size);
    return OX_OBJ_FROM_PTR(res);
}

ox_obj_t array_repeat(ox_obj_array_t *lhs, ox_obj_t count) {
    size_t times;
    if (!ox_seq_repeat_count(count, &times)) {
        return OX_OBJ_NULL;
    }
    size_t n = ox_seq_multiply_len(lhs->len, times);
    ox_obj_array_t *res = ox_obj_array_new(ox_obj_array_typecode(lhs), n);
    if (n != 0) {
        ox_seq_multiply(lhs->items, ox_obj_array_itemsize(lhs), lhs->len, times, res->items);
    }
    return OX_OBJ_FROM_PTR(res);
}

ox_obj_t array_repeat_in_place(ox_obj_array_t *o, ox_obj_t count) {
    size_t times;
    if (!ox_seq_repeat_count(count, &times)) {
        return OX_OBJ_NULL;
    }
    size_t size = ox_obj_array_itemsize(o);
    size_t old_len = o->len;
    size_t n = ox_seq_multiply_len(old_len, times);
    (void)m_array_bytes(n, size);  // MemoryError for an impossible size, before any change
    ox_obj_array_resize_storage(o, n);
    auto *items = static_cast<uint8_t *>(o->items);
    for (size_t k = 1; old_len != 0 && k < times; k++) {
        ox_array_move_bytes(items + k * old_len * size, items, old_len * size);
    }
    o->len = n;
    o->free = 0;
    return OX_OBJ_FROM_PTR(o);
}

bool bytes_contain(const uint8_t *hay, size_t hay_len, const uint8_t *needle, size_t needle_len) {
    if (needle_len == 0 || needle_len > hay_len) {
        return needle_len == 0;
    }
    for (size_t i = 0; i + needle_len <= hay_len; i++) {
        if (std::memcmp(hay + i, needle, needle_len) == 0) {
            return true;
        }
    }
    return false;
}

ox_obj_t array_contains(ox_obj_t container, ox_obj_t x) {
    ox_buffer_info_t needle;
    if (ox_get_buffer(x, &needle, OX_BUFFER_READ)) {
        if (!ox_obj_is_type(container, &ox_type_bytearray)) {
            return ox_const_false;
        }
        auto *o = OX_OBJ_TO_PTR<ox_obj_array_t>(container);
        return ox_obj_new_bool(bytes_contain(static_cast<const uint8_t *>(o->items), o->len,
                                             static_cast<const uint8_t *>(needle.buf), needle.len));
    }
    if (ox_obj_is_int(x) || ox_obj_is_float(x)) {
        nlr_raise(ox_obj_new_exception(&ox_type_NotImplementedError));
    }
    return ox_const_false;
}

// Folds an element code for comparison: bytearray elements are 'B', and an
// upper-case (unsigned) code becomes lower case with *is_unsigned set.
char fold_code(char code, bool *is_unsigned) {
    if (code == OX_BYTEARRAY_TYPECODE) {
        code = 'B';
    }
    if (code >= 'A' && code <= 'Z') {
        *is_unsigned = true;
        code = static_cast<char>(code - 'A' + 'a');
    }
    return code;
}

ox_obj_t array_compare(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    ox_buffer_info_t a, b;
    if (!ox_get_buffer(rhs, &b, OX_BUFFER_READ)) {
        return ox_const_false;
    }
    ox_get_buffer_raise(lhs, &a, OX_BUFFER_READ);
    bool is_unsigned = false;
    char ca = fold_code(static_cast<char>(a.typecode), &is_unsigned);
    char cb = fold_code(static_cast<char>(b.typecode), &is_unsigned);
    if (ca != cb || ca == 'f' || ca == 'd' || (op != OX_BINARY_OP_EQUAL && !is_unsigned)) {
        nlr_raise(ox_obj_new_exception(&ox_type_NotImplementedError));
    }
    return ox_obj_new_bool(ox_seq_cmp_bytes(op, static_cast<const uint8_t *>(a.buf), a.len,
                                            static_cast<const uint8_t *>(b.buf), b.len));
}

}  // namespace

ox_obj_t ox_obj_array_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    auto *lhs = OX_OBJ_TO_PTR<ox_obj_array_t>(lhs_in);
    bool view = is_view(lhs_in);
    switch (op) {
        case OX_BINARY_OP_ADD:
            return view ? OX_OBJ_NULL : array_concat(lhs, rhs_in);
        case OX_BINARY_OP_INPLACE_ADD:
            if (view) {
                return OX_OBJ_NULL;
            }
            ox_obj_array_extend_from(lhs, rhs_in);
            return lhs_in;
        case OX_BINARY_OP_MULTIPLY:
        case OX_BINARY_OP_REVERSE_MULTIPLY:
            return view ? OX_OBJ_NULL : array_repeat(lhs, rhs_in);
        case OX_BINARY_OP_INPLACE_MULTIPLY:
            return view ? OX_OBJ_NULL : array_repeat_in_place(lhs, rhs_in);
        case OX_BINARY_OP_CONTAINS:
            return array_contains(lhs_in, rhs_in);
        case OX_BINARY_OP_EQUAL:
        case OX_BINARY_OP_LESS:
        case OX_BINARY_OP_LESS_EQUAL:
        case OX_BINARY_OP_MORE:
        case OX_BINARY_OP_MORE_EQUAL:
            return array_compare(op, lhs_in, rhs_in);
        default:
            return OX_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------
// Subscripts.

namespace {

[[noreturn]] void raise_incompatible() {
    ox_raise_ValueError(OX_ERROR_TEXT("lhs and rhs should be compatible"));
}

// Resolving the bounds may run Python code (__index__) that changes the
// array, so they are clamped to its length as it is afterwards.
void step_one_slice(const ox_obj_array_t *o, ox_obj_t slice, ox_bound_slice_t *bound) {
    if (!ox_seq_get_fast_slice_indexes(o->len, slice, bound)) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
    }
    ox_int_t len = static_cast<ox_int_t>(o->len);
    bound->stop = bound->stop < len ? bound->stop : len;
    bound->start = bound->start < bound->stop ? bound->start : bound->stop;
}

ox_obj_t slice_load(ox_obj_array_t *o, ox_obj_t slice) {
    ox_bound_slice_t b;
    step_one_slice(o, slice, &b);
    size_t start = static_cast<size_t>(b.start);
    size_t n = static_cast<size_t>(b.stop - b.start);
    if (is_view(o)) {
        return ox_obj_memoryview_subview(o, o->free + start, n);
    }
    size_t size = ox_obj_array_itemsize(o);
    ox_obj_array_t *res = ox_obj_array_new(ox_obj_array_typecode(o), n);
    ox_array_move_bytes(res->items, static_cast<uint8_t *>(o->items) + start * size, n * size);
    return OX_OBJ_FROM_PTR(res);
}

// The source of a slice store: its bytes and element count.
struct slice_source_t {
    const uint8_t *data;
    size_t len;
};

slice_source_t slice_source(const ox_obj_array_t *dest, ox_obj_t value) {
    size_t size = ox_obj_array_itemsize(dest);
    if (is_array_family(value)) {
        auto *src = OX_OBJ_TO_PTR<const ox_obj_array_t>(value);
        if (ox_obj_array_itemsize(src) != size) {
            raise_incompatible();
        }
        return {first_byte(src), src->len};
    }
    if (ox_obj_is_type(value, &ox_type_bytes)) {
        if (size != 1) {
            raise_incompatible();
        }
        ox_buffer_info_t info;
        ox_get_buffer_raise(value, &info, OX_BUFFER_READ);
        return {static_cast<const uint8_t *>(info.buf), info.len};
    }
    ox_raise_NotImplementedError(OX_ERROR_TEXT("array/bytes required on right side"));
}

bool view_slice_store(ox_obj_array_t *v, size_t start, size_t stop, slice_source_t src) {
    if (!(v->typecode & OX_MEMORYVIEW_WRITABLE)) {
        return false;
    }
    if (src.len != stop - start) {
        raise_incompatible();
    }
    size_t size = ox_obj_array_itemsize(v);
    ox_array_move_bytes(first_byte(v) + start * size, src.data, src.len * size);
    return true;
}

// A source that lies in the array's own storage is copied aside first, so
// moving the tail cannot overwrite it and growing cannot free it.
void array_slice_store(ox_obj_array_t *o, size_t start, size_t stop, slice_source_t src) {
    size_t size = ox_obj_array_itemsize(o);
    auto *own = static_cast<const uint8_t *>(o->items);
    size_t own_bytes = (o->len + o->free) * size;
    uint8_t *copy = nullptr;
    if (src.len != 0 && own != nullptr && src.data >= own && src.data < own + own_bytes) {
        copy = static_cast<uint8_t *>(m_malloc_without_collect(src.len * size));
        ox_array_move_bytes(copy, src.data, src.len * size);
        src.data = copy;
    }
    size_t removed = stop - start;
    size_t tail = o->len - stop;
    if (src.len > removed) {
        size_t adj = src.len - removed;
        ox_obj_array_grow(o, adj);
        auto *items = static_cast<uint8_t *>(o->items);
        ox_array_move_bytes(items + (stop + adj) * size, items + stop * size, tail * size);
    } else {
        size_t adj = removed - src.len;
        auto *items = static_cast<uint8_t *>(o->items);
        ox_array_move_bytes(items + (start + src.len) * size, items + stop * size, tail * size);
        o->len -= adj;
        if (adj > OX_MEMORYVIEW_MAX_OFFSET - o->free) {
            // More spare room than the field can count: give it back.
            ox_obj_array_resize_storage(o, o->len);
            o->free = 0;
        } else {
            o->free += adj;
        }
    }
    ox_array_move_bytes(static_cast<uint8_t *>(o->items) + start * size, src.data, src.len * size);
    if (copy != nullptr) {
        m_free(copy);
    }
}

ox_obj_t slice_store(ox_obj_array_t *o, ox_obj_t slice, ox_obj_t value) {
    ox_bound_slice_t b;
    step_one_slice(o, slice, &b);
    slice_source_t src = slice_source(o, value);
    size_t start = static_cast<size_t>(b.start);
    size_t stop = static_cast<size_t>(b.stop);
    if (is_view(o)) {
        return view_slice_store(o, start, stop, src) ? ox_const_none : OX_OBJ_NULL;
    }
    array_slice_store(o, start, stop, src);
    return ox_const_none;
}

// Python code run since the index was resolved may have shortened the array.
void check_still_inside(const ox_obj_array_t *o, size_t i) {
    if (i >= o->len) {
        ox_raise_IndexError_varg(OX_ERROR_TEXT("%q out of range"), OX_QSTR_index);
    }
}

}  // namespace

ox_obj_t ox_obj_array_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    auto *o = OX_OBJ_TO_PTR<ox_obj_array_t>(self_in);
    if (value == OX_OBJ_NULL) {
        return OX_OBJ_NULL;  // item deletion is not supported
    }
    if (ox_obj_is_type(index, &ox_type_slice)) {
        return value == OX_OBJ_SENTINEL ? slice_load(o, index) : slice_store(o, index, value);
    }
    size_t i = ox_get_index(ox_obj_get_type(self_in), o->len, index, false);
    char code = ox_obj_array_typecode(o);
    if (value == OX_OBJ_SENTINEL) {
        // The index's __index__ may have shrunk the array meanwhile.
        check_still_inside(o, i);
        return ox_binary_get_val_array(code, o->items, offset_of(o) + i);
    }
    if (is_view(o) && !(o->typecode & OX_MEMORYVIEW_WRITABLE)) {
        return OX_OBJ_NULL;
    }
    // Converting the value may run Python code that resizes the array: the
    // element is stored only once converted, at the storage and length as
    // they are then.
    uint8_t element[8];
    ox_binary_set_val_array(code, element, 0, value);
    check_still_inside(o, i);
    size_t size = ox_obj_array_itemsize(o);
    ox_array_move_bytes(static_cast<uint8_t *>(o->items) + (offset_of(o) + i) * size, element, size);
    return ox_const_none;
}
