// Encoding and decoding of function data: numbers, jump operands, the
// prelude, the code info and the line-number table.

#include "py/bc.h"

#include <cassert>
#include <cstring>

namespace {

// ORs bits into field at shift, dropping what lies beyond the field's
// width: malformed data may carry more continuation bytes than any real
// prelude, and must not shift past the word.
void put_bits(size_t *field, size_t bits, unsigned shift) {
    if (shift < 8 * sizeof(size_t)) {
        *field |= bits << shift;
    }
}

size_t min_size(size_t a, size_t b) { return a < b ? a : b; }

}  // namespace

// ---------------------------------------------------------------------------
// Unsigned and signed numbers.

size_t ox_encode_uint_len(ox_uint_t value) {
    // Starts at one so that zero still takes a byte; 127 is the last one-byte value and 128 needs
    // two.
    size_t n = 1;
    while ((value >>= 7) != 0) {
        n++;
    }
    return n;
}

uint8_t *ox_encode_uint_to(uint8_t *out, ox_uint_t value) {
    size_t n = ox_encode_uint_len(value);
    // Fills from the last byte backwards, because the lowest group goes last; this is why the
    // length must be known first. 300 leaves 0x2C in the last byte, then 2 with the continuation
    // bit, giving 82 2C.
    for (size_t i = n; i-- > 0;) {
        out[i] = static_cast<uint8_t>((value & 0x7F) | (i + 1 < n ? 0x80 : 0));
        value >>= 7;
    }
    return out + n;
}

void ox_encode_uint(void *env, ox_encode_uint_allocator_t allocator, ox_uint_t value) {
    // The allocator is asked once, for the exact length, and its answer is written to without a
    // check, so it has to point at that much room.
    ox_encode_uint_to(allocator(env, ox_encode_uint_len(value)), value);
}

// The top group's bit 6 is the sign: a value needs another group while
// what remains above bit 6 is neither all zeros nor all ones.
size_t ox_encode_sint_len(ox_int_t value) {
    size_t n = 1;
    // 63 and -64 fit one byte, while 64 takes two: 64 >> 6 is 1, and a lone byte with bit 6 set
    // would read back as -64.
    while ((value >> 6) != 0 && (value >> 6) != -1) {
        value >>= 7;
        n++;
    }
    return n;
}

uint8_t *ox_encode_sint_to(uint8_t *out, ox_int_t value) {
    size_t n = ox_encode_sint_len(value);
    for (size_t i = n; i-- > 0;) {
        // -65 gives 3F for the low group and then, from the remaining -1, FF in front of it: FF
        // 3F.
        out[i] = static_cast<uint8_t>((value & 0x7F) | (i + 1 < n ? 0x80 : 0));
        value >>= 7;  // arithmetic: the sign fills the leading group
    }
    return out + n;
}

ox_uint_t ox_decode_uint(const uint8_t **ptr) {
    ox_uint_t value = 0;
    uint8_t byte;
    do {
        byte = *(*ptr)++;
        // The top group comes first, so each step moves the earlier groups up by seven: 82 2C
        // becomes 2, then 2 * 128 + 44 = 300.
        value = (value << 7) | (byte & 0x7F);
    } while (byte & 0x80);
    return value;
}

// Advances only its own copy of the pointer, so the caller's position stays where it was.
ox_uint_t ox_decode_uint_value(const uint8_t *ptr) { return ox_decode_uint(&ptr); }

const uint8_t *ox_decode_uint_skip(const uint8_t *ptr) {
    while (*ptr++ & 0x80) {
    }
    return ptr;
}

ox_int_t ox_decode_sint(const uint8_t **ptr) {
    // A negative number starts from all ones, which the shifts push up as the sign extension. FF
    // 3F stays all ones after the first byte and ends as -65 after the second. Working unsigned
    // keeps the left shifts well defined.
    ox_uint_t value = (**ptr & 0x40) ? ~ox_uint_t(0) : 0;
    uint8_t byte;
    do {
        byte = *(*ptr)++;
        value = (value << 7) | (byte & 0x7F);
    } while (byte & 0x80);
    return static_cast<ox_int_t>(value);
}

// ---------------------------------------------------------------------------
// Jump operands.

