// Numeric text to numbers: the decimal reader and its exponent scaling,
// float and complex text with their errors, and integers in every base.
//
// Expected float bit patterns are the single-precision values of the texts,
// rounded with Python's struct module.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "py/lexer.h"
#include "py/objcomplex.h"
#include "py/parsenum.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Comparing bit patterns instead of floats tells -0.0 from 0.0 and lets infinities and denormals
// be checked exactly. The copy takes four bytes, so it relies on ox_float_t being single
// precision.
uint32_t bits_of(ox_float_t f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// The value and where reading stopped (-1 for a failure).
struct read_result {
    uint32_t bits;
    long stop;
};

read_result read_decimal(const std::string &text) {
    // Starting at -1 (0xbf800000) makes a reader that never stored a result show up, since no
    // table here expects that pattern.
    ox_float_t v = -1;
    const char *end = ox_parse_float_internal(text.data(), text.data() + text.size(), &v);
    // A null end pointer means failure and becomes -1, which keeps it distinct from 0, where
    // reading stopped before the first character.
    return {bits_of(v), end == nullptr ? -1 : end - text.data()};
}

}  // namespace

// The last rows sit on rounding edges. The smallest denormal is about 1.4e-45 and half of it about
// 7.006e-46, so 8e-46 rounds up to pattern 1 while 7e-46 drops to zero. 4294967295 has no exact
// float and rounds up to 2^32, 0x4f800000.
TEST(DecimalReader, ReadsDigitsFractionAndExponent) {
    struct {
        const char *text;
        uint32_t bits;
    } cases[] = {
        {"0.1", 0x3dcccccd},
        {"1", 0x3f800000},
        {"2.5", 0x40200000},
        {"123.456", 0x42f6e979},
        {"1e10", 0x501502f9},
        {"1E-3", 0x3a83126f},
        {"1e+3", 0x447a0000},
        {"1_000.5", 0x447a2000},
        {"1_0.5e1", 0x42d20000},
        {"00012.50", 0x41480000},
        {".5", 0x3f000000},
        {"5.", 0x40a00000},
        {"0.000001", 0x358637bd},
        {"1e-5", 0x3727c5ac},
        {"4294967295", 0x4f800000},
        {"429496727.5", 0x4dcccccd},
        {"0.30000000000000000000001", 0x3e99999a},
        {"1e38", 0x7e967699},
        {"3.4028235e38", 0x7f7fffff},
        {"1.17549435e-38", 0x00800000},
        {"1.5e-40", 0x0001a224},
        {"1e-45", 0x00000001},
        {"8e-46", 0x00000001},
        {"7e-46", 0x00000000},
    };
    for (const auto &c : cases) {
        read_result r = read_decimal(c.text);
        EXPECT_EQ(r.bits, c.bits) << c.text;
        // The whole text must be consumed, including the trailing point of "5." and the
        // underscores between digits.
        EXPECT_EQ(r.stop, static_cast<long>(std::strlen(c.text))) << c.text;
    }
}

// Beyond ten digits the mantissa stops growing and later digits only move
// the exponent, so long texts land within one unit of the nearest float.
TEST(DecimalReader, LongMantissasStayWithinOneUnit) {
    struct {
        const char *text;
        uint32_t nearest;
    } cases[] = {
        {"123456789012345678901234567890", 0x6fc77488},
        {"1234567890123e-10", 0x42f6e9e0},
        {"3.14159265358979323846264338327950288", 0x40490fdb},
        {"0.000000000000000000000000000000000000000000001401298", 0x00000001},
    };
    for (const auto &c : cases) {
        read_result r = read_decimal(c.text);
        // For positive floats, neighbouring values have consecutive bit patterns, so the
        // difference counts representable steps: 0x6fc77487 against 0x6fc77488 is 1. Widening to
        // signed before subtracting keeps a result just below the nearest from wrapping to a huge
        // unsigned number.
        EXPECT_LE(std::abs(static_cast<long>(r.bits) - static_cast<long>(c.nearest)), 1) << c.text;
    }
}

