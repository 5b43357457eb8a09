// Argument-count checks and keyword parsing for built-in functions, and the
// validators their bindings use.
#include "py/args.h"

#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"

// Checks and unpacks the arguments of built-in functions, raising a Python exception on the first
// mismatch instead of returning an error. A function that needs only a count check uses the packed
// signature; one with named parameters passes a description table to the parser, which fills one
// output per entry. The array form merely wraps the keyword part in a map and hands over to the
// same parser. The validators then check single values, and nothing here keeps state between
// calls.
void ox_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    // The signature packs the minimum from bit 17 up, the maximum in bits 1 to 16 and the keyword
    // flag in bit 0. For example 131079 is (1 << 17) | (3 << 1) | 1: at least 1, at most 3,
    // keywords allowed.
    size_t n_args_min = sig >> 17;
    size_t n_args_max = (sig >> 1) & 0xFFFF;
    bool takes_kw = (sig & 1) != 0;
    if (n_kw != 0 && !takes_kw) {
        ox_raise_TypeError(OX_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    if (n_args_min == n_args_max) {
        if (n_args != n_args_min) {
            ox_raise_TypeError_varg(OX_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                    static_cast<int>(n_args_min), static_cast<int>(n_args));
        }
        return;
    }
    if (n_args < n_args_min) {
        // Reports the shortfall, not the minimum: with 3 required and 1 given, the message says 2
        // are missing.
        ox_raise_TypeError_varg(OX_ERROR_TEXT("function missing %d required positional arguments"),
                                static_cast<int>(n_args_min - n_args));
    }
    // A maximum of OX_FUN_ARGS_MAX means there is no upper limit.
    if (n_args_max != OX_FUN_ARGS_MAX && n_args > n_args_max) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("function expected at most %d arguments, got %d"),
                                static_cast<int>(n_args_max), static_cast<int>(n_args));
    }
}

namespace {

[[noreturn]] void raise_extra_positional() {
    ox_raise_TypeError(OX_ERROR_TEXT("extra positional arguments given"));
}

// Masks off the required and keyword-only bits so that only the kind selects the union member. The
// caller must read the member that matches the kind; a kind other than bool or int passes the
// object through unconverted.
ox_arg_val_t convert_arg(uint16_t flags, ox_obj_t value) {
    ox_arg_val_t out;
    switch (flags & OX_ARG_KIND_MASK) {
        case OX_ARG_BOOL: out.u_bool = ox_obj_is_true(value); break;
        case OX_ARG_INT: out.u_int = ox_obj_get_int(value); break;
        default: out.u_obj = value; break;
    }
    return out;
}

// The first keyword that names no entry from `first` on (so also one naming a
// parameter already given by position).
void raise_unused_keyword(ox_map_t *kws, size_t first, size_t n_allowed, const ox_arg_t *allowed) {
    // Walks alloc slots rather than used ones, since filled slots need not be contiguous.
    for (size_t pos = 0; pos < kws->alloc; pos++) {
        if (!ox_map_slot_is_filled(kws, pos)) {
            continue;
        }
        ox_obj_t key = kws->table[pos].key;
        qstr name = ox_obj_is_qstr(key) ? OX_OBJ_QSTR_VALUE(key) : ox_obj_str_get_qstr(key);
        bool known = false;
        // Starting at first leaves out parameters already filled by position: with 2 positionals,
        // a keyword naming allowed[0] is reported as unexpected.
        for (size_t i = first; i < n_allowed && !known; i++) {
            known = allowed[i].qst == name;
        }
        if (!known) {
            ox_raise_TypeError_varg(OX_ERROR_TEXT("unexpected keyword argument '%q'"), name);
        }
    }
    // Reached when each key matches a name yet the parser matched fewer keywords than the map
    // holds, as when one name appears twice.
    ox_raise_TypeError(OX_ERROR_TEXT("extra keyword arguments given"));
}

}  // namespace

// Goes through the descriptions in order, taking each value from the positionals while they last,
// then from the keywords, then from the default. out_vals needs room for n_allowed entries, and it
// may be partly filled when an error is raised.
void ox_arg_parse_all(size_t n_pos, const ox_obj_t *pos, ox_map_t *kws, size_t n_allowed,
                      const ox_arg_t *allowed, ox_arg_val_t *out_vals) {
    size_t kws_found = 0;
    for (size_t i = 0; i < n_allowed; i++) {
        ox_obj_t given;
        if (i < n_pos) {
            if ((allowed[i].flags & OX_ARG_KW_ONLY) != 0) {
                raise_extra_positional();
            }
            given = pos[i];
        } else {
            ox_map_elem_t *kw = kws == nullptr ? nullptr
                                               : ox_map_lookup(kws, OX_OBJ_NEW_QSTR(allowed[i].qst), OX_MAP_LOOKUP);
            if (kw == nullptr) {
                if ((allowed[i].flags & OX_ARG_REQUIRED) != 0) {
                    ox_raise_TypeError_varg(OX_ERROR_TEXT("'%q' argument required"),
                                            static_cast<qstr>(allowed[i].qst));
                }
                // The default skips convert_arg, so the table must already store it in the union
                // member for its kind.
                out_vals[i] = allowed[i].defval;
                continue;
            }
            // Counts matched keywords, so leftovers can be detected below without a second pass in
            // the normal case.
            kws_found++;
            given = kw->value;
        }
        out_vals[i] = convert_arg(allowed[i].flags, given);
    }
    // Tested after the loop, so a bad value among the first n_allowed arguments raises its
    // conversion error before the surplus is reported.
    if (n_pos > n_allowed) {
        raise_extra_positional();
    }
    // With 3 keywords in the map and 2 matched, one is unused; only then is the slower search for
    // its name made.
    if (kws != nullptr && kws_found < kws->used) {
        raise_unused_keyword(kws, n_pos, n_allowed, allowed);
    }
}

