// The precompiled-file loader: one forward pass over the file, every table
// allocated once at its final size, function data read straight into its
// final block and checked before a raw code is made of it.
#include "py/persistentcode.h"

#include "py/misc.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/persistentcode_internal.h"
#include "py/runtime.h"
#include "py/unicode.h"

// Turns the byte stream of a precompiled module into filled constant tables and a tree of raw
// codes. The helpers share one loader_t and take their input through read_byte, so the order of
// the calls is the file format itself: header, interned strings, constants, then the raw codes,
// each parent's data before its children. The tables have to come first because their sizes are
// the limits that bytecode indexes are checked against. A refusal leaves by exception from any
// depth, and the jump callback registered in ox_raw_code_load then closes the reader.
void ox_persistent_raise_incompatible() { ox_raise_ValueError(OX_ERROR_TEXT("incompatible .oxy file")); }

namespace {

// State of one load, living on the stack of ox_raw_code_load. The two counts are kept after
// read_tables because read_raw_code passes them on as limits.
struct loader_t {
    nlr_jump_callback_node_t close_node;  // first: the callback gets the node
    ox_reader_t *reader;
    ox_module_context_t *context;
    size_t n_qstr;
    size_t n_obj;
};

// The cast works only while close_node is at offset 0, where the node's address is also the
// loader's.
void close_reader(void *ctx) {
    auto *ld = static_cast<loader_t *>(ctx);
    ld->reader->close(ld->reader->data);
}

// The file's end inside its structure is a refusal: the end marker is never
// data.
uint8_t read_byte(loader_t *ld) {
    uintptr_t b = ld->reader->readbyte(ld->reader->data);
    if (b == OX_READER_EOF) {
        ox_persistent_raise_incompatible();
    }
    return static_cast<uint8_t>(b);
}

// A number of at most 32 bits in at most five 7-bit groups.
size_t read_uint(loader_t *ld) {
    uint32_t value = 0;
    for (size_t n = 0; n < 5; n++) {
        uint8_t b = read_byte(ld);
        // Groups come highest first, so 0x82 0x05 gives 2 * 128 + 5 = 261. Before the fifth group
        // the value may use 25 bits at most, or the shift by 7 would push bits out of the 32: a
        // first group of 0x0F still fits, 0x10 is refused.
        if (n == 4 && (value >> 25) != 0) {
            ox_persistent_raise_incompatible();
        }
        value = (value << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) {
            return value;
        }
    }
    // Reached when the fifth byte still has its continuation bit set.
    ox_persistent_raise_incompatible();
}

void read_bytes(loader_t *ld, uint8_t *out, size_t len) {
    for (size_t i = 0; i < len; i++) {
        out[i] = read_byte(ld);
    }
}

// len bytes of text and the terminating byte, which is read and ignored.
// The block is unscanned and becomes garbage after use.
uint8_t *read_text(loader_t *ld, size_t len) {
    // With a 32-bit size_t, a length of 0xFFFFFFFF would make len + 1 wrap to 0 and the block far
    // too small for the text.
    if (len == SIZE_MAX) {
        m_malloc_fail(SIZE_MAX);
    }
    auto *text = static_cast<uint8_t *>(m_malloc_without_collect(len + 1));
    read_bytes(ld, text, len);
    read_byte(ld);
    return text;
}

void check_header(loader_t *ld) {
    uint8_t header[4];
    read_bytes(ld, header, sizeof header);
    if (header[0] == OX_PERSISTENT_FOREIGN_MAGIC) {
        ox_raise_ValueError(OX_ERROR_TEXT("Ostrin .oxy file; use Tavrix oxy-cross"));
    }
    const uint8_t arch = ox_persistent_feature_arch(header[2]);
    // The sub-version counts only when an architecture is named. Feature byte 0x06 (architecture
    // 1, sub-version 2) is refused here, while 0x07 passes on to the native code message below.
    if (header[0] != OX_PERSISTENT_MAGIC || header[1] != OX_PERSISTENT_VERSION ||
        (arch != OX_NATIVE_ARCH_NONE && ox_persistent_feature_sub_version(header[2]) != OX_PERSISTENT_SUB_VERSION) ||
        header[3] > OX_PERSISTENT_SMALL_INT_BITS_MAX) {
        ox_persistent_raise_incompatible();
    }
    if (arch != OX_NATIVE_ARCH_NONE) {
        ox_raise_ValueError(OX_ERROR_TEXT("native code in .oxy unsupported"));
    }
    // The architecture mask leaves out bit 6, so 0x40 passes as "no architecture" above and needs
    // its own test.
    if ((header[2] & OX_PERSISTENT_FEATURE_RESERVED_BIT) != 0) {
        ox_persistent_raise_incompatible();
    }
}

// Odd: a built-in interned string by id; even: text to intern.
qstr read_qstr(loader_t *ld) {
    // For example, 11 is the built-in string with id 5, and 10 announces five bytes of text.
    const size_t entry = read_uint(ld);
    const size_t len = entry >> 1;
    if (entry & 1) {
        if (len == 0 || len >= ox_qstr_const_pool.total_prev_len + ox_qstr_const_pool.len) {
            ox_persistent_raise_incompatible();
        }
        return static_cast<qstr>(len);
    }
    if (len > UINT8_MAX) {  // an interned string's length is one byte
        ox_persistent_raise_incompatible();
    }
    const uint8_t *text = read_text(ld, len);
    if (!utf8_check(text, len)) {
        ox_persistent_raise_incompatible();
    }
    return qstr_from_strn(reinterpret_cast<const char *>(text), len);
}

// The text has no terminating byte here, unlike in read_text. Empty or malformed text makes the
// parser raise ValueError, as no lexer is given. "3j" is accepted in a complex entry only.
ox_obj_t read_number_obj(loader_t *ld, uint8_t kind) {
    const size_t len = read_uint(ld);
    auto *text = static_cast<uint8_t *>(m_malloc_without_collect(len == 0 ? 1 : len));
    read_bytes(ld, text, len);
    const char *str = reinterpret_cast<const char *>(text);
    if (kind == OX_PERSISTENT_OBJ_INT) {
        return ox_parse_num_integer(str, len, 10, nullptr);
    }
    return ox_parse_num_decimal(str, len, kind == OX_PERSISTENT_OBJ_COMPLEX, false, nullptr);
}

ox_obj_t read_obj(loader_t *ld);

ox_obj_t read_tuple(loader_t *ld) {
    const size_t n = read_uint(ld);
    ox_obj_t *items = m_new<ox_obj_t>(n == 0 ? 1 : n);
    for (size_t i = 0; i < n; i++) {
        items[i] = read_obj(ld);
    }
    return ox_obj_new_tuple(n, items);
}

ox_obj_t read_obj(loader_t *ld) {
    // Tuples nest through read_tuple, and two bytes per level (kind 10, count 1) are enough, so
    // the file decides the depth and the stack has to be checked.
    ox_cstack_check();
    const uint8_t kind = read_byte(ld);
    switch (kind) {
        case OX_PERSISTENT_OBJ_NONE: return ox_const_none;
        case OX_PERSISTENT_OBJ_FALSE: return ox_const_false;
        case OX_PERSISTENT_OBJ_TRUE: return ox_const_true;
        case OX_PERSISTENT_OBJ_ELLIPSIS: return ox_const_ellipsis;
        case OX_PERSISTENT_OBJ_STR: {
            const size_t len = read_uint(ld);
            const uint8_t *text = read_text(ld, len);
            if (!utf8_check(text, len)) {
                ox_persistent_raise_incompatible();
            }
            return ox_obj_new_str(reinterpret_cast<const char *>(text), len);
        }
        case OX_PERSISTENT_OBJ_BYTES: {
            const size_t len = read_uint(ld);
            const uint8_t *data = read_text(ld, len);
            return len == 0 ? OX_OBJ_FROM_PTR(&ox_const_empty_bytes_obj) : ox_obj_new_bytes(data, len);
        }
        case OX_PERSISTENT_OBJ_INT:
        case OX_PERSISTENT_OBJ_FLOAT:
        case OX_PERSISTENT_OBJ_COMPLEX: return read_number_obj(ld, kind);
        case OX_PERSISTENT_OBJ_TUPLE: return read_tuple(ld);
        default: ox_persistent_raise_incompatible();
    }
}

void read_tables(loader_t *ld) {
    ld->n_qstr = read_uint(ld);
    ld->n_obj = read_uint(ld);
    if (ld->n_qstr == 0) {
        ox_persistent_raise_incompatible();  // entry 0 names the source file
    }
    ox_module_context_alloc_tables(ld->context, ld->n_qstr, ld->n_obj);
    for (size_t i = 0; i < ld->n_qstr; i++) {
        const qstr q = read_qstr(ld);
        // Table entries are 16 bits wide; without this, id 65537 would be stored as 1 and name
        // another string.
        if (q > UINT16_MAX) {
            ox_persistent_raise_incompatible();
        }
        ld->context->constants.qstr_table[i] = static_cast<uint16_t>(q);
    }
    for (size_t i = 0; i < ld->n_obj; i++) {
        ld->context->constants.obj_table[i] = read_obj(ld);
    }
}

ox_raw_code_t *read_raw_code(loader_t *ld) {
    ox_cstack_check();
    // For example, 84 means bytecode (84 & 3 is 0), children present (84 & 4) and 84 >> 3 = 10
    // bytes of function data.
    const size_t k = read_uint(ld);
    if ((k & OX_PERSISTENT_RC_KIND_MASK) != 0) {
        ox_persistent_raise_incompatible();
    }
    const size_t len = k >> OX_PERSISTENT_RC_LEN_SHIFT;
    if (len == 0) {
        ox_persistent_raise_incompatible();
    }
    auto *fun_data = static_cast<uint8_t *>(m_malloc_without_collect(len));
    read_bytes(ld, fun_data, len);
    ox_raw_code_t *rc = ox_emit_glue_new_raw_code();
    // The raw code holds the data and children from here on, so the
    // collector finds them while the children are read.
    rc->fun_data = fun_data;
    size_t n_children = 0;
    if (k & OX_PERSISTENT_RC_HAS_CHILDREN) {
        n_children = read_uint(ld);
        if (n_children > UINT16_MAX) {
            ox_persistent_raise_incompatible();
        }
        rc->children = m_new<ox_raw_code_t *>(n_children == 0 ? 1 : n_children);
        for (size_t i = 0; i < n_children; i++) {
            rc->children[i] = read_raw_code(ld);
        }
    }
    // Runs after the children are read because their count bounds the child indexes in this
    // bytecode, and before the bytecode is assigned to rc.
    const ox_persistent_limits_t limits = {ld->n_qstr, ld->n_obj, n_children};
    const uint16_t scope_flags = ox_persistent_check_fun_data(fun_data, len, &limits);
    ox_emit_glue_assign_bytecode(rc, fun_data, len, n_children == 0 ? nullptr : rc->children, n_children,
                                 scope_flags);
    return rc;
}

}  // namespace

void ox_raw_code_load(ox_reader_t *reader, ox_compiled_module_t *cm) {
    loader_t ld = {};
    ld.reader = reader;
    ld.context = cm->context;
    nlr_push_jump_callback(&ld.close_node, close_reader);
    check_header(&ld);
    read_tables(&ld);
    cm->rc = read_raw_code(&ld);
    // The argument true runs the callback as it is removed, so the normal path closes the reader
    // too.
    nlr_pop_jump_callback(true);
}

// Does not close the reader itself: ox_raw_code_load does so on both ways out.
void ox_raw_code_load_file(qstr filename, ox_compiled_module_t *cm) {
    ox_reader_t reader;
    ox_reader_new_file(&reader, filename);
    ox_raw_code_load(&reader, cm);
}