bool ox_bc_jump_fits(bool is_signed, bool is_long, ptrdiff_t offset) {
    if (is_signed) {
        return is_long ? offset >= OX_BC_JUMP_LONG_SIGNED_MIN && offset <= OX_BC_JUMP_LONG_SIGNED_MAX
                       : offset >= OX_BC_JUMP_SHORT_SIGNED_MIN && offset <= OX_BC_JUMP_SHORT_SIGNED_MAX;
    }
    // Forward operands have no bias to hold a sign, so a negative offset fits neither length.
    return offset >= 0 && offset <= (is_long ? OX_BC_JUMP_LONG_FORWARD_MAX : OX_BC_JUMP_SHORT_FORWARD_MAX);
}

size_t ox_bc_encode_jump(uint8_t *out, bool is_signed, bool is_long, ptrdiff_t offset) {
    assert(ox_bc_jump_fits(is_signed, is_long, offset));
    if (!is_long) {
        // The bias maps -64..63 onto 0..127, which leaves bit 7 clear; that clear bit is what
        // marks the one-byte form to the decoder.
        out[0] = static_cast<uint8_t>(offset - (is_signed ? OX_BC_JUMP_SHORT_SIGNED_MIN : 0));
        return 1;
    }
    // Unlike the numbers above, the low seven bits come first. A signed offset of -3 becomes
    // 0x3FFD and is written as FD 7F. The largest value in either range is 0x7FFF, so the part
    // above bit 6 fits the second byte.
    size_t v = static_cast<size_t>(offset - (is_signed ? OX_BC_JUMP_LONG_SIGNED_MIN : 0));
    out[0] = static_cast<uint8_t>((v & 0x7F) | 0x80);
    out[1] = static_cast<uint8_t>(v >> 7);
    return 2;
}

ptrdiff_t ox_bc_decode_jump(const uint8_t **ip, bool is_signed) {
    const uint8_t *p = *ip;
    // The length is read from the data but the signedness is not: is_signed must match what the
    // encoder was given, or the result is off by the bias.
    if ((p[0] & 0x80) == 0) {
        *ip = p + 1;
        return static_cast<ptrdiff_t>(p[0]) + (is_signed ? OX_BC_JUMP_SHORT_SIGNED_MIN : 0);
    }
    *ip = p + 2;
    ptrdiff_t v = static_cast<ptrdiff_t>((p[0] & 0x7F) | (static_cast<size_t>(p[1]) << 7));
    return v + (is_signed ? OX_BC_JUMP_LONG_SIGNED_MIN : 0);
}

// ---------------------------------------------------------------------------
// Prelude: x SSSS E AA, then while anything remains x F SS K A E D.

size_t ox_bytecode_encode_prelude_sig(uint8_t *out, const ox_bytecode_sig_t *sig) {
    assert(sig->n_state >= 1 && sig->scope_flags <= OX_SCOPE_FLAG_PRELUDE_MASK);
    // n_state is stored less one, since it is at least 1; this lets 16 state words fit the first
    // byte's four bits.
    size_t S = sig->n_state - 1, E = sig->n_exc_stack, F = sig->scope_flags;
    size_t A = sig->n_pos_args, K = sig->n_kwonly_args, D = sig->n_def_pos_args;
    uint8_t *p = out;
    // F, K and D have no bits in this first byte, so a nonzero value in one of them is enough to
    // force a second byte.
    uint8_t z = static_cast<uint8_t>((S & 0xF) << 3 | (E & 1) << 2 | (A & 3));
    S >>= 4;
    E >>= 1;
    A >>= 2;
    // Each byte is held in z until it is known whether another follows, as that decides its bit 7.
    // With n_state 18 and the rest zero, S is 17: the first byte keeps 1 and goes out as 88, and
    // the remaining 1 goes out as 10.
    while (S | E | F | A | K | D) {
        *p++ = z | 0x80;
        z = static_cast<uint8_t>((F & 1) << 6 | (S & 3) << 4 | (K & 1) << 3 | (A & 1) << 2 | (E & 1) << 1 |
                                 (D & 1));
        S >>= 2;
        E >>= 1;
        F >>= 1;
        A >>= 1;
        K >>= 1;
        D >>= 1;
    }
    *p++ = z;
    assert(static_cast<size_t>(p - out) <= OX_BC_PRELUDE_SIG_MAX_BYTES);
    return static_cast<size_t>(p - out);
}

