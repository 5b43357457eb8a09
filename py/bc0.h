// Opcode numbers of the bytecode, their operand kinds and stack effects.
//
// Invariant: OX_BC_OPCODES and OX_BC_OPCODE_RANGES below are the only list
// of opcodes. Every other header and file (the emitter, the interpreter's
// dispatch table, the instruction-size walker, the disassembler) derives its
// knowledge from them, and the static_asserts at the end hold the numbering
// to the format precompiled files carry: no value is used twice, opcodes
// with a label operand sit at or below OX_BC_LAST_SIGNED_JUMP exactly when
// their offset is signed, and exactly 207 of the 256 byte values are valid.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// What follows the opcode byte.
enum ox_bc_operand_kind_t : uint8_t {
    OX_BC_OPERAND_INVALID = 0,     // not an opcode
    OX_BC_OPERAND_NONE,            // nothing
    OX_BC_OPERAND_QSTR,            // unsigned number: index into the module's qstr_table
    OX_BC_OPERAND_UINT,            // unsigned number: slot, count or packed counts
    OX_BC_OPERAND_SINT,            // signed number
    OX_BC_OPERAND_CONST,           // unsigned number: index into the module's obj_table
    OX_BC_OPERAND_CHILD,           // unsigned number: index into the raw code's children
    OX_BC_OPERAND_CHILD_BYTE,      // child index, then one byte (cells closed over)
    OX_BC_OPERAND_LABEL,           // signed jump offset
    OX_BC_OPERAND_LABEL_BYTE,      // signed jump offset, then one byte (blocks to unwind)
    OX_BC_OPERAND_FORWARD_LABEL,   // forward jump offset
};

// Stack effect of opcodes whose effect depends on their operand; the
// emitter computes those from the operand (see the comments in the list).
inline constexpr int8_t OX_BC_STACK_VARIES = -128;

