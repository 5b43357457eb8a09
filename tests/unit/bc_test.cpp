// The function-data encodings: numbers, jump operands, prelude signature and
// size, line-number table, and the decoders the interpreter and the
// exception printer use. Expected bytes are derived by hand from the format.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "py/bc.h"
#include "py/bc0.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes encode_uint(ox_uint_t v) {
    uint8_t buf[OX_ENCODE_UINT_MAX_BYTES];
    uint8_t *end = ox_encode_uint_to(buf, v);
    EXPECT_EQ(static_cast<size_t>(end - buf), ox_encode_uint_len(v));
    return Bytes(buf, end);
}

Bytes encode_sint(ox_int_t v) {
    uint8_t buf[OX_ENCODE_SINT_MAX_BYTES];
    uint8_t *end = ox_encode_sint_to(buf, v);
    EXPECT_EQ(static_cast<size_t>(end - buf), ox_encode_sint_len(v));
    return Bytes(buf, end);
}

// ---------------------------------------------------------------------------
// Numbers.

TEST(BcNumbers, UnsignedBoundaries) {
    struct Case {
        ox_uint_t value;
        Bytes bytes;
    } cases[] = {
        {0, {0x00}},
        {127, {0x7F}},                              // the largest one-group value
        {128, {0x81, 0x00}},                        // most significant group first
        {8191, {0xBF, 0x7F}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x81, 0x80, 0x00}},
        {0xFFFFFFFFu, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},  // 32 bits take five groups
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        Bytes got = encode_uint(c.value);
        EXPECT_EQ(got, c.bytes);
        const uint8_t *p = got.data();
        EXPECT_EQ(ox_decode_uint(&p), c.value);
        EXPECT_EQ(p, got.data() + got.size());
        EXPECT_EQ(ox_decode_uint_value(got.data()), c.value);
        EXPECT_EQ(ox_decode_uint_skip(got.data()), got.data() + got.size());
    }
}

