// The writer of precompiled files. The table sizes are not kept with a
// compiled module, so they are found from the raw codes: every entry of both
// tables is named by some prelude or instruction (entry 0 of the interned
// strings, the source file, by the outermost code).
#include "oxy_save.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "py/bc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/persistentcode.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/vstr.h"

namespace {

// Sizes found so far, each the highest index seen plus one. One instance is passed down the whole
// walk, because all raw codes of a module index the same pair of tables.
struct table_sizes_t {
    // Starts at 1 so that entry 0 is written whatever the walk finds; the constant table may stay
    // empty.
    size_t n_qstr = 1;
    size_t n_obj = 0;
};

// Grows the count just enough to cover `index`: with a count of 3, index 4 makes it 5, while index
// 2 leaves it alone. Repeated indexes therefore cost nothing.
void note_index(size_t *n, size_t index) {
    if (index + 1 > *n) {
        *n = index + 1;
    }
}

void measure_raw_code(const ox_raw_code_t *rc, table_sizes_t *sizes) {
    ox_bytecode_prelude_t prelude;
    ox_bytecode_prelude_decode(rc->fun_data, &prelude);
    note_index(&sizes->n_qstr, ox_bytecode_simple_name_index(&prelude));
    // Argument names are encoded integers of varying length, so they have to be decoded in order;
    // each ox_decode_uint moves `p` to the next one.
    const uint8_t *p = prelude.arg_names;
    for (size_t i = 0; i < prelude.n_pos_args + prelude.n_kwonly_args; i++) {
        note_index(&sizes->n_qstr, ox_decode_uint(&p));
    }
    const uint8_t *end = rc->fun_data + rc->fun_data_len;
    // The step must be the full instruction size: operands are read from `ip + 1` without moving
    // `ip`, and landing inside one would take its bytes for an opcode.
    for (const uint8_t *ip = prelude.opcodes; ip < end; ip += ox_bytecode_instruction_size(ip)) {
        const ox_bc_operand_kind_t kind = ox_bc_opcode_info(*ip).operand;
        if (kind == OX_BC_OPERAND_QSTR) {
            note_index(&sizes->n_qstr, ox_decode_uint_value(ip + 1));
        } else if (kind == OX_BC_OPERAND_CONST) {
            note_index(&sizes->n_obj, ox_decode_uint_value(ip + 1));
        }
    }
    for (size_t i = 0; i < rc->n_children; i++) {
        measure_raw_code(rc->children[i], sizes);
    }
}

void put_uint(std::string *out, size_t value) {
    uint8_t buf[OX_ENCODE_UINT_MAX_BYTES];
    uint8_t *end = ox_encode_uint_to(buf, static_cast<ox_uint_t>(value));
    out->append(reinterpret_cast<const char *>(buf), static_cast<size_t>(end - buf));
}

// A length, the bytes and the terminating byte.
void put_text(std::string *out, const char *data, size_t len) {
    put_uint(out, len);
    out->append(data, len);
    out->push_back('\0');
}

// The low bit of the first number tells the two forms apart. Static id 5 is written as 11 (5 << 1
// | 1); a three-byte string outside the static pool starts with 6 (3 << 1), then its bytes and a
// zero byte.
void put_qstr(std::string *out, qstr q) {
    if (q <= OX_QSTR_LAST_STATIC) {
        put_uint(out, static_cast<size_t>(q) << 1 | 1);
        return;
    }
    size_t len;
    const char *text = reinterpret_cast<const char *>(qstr_data(q, &len));
    put_uint(out, len << 1);
    out->append(text, len);
    out->push_back('\0');
}

// The shortest text in which the firmware's own parser finds exactly `f`
// again, so a loaded float is the compiled one bit for bit. Never raises: a
// value with no such text answers false.
bool float_text(ox_float_t f, std::string *text) {
    char buf[40];
    // Precisions are tried from the shortest up: 0.25 prints as "0.2" at precision 1, which reads
    // back as another value, and as "0.25" at precision 2. 17 significant digits are enough to
    // tell any two doubles apart.
    for (int precision = 1; precision <= 17; precision++) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, static_cast<double>(f));
        ox_float_t g = ox_obj_float_get(ox_parse_num_decimal(buf, std::strlen(buf), false, false, nullptr));
        // Comparing bytes keeps 0.0 and -0.0 apart, which == would not. A NaN differs even from
        // itself, so any NaN read back is accepted for a NaN.
        if (std::memcmp(&f, &g, sizeof f) == 0 || (f != f && g != g)) {
            *text = buf;
            return true;
        }
    }
    return false;
}

// Joins the two parts as a literal would: 1+2j gives "1+2j", 1-2j gives "1-2j" with the sign
// coming from the imaginary text, and a real part of +0.0 is dropped, giving "2j". A real part of
// -0.0 is kept, since dropping it would lose the sign.
bool complex_text(ox_obj_t o, std::string *text) {
    ox_float_t real, imag;
    ox_obj_complex_get(o, &real, &imag);
    std::string re, im;
    if (!float_text(real, &re) || !float_text(imag, &im)) {
        return false;
    }
    *text = (real == 0 && !std::signbit(real)) ? std::string() : re;
    if (!text->empty() && im[0] != '-') {
        *text += '+';
    }
    *text += im + "j";
    return true;
}

