// Checks the function data of a loaded raw code before anything decodes it
// with the trusting decoders of py/bc.h.
#include <cstring>

#include "py/bc.h"
#include "py/misc.h"
#include "py/persistentcode_internal.h"

namespace {

// The end of a field whose bytes have bit 7 set on all but the last, which
// must end within `end` and take at most max_bytes.
const uint8_t *skip_continued(const uint8_t *p, const uint8_t *end, size_t max_bytes) {
    for (size_t n = 0; n < max_bytes; n++) {
        if (p >= end) {
            ox_persistent_raise_incompatible();
        }
        if ((*p++ & 0x80) == 0) {
            return p;
        }
    }
    ox_persistent_raise_incompatible();
}

// An unsigned or signed number that fits 32 bits: five groups of 7 bits
// hold 35, so a five-byte number's first group may carry only the top 4.
ox_uint_t read_number(const uint8_t **p, const uint8_t *end) {
    const uint8_t *start = *p;
    const uint8_t *after = skip_continued(start, end, OX_ENCODE_UINT_MAX_BYTES);
    if (after - start == OX_ENCODE_UINT_MAX_BYTES && (start[0] & 0x7F) > 0x0F) {
        ox_persistent_raise_incompatible();
    }
    return ox_decode_uint(p);
}

void check_index(ox_uint_t index, size_t limit) {
    if (index >= limit) {
        ox_persistent_raise_incompatible();
    }
}

struct fun_layout_t {
    ox_bytecode_sig_t sig;
    const uint8_t *code;  // first instruction
    const uint8_t *end;   // end of the function data
};

// The code info: the simple name, one name per argument, then a line table
// that ends exactly at the end of the info.
void check_code_info(const uint8_t *p, const uint8_t *top, const fun_layout_t &f,
                     const ox_persistent_limits_t *limits) {
    check_index(read_number(&p, top), limits->n_qstr);
    const size_t n_args = f.sig.n_pos_args + f.sig.n_kwonly_args;
    for (size_t i = 0; i < n_args; i++) {
        check_index(read_number(&p, top), limits->n_qstr);
    }
    while (p < top) {
        p += (*p & 0x80) ? 2 : 1;
    }
    if (p != top) {
        ox_persistent_raise_incompatible();
    }
}

fun_layout_t check_prelude(const uint8_t *data, size_t len, const ox_persistent_limits_t *limits) {
    fun_layout_t f;
    f.end = data + len;
    const uint8_t *p = data;
    skip_continued(p, f.end, OX_BC_PRELUDE_SIG_MAX_BYTES);
    ox_bytecode_decode_prelude_sig(&p, &f.sig);
    skip_continued(p, f.end, OX_BC_PRELUDE_SIZE_MAX_BYTES);
    size_t n_info, n_cell;
    ox_bytecode_decode_prelude_size(&p, &n_info, &n_cell);
    const size_t room = static_cast<size_t>(f.end - p);
    if (n_info > room || n_cell > room - n_info) {
        ox_persistent_raise_incompatible();
    }
    // Arguments and cells live in state slots; defaults belong to
    // positional arguments.
    const size_t n_args = f.sig.n_pos_args + f.sig.n_kwonly_args;
    if (f.sig.n_def_pos_args > f.sig.n_pos_args || n_args > f.sig.n_state) {
        ox_persistent_raise_incompatible();
    }
    check_code_info(p, p + n_info, f, limits);
    const uint8_t *cells = p + n_info;
    for (size_t i = 0; i < n_cell; i++) {
        check_index(cells[i], f.sig.n_state);
    }
    f.code = cells + n_cell;
    if (f.code >= f.end) {
        ox_persistent_raise_incompatible();
    }
    return f;
}

bool names_local_slot(uint8_t op) {
    switch (op) {
        case OX_BC_LOAD_FAST_N:
        case OX_BC_STORE_FAST_N:
        case OX_BC_DELETE_FAST:
        case OX_BC_LOAD_DEREF:
        case OX_BC_STORE_DEREF:
        case OX_BC_DELETE_DEREF:
            return true;
        default:
            return false;
    }
}

// The local slot an opcode with its argument in the byte names, or -1.
int multi_local_slot(uint8_t op) {
    if (op >= OX_BC_LOAD_FAST_MULTI && op < OX_BC_LOAD_FAST_MULTI + OX_BC_LOAD_FAST_MULTI_COUNT) {
        return op - OX_BC_LOAD_FAST_MULTI;
    }
    if (op >= OX_BC_STORE_FAST_MULTI && op < OX_BC_STORE_FAST_MULTI + OX_BC_STORE_FAST_MULTI_COUNT) {
        return op - OX_BC_STORE_FAST_MULTI;
    }
    return -1;
}

// Checks one instruction's operands and answers where the next begins.
const uint8_t *check_instruction(const uint8_t *ip, const fun_layout_t &f, const ox_persistent_limits_t *limits) {
    const uint8_t op = *ip;
    const uint8_t *p = ip + 1;
    switch (ox_bc_opcode_info(op).operand) {
        case OX_BC_OPERAND_INVALID: ox_persistent_raise_incompatible();
        case OX_BC_OPERAND_NONE: {
            int slot = multi_local_slot(op);
            if (slot >= 0) {
                check_index(static_cast<ox_uint_t>(slot), f.sig.n_state);
            }
            return p;
        }
        case OX_BC_OPERAND_QSTR: check_index(read_number(&p, f.end), limits->n_qstr); return p;
        case OX_BC_OPERAND_CONST: check_index(read_number(&p, f.end), limits->n_obj); return p;
        case OX_BC_OPERAND_CHILD: check_index(read_number(&p, f.end), limits->n_children); return p;
        case OX_BC_OPERAND_CHILD_BYTE:
            check_index(read_number(&p, f.end), limits->n_children);
            if (p >= f.end) {
                ox_persistent_raise_incompatible();
            }
            return p + 1;  // the count of cells closed over
        case OX_BC_OPERAND_UINT: {
            ox_uint_t value = read_number(&p, f.end);
            if (names_local_slot(op)) {
                check_index(value, f.sig.n_state);
            }
            return p;
        }
        case OX_BC_OPERAND_SINT: {
            // Five groups hold the whole small-integer range; the value
            // itself must be one.
            const uint8_t *after = skip_continued(p, f.end, OX_ENCODE_SINT_MAX_BYTES);
            if (!OX_SMALL_INT_FITS(ox_decode_sint(&p))) {
                ox_persistent_raise_incompatible();
            }
            return after;
        }
        case OX_BC_OPERAND_LABEL:
        case OX_BC_OPERAND_FORWARD_LABEL:
        case OX_BC_OPERAND_LABEL_BYTE: {
            size_t n = (p < f.end && (*p & 0x80)) ? 2 : 1;
            if (ox_bc_opcode_info(op).operand == OX_BC_OPERAND_LABEL_BYTE) {
                n++;
            }
            if (n > static_cast<size_t>(f.end - p)) {
                ox_persistent_raise_incompatible();
            }
            return p + n;
        }
    }
    ox_persistent_raise_incompatible();
}

bool falls_through(uint8_t op) {
    switch (op) {
        case OX_BC_RETURN_VALUE:
        case OX_BC_RAISE_LAST:
        case OX_BC_RAISE_OBJ:
        case OX_BC_RAISE_FROM:
        case OX_BC_JUMP:
        case OX_BC_UNWIND_JUMP:
        case OX_BC_POP_EXCEPT_JUMP:
            return false;
        default:
            return true;
    }
}

inline bool bit_is_set(const uint8_t *bits, size_t i) { return (bits[i / 8] >> (i % 8)) & 1; }

// Every jump lands on the first byte of an instruction inside the code.
void check_jump_targets(const fun_layout_t &f, const uint8_t *starts) {
    const size_t code_len = static_cast<size_t>(f.end - f.code);
    for (const uint8_t *ip = f.code; ip < f.end; ip += ox_bytecode_instruction_size(ip)) {
        const uint8_t op = *ip;
        if (!ox_bc_operand_is_label(ox_bc_opcode_info(op).operand)) {
            continue;
        }
        const uint8_t *operand = ip + 1;
        ptrdiff_t offset = ox_bc_decode_jump(&operand, ox_bc_jump_is_signed(op));
        ptrdiff_t target = (operand - f.code) + offset;
        if (target < 0 || static_cast<size_t>(target) >= code_len || !bit_is_set(starts, size_t(target))) {
            ox_persistent_raise_incompatible();
        }
    }
}

}  // namespace

uint16_t ox_persistent_check_fun_data(const uint8_t *data, size_t len, const ox_persistent_limits_t *limits) {
    const fun_layout_t f = check_prelude(data, len, limits);
    const size_t code_len = static_cast<size_t>(f.end - f.code);
    // One bit per code byte: set where an instruction starts. Garbage when a
    // raise leaves this check.
    auto *starts = static_cast<uint8_t *>(m_malloc_without_collect((code_len + 7) / 8));
    std::memset(starts, 0, (code_len + 7) / 8);
    uint8_t last_op = 0;
    for (const uint8_t *ip = f.code; ip < f.end;) {
        const size_t at = static_cast<size_t>(ip - f.code);
        starts[at / 8] = static_cast<uint8_t>(starts[at / 8] | (1u << (at % 8)));
        last_op = *ip;
        ip = check_instruction(ip, f, limits);
    }
    if (falls_through(last_op)) {
        ox_persistent_raise_incompatible();
    }
    check_jump_targets(f, starts);
    m_free(starts);
    return static_cast<uint16_t>(f.sig.scope_flags);
}
