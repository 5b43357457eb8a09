// The printer: the formatter's conversions, flags, widths and precisions,
// padding with digit-group separators, integer objects for str.format and
// the % operator, and floats.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "py/formatfloat.h"
#include "py/objint.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Records the text and the size of every piece the printer sends.
struct recorder_t {
    std::string text;
    std::vector<size_t> pieces;
};
// Appends by length, so the text needs no terminating NUL. A call with length 0 still adds an
// entry to pieces, which is how a needless empty send would show.
void record_strn(void *data, const char *str, size_t len) {
    auto *r = static_cast<recorder_t *>(data);
    r->text.append(str, len);
    r->pieces.push_back(len);
}

class PrintTest : public VmTest {
protected:
    recorder_t out;
    // Holds the address of out, so tests reset the recorder by assigning to out and the sink stays
    // connected.
    ox_print_t print = {&out, record_strn};
};

struct printf_case_t {
    const char *expected;
    int (*run)(const ox_print_t *print);
};
// Only a lambda without captures converts to the plain function pointer in printf_case_t, so the
// arguments have to be constants or namespace-scope objects such as unterminated. In return, each
// case can pass its own argument types through one table.
#define PRINTF_CASE(expected, ...) \
    {expected, [](const ox_print_t *p) { return ox_printf(p, __VA_ARGS__); }}

const char unterminated[3] = {'x', 'y', 'z'};

// The width covers sign and prefix: "%05d" of -42 puts two zeros after the sign, and "%010p" of
// 4096 leaves 8 of its 10 places for digits. 0x141 & 0xff is 0x41, the letter A. A precision of -1
// prints nothing here, whereas standard C treats a negative one as absent. A lone percent sign at
// the end of the format is dropped.
const printf_case_t printf_cases[] = {
    // Signed and unsigned words.
    PRINTF_CASE("  -42", "%5d", -42),
    PRINTF_CASE("-0042", "%05d", -42),
    PRINTF_CASE("-42  |", "%-5d|", -42),
    PRINTF_CASE("+7", "%+d", 7),
    PRINTF_CASE(" 7", "% d", 7),
    PRINTF_CASE("+0007", "%+05d", 7),
    PRINTF_CASE("00042", "%05d", 42),
    PRINTF_CASE("0", "%d", 0),
    PRINTF_CASE("-2147483648", "%d", INT_MIN),
    PRINTF_CASE("4294967295", "%u", 4294967295u),
    PRINTF_CASE("5 -5", "%lu %ld", 5ul, -5l),
    PRINTF_CASE("42   |", "%-05d|", 42),  // left adjustment wins over zero fill
    // Hexadecimal.
    PRINTF_CASE("ff FF", "%x %X", 255, 255),
    PRINTF_CASE("0000beef", "%08x", 0xbeef),
    PRINTF_CASE("ffffffff", "%x", 0xffffffffu),
    // Pointers: "0x" and the digits form one field.
    PRINTF_CASE("0x1000", "%p", reinterpret_cast<void *>(4096)),
    PRINTF_CASE("0xABC", "%P", reinterpret_cast<void *>(0xabc)),
    PRINTF_CASE("0x0", "%p", nullptr),
    PRINTF_CASE("    0x1000", "%10p", reinterpret_cast<void *>(4096)),
    PRINTF_CASE("0x00001000", "%010p", reinterpret_cast<void *>(4096)),
    PRINTF_CASE("0x1000    |", "%-10p|", reinterpret_cast<void *>(4096)),
    // Characters and booleans.
    PRINTF_CASE("A", "%c", 'A'),
    PRINTF_CASE("  A", "%3c", 'A'),
    PRINTF_CASE("A", "%c", 0x141),  // the low byte
    PRINTF_CASE("true false", "%b %b", 1, 0),
    PRINTF_CASE(" true", "%5b", 7),
    // Text.
    PRINTF_CASE("abc", "%s", "abc"),
    PRINTF_CASE("abc", "%.3s", "abcdef"),
    PRINTF_CASE("ab", "%.*s", 2, "abcdef"),
    PRINTF_CASE("", "%.*s", -1, "abcdef"),
    PRINTF_CASE("", "%.s", "abcdef"),
    PRINTF_CASE("(null)", "%s", static_cast<const char *>(nullptr)),
    PRINTF_CASE("", "%.0s", static_cast<const char *>(nullptr)),
    PRINTF_CASE("(nu", "%.3s", static_cast<const char *>(nullptr)),
    PRINTF_CASE("xyz", "%.3s", unterminated),  // never reads past the precision
    PRINTF_CASE("   ab|ab   |", "%5s|%-5s|", "ab", "ab"),
    // Interned strings and message texts.
    PRINTF_CASE("__init__", "%q", qstr(OX_QSTR___init__)),
    PRINTF_CASE("__in", "%.4q", qstr(OX_QSTR___init__)),
    PRINTF_CASE("  __init__", "%10q", qstr(OX_QSTR___init__)),
    PRINTF_CASE("", "%q", qstr(OX_QSTR_)),
    PRINTF_CASE("name too long", "%S", OX_ERROR_TEXT("name too long")),
    PRINTF_CASE("name", "%.4S", OX_ERROR_TEXT("name too long")),
    PRINTF_CASE("ok   |", "%-5S|", OX_ERROR_TEXT("ok")),
    // Floats go to the float printer.
    PRINTF_CASE("1.500000", "%f", 1.5),
    PRINTF_CASE("    3.14", "%8.2f", 3.14159),
    PRINTF_CASE("-001.500", "%08.3f", -1.5),
    PRINTF_CASE("1.234500e+04", "%e", 12345.0),
    PRINTF_CASE("0.5", "%g", 0.5),
    // Percent signs and the end of the format.
    PRINTF_CASE("%", "%%"),
    PRINTF_CASE("100% sure", "100%% sure"),
    PRINTF_CASE("abc", "abc%"),
    PRINTF_CASE("x=1, y=-2.", "x=%d, y=%d.", 1, -2),
};

