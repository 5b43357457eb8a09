// Heap strings and bytes.
//
// Invariant: data is followed by a zero byte; hash is the interned-string
// hash of the data (0 = not yet known). A str equal to an interned string is
// normally represented by the interned word instead.
#pragma once

#include "py/obj.h"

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
const char *ox_obj_str_get_data(ox_obj_t self_in, size_t *len);
const char *ox_obj_str_get_str(ox_obj_t self_in);
qstr ox_obj_str_get_qstr(ox_obj_t self_in);
bool ox_obj_str_equal(ox_obj_t s1, ox_obj_t s2);
void ox_str_print_quoted(const ox_print_t *print, const uint8_t *str_data, size_t str_len,
                         bool is_bytes);
