// bytearray, array.array and memoryview: one record layout, one set of slots.
//
// Invariant: items holds len elements of typecode's size (binary.h). For a
// bytearray or array, items is the start of a block of the collected heap
// that is never scanned for pointers, with `free` spare elements after the
// len in use, or (made by ox_obj_new_bytearray_by_ref) foreign storage. For a
// memoryview, items is the storage of the object it was made from and `free`
// is the view's element offset into it; bit 7 of its typecode marks a
// writable view.
//
// Storage that a memoryview may point at is never resized or freed in place:
// bit 7 of an array's or bytearray's typecode (OX_ARRAY_STORAGE_SHARED) says
// so, and the array then grows into a fresh block, leaving the old one to the
// collector, which keeps it while any view still points at it. A view thus
// never reads freed memory; after its source has grown it keeps the bytes it
// was made over.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/obj.h"
#include "py/objfun.h"

struct ox_obj_array_t {
    ox_obj_base_t base;
    size_t typecode : 8;
    size_t free : 24;
    size_t len;
    void *items;
};

// A memoryview record is followed by the object whose buffer it views (null
// for views made by native code over storage it keeps alive itself), so
// that object lives at least as long as the view.
struct ox_obj_memoryview_t {
    ox_obj_array_t view;
    ox_obj_t owner;
};

inline constexpr size_t OX_ARRAY_TYPECODE_MASK = 0x7F;
inline constexpr size_t OX_MEMORYVIEW_WRITABLE = 0x80;
inline constexpr size_t OX_ARRAY_STORAGE_SHARED = 0x80;
inline constexpr size_t OX_MEMORYVIEW_MAX_OFFSET = 0xFFFFFF;

static_assert(sizeof(ox_obj_array_t) == 4 * sizeof(void *));

extern "C" const ox_obj_type_t ox_type_bytearray;
extern "C" const ox_obj_type_t ox_type_array;
extern "C" const ox_obj_type_t ox_type_memoryview;

// Constructors for native callers.
ox_obj_t ox_obj_new_bytearray(size_t n, const void *items);  // copies n bytes
ox_obj_t ox_obj_new_bytearray_of_zeros(size_t n);
// Wraps storage owned elsewhere without copying; the storage must outlive
// every use of the object.
ox_obj_t ox_obj_new_bytearray_by_ref(size_t n, void *items);
ox_obj_t ox_obj_new_memoryview(char typecode, size_t nitems, void *items);

// The element code of an array-family object (bit 7 removed).
inline char ox_obj_array_typecode(const ox_obj_array_t *o) {
    return static_cast<char>(o->typecode & OX_ARRAY_TYPECODE_MASK);
}

// memmove that accepts null pointers when nothing is moved (empty arrays
// may have no storage).
inline void ox_array_move_bytes(void *dest, const void *src, size_t n) {
    if (n != 0) {
        __builtin_memmove(dest, src, n);
    }
}

// Marks an array's or bytearray's storage as possibly referenced from
// elsewhere, so that it is never freed in place (see above). Code that keeps
// a pointer into the storage while Python code may run pins it first; the
// pointer, on the machine stack, then keeps the old block alive.
inline void ox_obj_array_pin_storage(ox_obj_t o) {
    if (ox_obj_is_type(o, &ox_type_bytearray) || ox_obj_is_type(o, &ox_type_array)) {
        OX_OBJ_TO_PTR<ox_obj_array_t>(o)->typecode |= OX_ARRAY_STORAGE_SHARED;
    }
}

// append and extend, the first entries of the table shared with str/bytes.
extern const ox_obj_fun_builtin_fixed_t ox_obj_array_append_obj;
extern const ox_obj_fun_builtin_fixed_t ox_obj_array_extend_obj;

// Internals shared by the files of the array family.
//
// A new bytearray (typecode OX_BYTEARRAY_TYPECODE) or array of n zeroed
// elements; MemoryError when the size cannot be allocated.
ox_obj_array_t *ox_obj_array_new(char typecode, size_t n);
// Lengthens the array by n elements and answers the first of them, using
// spare room when there is enough and otherwise reallocating to exactly the
// new length. MemoryError before any field changes when that fails.
uint8_t *ox_obj_array_grow(ox_obj_array_t *o, size_t n);
// Replaces the storage by a block of exactly n_elems elements (len and free
// are the caller's to set); MemoryError before any field changes.
void ox_obj_array_resize_storage(ox_obj_array_t *o, size_t n_elems);
// Appends the bytes of a readable buffer (as whole elements), or else every
// item of an iterable.
void ox_obj_array_extend_from(ox_obj_array_t *o, ox_obj_t arg);
// The element size of an array-family object.
size_t ox_obj_array_itemsize(const ox_obj_array_t *o);
// The array-family binary operators and subscript slot (objarray_ops.cpp).
ox_obj_t ox_obj_array_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs);
ox_obj_t ox_obj_array_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value);
// memoryview's constructor and methods (objarray_memoryview.cpp).
ox_obj_t ox_obj_memoryview_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                                    const ox_obj_t *args);
extern const ox_obj_dict_t ox_memoryview_locals_dict;
// A view sharing src's storage and owner, `offset` elements into the storage
// (OverflowError "memoryview offset too large" beyond the field's range).
ox_obj_t ox_obj_memoryview_subview(const ox_obj_array_t *src, size_t offset, size_t nitems);
// The method windows of the table shared with str and bytes (objstr_methods.cpp).
extern const ox_obj_dict_t ox_array_locals_dict;
extern const ox_obj_dict_t ox_bytearray_locals_dict;
