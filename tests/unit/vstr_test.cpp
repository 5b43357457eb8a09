// Text buffers: the growth rule, checked sizes, fixed buffers, UTF-8,
// insertion and cutting, and appending a buffer's own bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "py/vstr.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Checks a growable byte buffer through its visible state: the bytes up to len, the capacity in
// alloc, and the address of buf. Each test sets up its own buffers, often with a capacity chosen
// so that the next call has to grow the storage or refuse to. Calls expected to fail run inside
// vm_catch, which hands back the raised exception so that its type can be compared. Several tests
// then look at the buffer again, because a refused operation must leave its earlier contents in
// place.
class VstrTest : public VmTest {
protected:
    static std::string contents(const vstr_t &v) { return std::string(v.buf, v.len); }
};

TEST_F(VstrTest, GrowthAddsSlackRoundedToEight) {
    const struct {
        size_t initial_alloc;
        size_t initial_len;
        size_t extra;
        size_t alloc_after;
    } cases[] = {
        {4, 0, 4, 4},     // fits: no reallocation
        {4, 0, 5, 24},    // ((0 + 5 + 16) & ~7) + 8
        {4, 3, 2, 24},    // ((3 + 2 + 16) & ~7) + 8
        {8, 8, 1, 32},    // ((8 + 1 + 16) & ~7) + 8
        {16, 10, 14, 48},  // ((24 + 16) & ~7) + 8
        {1, 0, 100, 120},  // ((100 + 16) & ~7) + 8
    };
    for (const auto &c : cases) {
        vstr_t v;
        vstr_init(&v, c.initial_alloc);
        // Filling the initial length never exceeds the initial capacity, so any change in alloc
        // comes from the vstr_ensure_extra call below. For {8, 8, 1}, 25 rounds down to 24 and 8
        // more gives 32.
        std::memset(vstr_add_len(&v, c.initial_len), 'a', c.initial_len);
        vstr_ensure_extra(&v, c.extra);
        EXPECT_EQ(v.alloc, c.alloc_after) << c.initial_len << " + " << c.extra;
        EXPECT_EQ(v.len, c.initial_len);
        EXPECT_EQ(contents(v), std::string(c.initial_len, 'a'));
        vstr_clear(&v);
        EXPECT_EQ(v.buf, nullptr);
    }
}

TEST_F(VstrTest, InitialSizes) {
    vstr_t v;
    vstr_init(&v, 0);
    // A request for zero bytes still yields a capacity of one.
    EXPECT_EQ(v.alloc, 1u);
    EXPECT_EQ(v.len, 0u);
    EXPECT_FALSE(v.fixed_buf);

    vstr_init_len(&v, 5);
    EXPECT_EQ(v.len, 5u);
    // One byte beyond the requested length is reserved, 5 + 1 = 6; the same addition wraps to 0
    // for the SIZE_MAX length in the next test.
    EXPECT_EQ(v.alloc, 6u);

    vstr_t *heap = vstr_new(3);
    vstr_add_str(heap, "abcdef");
    EXPECT_EQ(contents(*heap), "abcdef");
    vstr_free(heap);
}

// Sizes that cannot be represented raise MemoryError instead of allocating a
// short block that the following writes would overrun.
TEST_F(VstrTest, WrappingSizesRaiseMemoryError) {
    vm_raised r = vm_catch([] {
        vstr_t v;
        vstr_init_len(&v, SIZE_MAX);
    });
    EXPECT_EQ(r.type, &ox_type_MemoryError);

    vstr_t v;
    vstr_init(&v, 16);
    vstr_add_str(&v, "0123456789");
    // With len 10, the growth sum of len + extra + 16 wraps for all four values: SIZE_MAX - 24
    // gives 1. vstr_extend adds to alloc instead, and 16 + (SIZE_MAX - 24) does not wrap, so there
    // the error has to come from a request too large to satisfy.
    const size_t huge[] = {SIZE_MAX, SIZE_MAX - 10, SIZE_MAX - 16, SIZE_MAX - 24};
    for (size_t extra : huge) {
        r = vm_catch([&] { vstr_ensure_extra(&v, extra); });
        EXPECT_EQ(r.type, &ox_type_MemoryError) << extra;
        r = vm_catch([&] { vstr_add_len(&v, extra); });
        EXPECT_EQ(r.type, &ox_type_MemoryError) << extra;
        r = vm_catch([&] { vstr_extend(&v, extra); });
        EXPECT_EQ(r.type, &ox_type_MemoryError) << extra;
    }
    EXPECT_EQ(contents(v), "0123456789");
    EXPECT_EQ(v.alloc, 16u);
}

