// Encoding and decoding of function data: the prelude, numbers, jump
// operands, the code info (names and line-number table).
//
// Invariant: function data is, contiguously, the prelude signature, the
// prelude size, n_info bytes of code info (simple name index, one name index
// per positional and keyword-only argument, line-number table), n_cell cell
// bytes, then the bytecode. Every reader of that layout (the interpreter,
// the function objects, the exception printer, the precompiled-file loader)
// goes through the functions declared here, so the layout is known in one
// place. Name fields hold indices into the module context's qstr_table, not
// qstr ids.
//
// Numbers:
// - unsigned: big-endian base 128, bit 7 set on every byte but the last;
// - signed: the same in two's complement, bit 6 of the first byte the sign;
// - jump operand: one byte when bit 7 is clear, else two (bits 0-6 with bit
//   7 set, then bits 7-14). Signed opcodes (<= 0x44) bias the value by 64
//   (one byte) or 0x4000 (two bytes); forward opcodes store it unbiased. The
//   offset counts from the end of the label operand.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc0.h"
#include "py/obj.h"
#include "py/qstr.h"
#include "py/scope.h"  // OX_SCOPE_FLAG_*: the prelude carries the low five bits

// ---------------------------------------------------------------------------
// Unsigned and signed numbers.

inline constexpr size_t OX_ENCODE_UINT_MAX_BYTES = 5;  // 32 bits in 7-bit groups
inline constexpr size_t OX_ENCODE_SINT_MAX_BYTES = 5;

// Where an encoder puts its bytes: answers room for n_bytes.
typedef uint8_t *(*ox_encode_uint_allocator_t)(void *env, size_t n_bytes);

size_t ox_encode_uint_len(ox_uint_t value);
// Writes value at out and answers the end of what it wrote.
uint8_t *ox_encode_uint_to(uint8_t *out, ox_uint_t value);
void ox_encode_uint(void *env, ox_encode_uint_allocator_t allocator, ox_uint_t value);

size_t ox_encode_sint_len(ox_int_t value);
uint8_t *ox_encode_sint_to(uint8_t *out, ox_int_t value);

// The decoders trust the data: precompiled files are checked by their loader.
ox_uint_t ox_decode_uint(const uint8_t **ptr);
ox_uint_t ox_decode_uint_value(const uint8_t *ptr);
const uint8_t *ox_decode_uint_skip(const uint8_t *ptr);
ox_int_t ox_decode_sint(const uint8_t **ptr);

// ---------------------------------------------------------------------------
// Jump operands.

inline constexpr ptrdiff_t OX_BC_JUMP_SHORT_SIGNED_MIN = -64;
inline constexpr ptrdiff_t OX_BC_JUMP_SHORT_SIGNED_MAX = 63;
inline constexpr ptrdiff_t OX_BC_JUMP_LONG_SIGNED_MIN = -0x4000;
inline constexpr ptrdiff_t OX_BC_JUMP_LONG_SIGNED_MAX = 0x3FFF;
inline constexpr ptrdiff_t OX_BC_JUMP_SHORT_FORWARD_MAX = 0x7F;
inline constexpr ptrdiff_t OX_BC_JUMP_LONG_FORWARD_MAX = 0x7FFF;

// Whether offset (from the end of the operand) has a form of that length.
bool ox_bc_jump_fits(bool is_signed, bool is_long, ptrdiff_t offset);
// Writes the operand in the given form and answers its length (1 or 2).
// The offset must fit (ox_bc_jump_fits).
size_t ox_bc_encode_jump(uint8_t *out, bool is_signed, bool is_long, ptrdiff_t offset);
// Reads a jump operand at *ip, advances past it and answers the offset
// from the new *ip.
ptrdiff_t ox_bc_decode_jump(const uint8_t **ip, bool is_signed);

// ---------------------------------------------------------------------------
// Prelude.

struct ox_bytecode_sig_t {
    size_t n_state;        // stack size + locals, at least 1
    size_t n_exc_stack;    // deepest nesting of exception blocks
    size_t scope_flags;    // OX_SCOPE_FLAG_*, within OX_SCOPE_FLAG_PRELUDE_MASK
    size_t n_pos_args;
    size_t n_kwonly_args;
    size_t n_def_pos_args;
};

// Enough for every field up to 32 bits: K and D take one bit per byte.
inline constexpr size_t OX_BC_PRELUDE_SIG_MAX_BYTES = 33;
// n_cell takes one bit per byte.
inline constexpr size_t OX_BC_PRELUDE_SIZE_MAX_BYTES = 32;

// Both encoders answer the number of bytes written.
size_t ox_bytecode_encode_prelude_sig(uint8_t *out, const ox_bytecode_sig_t *sig);
size_t ox_bytecode_encode_prelude_size(uint8_t *out, size_t n_info, size_t n_cell);
// Both decoders advance *ip past what they read. Bits beyond a field's
// 32-bit width are ignored, so malformed data gives wrong numbers, not
// undefined shifts.
void ox_bytecode_decode_prelude_sig(const uint8_t **ip, ox_bytecode_sig_t *sig);
void ox_bytecode_decode_prelude_size(const uint8_t **ip, size_t *n_info, size_t *n_cell);

// Everything the prelude says about one function, with pointers into its
// function data.
struct ox_bytecode_prelude_t : ox_bytecode_sig_t {
    size_t n_info;
    size_t n_cell;
    const uint8_t *code_info;      // the simple name's index
    const uint8_t *arg_names;      // n_pos_args + n_kwonly_args name indices
    const uint8_t *line_info;      // the line-number table ...
    const uint8_t *line_info_top;  // ... up to here (= end of the code info)
    const uint8_t *cells;          // n_cell slot numbers
    const uint8_t *opcodes;        // the first instruction
};

void ox_bytecode_prelude_decode(const uint8_t *fun_data, ox_bytecode_prelude_t *prelude);

// qstr_table index of the function's simple name.
size_t ox_bytecode_simple_name_index(const ox_bytecode_prelude_t *prelude);
qstr ox_bytecode_simple_name(const ox_bytecode_prelude_t *prelude, const uint16_t *qstr_table);
// Name of argument slot i (i < n_pos_args + n_kwonly_args); "*" for a
// leading slot that carries a closed-over cell.
qstr ox_bytecode_arg_name(const ox_bytecode_prelude_t *prelude, size_t i, const uint16_t *qstr_table);

// ---------------------------------------------------------------------------
// Line-number table: entries each advance the bytecode offset by B and the
// line by L, from offset 0 and line 1:
//   0LLBBBBB                 B 0..31, L 0..3
//   1LLLBBBB LLLLLLLL        B 0..15, L 0..2047 (first byte's bits 8-10)

inline constexpr size_t OX_BC_LINE_ENTRY_MAX_BYTES = 2;

// Writes one entry that advances by at most (bytes, lines) and answers its
// length; *bytes and *lines are reduced by the amount the entry covers. A
// sequence of calls until both reach 0 encodes the whole step.
size_t ox_bytecode_encode_line_entry(uint8_t *out, size_t *bytes, size_t *lines);

// The line of the instruction at bc_offset bytes from the first opcode.
size_t ox_bytecode_get_source_line(const uint8_t *line_info, const uint8_t *line_info_top,
                                   size_t bc_offset);

// ---------------------------------------------------------------------------
// Instructions.

// Bytes of the instruction at ip (opcode and operands); 1 for an invalid
// opcode, which has no operands.
size_t ox_bytecode_instruction_size(const uint8_t *ip);
