// Character counting over UTF-8: the word-at-a-time count agrees with a
// byte-by-byte reference for every length and alignment, valid text or not.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "py/unicode.h"

namespace {

// Checks utf8_charlen against fixed strings with known counts and against this byte-by-byte loop
// over pseudo-random bytes. The loop counts each byte whose top two bits are not 10, so
// continuation bytes add nothing, even where no lead byte comes before them.
size_t reference_charlen(const uint8_t *p, size_t len) {
    size_t n = 0;
    for (size_t i = 0; i < len; i++) {
        n += (p[i] & 0xC0) != 0x80;
    }
    return n;
}

TEST(Utf8Charlen, CountsCharactersOfText) {
    struct text_case {
        const char *text;
        size_t chars;
    };
    // The fifth text has 9 bytes but 7 characters, because two of its characters take two bytes
    // each.
    const text_case cases[] = {
        {"", 0},
        {"a", 1},
        {"abcd", 4},
        {"abcde", 5},
        {"d\xc3\xa9j\xc3\xa0 vu", 7},
        {"\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", 3},
        {"\xf0\x9f\x90\x8d snake \xf0\x9f\x90\x8d", 9},
    };
    for (const text_case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(utf8_charlen(reinterpret_cast<const uint8_t *>(c.text), std::strlen(c.text)), c.chars);
    }
}

TEST(Utf8Charlen, AgreesWithTheByteCountAtEveryLengthAndAlignment) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    uint32_t state = 7;
    std::vector<uint8_t> buf(80);
    for (int round = 0; round < 200; round++) {
        for (uint8_t &b : buf) {
            state = state * 1103515245u + 12345u;
            b = static_cast<uint8_t>(state >> 16);
        }
        for (size_t offset = 0; offset < 4; offset++) {
            // The length bound shrinks with the offset: at offset 3 it stops at 77, which keeps
            // the range inside the 80 bytes.
            for (size_t len = 0; len + offset <= buf.size(); len++) {
                ASSERT_EQ(utf8_charlen(buf.data() + offset, len), reference_charlen(buf.data() + offset, len))
                    << "offset " << offset << " length " << len;
            }
        }
    }
}

}  // namespace