void ox_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const ox_obj_t *args, size_t n_allowed,
                               const ox_arg_t *allowed, ox_arg_val_t *out_vals) {
    ox_map_t kw_args;
    // args holds the positionals followed by key and value pairs. With n_pos 2 and n_kw 1, args[2]
    // is the key and args[3] its value.
    ox_map_init_fixed_table(&kw_args, n_kw, args + n_pos);
    ox_arg_parse_all(n_pos, args, &kw_args, n_allowed, allowed, out_vals);
}

void ox_arg_error_unimpl_kw() {
    ox_raise_NotImplementedError(OX_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead"));
}

void ox_arg_error_invalid(qstr arg_name) {
    ox_raise_ValueError_varg(OX_ERROR_TEXT("Invalid %q"), arg_name);
}

// ---------------------------------------------------------------------------
// Validators: each answers the value it checked.

ox_int_t ox_arg_validate_int_min(ox_int_t i, ox_int_t min, qstr arg_name) {
    if (i < min) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be >= %d"), arg_name, static_cast<int>(min));
    }
    return i;
}

ox_int_t ox_arg_validate_int_range(ox_int_t i, ox_int_t min, ox_int_t max, qstr arg_name) {
    // Both ends are allowed: a range of 0 to 255 accepts 255 and refuses 256.
    if (i < min || i > max) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be %d-%d"), arg_name, static_cast<int>(min),
                                 static_cast<int>(max));
    }
    return i;
}

// Raises IndexError where the integer range check raises ValueError. max is itself a valid index,
// so a caller checking against a sequence passes its length minus 1.
ox_int_t ox_arg_validate_index_range(ox_int_t i, ox_int_t min, ox_int_t max, qstr arg_name) {
    if (i < min || i > max) {
        ox_raise_msg_varg(&ox_type_IndexError, OX_ERROR_TEXT("%q out of range"), arg_name);
    }
    return i;
}

size_t ox_arg_validate_length_min(size_t len, size_t min, qstr arg_name) {
    if (len < min) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q length must be >= %d"), arg_name, static_cast<int>(min));
    }
    return len;
}

size_t ox_arg_validate_length(size_t len, size_t required, qstr arg_name) {
    if (len != required) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q length must be %d"), arg_name, static_cast<int>(required));
    }
    return len;
}

namespace {

[[noreturn]] void raise_wrong_type(qstr arg_name, qstr expected, ox_obj_t obj) {
    ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, expected,
                            static_cast<qstr>(ox_obj_get_type(obj)->name));
}

}  // namespace

ox_obj_t ox_arg_validate_type(ox_obj_t obj, const ox_obj_type_t *type, qstr arg_name) {
    if (!ox_obj_is_type(obj, type)) {
        raise_wrong_type(arg_name, type->name, obj);
    }
    return obj;
}

// None comes back unchanged, so the caller must test for it before using the result as an instance
// of type.
ox_obj_t ox_arg_validate_type_or_none(ox_obj_t obj, const ox_obj_type_t *type, qstr arg_name) {
    if (obj != ox_const_none && !ox_obj_is_type(obj, type)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name,
                                static_cast<qstr>(type->name), static_cast<qstr>(OX_QSTR_None),
                                static_cast<qstr>(ox_obj_get_type(obj)->name));
    }
    return obj;
}

ox_float_t ox_arg_validate_type_float(ox_obj_t obj, qstr arg_name) {
    ox_float_t value;
    // The maybe form reports failure by returning false, which lets the error name the argument;
    // value is read only after success.
    if (!ox_obj_get_float_maybe(obj, &value)) {
        raise_wrong_type(arg_name, OX_QSTR_float, obj);
    }
    return value;
}

ox_int_t ox_arg_validate_type_int(ox_obj_t obj, qstr arg_name) {
    ox_int_t value;
    if (!ox_obj_get_int_maybe(obj, &value)) {
        raise_wrong_type(arg_name, OX_QSTR_int, obj);
    }
    return value;
}

// OX_OBJ_NULL stands for an argument that was not given and selects the default, which must pass
// the same sign check. None is not treated as absent: it goes to the float conversion.
ox_float_t ox_arg_validate_obj_float_non_negative(ox_obj_t obj, ox_float_t default_for_null,
                                                  qstr arg_name) {
    ox_float_t value = obj == OX_OBJ_NULL ? default_for_null : ox_arg_validate_type_float(obj, arg_name);
    if (value < 0) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be >= %d"), arg_name, 0);
    }
    return value;
}