// The constant's text for the number kinds; false when it has none.
bool number_text(ox_obj_t o, uint8_t *kind, std::string *text) {
    if (ox_obj_is_int(o)) {
        *kind = OX_PERSISTENT_OBJ_INT;
        vstr_t vstr;
        ox_print_t print;
        vstr_init_print(&vstr, 16, &print);
        ox_obj_print_helper(&print, o, PRINT_REPR);
        text->assign(vstr.buf, vstr.len);
        return true;
    }
    if (ox_obj_is_float(o)) {
        *kind = OX_PERSISTENT_OBJ_FLOAT;
        return float_text(ox_obj_float_get(o), text);
    }
    *kind = OX_PERSISTENT_OBJ_COMPLEX;
    // Reached by elimination, so the caller must have checked is_number first.
    return complex_text(o, text);
}

bool is_number(ox_obj_t o) {
    return ox_obj_is_int(o) || ox_obj_is_float(o) || ox_obj_is_type(o, &ox_type_complex);
}

// Writes a number constant; false when it has no exact text.
bool put_number(std::string *out, ox_obj_t o) {
    uint8_t kind;
    std::string text;
    // The text is complete before the first byte is appended, so a false result leaves *out as it
    // was.
    if (!number_text(o, &kind, &text)) {
        return false;
    }
    out->push_back(static_cast<char>(kind));
    put_uint(out, text.size());
    out->append(text);
    return true;
}

void put_obj(std::string *out, ox_obj_t o) {
    if (o == ox_const_none) {
        out->push_back(OX_PERSISTENT_OBJ_NONE);
    } else if (o == ox_const_false) {
        out->push_back(OX_PERSISTENT_OBJ_FALSE);
    } else if (o == ox_const_true) {
        out->push_back(OX_PERSISTENT_OBJ_TRUE);
    } else if (o == ox_const_ellipsis) {
        out->push_back(OX_PERSISTENT_OBJ_ELLIPSIS);
    } else if (ox_obj_is_str(o) || ox_obj_is_type(o, &ox_type_bytes)) {
        out->push_back(ox_obj_is_str(o) ? OX_PERSISTENT_OBJ_STR : OX_PERSISTENT_OBJ_BYTES);
        size_t len;
        const char *data = ox_obj_str_get_data(o, &len);
        put_text(out, data, len);
    } else if (is_number(o)) {
        // put_number reports failure instead of raising, so its local string is destroyed before
        // the raise here leaves the frame.
        if (!put_number(out, o)) {
            ox_raise_ValueError(OX_ERROR_TEXT("float constant has no exact text"));
        }
    } else if (ox_obj_is_type(o, &ox_type_tuple)) {
        size_t n;
        ox_obj_t *items;
        ox_obj_tuple_get(o, &n, &items);
        out->push_back(OX_PERSISTENT_OBJ_TUPLE);
        put_uint(out, n);
        // Items follow in full, nested tuples included: (1, None) is the tuple kind, 2, then the
        // two items. An empty tuple is just the kind and 0.
        for (size_t i = 0; i < n; i++) {
            put_obj(out, items[i]);
        }
    } else {
        ox_raise_ValueError(OX_ERROR_TEXT("constant of this type can't be saved"));
    }
}

void put_raw_code(std::string *out, const ox_raw_code_t *rc) {
    const bool has_children = rc->n_children != 0;
    // The length shares its number with the children flag, and a child count follows the function
    // data only when that flag is set. Children come after their parent, depth first.
    put_uint(out, rc->fun_data_len << OX_PERSISTENT_RC_LEN_SHIFT | (has_children ? OX_PERSISTENT_RC_HAS_CHILDREN : 0));
    out->append(reinterpret_cast<const char *>(rc->fun_data), rc->fun_data_len);
    if (has_children) {
        put_uint(out, rc->n_children);
        for (size_t i = 0; i < rc->n_children; i++) {
            put_raw_code(out, rc->children[i]);
        }
    }
}

}  // namespace

bool oxy_same_raw_code(const ox_raw_code_t *a, const ox_raw_code_t *b) {
    // The order matters: equal lengths keep memcmp inside both buffers, and equal child counts let
    // the loop below index both arrays. put_raw_code gives the generator and async flags no field
    // of their own, so comparing them checks what the loader set.
    if (a->fun_data_len != b->fun_data_len || a->n_children != b->n_children ||
        a->is_generator != b->is_generator || a->is_async != b->is_async ||
        std::memcmp(a->fun_data, b->fun_data, a->fun_data_len) != 0) {
        return false;
    }
    for (size_t i = 0; i < a->n_children; i++) {
        if (!oxy_same_raw_code(a->children[i], b->children[i])) {
            return false;
        }
    }
    return true;
}

void oxy_save(const ox_compiled_module_t *cm, std::string *out) {
    table_sizes_t sizes;
    // Measuring comes first because both sizes are written ahead of the table entries.
    measure_raw_code(cm->rc, &sizes);
    out->push_back(static_cast<char>(OX_PERSISTENT_MAGIC));
    out->push_back(static_cast<char>(OX_PERSISTENT_VERSION));
    out->push_back(static_cast<char>(OX_PERSISTENT_SUB_VERSION));  // architecture none
    out->push_back(static_cast<char>(OX_PERSISTENT_SMALL_INT_BITS_MAX));
    put_uint(out, sizes.n_qstr);
    put_uint(out, sizes.n_obj);
    const ox_module_constants_t &constants = cm->context->constants;
    // Entries go out in index order, since the function data is copied unchanged and its indexes
    // must still name the same entries.
    for (size_t i = 0; i < sizes.n_qstr; i++) {
        put_qstr(out, constants.qstr_table[i]);
    }
    for (size_t i = 0; i < sizes.n_obj; i++) {
        // A constant that can't be saved raises from here, leaving *out with the part already
        // written.
        put_obj(out, constants.obj_table[i]);
    }
    put_raw_code(out, cm->rc);
}