TEST_F(PrintTest, FormatterConversions) {
    for (const auto &c : printf_cases) {
        out = recorder_t();
        int chrs = c.run(&print);
        EXPECT_EQ(out.text, c.expected);
        // The returned count has to match the characters really sent, padding included.
        EXPECT_EQ(chrs, static_cast<int>(out.text.size())) << c.expected;
    }
}

// Three pieces mean that the text on each side of the conversion went out in a single call: 6
// bytes for "hello ", then the digit, then 6 for " world". Sending one character at a time would
// give the same text in 13 pieces.
TEST_F(PrintTest, LiteralTextIsSentInOnePiece) {
    ox_printf(&print, "hello %d world", 5);
    EXPECT_EQ(out.text, "hello 5 world");
    ASSERT_EQ(out.pieces.size(), 3u);
    EXPECT_EQ(out.pieces[0], 6u);
    EXPECT_EQ(out.pieces[2], 6u);
}

// The format and the %S argument are both message texts made with OX_ERROR_TEXT, so one is printed
// in the middle of the other. The count is 8 + 1 + 1 + 2 + 4 + 1 = 17.
TEST_F(PrintTest, CompressedFormat) {
    int chrs = ox_cprintf(&print, OX_ERROR_TEXT("%q=%d (%S)"), qstr(OX_QSTR___init__), 5,
                          OX_ERROR_TEXT("five"));
    EXPECT_EQ(out.text, "__init__=5 (five)");
    EXPECT_EQ(chrs, 17);
}

