// Compressed message texts: every generated message decodes to exactly its
// text and length; the compiler picks the generated form for texts the build
// scanned and encodes any other literal itself; hand-made bit streams
// exercise each kind of symbol against an independent reading of the
// canonical code; "%S" prints messages through the formatter.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "py/error_text.h"
#include "py/print.h"
#include "py/qstr.h"
#include "tests/unit/vm_fixture.h"

namespace {

namespace msg = ox_messages;

// Decodes into a buffer with guard bytes behind the L + 1 bytes the contract
// allows, and checks that the guard is untouched.
std::string decode(ox_rom_error_text_t m) {
    size_t len = ox_decompress_rom_string_length(m);
    std::vector<char> buf(len + 1 + 16, '\x5a');
    ox_decompress_rom_string(buf.data(), m);
    for (size_t i = len + 1; i < buf.size(); i++) {
        EXPECT_EQ(buf[i], '\x5a') << "written past the text at " << i;
    }
    EXPECT_EQ(buf[len], '\0');
    return std::string(buf.data(), len);
}

ox_rom_error_text_t as_message(const unsigned char *bytes) { return reinterpret_cast<ox_rom_error_text_t>(bytes); }

bool is_generated(ox_rom_error_text_t m) {
    for (const auto &g : msg::generated) {
        if (as_message(g.data) == m) {
            return true;
        }
    }
    return false;
}

TEST(Messages, EveryGeneratedMessageDecodesToItsTextAndLength) {
    ASSERT_GT(msg::GENERATED_COUNT, 0u);
    for (size_t i = 0; i < msg::GENERATED_COUNT; i++) {
        const auto &g = msg::generated[i];
        ox_rom_error_text_t m = as_message(g.data);
        EXPECT_EQ(ox_decompress_rom_string_length(m), std::strlen(g.text)) << g.text;
        EXPECT_EQ(decode(m), std::string(g.text)) << "message " << i;
    }
}

TEST(Messages, GeneratedMessagesTakeFarLessRoomThanTheirTexts) {
    size_t stored = 0, text = 0;
    for (const auto &g : msg::generated) {
        stored += g.size;
        text += g.length;
    }
    // Plain text would need text + count bytes; the code must do far better.
    EXPECT_LT(stored * 10, text * 7) << stored << " bytes for " << text << " bytes of text";
}

TEST(Messages, ScannedTextsUseTheGeneratedFormAndOneAddress) {
    // Texts of the firmware: plain, with escapes, and split over literals.
    ox_rom_error_text_t plain = OX_ERROR_TEXT("name too long");
    ox_rom_error_text_t escaped = OX_ERROR_TEXT("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ");
    ox_rom_error_text_t joined = OX_ERROR_TEXT("raw REPL; " "CTRL-B to exit\r\n");
    EXPECT_TRUE(is_generated(plain));
    EXPECT_TRUE(is_generated(escaped));
    EXPECT_TRUE(is_generated(joined));
    EXPECT_EQ(decode(escaped), "\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ");
    EXPECT_EQ(plain, OX_ERROR_TEXT("name too long"));
}

#define TEST_MACRO_TEXT "a text " "made by a macro"

TEST(Messages, OtherLiteralsAreEncodedByTheCompiler) {
    std::string printable;
    for (int c = 0x20; c < 0x7F; c++) {
        printable += char(c);
    }
    const std::string long_text(255, 'w');
    struct {
        ox_rom_error_text_t m;
        std::string text;
    } const cases[] = {
        {OX_ERROR_TEXT(""), ""},
        {OX_ERROR_TEXT(TEST_MACRO_TEXT), TEST_MACRO_TEXT},
        {OX_ERROR_TEXT(" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                       "abcdefghijklmnopqrstuvwxyz{|}~"),
         printable},
        {OX_ERROR_TEXT("\x02\x03\t\r\n\x1b[K\x7f end"), "\x02\x03\t\r\n\x1b[K\x7f end"},
        {OX_ERROR_TEXT("wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"
                       "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"
                       "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"),
         long_text},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(is_generated(c.m)) << c.text;
        EXPECT_EQ(ox_decompress_rom_string_length(c.m), c.text.size());
        EXPECT_EQ(decode(c.m), c.text);
    }
}

// ---------------------------------------------------------------------------
// Hand-made messages, written with the canonical code as a reader of the
// tables would derive it: the first code of n + 1 bits is twice the first
// code of n bits plus the number of n-bit codes.

class MessageWriter {
public:
    MessageWriter() {
        unsigned first = 0, index = 0;
        for (unsigned bits = 1; bits <= msg::MAX_CODE_BITS; bits++) {
            unsigned n = msg::lengths[bits - 1];
            for (unsigned k = 0; k < n; k++) {
                codes_[msg::values[index + k]] = {first + k, bits};
            }
            index += n;
            first = (first + n) * 2;
        }
    }
    bool has(unsigned symbol) const { return codes_.count(symbol) != 0; }
    MessageWriter &symbol(unsigned s) {
        auto [code, bits] = codes_.at(s);
        return put(code, bits);
    }
    MessageWriter &qstr_ref(qstr q) { return symbol(msg::SYMBOL_QSTR).put(unsigned(q), msg::QSTR_ID_BITS); }
    // The message: the length byte, then exactly the bytes the bits need.
    std::vector<unsigned char> bytes(unsigned char length) const {
        std::vector<unsigned char> out(1 + (bits_.size() + 7) / 8, 0);
        out[0] = length;
        for (size_t i = 0; i < bits_.size(); i++) {
            out[1 + i / 8] |= static_cast<unsigned char>(bits_[i] << (7 - i % 8));
        }
        return out;
    }

private:
    MessageWriter &put(unsigned v, unsigned n) {
        while (n-- > 0) {
            bits_.push_back((v >> n) & 1);
        }
        return *this;
    }
    std::map<unsigned, std::pair<unsigned, unsigned>> codes_;
    std::vector<int> bits_;
};

std::string word_text(unsigned n) {
    size_t start = 0;
    for (size_t k = 0; k < sizeof msg::wlencount; k++) {
        size_t size = k + 2;
        if (n < msg::wlencount[k]) {
            return std::string(reinterpret_cast<const char *>(msg::words) + start + n * size, size);
        }
        n -= msg::wlencount[k];
        start += msg::wlencount[k] * size;
    }
    return "?";
}

std::string decode_bytes(const std::vector<unsigned char> &bytes) { return decode(as_message(bytes.data())); }

TEST(MessageDecoder, BitsOfZerosAreTheFirstValue) {
    // The shortest code is all zeros and stands for values[0].
    MessageWriter w;
    w.symbol(msg::values[0]);
    std::vector<unsigned char> zeros = {1, 0, 0};
    EXPECT_EQ(w.bytes(1), std::vector<unsigned char>(zeros.begin(), zeros.begin() + w.bytes(1).size()));
    std::string first = decode_bytes(zeros);
    ASSERT_EQ(first.size(), 1u);
    if (msg::values[0] < msg::WORD_BASE) {
        EXPECT_EQ(first[0], char(msg::values[0]));
    } else {
        EXPECT_EQ(first[0], word_text(msg::values[0] - msg::WORD_BASE)[0]);
    }
}

TEST(MessageDecoder, EveryCharacterSymbolDecodesToItself) {
    MessageWriter w;
    std::string expected;
    for (unsigned char s : msg::values) {
        if (s == msg::SYMBOL_QSTR || (s >= msg::WORD_BASE && s < msg::WORD_BASE + msg::WORD_COUNT)) {
            continue;
        }
        w.symbol(s);
        if (s < 0x80) {
            expected += char(s);
        } else {  // a code point of two UTF-8 bytes
            expected += char(0xC0 | (s >> 6));
            expected += char(0x80 | (s & 0x3F));
        }
    }
    ASSERT_LE(expected.size(), 255u);
    EXPECT_EQ(decode_bytes(w.bytes(static_cast<unsigned char>(expected.size()))), expected);
}

TEST(MessageDecoder, EveryDictionaryWordExpandsToItsBytes) {
    ASSERT_GT(msg::WORD_COUNT, 0u);
    for (unsigned n = 0; n < msg::WORD_COUNT; n++) {
        MessageWriter w;
        std::string expected = word_text(n) + word_text(n);
        w.symbol(msg::WORD_BASE + n).symbol(msg::WORD_BASE + n);
        EXPECT_EQ(decode_bytes(w.bytes(static_cast<unsigned char>(expected.size()))), expected) << "word " << n;
    }
}

TEST(MessageDecoder, InternedStringReferencesNeedNoInterpreterInstance) {
    // No instance is running in this test: the text comes from the constant
    // pools themselves.
    qstr main_pool_first = OX_QSTR_LAST_STATIC + 1;
    ASSERT_EQ(ox_qstr_const_pool.total_prev_len, main_pool_first);
    std::string main_text(ox_qstr_const_pool.qstrs[0], ox_qstr_const_pool.lengths[0]);
    MessageWriter w;
    w.qstr_ref(OX_QSTR___init__).symbol(' ').qstr_ref(main_pool_first);
    std::string expected = "__init__ " + main_text;
    EXPECT_EQ(decode_bytes(w.bytes(static_cast<unsigned char>(expected.size()))), expected);
}

TEST(MessageDecoder, TextIsCutAtTheRecordedLength) {
    MessageWriter w;
    w.qstr_ref(OX_QSTR___init__).symbol('x');
    EXPECT_EQ(decode_bytes(w.bytes(3)), "__i");
    // A zero length reads no bits at all: the message is one byte.
    EXPECT_EQ(decode_bytes({0}), "");
}

// ---------------------------------------------------------------------------
// "%S" through the formatter.

class MessagePrintTest : public VmTest {
protected:
    std::string out;
    ox_print_t print = vm_string_print(&out);
};

TEST_F(MessagePrintTest, PercentCapitalSPrintsTheDecodedText) {
    struct {
        const char *fmt;
        ox_rom_error_text_t m;
        const char *expected;
    } const cases[] = {
        {"[%S]", OX_ERROR_TEXT("name too long"), "[name too long]"},
        {"[%.4S]", OX_ERROR_TEXT("name too long"), "[name]"},
        {"[%-14S]", OX_ERROR_TEXT("not scanned"), "[not scanned   ]"},
        {"[%14S]", OX_ERROR_TEXT("not scanned"), "[   not scanned]"},
        {"[%S]", OX_ERROR_TEXT(""), "[]"},
    };
    for (const auto &c : cases) {
        out.clear();
        int n = ox_printf(&print, c.fmt, c.m);
        EXPECT_EQ(out, c.expected) << c.fmt;
        EXPECT_EQ(n, int(out.size()));
    }
}

TEST_F(MessagePrintTest, CompressedFormatsTakeNamesNumbersAndMessages) {
    int n = ox_cprintf(&print, OX_ERROR_TEXT("%q must be %d, not %S"), qstr(OX_QSTR_index), 3,
                       OX_ERROR_TEXT("name too long"));
    EXPECT_EQ(out, "index must be 3, not name too long");
    EXPECT_EQ(n, int(out.size()));
}

}  // namespace