TEST_F(VstrTest, FixedBufferNeverGrows) {
    char storage[8];
    std::memset(storage, '#', sizeof storage);
    vstr_t v;
    // Only 6 of the 8 bytes are handed over; the other two stay '#' and reveal an overrun.
    vstr_init_fixed_buf(&v, 6, storage);
    vstr_add_str(&v, "abcd");
    // 4 + 3 exceeds 6, and the append is refused whole: storage[4] stays '#', so not even the two
    // bytes that would fit are copied.
    vm_raised r = vm_catch([&] { vstr_add_strn(&v, "xyz", 3); });
    EXPECT_EQ(r.type, &ox_type_RuntimeError);
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(contents(v), "abcd");
    EXPECT_EQ(storage[6], '#');  // nothing written past the buffer
    EXPECT_EQ(storage[4], '#');

    r = vm_catch([&] { vstr_extend(&v, 1); });
    EXPECT_EQ(r.type, &ox_type_RuntimeError);

    vstr_add_strn(&v, "ef", 2);  // exactly full is fine
    EXPECT_EQ(contents(v), "abcdef");
    // The buffer is full, so the terminator would need a seventh byte.
    r = vm_catch([&] { vstr_null_terminated_str(&v); });
    EXPECT_EQ(r.type, &ox_type_RuntimeError);
    EXPECT_EQ(storage[6], '#');
}

TEST_F(VstrTest, ExtendGrowsTheAllocationExactly) {
    vstr_t v;
    vstr_init(&v, 10);
    vstr_add_str(&v, "abc");
    // Unlike vstr_ensure_extra, this adds no slack: 10 + 7 = 17. The returned pointer marks the
    // start of the added room at the old capacity, not the end of the text at len.
    char *more = vstr_extend(&v, 7);
    EXPECT_EQ(v.alloc, 17u);
    EXPECT_EQ(v.len, 3u);
    EXPECT_EQ(more, v.buf + 10);
}

TEST_F(VstrTest, NullTerminatedKeepsTheLength) {
    vstr_t v;
    vstr_init(&v, 3);
    vstr_add_str(&v, "abc");
    // All three bytes are in use, so the terminator forces growth; it is not counted in len.
    char *s = vstr_null_terminated_str(&v);
    EXPECT_STREQ(s, "abc");
    EXPECT_EQ(v.len, 3u);
    EXPECT_GE(v.alloc, 4u);
}

TEST_F(VstrTest, AddCharEncodesUtf8) {
    // The values sit on both sides of each change in encoded length, such as 0x7FF with two bytes
    // and 0x800 with three.
    const struct {
        uint32_t c;
        const char *utf8;
    } cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, ""},  // not a code point
    };
    for (const auto &c : cases) {
        vstr_t v;
        vstr_init(&v, 1);
        vstr_add_char(&v, c.c);
        EXPECT_EQ(contents(v), c.utf8) << std::hex << c.c;
    }
}