// The sink adds to count on each call and nothing resets it: 5 + 1 + 2 = 8 for the formatted text,
// 0 for the empty one, then 3 more for 11. ox_print_str returns just the length of its own text.
TEST_F(PrintTest, CountingSink) {
    size_t count = 0;
    ox_print_t counter = {&count, ox_print_counter_strn};
    ox_printf(&counter, "%5d|%s", 1, "ab");
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(ox_print_str(&counter, ""), 0);
    EXPECT_EQ(ox_print_str(&counter, "xyz"), 3);
    EXPECT_EQ(count, 11u);
}

// The collected text could not show an empty send, since it would stay the same; the list of
// pieces does.
TEST_F(PrintTest, PrintStrSendsNothingForEmptyText) {
    EXPECT_EQ(ox_print_str(&print, ""), 0);
    EXPECT_TRUE(out.pieces.empty());
}

// ---------------------------------------------------------------------------
// Padding.

constexpr unsigned sep(char c) { return unsigned(c) << FMT_SEPARATOR_SHIFT; }

// width is a minimum: text that is already longer, or a negative width, is printed unpadded and
// uncut.
struct pad_case_t {
    const char *str;
    unsigned flags;
    char fill;
    int width;
    const char *expected;
};

// Centring puts the smaller half in front: 5 - 2 = 3 fills split into 1 and 2. A NUL fill prints
// as spaces. With grouped zeros, "1_2345" at width 10 would become "_0001_2345", so it grows to 11
// characters; at width 8 "001_2345" starts with a digit and stays at 8. Groups joined by _ have
// four digits here, while int_cases also has them with three.
const pad_case_t pad_cases[] = {
    {"ab", 0, ' ', 5, "   ab"},
    {"ab", FMT_LEFT, ' ', 5, "ab   "},
    {"ab", FMT_CENTER, ' ', 5, " ab  "},
    {"ab", FMT_CENTER, ' ', 6, "  ab  "},
    {"ab", 0, '*', 5, "***ab"},
    {"ab", 0, '\0', 4, "  ab"},
    {"ab", 0, '0', 4, "00ab"},
    {"abc", 0, ' ', 2, "abc"},
    {"abc", 0, ' ', -3, "abc"},
    {"", 0, ' ', 3, "   "},
    // Zeros in front of grouped digits continue the grouping.
    {"1,234", sep(','), '0', 9, "0,001,234"},
    {"1,234", sep(','), '0', 8, "0,001,234"},  // would begin with ",": one more zero
    {"1,234", sep(','), '0', 7, "001,234"},
    {"1,234", sep(','), '0', 6, "01,234"},
    {"1,234", sep(','), '0', 10, "00,001,234"},
    {"1,234", sep(','), '0', 13, "0,000,001,234"},
    {"1,234", sep(','), '0', 12, "0,000,001,234"},
    {"1,234", sep(','), '0', 5, "1,234"},
    {"123", sep(','), '0', 5, "0,123"},
    {"123,456", sep(','), '0', 8, "0,123,456"},
    {"1_2345", sep('_'), '0', 11, "0_0001_2345"},
    {"1_2345", sep('_'), '0', 10, "0_0001_2345"},
    {"1_2345", sep('_'), '0', 8, "001_2345"},
    {"1_2345", sep('_'), '0', 7, "01_2345"},
    {"1,234", sep(','), ' ', 8, "   1,234"},  // only zeros carry separators
    // After or around the text the zeros are plain: separators there would
    // change the number.
    {"1,234", sep(',') | FMT_LEFT, '0', 8, "1,234000"},
    {"1,234", sep(',') | FMT_CENTER, '0', 9, "001,23400"},
};

TEST_F(PrintTest, Padding) {
    for (const auto &c : pad_cases) {
        out = recorder_t();
        int chrs = ox_print_strn(&print, c.str, std::strlen(c.str), c.flags, c.fill, c.width);
        EXPECT_EQ(out.text, c.expected) << c.str << " width " << c.width;
        EXPECT_EQ(chrs, static_cast<int>(out.text.size())) << c.expected;
    }
}