// The exponent saturates: far out of range is infinity or zero, never a
// value with the wrong sign or a wrapped exponent.
TEST(DecimalReader, OutOfRangeGivesInfinityOrZero) {
    const uint32_t inf = 0x7f800000;
    // The last two rows have a digit count and an exponent that cancel: 300 nines with e-300 is
    // just under 1 and rounds to it, and a 1 in the 301st decimal place with e301 is exactly 1.
    // Clamping either part too early would turn them into infinity or zero.
    struct {
        std::string text;
        uint32_t bits;
    } cases[] = {
        {"1e200", inf},
        {"1e-200", 0},
        {"3.5e38", inf},
        {"1e39", inf},
        {"1" + std::string(400, '0'), inf},
        {"0." + std::string(400, '0') + "1", 0},
        {"1e99999999999", inf},
        {"1e-99999999999", 0},
        {"0e99999999999", 0},
        {"0.0e-99999999999", 0},
        {std::string(300, '9') + "e-300", 0x3f800000},
        {"0." + std::string(300, '0') + "1e301", 0x3f800000},
    };
    for (const auto &c : cases) {
        // Some texts run to hundreds of characters, so a failure message shows only the first 40.
        EXPECT_EQ(read_decimal(c.text).bits, c.bits) << c.text.substr(0, 40);
    }
    // From here the scaling step is called directly with a value and a power of ten. The sign has
    // to survive saturation: -3 scaled by 100 gives negative infinity (0xff800000), and by -100
    // gives negative zero (0x80000000).
    EXPECT_EQ(bits_of(ox_decimal_exp(1, 200)), inf);
    EXPECT_EQ(bits_of(ox_decimal_exp(1, -200)), 0u);
    EXPECT_EQ(bits_of(ox_decimal_exp(-3, 100)), 0xff800000u);
    EXPECT_EQ(bits_of(ox_decimal_exp(-3, -100)), 0x80000000u);
    EXPECT_EQ(ox_decimal_exp(3, 38), 3e38f);
    EXPECT_EQ(ox_decimal_exp(7, 0), 7.0f);
    // Zero must stay zero under a huge exponent; multiplying it by an infinite power of ten would
    // give NaN.
    EXPECT_EQ(ox_decimal_exp(0, 1000000), 0.0f);
    // 10^45 is beyond the float range although the product is about 1.4, so scaling by one float
    // power of ten would yield infinity here.
    EXPECT_EQ(bits_of(ox_decimal_exp(std::numeric_limits<ox_float_t>::denorm_min(), 45)),
              0x3fb35dc0u);  // 1.4012985 from the smallest denormal
}

// Stopping early is not a failure: the caller gets the position and decides about the rest. A text
// with no digits stops at 0, and so does "-1", because signs are left to the caller. An exponent
// mark without a digit after it fails outright instead of stopping before the "e".
TEST(DecimalReader, StopsAtTheFirstOtherCharacter) {
    struct {
        const char *text;
        long stop;
    } cases[] = {
        {"1.5x", 3}, {"12j", 2}, {"1.2.3", 3}, {"7e5e", 3}, {"", 0},
        {".", 0},    {"e5", 0},  {"-1", 0},    {"1e", -1}, {"1e+", -1},
        {"2E_", -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(read_decimal(c.text).stop, c.stop) << c.text;
    }
}

// ---------------------------------------------------------------------------
// Float and complex text.

class NumberTextTest : public VmTest {
protected:
    // Gives either the repr of the parsed object or "Type: message" for a raised exception, so one
    // string column in a table can expect success or failure. The null lexer marks the text as
    // runtime input, for which errors are ValueError.
    static std::string parse_decimal(const std::string &text, bool allow_imag, bool force_complex) {
        std::string out;
        vm_raised r = vm_catch([&] {
            ox_obj_t o = ox_parse_num_decimal(text.data(), text.size(), allow_imag, force_complex,
                                              nullptr);
            out = vm_print_to_string(o, PRINT_REPR);
        });
        if (r.type != nullptr) {
            return std::string(qstr_str(r.type->name)) + ": " + r.message;
        }
        return out;
    }
    // Same result format as parse_decimal. Base 0 lets a prefix in the text choose the base.
    static std::string parse_integer(const std::string &text, int base) {
        std::string out;
        vm_raised r = vm_catch([&] {
            ox_obj_t o = ox_parse_num_integer(text.data(), text.size(), base, nullptr);
            out = vm_print_to_string(o, PRINT_REPR);
        });
        if (r.type != nullptr) {
            return std::string(qstr_str(r.type->name)) + ": " + r.message;
        }
        return out;
    }
};

// With both flags off, an imaginary suffix is an error. Whitespace is accepted around the number
// but not followed by more text, and magnitudes out of range give 0.0 or an infinity, not an
// exception.
TEST_F(NumberTextTest, FloatText) {
    const std::string bad = "ValueError: invalid syntax for number";
    struct {
        const char *text;
        std::string result;
    } cases[] = {
        {" 1_0.5e1 ", "105.0"},
        {"\t-2.5\n", "-2.5"},
        {"+3", "3.0"},
        {"-0", "-0.0"},
        {"-inf", "-inf"},
        {"Infinity", "inf"},
        {"+INF", "inf"},
        {"NAN", "nan"},
        {"-nan", "nan"},
        {"1e-200", "0.0"},
        {"-1e200", "-inf"},
        {"1e", bad},
        {"1e+", bad},
        {"", bad},
        {"   ", bad},
        {".", bad},
        {"-", bad},
        {"abc", bad},
        {"1.5j", bad},
        {"1.5 x", bad},
        {"infinit", bad},
        {"nanx", bad},
        {"1+2", bad},
        {"--1", bad},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parse_decimal(c.text, false, false), c.result) << '"' << c.text << '"';
    }
}