// X(name, opcode, operand kind, stack effect as pushed minus popped)
#define OX_BC_OPCODES(X)                                                                 \
    X(LOAD_CONST_STRING, 0x10, QSTR, 1)                                                  \
    X(LOAD_NAME, 0x11, QSTR, 1)                                                          \
    X(LOAD_GLOBAL, 0x12, QSTR, 1)                                                        \
    X(LOAD_ATTR, 0x13, QSTR, 0)                                                          \
    X(LOAD_METHOD, 0x14, QSTR, 1)                                                        \
    X(LOAD_SUPER_METHOD, 0x15, QSTR, -1)                                                 \
    X(STORE_NAME, 0x16, QSTR, -1)                                                        \
    X(STORE_GLOBAL, 0x17, QSTR, -1)                                                      \
    X(STORE_ATTR, 0x18, QSTR, -2)                                                        \
    X(DELETE_NAME, 0x19, QSTR, 0)                                                        \
    X(DELETE_GLOBAL, 0x1a, QSTR, 0)                                                      \
    X(IMPORT_NAME, 0x1b, QSTR, -1)                                                       \
    X(IMPORT_FROM, 0x1c, QSTR, 1)                                                        \
    X(MAKE_CLOSURE, 0x20, CHILD_BYTE, OX_BC_STACK_VARIES)         /* 1 - n */            \
    X(MAKE_CLOSURE_DEFARGS, 0x21, CHILD_BYTE, OX_BC_STACK_VARIES) /* -1 - n */           \
    X(LOAD_CONST_SMALL_INT, 0x22, SINT, 1)                                               \
    X(LOAD_CONST_OBJ, 0x23, CONST, 1)                                                    \
    X(LOAD_FAST_N, 0x24, UINT, 1)                                                        \
    X(LOAD_DEREF, 0x25, UINT, 1)                                                         \
    X(STORE_FAST_N, 0x26, UINT, -1)                                                      \
    X(STORE_DEREF, 0x27, UINT, -1)                                                       \
    X(DELETE_FAST, 0x28, UINT, 0)                                                        \
    X(DELETE_DEREF, 0x29, UINT, 0)                                                       \
    X(BUILD_TUPLE, 0x2a, UINT, OX_BC_STACK_VARIES)                /* 1 - n */            \
    X(BUILD_LIST, 0x2b, UINT, OX_BC_STACK_VARIES)                 /* 1 - n */            \
    X(BUILD_MAP, 0x2c, UINT, 1)                                                          \
    X(BUILD_SET, 0x2d, UINT, OX_BC_STACK_VARIES)                  /* 1 - n */            \
    X(BUILD_SLICE, 0x2e, UINT, OX_BC_STACK_VARIES)                /* 1 - n */            \
    X(STORE_COMP, 0x2f, UINT, OX_BC_STACK_VARIES)                 /* -1, dict -2 */      \
    X(UNPACK_SEQUENCE, 0x30, UINT, OX_BC_STACK_VARIES)            /* n - 1 */            \
    X(UNPACK_EX, 0x31, UINT, OX_BC_STACK_VARIES)                  /* left + right */     \
    X(MAKE_FUNCTION, 0x32, CHILD, 1)                                                     \
    X(MAKE_FUNCTION_DEFARGS, 0x33, CHILD, -1)                                            \
    X(CALL_FUNCTION, 0x34, UINT, OX_BC_STACK_VARIES)        /* -(pos + 2 kw) */          \
    X(CALL_FUNCTION_VAR_KW, 0x35, UINT, OX_BC_STACK_VARIES) /* -(pos + 2 kw + 1) */      \
    X(CALL_METHOD, 0x36, UINT, OX_BC_STACK_VARIES)          /* -(pos + 2 kw + 1) */      \
    X(CALL_METHOD_VAR_KW, 0x37, UINT, OX_BC_STACK_VARIES)   /* -(pos + 2 kw + 2) */      \
    X(UNWIND_JUMP, 0x40, LABEL_BYTE, 0)                                                  \
    X(JUMP, 0x42, LABEL, 0)                                                              \
    X(POP_JUMP_IF_TRUE, 0x43, LABEL, -1)                                                 \
    X(POP_JUMP_IF_FALSE, 0x44, LABEL, -1)                                                \
    X(JUMP_IF_TRUE_OR_POP, 0x45, FORWARD_LABEL, -1)  /* when not jumping */              \
    X(JUMP_IF_FALSE_OR_POP, 0x46, FORWARD_LABEL, -1) /* when not jumping */              \
    X(SETUP_WITH, 0x47, FORWARD_LABEL, 2)                                                \
    X(SETUP_EXCEPT, 0x48, FORWARD_LABEL, 0)                                              \
    X(SETUP_FINALLY, 0x49, FORWARD_LABEL, 0)                                             \
    X(POP_EXCEPT_JUMP, 0x4a, FORWARD_LABEL, 0)                                           \
    X(FOR_ITER, 0x4b, FORWARD_LABEL, 1)                                                  \
    X(LOAD_CONST_FALSE, 0x50, NONE, 1)                                                   \
    X(LOAD_CONST_NONE, 0x51, NONE, 1)                                                    \
    X(LOAD_CONST_TRUE, 0x52, NONE, 1)                                                    \
    X(LOAD_NULL, 0x53, NONE, 1)                                                          \
    X(LOAD_BUILD_CLASS, 0x54, NONE, 1)                                                   \
    X(LOAD_SUBSCR, 0x55, NONE, -1)                                                       \
    X(STORE_SUBSCR, 0x56, NONE, -3)                                                      \
    X(DUP_TOP, 0x57, NONE, 1)                                                            \
    X(DUP_TOP_TWO, 0x58, NONE, 2)                                                        \
    X(POP_TOP, 0x59, NONE, -1)                                                           \
    X(ROT_TWO, 0x5a, NONE, 0)                                                            \
    X(ROT_THREE, 0x5b, NONE, 0)                                                          \
    X(WITH_CLEANUP, 0x5c, NONE, 2)                                                       \
    X(END_FINALLY, 0x5d, NONE, -1)                                                       \
    X(GET_ITER, 0x5e, NONE, 0)                                                           \
    X(GET_ITER_STACK, 0x5f, NONE, 3)                                                     \
    X(STORE_MAP, 0x62, NONE, -2)                                                         \
    X(RETURN_VALUE, 0x63, NONE, -1)                                                      \
    X(RAISE_LAST, 0x64, NONE, 0)                                                         \
    X(RAISE_OBJ, 0x65, NONE, -1)                                                         \
    X(RAISE_FROM, 0x66, NONE, -2)                                                        \
    X(YIELD_VALUE, 0x67, NONE, 0)                                                        \
    X(YIELD_FROM, 0x68, NONE, -1)                                                        \
    X(IMPORT_STAR, 0x69, NONE, -1)

