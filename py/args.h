// Argument descriptions and parsing for built-in functions.
//
// Invariant: parsed values come back one per argument description, in
// the order of the descriptions; a missing optional argument yields its defval.
#pragma once

#include "py/map.h"
#include "py/obj.h"

// Sets the table format shared by built-in functions and the parser: a function describes each
// parameter by name, flags and default, and reads its result at the same index. The low byte of
// the flags holds one kind, while the higher bits are independent options. Kinds are numbers, not
// bits: OX_ARG_OBJ is 3, which overlaps bool and int, so mask first and compare whole values.
enum : uint16_t {
    OX_ARG_BOOL = 0x001,
    OX_ARG_INT = 0x002,
    OX_ARG_OBJ = 0x003,
    OX_ARG_KIND_MASK = 0x0FF,
    OX_ARG_REQUIRED = 0x100,
    OX_ARG_KW_ONLY = 0x200,
};

// Carries no tag; the kind in the matching ox_arg_t tells which member is valid.
union ox_arg_val_t {
    bool u_bool;
    ox_int_t u_int;
    ox_obj_t u_obj;
    ox_const_obj_t u_rom_obj;
};

struct ox_arg_t {
    // Held in 16 bits, so a parameter name's qstr must fit in that width.
    uint16_t qst;
    uint16_t flags;
    // Copied as it stands when an optional argument is missing; unused for required ones.
    ox_arg_val_t defval;
};

void ox_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig);
void ox_arg_parse_all(size_t n_pos, const ox_obj_t *pos, ox_map_t *kws, size_t n_allowed,
                      const ox_arg_t *allowed, ox_arg_val_t *out_vals);
void ox_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const ox_obj_t *args, size_t n_allowed,
                               const ox_arg_t *allowed, ox_arg_val_t *out_vals);
[[noreturn]] void ox_arg_error_unimpl_kw();
[[noreturn]] void ox_arg_error_invalid(qstr arg_name);
ox_int_t ox_arg_validate_int_min(ox_int_t i, ox_int_t min, qstr arg_name);
ox_int_t ox_arg_validate_int_range(ox_int_t i, ox_int_t min, ox_int_t max, qstr arg_name);
ox_int_t ox_arg_validate_index_range(ox_int_t i, ox_int_t min, ox_int_t max, qstr arg_name);
size_t ox_arg_validate_length_min(size_t len, size_t min, qstr arg_name);
size_t ox_arg_validate_length(size_t len, size_t required, qstr arg_name);
ox_obj_t ox_arg_validate_type(ox_obj_t obj, const ox_obj_type_t *type, qstr arg_name);
ox_obj_t ox_arg_validate_type_or_none(ox_obj_t obj, const ox_obj_type_t *type, qstr arg_name);
ox_float_t ox_arg_validate_type_float(ox_obj_t obj, qstr arg_name);
ox_int_t ox_arg_validate_type_int(ox_obj_t obj, qstr arg_name);
ox_float_t ox_arg_validate_obj_float_non_negative(ox_obj_t obj, ox_float_t default_for_null,
                                                  qstr arg_name);