TEST(BcNumbers, SignedBoundaries) {
    struct Case {
        ox_int_t value;
        Bytes bytes;
    } cases[] = {
        {0, {0x00}},
        {48, {0x30}},
        {63, {0x3F}},                // bit 6 clear: positive in one byte
        {64, {0x80, 0x40}},          // bit 6 would read as the sign: a leading 0 group
        {-1, {0x7F}},
        {-17, {0x6F}},
        {-64, {0x40}},               // bit 6 set: negative in one byte
        {-65, {0xFF, 0x3F}},         // a leading 0x7F group carries the sign
        {8191, {0xBF, 0x7F}},
        {8192, {0x80, 0xC0, 0x00}},
        {-8192, {0xC0, 0x00}},
        {-8193, {0xFF, 0xBF, 0x7F}},
        {INT32_MAX, {0x87, 0xFF, 0xFF, 0xFF, 0x7F}},
        {INT32_MIN, {0xF8, 0x80, 0x80, 0x80, 0x00}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        Bytes got = encode_sint(c.value);
        EXPECT_EQ(got, c.bytes);
        const uint8_t *p = got.data();
        EXPECT_EQ(ox_decode_sint(&p), c.value);
        EXPECT_EQ(p, got.data() + got.size());
    }
}

TEST(BcNumbers, EncoderThroughAllocator) {
    struct Sink {
        uint8_t buf[16];
        size_t used = 0;
    } sink;
    auto alloc = [](void *env, size_t n) -> uint8_t * {
        Sink *s = static_cast<Sink *>(env);
        uint8_t *p = s->buf + s->used;
        s->used += n;
        return p;
    };
    ox_encode_uint(&sink, alloc, 300);   // 0x82 0x2C
    ox_encode_uint(&sink, alloc, 5);     // 0x05
    EXPECT_EQ(Bytes(sink.buf, sink.buf + sink.used), (Bytes{0x82, 0x2C, 0x05}));
}

// ---------------------------------------------------------------------------
// Jump operands.

TEST(BcJumps, SignedAndForwardForms) {
    struct Case {
        bool is_signed;
        bool is_long;
        ptrdiff_t offset;
        Bytes bytes;
    } cases[] = {
        {true, false, -64, {0x00}},   // -64 + 64
        {true, false, 0, {0x40}},
        {true, false, 63, {0x7F}},
        {true, true, -65, {0xBF, 0x7F}},     // -65 + 0x4000 = 0x3FBF: low 7 bits | 0x80, then bits 7-14
        {true, true, 64, {0xC0, 0x80}},      // 0x4040
        {true, true, -16384, {0x80, 0x00}},
        {true, true, 16383, {0xFF, 0xFF}},
        {false, false, 0, {0x00}},
        {false, false, 127, {0x7F}},
        {false, true, 128, {0x80, 0x01}},
        {false, true, 32767, {0xFF, 0xFF}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.is_signed << " " << c.is_long << " " << c.offset);
        ASSERT_TRUE(ox_bc_jump_fits(c.is_signed, c.is_long, c.offset));
        uint8_t buf[2];
        size_t n = ox_bc_encode_jump(buf, c.is_signed, c.is_long, c.offset);
        EXPECT_EQ(Bytes(buf, buf + n), c.bytes);
        const uint8_t *p = buf;
        EXPECT_EQ(ox_bc_decode_jump(&p, c.is_signed), c.offset);
        EXPECT_EQ(p, buf + n);
    }
}

TEST(BcJumps, RangesEndWhereTheFormsEnd) {
    struct Case {
        bool is_signed;
        bool is_long;
        ptrdiff_t offset;
        bool fits;
    } cases[] = {
        {true, false, -65, false}, {true, false, 64, false},
        {true, true, -16385, false}, {true, true, 16384, false},
        {false, false, -1, false}, {false, false, 128, false},
        {false, true, -1, false}, {false, true, 32768, false},
        {false, true, 0, true}, {true, true, 0, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ox_bc_jump_fits(c.is_signed, c.is_long, c.offset), c.fits)
            << c.is_signed << " " << c.is_long << " " << c.offset;
    }
}

// ---------------------------------------------------------------------------
// Prelude.

struct SigCase {
    ox_bytecode_sig_t sig;
    Bytes bytes;  // empty: round trip only
};

TEST(BcPrelude, SignatureBytesAndRoundTrip) {
    //                 n_state, E, F, A, K, D
    const SigCase cases[] = {
        {{1, 0, 0, 0, 0, 0}, {0x00}},
        {{2, 0, 0, 1, 0, 0}, {0x09}},          // S=1 in bits 3-6, A=1 in bits 0-1
        {{16, 1, 0, 3, 0, 0}, {0x7F}},         // S=15, E=1, A=3 all in the first byte
        {{17, 0, 0, 0, 0, 0}, {0x80, 0x10}},   // S=16: the next 2 bits of S in bits 4-5
        {{1, 0, 1, 0, 0, 0}, {0x80, 0x40}},    // F only in continuation bytes, bit 6
        {{1, 0, 0, 4, 0, 0}, {0x80, 0x04}},    // A's third bit in bit 2
        {{1, 0, 0, 0, 1, 0}, {0x80, 0x08}},    // K in bit 3
        {{1, 2, 0, 0, 0, 0}, {0x80, 0x02}},    // E's second bit in bit 1
        {{1, 0, 0, 0, 0, 1}, {0x80, 0x01}},    // D in bit 0
        {{1, 0, 0x10, 0, 0, 0}, {0x80, 0x80, 0x80, 0x80, 0x80, 0x40}},  // async: F bit 4 in the fifth continuation byte
        {{5, 0, 0, 3, 1, 0}, {0xA3, 0x08}},
        {{65536, 3, 0x1F, 255, 255, 255}, {}},
        {{300, 0, 0x0B, 7, 2, 5}, {}},
        {{0xFFFFFFFFu, 0xFFFFFFFFu, 0x1F, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, {}},
    };
    for (const SigCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "n_state " << c.sig.n_state << " A " << c.sig.n_pos_args);
        uint8_t buf[OX_BC_PRELUDE_SIG_MAX_BYTES + 1];
        buf[sizeof buf - 1] = 0xEE;
        size_t n = ox_bytecode_encode_prelude_sig(buf, &c.sig);
        ASSERT_LE(n, OX_BC_PRELUDE_SIG_MAX_BYTES);
        EXPECT_EQ(buf[sizeof buf - 1], 0xEE);
        if (!c.bytes.empty()) {
            EXPECT_EQ(Bytes(buf, buf + n), c.bytes);
        }
        const uint8_t *p = buf;
        ox_bytecode_sig_t got;
        ox_bytecode_decode_prelude_sig(&p, &got);
        EXPECT_EQ(p, buf + n);
        EXPECT_EQ(got.n_state, c.sig.n_state);
        EXPECT_EQ(got.n_exc_stack, c.sig.n_exc_stack);
        EXPECT_EQ(got.scope_flags, c.sig.scope_flags);
        EXPECT_EQ(got.n_pos_args, c.sig.n_pos_args);
        EXPECT_EQ(got.n_kwonly_args, c.sig.n_kwonly_args);
        EXPECT_EQ(got.n_def_pos_args, c.sig.n_def_pos_args);
    }
}

TEST(BcPrelude, SizeBytesAndRoundTrip) {
    struct Case {
        size_t n_info, n_cell;
        Bytes bytes;
    } cases[] = {
        {1, 0, {0x02}},
        {63, 1, {0x7F}},
        {64, 0, {0x80, 0x02}},        // the next 6 bits of n_info in the next byte
        {1, 3, {0x83, 0x01}},         // n_cell takes one bit per byte
        {0, 4, {0x80, 0x80, 0x01}},
        {5, 1, {0x0B}},
        {100000, 200, {}},
        {0xFFFFFFFFu, 255, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.n_info << " " << c.n_cell);
        uint8_t buf[OX_BC_PRELUDE_SIZE_MAX_BYTES];
        size_t n = ox_bytecode_encode_prelude_size(buf, c.n_info, c.n_cell);
        if (!c.bytes.empty()) {
            EXPECT_EQ(Bytes(buf, buf + n), c.bytes);
        }
        const uint8_t *p = buf;
        size_t n_info, n_cell;
        ox_bytecode_decode_prelude_size(&p, &n_info, &n_cell);
        EXPECT_EQ(p, buf + n);
        EXPECT_EQ(n_info, c.n_info);
        EXPECT_EQ(n_cell, c.n_cell);
    }
}

// A run of continuation bytes longer than any field must not shift past
// the word; the decoder stops at the first byte without bit 7.
TEST(BcPrelude, OverlongSignatureStaysDefined) {
    Bytes data(60, 0xFF);
    data.push_back(0x00);
    const uint8_t *p = data.data();
    ox_bytecode_sig_t sig;
    ox_bytecode_decode_prelude_sig(&p, &sig);
    EXPECT_EQ(p, data.data() + data.size());
    EXPECT_EQ(sig.n_kwonly_args, 0xFFFFFFFFu);
}

TEST(BcPrelude, DecodeFindsNamesLinesCellsAndCode) {
    const Bytes fun = {
        0xA3, 0x08,              // n_state 5, A 3, K 1
        0x0F,                          // n_info 7, n_cell 1
        0x07,                          // simple name: qstr_table[7]
        0x02, 0x03, 0x81, 0x00, 0x04,  // arg names: [2], [3], [128], [4]
        0x45,                    // line entry: 5 bytes, 2 lines
        0x01,                    // cell: slot 1
        0x51, 0x63,              // LOAD_CONST_NONE, RETURN_VALUE
    };
    ox_bytecode_prelude_t p;
    ox_bytecode_prelude_decode(fun.data(), &p);
    EXPECT_EQ(p.n_state, 5u);
    EXPECT_EQ(p.n_pos_args, 3u);
    EXPECT_EQ(p.n_kwonly_args, 1u);
    EXPECT_EQ(p.n_info, 7u);
    EXPECT_EQ(p.n_cell, 1u);
    EXPECT_EQ(p.code_info, fun.data() + 3);
    EXPECT_EQ(p.arg_names, fun.data() + 4);
    EXPECT_EQ(p.line_info, fun.data() + 9);
    EXPECT_EQ(p.line_info_top, fun.data() + 10);
    EXPECT_EQ(p.cells, fun.data() + 10);
    EXPECT_EQ(p.opcodes, fun.data() + 11);
    EXPECT_EQ(ox_bytecode_simple_name_index(&p), 7u);

    uint16_t table[129] = {};
    table[7] = 1007;
    table[2] = 1002;
    table[3] = 1003;
    table[128] = 1128;
    table[4] = 1004;
    EXPECT_EQ(ox_bytecode_simple_name(&p, table), 1007u);
    EXPECT_EQ(ox_bytecode_arg_name(&p, 0, table), 1002u);
    EXPECT_EQ(ox_bytecode_arg_name(&p, 2, table), 1128u);
    EXPECT_EQ(ox_bytecode_arg_name(&p, 3, table), 1004u);
    EXPECT_EQ(ox_bytecode_get_source_line(p.line_info, p.line_info_top, 4), 1u);
    EXPECT_EQ(ox_bytecode_get_source_line(p.line_info, p.line_info_top, 5), 3u);
}

// ---------------------------------------------------------------------------
// Line-number table.

// Encodes the steps between statements that start at (offset, line), as the
// emitter does.
Bytes encode_lines(const std::vector<std::pair<size_t, size_t>> &starts) {
    Bytes out;
    size_t last_offset = 0, last_line = 1;
    for (auto [offset, line] : starts) {
        if (line <= last_line) {
            continue;
        }
        size_t b = offset - last_offset, l = line - last_line;
        while (b != 0 || l != 0) {
            uint8_t entry[OX_BC_LINE_ENTRY_MAX_BYTES];
            size_t n = ox_bytecode_encode_line_entry(entry, &b, &l);
            out.insert(out.end(), entry, entry + n);
        }
        last_offset = offset;
        last_line = line;
    }
    return out;
}

// The line of offset o: that of the last statement starting at or before o.
size_t reference_line(const std::vector<std::pair<size_t, size_t>> &starts, size_t o) {
    size_t line = 1;
    for (auto [offset, l] : starts) {
        if (offset <= o && l > line) {
            line = l;
        }
    }
    return line;
}

TEST(BcLines, EntryForms) {
    struct Case {
        size_t bytes, lines;
        Bytes entries;
    } cases[] = {
        {10, 1, {0x2A}},              // 0 01 01010
        {31, 3, {0x7F}},
        {10, 40, {0x8A, 0x28}},       // 40 lines within 16 bytes: one two-byte entry
        {40, 2, {0x1F, 0x49}},        // 31 bytes with no line step, then 9 bytes and 2 lines
        {5, 5, {0x65, 0x40}},         // up to 6 lines: one-byte entries of 3, then 2
        {16, 10, {0x70, 0x80, 0x07}}, // 16 bytes are too many for the two-byte form: 3 lines first
        {0, 3000, {0xF0, 0xFF, 0xB0, 0xB9}},  // 2047 lines, then 953 = 0x3B9
        // 93 bytes in three steps, 7 bytes with 2047 lines, then 2047 and 906
        {100, 5000, {0x1F, 0x1F, 0x1F, 0xF7, 0xFF, 0xF0, 0xFF, 0xB0, 0x8A}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, " << c.lines << " lines");
        Bytes got = encode_lines({{c.bytes, 1 + c.lines}});
        EXPECT_EQ(got, c.entries);
        const uint8_t *top = got.data() + got.size();
        if (c.bytes > 0) {
            EXPECT_EQ(ox_bytecode_get_source_line(got.data(), top, c.bytes - 1), 1u);
        }
        EXPECT_EQ(ox_bytecode_get_source_line(got.data(), top, c.bytes), 1 + c.lines);
        EXPECT_EQ(ox_bytecode_get_source_line(got.data(), top, c.bytes + 1000), 1 + c.lines);
    }
}

TEST(BcLines, LookupsMatchStatementStarts) {
    const std::vector<std::vector<std::pair<size_t, size_t>>> programs = {
        {{0, 1}, {3, 2}, {7, 3}, {7, 4}, {20, 5}},
        {{0, 3}, {1, 50}, {2, 51}, {200, 52}, {201, 4000}},
        {{0, 1}, {64, 2}, {64, 9}, {65, 10}},
        {{5, 2}, {5, 8}, {40, 9}, {41, 9}, {41, 11}},
    };
    for (const auto &starts : programs) {
        Bytes table = encode_lines(starts);
        size_t end = starts.back().first + 40;
        for (size_t o = 0; o <= end; o++) {
            ASSERT_EQ(ox_bytecode_get_source_line(table.data(), table.data() + table.size(), o),
                      reference_line(starts, o))
                << "offset " << o;
        }
    }
}

TEST(BcLines, RandomProgramsLookUpEveryOffset) {
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int program = 0; program < 200; program++) {
        std::vector<std::pair<size_t, size_t>> starts;
        size_t offset = 0, line = 1;
        for (int s = 0; s < 30; s++) {
            // Mostly small steps, sometimes a big gap in bytes or lines.
            offset += next(5) == 0 ? next(300) : next(20);
            line += next(7) == 0 ? next(5000) : next(4);
            starts.push_back({offset, line});
        }
        Bytes table = encode_lines(starts);
        for (size_t o = 0; o <= offset + 5; o++) {
            ASSERT_EQ(ox_bytecode_get_source_line(table.data(), table.data() + table.size(), o),
                      reference_line(starts, o))
                << "program " << program << " offset " << o;
        }
    }
}

// A two-byte entry cut by the end of the table is not read past the end.
TEST(BcLines, CutEntryIsIgnored) {
    const uint8_t table[] = {0x2A, 0x8A, 0x28};
    EXPECT_EQ(ox_bytecode_get_source_line(table, table + 2, 50), 2u);
    EXPECT_EQ(ox_bytecode_get_source_line(table, table + 3, 50), 42u);
    EXPECT_EQ(ox_bytecode_get_source_line(table, table, 50), 1u);
}

// ---------------------------------------------------------------------------
// Instruction sizes, one per operand kind.

TEST(BcInstructions, SizesFollowTheOperandKinds) {
    struct Case {
        Bytes code;
        size_t size;
    } cases[] = {
        {{OX_BC_LOAD_CONST_NONE}, 1},
        {{OX_BC_LOAD_NAME, 0x81, 0x00}, 3},               // qstr index 128
        {{OX_BC_LOAD_CONST_SMALL_INT, 0x80, 0x40}, 3},    // 64
        {{OX_BC_LOAD_CONST_OBJ, 0x05}, 2},
        {{OX_BC_MAKE_FUNCTION, 0x01}, 2},
        {{OX_BC_MAKE_CLOSURE, 0x81, 0x00, 0x02}, 4},      // child 128, 2 cells
        {{OX_BC_JUMP, 0x40}, 2},
        {{OX_BC_JUMP, 0xC0, 0x80}, 3},
        {{OX_BC_UNWIND_JUMP, 0x40, 0x81}, 3},
        {{OX_BC_UNWIND_JUMP, 0xC0, 0x80, 0x02}, 4},
        {{OX_BC_FOR_ITER, 0x80, 0x01}, 3},
        {{OX_BC_CALL_FUNCTION, 0x82, 0x02}, 3},
        {{0xB3}, 1},
        {{0xF9}, 1},
        {{0x41}, 1},  // invalid: no operands
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ox_bytecode_instruction_size(c.code.data()), c.size) << "opcode " << int(c.code[0]);
    }
}

}  // namespace