// Opcodes that carry their argument in the opcode byte:
// R(name, first opcode, count, stack effect). The argument is
// opcode - first, except for small integers where it is opcode - 0x80.
#define OX_BC_OPCODE_RANGES(R)                    \
    R(LOAD_CONST_SMALL_INT_MULTI, 0x70, 64, 1)    \
    R(LOAD_FAST_MULTI, 0xb0, 16, 1)               \
    R(STORE_FAST_MULTI, 0xc0, 16, -1)             \
    R(UNARY_OP_MULTI, 0xd0, 4, 0)                 \
    R(BINARY_OP_MULTI, 0xd7, 35, -1)

#define OX_BC_DEFINE_OPCODE(name, op, kind, effect) inline constexpr uint8_t OX_BC_##name = op;
OX_BC_OPCODES(OX_BC_DEFINE_OPCODE)
#undef OX_BC_DEFINE_OPCODE

#define OX_BC_DEFINE_RANGE(name, first, count, effect)    \
    inline constexpr uint8_t OX_BC_##name = first;        \
    inline constexpr unsigned OX_BC_##name##_COUNT = count;
OX_BC_OPCODE_RANGES(OX_BC_DEFINE_RANGE)
#undef OX_BC_DEFINE_RANGE

// Small integers -16..47 have a one-byte form: opcode = 0x80 + value.
inline constexpr uint8_t OX_BC_SMALL_INT_MULTI_ZERO = 0x80;
inline constexpr ox_int_t OX_BC_SMALL_INT_MULTI_MIN = -16;
inline constexpr ox_int_t OX_BC_SMALL_INT_MULTI_MAX = 47;

// Label operands of opcodes up to this value are signed; above it forward.
inline constexpr uint8_t OX_BC_LAST_SIGNED_JUMP = 0x44;
inline constexpr bool ox_bc_jump_is_signed(uint8_t opcode) { return opcode <= OX_BC_LAST_SIGNED_JUMP; }

// Bit 7 of UNWIND_JUMP's byte: the jump leaves a `for` loop (drop its
// iterator); the low 7 bits count the exception blocks to unwind.
inline constexpr uint8_t OX_BC_UNWIND_FROM_FOR = 0x80;

// STORE_COMP's operand: (depth << 2) | collection kind.
inline constexpr unsigned OX_BC_STORE_COMP_LIST = 0;
inline constexpr unsigned OX_BC_STORE_COMP_DICT = 1;
inline constexpr unsigned OX_BC_STORE_COMP_SET = 2;

// ---------------------------------------------------------------------------
// The table every user reads: one entry per byte value.

struct ox_bc_opcode_info_t {
    ox_bc_operand_kind_t operand;
    int8_t stack_effect;  // OX_BC_STACK_VARIES when it depends on the operand
};

struct ox_bc_opcode_table_t {
    ox_bc_opcode_info_t info[256];
    unsigned n_valid;
    bool duplicate;  // some byte value was listed twice
};

constexpr ox_bc_opcode_table_t ox_bc_make_opcode_table() {
    ox_bc_opcode_table_t t{};
    auto put = [&t](unsigned op, ox_bc_operand_kind_t kind, int effect) {
        if (t.info[op].operand != OX_BC_OPERAND_INVALID) {
            t.duplicate = true;
        }
        t.info[op] = {kind, static_cast<int8_t>(effect)};
        t.n_valid++;
    };
#define OX_BC_PUT_OPCODE(name, op, kind, effect) put(op, OX_BC_OPERAND_##kind, effect);
    OX_BC_OPCODES(OX_BC_PUT_OPCODE)
#undef OX_BC_PUT_OPCODE
#define OX_BC_PUT_RANGE(name, first, count, effect)     \
    for (unsigned i = 0; i < (count); i++) {            \
        put((first) + i, OX_BC_OPERAND_NONE, effect);   \
    }
    OX_BC_OPCODE_RANGES(OX_BC_PUT_RANGE)
#undef OX_BC_PUT_RANGE
    return t;
}