TEST_F(PrintTest, LongPaddingGoesInRunsOfSixteen) {
    int chrs = ox_print_strn(&print, "x", 1, 0, ' ', 40);
    EXPECT_EQ(chrs, 40);
    EXPECT_EQ(out.text, std::string(39, ' ') + "x");
    EXPECT_EQ(out.pieces, (std::vector<size_t>{16, 16, 7, 1}));

    out = recorder_t();
    // With separators the zeros go out in shorter pieces. Only an upper bound of 5, the length of
    // the number itself, is checked, so the exact split is left open.
    ox_print_strn(&print, "1,234", 5, sep(','), '0', 14);
    EXPECT_EQ(out.text, "00,000,001,234");
    for (size_t n : out.pieces) {
        EXPECT_LE(n, 5u);
    }
}

// ---------------------------------------------------------------------------
// Integer objects, as str.format and the % operator hand them over.

struct int_case_t {
    // base_char sets the letter case of digits and prefix, so 255 with 'A' gives 0XFF. prec is the
    // least number of digits, reached with zeros before the width is applied, and -1 means none.
    ox_int_t value;
    int base;
    int base_char;
    unsigned flags;
    char fill;
    int width;
    int prec;
    const char *expected;
};

// Sign and prefix use up part of the width before zeros are grouped. 1234 at width 10 with a plus
// has 9 places left, "0,001,234". 0x12345 at width 12 has 10 left after its prefix, where
// "_0001_2345" would begin with a separator, so one more zero makes 13 characters in all. With
// precision 5 and width 10, 42 first becomes 00042 and then gets five spaces.
const int_case_t int_cases[] = {
    {1234, 10, 'a', 0, ' ', 0, -1, "1234"},
    {-1234, 10, 'a', 0, ' ', 0, -1, "-1234"},
    {1234, 10, 'a', sep(','), ' ', 0, -1, "1,234"},
    {1234567, 10, 'a', sep(','), ' ', 0, -1, "1,234,567"},
    {-1073741824, 10, 'a', 0, ' ', 0, -1, "-1073741824"},
    {1073741823, 10, 'a', sep('_'), ' ', 0, -1, "1_073_741_823"},
    // format(1234, "010,"), "+010,", "010_", "08,", "=+10,"
    {1234, 10, 'a', sep(',') | FMT_ZERO_AFTER_SIGN, '0', 10, -1, "00,001,234"},
    {1234, 10, 'a', sep(',') | FMT_ZERO_AFTER_SIGN | FMT_SIGN_PLUS, '0', 10, -1, "+0,001,234"},
    {-1234, 10, 'a', sep(',') | FMT_ZERO_AFTER_SIGN, '0', 10, -1, "-0,001,234"},
    {1234, 10, 'a', sep('_') | FMT_ZERO_AFTER_SIGN, '0', 10, -1, "00_001_234"},
    {1234, 10, 'a', sep(',') | FMT_ZERO_AFTER_SIGN, '0', 8, -1, "0,001,234"},
    {1234, 10, 'a', sep(',') | FMT_ZERO_AFTER_SIGN | FMT_SIGN_PLUS, ' ', 10, -1, "+    1,234"},
    // format(0x12345, "011_x"), "#012_x", "#010x", "+#10x"
    {0x12345, 16, 'a', sep('_') | FMT_ZERO_AFTER_SIGN, '0', 11, -1, "0_0001_2345"},
    {0x12345, 16, 'a', sep('_') | FMT_ZERO_AFTER_SIGN | FMT_PREFIX, '0', 12, -1, "0x0_0001_2345"},
    {0x12345, 16, 'a', FMT_ZERO_AFTER_SIGN | FMT_PREFIX, '0', 10, -1, "0x00012345"},
    {0x12345, 16, 'a', FMT_PREFIX | FMT_SIGN_PLUS, ' ', 10, -1, "  +0x12345"},
    {-0x12345, 16, 'a', FMT_PREFIX, ' ', 10, -1, "  -0x12345"},
    {255, 16, 'A', FMT_PREFIX, ' ', 0, -1, "0XFF"},
    {0xabcdef, 16, 'a', sep('_'), ' ', 0, -1, "ab_cdef"},
    {8, 8, 'a', FMT_PREFIX, ' ', 0, -1, "010"},
    {8, 8, 'a', FMT_PREFIX | FMT_OCTAL_LETTER, ' ', 0, -1, "0o10"},
    {8, 8, 'A', FMT_PREFIX | FMT_OCTAL_LETTER, ' ', 0, -1, "0O10"},
    {5, 2, 'a', FMT_PREFIX, ' ', 0, -1, "0b101"},
    {5, 2, 'a', FMT_PREFIX | FMT_ZERO_AFTER_SIGN, '0', 8, -1, "0b000101"},
    {0, 10, 'a', 0, ' ', 3, -1, "  0"},
    {42, 10, 'a', FMT_CENTER, ' ', 6, -1, "  42  "},
    {42, 10, 'a', FMT_LEFT, '*', 5, -1, "42***"},
    {42, 10, 'a', FMT_SIGN_SPACE, ' ', 0, -1, " 42"},
    // "%10.5d", "%-10.5d", "%#10.5x", "%08.5d", "%+.5d" of the % operator
    {42, 10, 'a', 0, ' ', 10, 5, "     00042"},
    {-42, 10, 'a', FMT_LEFT, ' ', 10, 5, "-00042    "},
    {42, 16, 'a', FMT_PREFIX, ' ', 10, 5, "   0x0002a"},
    {42, 10, 'a', FMT_ZERO_AFTER_SIGN, '0', 8, 5, "00000042"},
    {42, 10, 'a', FMT_SIGN_PLUS, ' ', 0, 5, "+00042"},
    {42, 10, 'a', 0, ' ', 0, 1, "42"},
    // "=" alignment with a fill other than zero
    {-42, 10, 'a', FMT_ZERO_AFTER_SIGN, ' ', 6, -1, "-   42"},
};