void ox_bytecode_decode_prelude_sig(const uint8_t **ip, ox_bytecode_sig_t *sig) {
    const uint8_t *p = *ip;
    uint8_t z = *p++;
    size_t S = (z >> 3) & 0xF, E = (z >> 2) & 1, F = 0, A = z & 3, K = 0, D = 0;
    // n counts the bytes after the first. S, E and A resume at bits 4, 1 and 2, just above what
    // the first byte held, while F, K and D start at bit 0. These shifts must mirror the
    // encoder's.
    for (unsigned n = 0; z & 0x80; n++) {
        z = *p++;
        put_bits(&F, (z >> 6) & 1, n);
        put_bits(&S, (z >> 4) & 3, 4 + 2 * n);
        put_bits(&K, (z >> 3) & 1, n);
        put_bits(&A, (z >> 2) & 1, 2 + n);
        put_bits(&E, (z >> 1) & 1, 1 + n);
        put_bits(&D, z & 1, n);
    }
    *ip = p;
    sig->n_state = S + 1;
    sig->n_exc_stack = E;
    sig->scope_flags = F;
    sig->n_pos_args = A;
    sig->n_kwonly_args = K;
    sig->n_def_pos_args = D;
}

// Prelude size: x IIIIII C per byte, lowest groups first.
size_t ox_bytecode_encode_prelude_size(uint8_t *out, size_t n_info, size_t n_cell) {
    uint8_t *p = out;
    // For n_info 100 and n_cell 3 the first byte takes 36 and 1, and the second takes the 1 left
    // of each: C9 03.
    uint8_t z = static_cast<uint8_t>((n_info & 0x3F) << 1 | (n_cell & 1));
    n_info >>= 6;
    n_cell >>= 1;
    while (n_info | n_cell) {
        *p++ = z | 0x80;
        z = static_cast<uint8_t>((n_info & 0x3F) << 1 | (n_cell & 1));
        n_info >>= 6;
        n_cell >>= 1;
    }
    *p++ = z;
    assert(static_cast<size_t>(p - out) <= OX_BC_PRELUDE_SIZE_MAX_BYTES);
    return static_cast<size_t>(p - out);
}

void ox_bytecode_decode_prelude_size(const uint8_t **ip, size_t *n_info, size_t *n_cell) {
    const uint8_t *p = *ip;
    size_t info = 0, cell = 0;
    uint8_t z;
    unsigned n = 0;
    do {
        z = *p++;
        // Each byte adds six bits of n_info but one bit of n_cell, hence the two different shifts.
        put_bits(&info, (z >> 1) & 0x3F, 6 * n);
        put_bits(&cell, z & 1, n);
        n++;
    } while (z & 0x80);
    *ip = p;
    *n_info = info;
    *n_cell = cell;
}

void ox_bytecode_prelude_decode(const uint8_t *fun_data, ox_bytecode_prelude_t *prelude) {
    const uint8_t *ip = fun_data;
    // Every call decodes its prelude. Small functions (at most 3 positional
    // parameters, 16 state words, no flags) have one-byte signature and size
    // parts, read here directly; the general decoders give the same fields.
    if ((ip[0] & 0x80) == 0 && (ip[1] & 0x80) == 0) {
        uint8_t z = ip[0];
        prelude->n_state = ((z >> 3) & 0xF) + 1;
        prelude->n_exc_stack = (z >> 2) & 1;
        // A one-byte signature carries no bits for these fields, so they are cleared here rather
        // than left with what the caller's struct held.
        prelude->scope_flags = 0;
        prelude->n_pos_args = z & 3;
        prelude->n_kwonly_args = 0;
        prelude->n_def_pos_args = 0;
        prelude->n_info = (ip[1] >> 1) & 0x3F;
        prelude->n_cell = ip[1] & 1;
        ip += 2;
    } else {
        ox_bytecode_decode_prelude_sig(&ip, prelude);
        ox_bytecode_decode_prelude_size(&ip, &prelude->n_info, &prelude->n_cell);
    }
    // n_info counts from the end of the size part, so ip must already be past both parts here.
    const uint8_t *top = ip + prelude->n_info;
    prelude->code_info = ip;
    prelude->line_info_top = top;
    prelude->cells = top;
    prelude->opcodes = top + prelude->n_cell;
    // The names end where the line table starts; stop at the end of the
    // code info should the counts and the names disagree.
    // Every call decodes the prelude, so the name indices are skipped here
    // without a call per name.
    const uint8_t *p = ox_decode_uint_skip(ip);
    // The simple name's index comes first and varies in length, so the argument names can only be
    // found by skipping it.
    prelude->arg_names = p;
    size_t n_args = prelude->n_pos_args + prelude->n_kwonly_args;
    for (size_t i = 0; i < n_args && p < top; i++) {
        while (*p++ & 0x80) {
        }
    }
    prelude->line_info = p;
}