inline constexpr ox_bc_opcode_table_t ox_bc_opcode_table = ox_bc_make_opcode_table();

constexpr const ox_bc_opcode_info_t &ox_bc_opcode_info(uint8_t opcode) {
    return ox_bc_opcode_table.info[opcode];
}
constexpr bool ox_bc_opcode_is_valid(uint8_t opcode) {
    return ox_bc_opcode_info(opcode).operand != OX_BC_OPERAND_INVALID;
}
constexpr bool ox_bc_operand_is_label(ox_bc_operand_kind_t k) {
    return k == OX_BC_OPERAND_LABEL || k == OX_BC_OPERAND_LABEL_BYTE || k == OX_BC_OPERAND_FORWARD_LABEL;
}

// ---------------------------------------------------------------------------
// Checks on the numbering.

namespace ox_bc_checks {
constexpr bool jump_kinds_match_numbering() {
    for (unsigned op = 0; op < 256; op++) {
        ox_bc_operand_kind_t k = ox_bc_opcode_table.info[op].operand;
        bool is_signed = k == OX_BC_OPERAND_LABEL || k == OX_BC_OPERAND_LABEL_BYTE;
        if (is_signed && op > OX_BC_LAST_SIGNED_JUMP) {
            return false;
        }
        if (k == OX_BC_OPERAND_FORWARD_LABEL && op <= OX_BC_LAST_SIGNED_JUMP) {
            return false;
        }
    }
    return true;
}
constexpr bool range_is(unsigned first, unsigned last, bool valid) {
    for (unsigned op = first; op <= last; op++) {
        if ((ox_bc_opcode_table.info[op].operand != OX_BC_OPERAND_INVALID) != valid) {
            return false;
        }
    }
    return true;
}
}  // namespace ox_bc_checks

static_assert(!ox_bc_opcode_table.duplicate, "an opcode value is listed twice");
static_assert(ox_bc_opcode_table.n_valid == 207, "the format has exactly 207 opcodes");
static_assert(ox_bc_checks::jump_kinds_match_numbering(),
              "signed jumps must sit at or below 0x44, forward jumps above it");
static_assert(ox_bc_checks::range_is(0x00, 0x0f, false) && ox_bc_checks::range_is(0x1d, 0x1f, false) &&
              ox_bc_checks::range_is(0x38, 0x3f, false) && ox_bc_checks::range_is(0x41, 0x41, false) &&
              ox_bc_checks::range_is(0x4c, 0x4f, false) && ox_bc_checks::range_is(0x60, 0x61, false) &&
              ox_bc_checks::range_is(0x6a, 0x6f, false) && ox_bc_checks::range_is(0xd4, 0xd6, false) &&
              ox_bc_checks::range_is(0xfa, 0xff, false),
              "the unused opcode values stay unused");
static_assert(OX_BC_LOAD_CONST_SMALL_INT_MULTI == OX_BC_SMALL_INT_MULTI_ZERO + OX_BC_SMALL_INT_MULTI_MIN);
static_assert(OX_BC_LOAD_CONST_SMALL_INT_MULTI_COUNT ==
              OX_BC_SMALL_INT_MULTI_MAX - OX_BC_SMALL_INT_MULTI_MIN + 1);
static_assert(OX_BC_UNARY_OP_MULTI_COUNT == OX_UNARY_OP_NOT + 1, "the four unary operators with a byte");
static_assert(OX_BC_BINARY_OP_MULTI_COUNT == OX_BINARY_OP_POWER + 1, "LESS .. POWER have a byte");
static_assert(OX_BC_BINARY_OP_MULTI + OX_BINARY_OP_IN == 0xdd && OX_BC_BINARY_OP_MULTI + OX_BINARY_OP_IS == 0xde);
// load_const_tok: the token kinds False, None, True are 66 below their opcodes.
static_assert(OX_BC_LOAD_CONST_NONE == OX_BC_LOAD_CONST_FALSE + 1 && OX_BC_LOAD_CONST_TRUE == OX_BC_LOAD_CONST_FALSE + 2);