TEST_F(PrintTest, SmallIntegers) {
    for (const auto &c : int_cases) {
        out = recorder_t();
        // The value is packed straight into a small integer object, so the table may hold only
        // values that fit one. Its extremes, -1073741824 and 1073741823, are -2^30 and 2^30 - 1.
        int chrs = ox_print_ox_int(&print, OX_OBJ_NEW_SMALL_INT(c.value), c.base, c.base_char,
                                   c.flags, c.fill, c.width, c.prec);
        EXPECT_EQ(out.text, c.expected) << c.value << " base " << c.base;
        EXPECT_EQ(chrs, static_cast<int>(out.text.size())) << c.expected;
    }
}

TEST_F(PrintTest, BooleansPrintAsIntegers) {
    // True prints as the digit 1, not as its name, and is then filled with zeros to three
    // characters like any number.
    ox_print_ox_int(&print, ox_const_true, 10, 'a', 0, '0', 3, -1);
    EXPECT_EQ(out.text, "001");
}

TEST_F(PrintTest, BigIntegers) {
    // 1 << 40 takes 17 characters when grouped. At width 20 the zeros would begin with a comma, so
    // the result has 21. In base 16 the sign, prefix and 11 digits make 14, and width 16 adds two
    // spaces in front or two zeros after the prefix.
    const struct {
        long long value;
        int base;
        unsigned flags;
        char fill;
        int width;
        const char *expected;
    } cases[] = {
        {1LL << 40, 10, 0, ' ', 0, "1099511627776"},
        {1LL << 40, 10, sep(',') | FMT_ZERO_AFTER_SIGN, '0', 20, "0,001,099,511,627,776"},
        {-(1LL << 40), 16, FMT_PREFIX, ' ', 16, "  -0x10000000000"},
        {-(1LL << 40), 16, FMT_PREFIX | FMT_ZERO_AFTER_SIGN, '0', 16, "-0x0010000000000"},
        {1LL << 40, 10, FMT_SIGN_PLUS, ' ', 0, "+1099511627776"},
        {1LL << 40, 2, FMT_PREFIX, ' ', 0, "0b10000000000000000000000000000000000000000"},
    };
    for (const auto &c : cases) {
        out = recorder_t();
        ox_obj_t big = ox_obj_new_int_from_ll(c.value);
        // Stops if the value fits a small integer, because the case would then repeat the path
        // SmallIntegers already covers.
        ASSERT_FALSE(ox_obj_is_small_int(big));
        int chrs = ox_print_ox_int(&print, big, c.base, 'a', c.flags, c.fill, c.width, -1);
        EXPECT_EQ(out.text, c.expected);
        EXPECT_EQ(chrs, static_cast<int>(out.text.size())) << c.expected;
    }
}