// A real part may only come first and the text must then end in a single j, so "2j+1" and "1+2"
// fail. A bare j counts as 1j, with its sign applied.
TEST_F(NumberTextTest, ComplexText) {
    const std::string bad = "ValueError: invalid syntax for number";
    struct {
        const char *text;
        bool force_complex;
        std::string result;
    } cases[] = {
        {"1+2j", true, "(1+2j)"},
        {" 1.5-2.5J ", true, "(1.5-2.5j)"},
        {"j", true, "1j"},
        {"-j", true, "-1j"},
        {"1-j", true, "(1-1j)"},
        {"3j", false, "3j"},  // a literal: imaginary without a forced result
        {"2.5", false, "2.5"},
        {"2.5", true, "(2.5+0j)"},
        {"-infj", true, "-infj"},
        {"1+nanj", true, "(1+nanj)"},
        {"1 2j", true, bad},
        {"2j+1", true, bad},
        {"1+2", true, bad},
        {"1+2j", false, bad},  // only complex() reads both parts
        {"1+2jj", true, bad},
        {"jj", true, bad},
    };
    // Imaginary text is allowed in each row; only force_complex varies. It turns "2.5" into
    // (2.5+0j) and is required for a text with two parts.
    for (const auto &c : cases) {
        EXPECT_EQ(parse_decimal(c.text, true, c.force_complex), c.result) << '"' << c.text << '"';
    }
}

// The sign of "-nan" and "-0" reaches a complex part (a float object keeps
// a single NaN).
TEST_F(NumberTextTest, SignBitOfComplexParts) {
    vm_raised r = vm_catch([] {
        const char text[] = "-nan-0j";
        // The length leaves out the array's terminating null, which would otherwise count as part
        // of the number.
        ox_obj_t z = ox_parse_num_decimal(text, sizeof text - 1, true, true, nullptr);
        ox_float_t re, im;
        ox_obj_complex_get(z, &re, &im);
        EXPECT_TRUE(std::isnan(re));
        EXPECT_TRUE(std::signbit(re));
        // This comparison also holds for negative zero, so the sign bit needs its own check below.
        EXPECT_EQ(im, 0.0f);
        EXPECT_TRUE(std::signbit(im));
    });
    // An exception would cut the lambda short and skip its checks, so the test also requires that
    // nothing was raised.
    EXPECT_EQ(r.type, nullptr);
}

// The decimal rows step across 2^30 in both directions and go on past 64 bits. A prefix counts
// only for base 0 or its own base, and the message names the base it settled on: "0b102" with base
// 0 reports base 2. Without a prefix, a leading zero is accepted only if all digits are zero. "zz"
// in base 36 is 35 * 36 + 35 = 1295.
TEST_F(NumberTextTest, IntegerText) {
    struct {
        const char *text;
        int base;
        std::string result;
    } cases[] = {
        {" 1_000 ", 10, "1000"},
        {"-42", 0, "-42"},
        {"+7", 10, "7"},
        {"0x1f", 16, "31"},
        {"0x1f", 0, "31"},
        {"0X1F", 0, "31"},
        {"-0o17", 0, "-15"},
        {"0b101", 2, "5"},
        {"zz", 36, "1295"},
        {"ZZ", 36, "1295"},
        {"000", 0, "0"},
        {"0_0", 0, "0"},
        {"0", 0, "0"},
        {"1073741823", 10, "1073741823"},
        {"-1073741824", 10, "-1073741824"},
        {"1073741824", 10, "1073741824"},
        {"-1073741825", 0, "-1073741825"},
        {"1_000_000_000_000_000_000_000", 0, "1000000000000000000000"},
        {"0xffff_ffff_ffff_ffff", 0, "18446744073709551615"},
        {"0x1f", 10, "ValueError: invalid syntax for integer with base 10"},
        {"010", 0, "ValueError: invalid syntax for integer with base 0"},
        {"012", 0, "ValueError: invalid syntax for integer with base 0"},
        {"0b102", 0, "ValueError: invalid syntax for integer with base 2"},
        {"0x", 16, "ValueError: invalid syntax for integer with base 16"},
        {"", 10, "ValueError: invalid syntax for integer with base 10"},
        {" - 1", 10, "ValueError: invalid syntax for integer with base 10"},
        {"12a", 10, "ValueError: invalid syntax for integer with base 10"},
        {"99999999999999999999x", 10, "ValueError: invalid syntax for integer with base 10"},
        {"1.5", 10, "ValueError: invalid syntax for integer with base 10"},
        {"1", 1, "ValueError: base must be 2-36"},
        {"1", 37, "ValueError: base must be 2-36"},
        {"1", -2, "ValueError: base must be 2-36"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parse_integer(c.text, c.base), c.result) << '"' << c.text << "\" base " << c.base;
    }
}

