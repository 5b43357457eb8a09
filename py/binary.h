// The element codec shared by bytearray, array, memoryview and struct.
//
// Invariant: an element code is one byte: OX_BYTEARRAY_TYPECODE for
// bytearray elements, otherwise one of "bBhHiIlLqQefd" (and "x", a pad
// byte, for packing only). A code above 'Z' is signed (or a float). Array
// storage always uses the native form: little endian, each element at a
// multiple of its own size. Struct types are '@' (native, aligned), '<'
// and '=' (little endian, unaligned) and '>' (big endian, unaligned); any
// other struct type or an unknown code raises ValueError "bad typecode".
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

inline constexpr char OX_BYTEARRAY_TYPECODE = 1;

// Size of one element in bytes; *align (when not null) receives the
// alignment: the size for '@', 1 otherwise.
size_t ox_binary_get_size(char struct_type, char val_type, size_t *align);

// Element `index` of native storage `items`.
ox_obj_t ox_binary_get_val_array(char typecode, const void *items, size_t index);
// Stores value_obj (converted and range-checked) as element `index`.
void ox_binary_set_val_array(char typecode, void *items, size_t index, ox_obj_t value_obj);
// The same for a machine integer, stored without a range check.
void ox_binary_set_val_array_from_int(char typecode, void *items, size_t index, ox_int_t value);

// Up to 8 bytes at src as an integer, sign-extended from the top byte when
// is_signed.
long long ox_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src);
// The low `size` (at most 4) bytes of value at dest.
void ox_binary_set_int(size_t size, bool big_endian, uint8_t *dest, ox_uint_t value);

// Reads or writes one value at *ptr (first aligned relative to base for
// '@'), then advances *ptr past it.
ox_obj_t ox_binary_get_val(char struct_type, char val_type, const uint8_t *base,
                           const uint8_t **ptr);
void ox_binary_set_val(char struct_type, char val_type, ox_obj_t value_obj, uint8_t *base,
                       uint8_t **ptr);

// IEEE 754 binary16 conversions (round half up when narrowing).
uint16_t ox_binary_float_to_half(float x);
float ox_binary_half_to_float(uint16_t h);