TEST_F(VstrTest, InsertByte) {
    const struct {
        size_t pos;
        const char *after;
    } cases[] = {{0, "Xabc"}, {1, "aXbc"}, {3, "abcX"}, {100, "abcX"}};
    // Three bytes fill the capacity, so every insertion must also grow the buffer. A position past
    // the end, such as 100, is clamped to the end.
    for (const auto &c : cases) {
        vstr_t v;
        vstr_init(&v, 3);
        vstr_add_str(&v, "abc");
        vstr_ins_byte(&v, c.pos, 'X');
        EXPECT_EQ(contents(v), c.after) << c.pos;
    }
    vstr_t v;
    vstr_init(&v, 2);
    vstr_add_str(&v, "ab");
    // 0x158 & 0xFF is 0x58, which is 'X'.
    vstr_ins_char(&v, 1, 0x158);  // the low byte only
    EXPECT_EQ(contents(v), "aXb");
}

TEST_F(VstrTest, Cutting) {
    // pos matters only for 'o'. A cut reaching past the end stops there, and one starting at or
    // past the end removes nothing. For pos 2 and n SIZE_MAX, pos + n wraps to 1, so a plain
    // comparison of that sum with len would misjudge the range.
    const struct {
        char op;  // h(ead), t(ail), o(ut)
        size_t pos;
        size_t n;
        const char *after;
    } cases[] = {
        {'o', 2, 2, "abef"},      {'o', 0, 0, "abcdef"}, {'o', 0, 6, ""},
        {'o', 4, 2, "abcd"},      {'o', 4, 10, "abcd"},  {'o', 2, SIZE_MAX, "ab"},
        {'o', 6, 1, "abcdef"},    {'o', 100, 3, "abcdef"},
        {'t', 0, 2, "abcd"},      {'t', 0, 6, ""},       {'t', 0, 100, ""},
        {'h', 0, 2, "cdef"},      {'h', 0, 6, ""},       {'h', 0, SIZE_MAX, ""},
    };
    for (const auto &c : cases) {
        vstr_t v;
        vstr_init(&v, 8);
        vstr_add_str(&v, "abcdef");
        if (c.op == 'o') {
            vstr_cut_out_bytes(&v, c.pos, c.n);
        } else if (c.op == 't') {
            vstr_cut_tail_bytes(&v, c.n);
        } else {
            vstr_cut_head_bytes(&v, c.n);
        }
        EXPECT_EQ(contents(v), c.after) << c.op << " " << c.pos << " " << c.n;
    }
}

// Appending a part of the buffer to itself while the buffer has to move: the
// source must be read from the new storage.
TEST_F(VstrTest, AddFromOwnBufferSurvivesAMove) {
    vstr_t v;
    vstr_init(&v, 8);
    vstr_add_str(&v, "abcdefgh");
    // A block right behind the storage keeps it from growing in place.
    void *blocker = m_malloc(16);
    char *before = v.buf;
    // The source pointer is computed before the call and so refers to the old block; its offset of
    // 2 must be carried over to the new one.
    vstr_add_strn(&v, v.buf + 2, 6);
    // Without a real move the contents check would not exercise the relocation.
    EXPECT_NE(v.buf, before);
    EXPECT_EQ(contents(v), "abcdefghcdefgh");
    // Room is left now: the same append without a move.
    vstr_add_strn(&v, v.buf + 10, 4);
    // Growth left a capacity of ((8 + 6 + 16) & ~7) + 8 = 32, so 14 + 4 bytes fit. Offset 10 is
    // the "efgh" of the first append.
    EXPECT_EQ(contents(v), "abcdefghcdefghefgh");
    m_free(blocker);
}

TEST_F(VstrTest, PrintSinkAndPrintf) {
    vstr_t v;
    ox_print_t print;
    // Ties print to v, so output through print and direct vstr_printf calls land in the same
    // buffer in call order.
    vstr_init_print(&v, 4, &print);
    ox_printf(&print, "%s=%d;", "answer", 42);
    vstr_printf(&v, "%q", OX_QSTR___init__);
    // A zero-length write must add nothing.
    print.print_strn(print.data, "", 0);
    EXPECT_EQ(contents(v), "answer=42;__init__");
}

}  // namespace
