// Heap strings and bytes.
//
// Invariant: data is followed by a zero byte; hash is the interned-string
// hash of the data (0 = not yet known). A str equal to an interned string is
// normally represented by the interned word instead.
#pragma once

#include "py/map.h"
#include "py/obj.h"
#include "py/objfun.h"

struct ox_obj_str_t {
    ox_obj_base_t base;
    size_t hash;
    size_t len;
    const uint8_t *data;
};

extern const ox_obj_str_t ox_const_empty_bytes_obj;

ox_obj_t ox_obj_new_str(const char *data, size_t len);
ox_obj_t ox_obj_new_str_via_qstr(const char *data, size_t len);
ox_obj_t ox_obj_new_str_copy(const ox_obj_type_t *type, const uint8_t *data, size_t len);
ox_obj_t ox_obj_new_bytes(const uint8_t *data, size_t len);
// len zero bytes (MemoryError when len cannot be allocated).
ox_obj_t ox_obj_new_bytes_of_zeros(size_t len);
// len zero bytes and, through *data, their storage, for a caller that fills
// them before the object is shared. The hash is left unknown, so hashing and
// comparison follow the bytes as filled.
ox_obj_t ox_obj_new_bytes_to_fill(size_t len, uint8_t **data);
// The make_new slot of bytes: bytes(), bytes(n), bytes(str, encoding),
// bytes(obj with __bytes__), bytes(buffer), bytes(iterable of 0-255).
ox_obj_t ox_obj_bytes_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                               const ox_obj_t *args);
const char *ox_obj_str_get_data(ox_obj_t self_in, size_t *len);
const char *ox_obj_str_get_str(ox_obj_t self_in);
qstr ox_obj_str_get_qstr(ox_obj_t self_in);
bool ox_obj_str_equal(ox_obj_t s1, ox_obj_t s2);
void ox_str_print_quoted(const ox_print_t *print, const uint8_t *str_data, size_t str_len,
                         bool is_bytes);

struct vstr_t;

ox_obj_t ox_obj_new_str_from_cstr(const char *str);
// UTF-8 checked; takes over the buffer like ox_obj_new_str_type_from_vstr.
ox_obj_t ox_obj_new_str_from_vstr(vstr_t *vstr);
// Takes over the buffer (the vstr is left empty). For str, an interned string
// of the same text is returned instead and the buffer freed.
ox_obj_t ox_obj_new_str_type_from_vstr(const ox_obj_type_t *type, vstr_t *vstr);
// The interned-string hash of the text (computed when not stored).
size_t ox_obj_str_hash(ox_obj_t self_in);
// Read-only buffer with element type 'B'; a write request is refused.
ox_int_t ox_obj_str_get_buffer(ox_obj_t self_in, ox_buffer_info_t *info, ox_uint_t flags);
// The binary-operator slot of str and bytes; objects whose type has it are
// string records.
ox_obj_t ox_obj_str_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs);
// The text in JSON form, between double quotes.
void ox_str_print_json(const ox_print_t *print, const uint8_t *str_data, size_t str_len);

// Data and byte length of a value the caller knows to be an interned string
// or a str/bytes record.
const uint8_t *ox_obj_str_data(ox_const_obj_t o, size_t *len);
// An interned string or a str/bytes record.
bool ox_obj_is_str_or_bytes(ox_const_obj_t o);
// The kind a string operand must match: str for str records and interned
// words, bytes for bytes, nullptr for anything else.
const ox_obj_type_t *ox_obj_str_kind(ox_const_obj_t o);
// TypeError "can't convert '%q' object to %q implicitly" naming o's type.
[[noreturn]] void ox_raise_str_implicit_conversion(ox_const_obj_t o, qstr target);
// UnicodeError for text that is not valid UTF-8.
[[noreturn]] void ox_raise_str_unicode_error();

// Indexing, slicing and iteration (iteration fills the caller's buffer).
ox_obj_t ox_obj_str_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value);
ox_obj_t ox_obj_str_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf);

// The method tables: windows onto one shared table.
extern const ox_obj_dict_t ox_str_locals_dict;
extern const ox_obj_dict_t ox_bytes_locals_dict;
// bytes.hex, shared with bytearray and memoryview.
extern const ox_obj_fun_builtin_var_t ox_bytes_hex_obj;

// str.format: args[0] is the format string.
ox_obj_t ox_obj_str_format(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs);
// fmt % args for a str or bytes format.
ox_obj_t ox_obj_str_modulo(ox_obj_t fmt, ox_obj_t args);