size_t ox_bytecode_simple_name_index(const ox_bytecode_prelude_t *prelude) {
    return ox_decode_uint_value(prelude->code_info);
}

qstr ox_bytecode_simple_name(const ox_bytecode_prelude_t *prelude, const uint16_t *qstr_table) {
    return qstr_table[ox_bytecode_simple_name_index(prelude)];
}

qstr ox_bytecode_arg_name(const ox_bytecode_prelude_t *prelude, size_t i, const uint16_t *qstr_table) {
    assert(i < prelude->n_pos_args + prelude->n_kwonly_args);
    const uint8_t *p = prelude->arg_names;
    // The indices vary in length, so slot i is reached by stepping over the i before it.
    while (i-- > 0) {
        p = ox_decode_uint_skip(p);
    }
    return qstr_table[ox_decode_uint_value(p)];
}

// ---------------------------------------------------------------------------
// Line-number table.

size_t ox_bytecode_encode_line_entry(uint8_t *out, size_t *bytes, size_t *lines) {
    size_t b = *bytes, l = *lines;
    // The short form is used when at most two such entries cover the lines (3 + 3), or when the
    // bytes exceed the long form's four bits.
    if (l <= 6 || b > 15) {
        size_t eb = min_size(b, 31);
        // While more than 31 bytes remain the lines are held back, so that the line changes at the
        // end of the step and not partway. A step of 40 bytes and 5 lines becomes 1F (31, 0), 69
        // (9, 3) and 40 (0, 2).
        size_t el = b > 31 ? 0 : min_size(l, 3);
        out[0] = static_cast<uint8_t>(el << 5 | eb);
        *bytes -= eb;
        *lines -= el;
        return 1;
    }
    // Lines beyond 2047 stay in *lines for later entries, which then cover no bytes. A step of 4
    // bytes and 300 lines fits one entry, 94 2C.
    size_t el = min_size(l, 2047);
    out[0] = static_cast<uint8_t>(0x80 | (el >> 8) << 4 | b);
    out[1] = static_cast<uint8_t>(el & 0xFF);
    *bytes = 0;
    *lines -= el;
    return 2;
}

size_t ox_bytecode_get_source_line(const uint8_t *line_info, const uint8_t *line_info_top,
                                   size_t bc_offset) {
    size_t line = 1;
    const uint8_t *p = line_info;
    while (p < line_info_top) {
        size_t b, l;
        if ((p[0] & 0x80) == 0) {
            b = p[0] & 0x1F;
            l = (p[0] >> 5) & 3;
            p += 1;
        } else {
            if (p + 1 >= line_info_top) {
                break;  // a cut entry carries nothing
            }
            b = p[0] & 0x0F;
            l = static_cast<size_t>((p[0] >> 4) & 7) << 8 | p[1];
            p += 2;
        }
        if (bc_offset < b) {
            break;
        }
        bc_offset -= b;
        line += l;
    }
    return line;
}

// ---------------------------------------------------------------------------
// Instructions.

size_t ox_bytecode_instruction_size(const uint8_t *ip) {
    const uint8_t *p = ip + 1;
    switch (ox_bc_opcode_info(ip[0]).operand) {
        // An invalid opcode counts as one byte, so a walk over the code still moves forward.
        case OX_BC_OPERAND_INVALID:
        case OX_BC_OPERAND_NONE:
            break;
        case OX_BC_OPERAND_QSTR:
        case OX_BC_OPERAND_UINT:
        case OX_BC_OPERAND_SINT:
        case OX_BC_OPERAND_CONST:
        case OX_BC_OPERAND_CHILD:
            p = ox_decode_uint_skip(p);
            break;
        case OX_BC_OPERAND_CHILD_BYTE:
            p = ox_decode_uint_skip(p) + 1;
            break;
        case OX_BC_OPERAND_LABEL:
        case OX_BC_OPERAND_FORWARD_LABEL:
            // Bit 7 alone gives the operand's length, so signed and forward labels need no
            // distinction here.
            p += (p[0] & 0x80) ? 2 : 1;
            break;
        case OX_BC_OPERAND_LABEL_BYTE:
            p += ((p[0] & 0x80) ? 2 : 1) + 1;
            break;
    }
    return static_cast<size_t>(p - ip);
}