// ---------------------------------------------------------------------------
// Floats.

TEST_F(PrintTest, Floats) {
    // Values such as 1.5, -3.5 and 0.5 are exact in binary, so even at 40 places 0.5 has only
    // zeros after the 5. Those 40 places take 42 characters, and width 44 adds two spaces.
    // FMT_PERCENT appends the sign and counts it in the width without multiplying: 0.5 gives
    // "0.5%" behind two spaces at width 6. FMT_FORCE_POINT turns 1 into 1.0 but leaves 1e+20
    // without a point.
    const struct {
        ox_float_t f;
        char fmt;
        unsigned flags;
        char fill;
        int width;
        int prec;
        const char *expected;
    } cases[] = {
        {1.5f, 'f', 0, ' ', 0, 2, "1.50"},
        {1.5f, 'f', FMT_SIGN_PLUS, ' ', 0, 1, "+1.5"},
        {1.5f, 'f', FMT_SIGN_SPACE, ' ', 0, 1, " 1.5"},
        {-3.5f, 'f', FMT_ZERO_AFTER_SIGN, '0', 10, 2, "-000003.50"},
        {2.5f, 'f', FMT_LEFT, ' ', 8, 1, "2.5     "},
        {1.5f, 'f', FMT_SIGN_PLUS | FMT_ZERO_AFTER_SIGN, ' ', 8, 1, "+    1.5"},
        {1.0f, 'g', FMT_FORCE_POINT, ' ', 0, OX_FORMAT_FLOAT_PREC_REPR, "1.0"},
        {0.5f, 'g', FMT_FORCE_POINT, ' ', 0, OX_FORMAT_FLOAT_PREC_REPR, "0.5"},
        {1e10f, 'g', FMT_FORCE_POINT, ' ', 0, OX_FORMAT_FLOAT_PREC_REPR, "10000000000.0"},
        {1e20f, 'g', FMT_FORCE_POINT, ' ', 0, OX_FORMAT_FLOAT_PREC_REPR, "1e+20"},
        {1e20f, 'G', FMT_FORCE_POINT, ' ', 0, OX_FORMAT_FLOAT_PREC_REPR, "1E+20"},
        {0.5f, 'f', FMT_PERCENT, ' ', 6, 1, "  0.5%"},
        // The whole text of any precision, however long.
        {0.5f, 'f', 0, ' ', 0, 40, "0.5000000000000000000000000000000000000000"},
        {0.5f, 'f', 0, ' ', 44, 40, "  0.5000000000000000000000000000000000000000"},
    };
    for (const auto &c : cases) {
        out = recorder_t();
        int chrs = ox_print_float(&print, c.f, c.fmt, c.flags, c.fill, c.width, c.prec);
        EXPECT_EQ(out.text, c.expected);
        EXPECT_EQ(chrs, static_cast<int>(out.text.size())) << c.expected;
    }
}

}  // namespace