// Any text made of number characters is a number or a ValueError, never
// something else (run under the sanitizers this also guards the reads).
TEST_F(NumberTextTest, ArbitraryTextIsANumberOrAValueError) {
    const char alphabet[] = "0123456789+-.eEjJ_ infINFnaNtyx\t";
    // A fixed seed produces the same 3000 texts on every run, so a failure can be repeated.
    uint32_t state = 99;
    for (int i = 0; i < 3000; i++) {
        char text[12];
        state = state * 1664525u + 1013904223u;
        // Lengths run from 0 to 11 and the buffer is never terminated, so the parsers must go by
        // len alone. The draws use the upper bits of the state because the low bits of such a
        // generator repeat quickly.
        size_t len = (state >> 24) % sizeof text;
        for (size_t k = 0; k < len; k++) {
            state = state * 1664525u + 1013904223u;
            text[k] = alphabet[(state >> 16) % (sizeof alphabet - 1)];
        }
        // Each text is read three ways: as a float, as a complex with both flags on, and as an
        // integer with base 0.
        for (int mode = 0; mode < 3; mode++) {
            vm_raised r = vm_catch([&] {
                if (mode == 2) {
                    ox_parse_num_integer(text, len, 0, nullptr);
                } else {
                    ox_parse_num_decimal(text, len, mode == 1, mode == 1, nullptr);
                }
            });
            if (r.type != nullptr) {
                ASSERT_EQ(r.type, &ox_type_ValueError) << std::string(text, len);
            }
        }
    }
}

// A bad literal in source is a SyntaxError located at the lexer's current
// token, with no block name.
TEST_F(NumberTextTest, BadLiteralIsASyntaxErrorAtTheToken) {
    ox_lexer_t lex{};
    // These two fields are what the traceback entries checked below must repeat; the rest of the
    // lexer stays zeroed.
    lex.source_name = OX_QSTR__lt_module_gt_;
    lex.tok_line = 12;
    struct {
        bool integer;
        const char *text;
        const char *message;
    } cases[] = {
        {false, "1e", "invalid syntax for number"},
        {false, "1.5jj", "invalid syntax for number"},
        {true, "0x", "invalid syntax for integer with base 16"},
        {true, "09", "invalid syntax for integer with base 0"},
    };
    for (const auto &c : cases) {
        vm_raised r = vm_catch([&] {
            // Passing the lexer is what turns the error into a SyntaxError. The other arguments
            // are those of a source literal: base 0 for integers, and imaginary allowed without a
            // forced complex.
            if (c.integer) {
                ox_parse_num_integer(c.text, std::strlen(c.text), 0, &lex);
            } else {
                ox_parse_num_decimal(c.text, std::strlen(c.text), true, false, &lex);
            }
        });
        ASSERT_EQ(r.type, &ox_type_SyntaxError) << c.text;
        EXPECT_EQ(r.message, c.message);
        size_t n;
        size_t *entries;
        ox_obj_exception_get_traceback(r.exception, &n, &entries);
        // Stops the test before the three entries are indexed if the traceback has another length.
        ASSERT_EQ(n, 3u) << c.text;
        EXPECT_EQ(entries[0], OX_QSTR__lt_module_gt_);
        EXPECT_EQ(entries[1], 12u);
        EXPECT_EQ(entries[2], OX_QSTR_NULL);
    }
}

// The call returns how many prefix characters to skip and rewrites the base in place. "0b10" in
// base 16 skips nothing, since b is a hex digit there. "010" with base 0 yields base 1, in which 0
// is the only digit below the base, in line with "010" being rejected and "000" accepted above.
TEST_F(NumberTextTest, PrefixSettlesTheBase) {
    struct {
        const char *text;
        int base_in;
        size_t skip;
        int base_out;
    } cases[] = {
        {"0x10", 0, 2, 16}, {"0o10", 8, 2, 8},  {"0b10", 0, 2, 2},  {"0x10", 10, 0, 10},
        {"0b10", 16, 0, 16}, {"010", 0, 0, 1},  {"10", 0, 0, 10},   {"0", 0, 0, 10},
    };
    for (const auto &c : cases) {
        // A copy is needed because the function writes through the pointer and the table row is
        // const.
        int base = c.base_in;
        EXPECT_EQ(ox_parse_num_base(c.text, std::strlen(c.text), &base), c.skip) << c.text;
        EXPECT_EQ(base, c.base_out) << c.text;
    }
}
