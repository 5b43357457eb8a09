// The float formatter: the shortest form of repr, "e"/"f"/"g" requests with
// their precisions and signs, the bounded buffer, and read-back of every
// text to the same float object.
//
// Expected texts are for the value a float object holds (30 bits; the two
// dropped bits are refilled from the two above them), so 12345678.0 prints
// as 12345679 and pi as 3.1415925. They were worked out from the rules
// (at most 9 computed digits, generation from 6 digits, the first text that
// reads back wins, then zeros) with Python's struct module doing the
// single-precision rounding.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "py/formatfloat.h"
#include "py/parsenum.h"
#include "py/print.h"

namespace {

ox_float_t as_object(ox_float_t f) { return ox_obj_float_get(ox_obj_new_float(f)); }

std::string format(ox_float_t f, char fmt, int prec, char sign = 0, size_t buf_size = 64) {
    char buf[256];
    int len = ox_format_float(as_object(f), buf, buf_size, fmt, prec, sign);
    EXPECT_EQ(static_cast<size_t>(len), std::strlen(buf));
    return std::string(buf, static_cast<size_t>(len));
}

// The whole text of a split request, zero runs put back in.
std::string format_split(ox_float_t f, char fmt, int prec, size_t buf_size, char sign = 0) {
    char buf[256];
    std::memset(buf, '#', sizeof buf);
    ox_float_zeros_t zeros;
    int len = ox_format_float_split(f, buf, buf_size, fmt, prec, sign, &zeros);
    for (size_t i = buf_size; i < sizeof buf; i++) {
        EXPECT_EQ(buf[i], '#') << "wrote past the buffer at " << i;
    }
    EXPECT_LE(zeros.at[0], zeros.at[1]);
    EXPECT_LE(zeros.at[1], static_cast<size_t>(len));
    std::string text(buf, zeros.at[0]);
    text.append(zeros.count[0], '0');
    text.append(buf + zeros.at[0], zeros.at[1] - zeros.at[0]);
    text.append(zeros.count[1], '0');
    text.append(buf + zeros.at[1], static_cast<size_t>(len) - zeros.at[1]);
    EXPECT_EQ(text.size(), ox_float_text_len(static_cast<size_t>(len), &zeros));
    return text;
}

std::string repr_text(ox_float_t f) { return format(f, 'g', OX_FORMAT_FLOAT_PREC_REPR); }

ox_float_t from_bits(uint32_t b) {
    ox_float_t f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

}  // namespace

TEST(FormatFloat, ShortestFormOfRepr) {
    struct {
        ox_float_t value;
        const char *text;
    } cases[] = {
        {0.1f, "0.1"},
        {1.0f, "1"},
        {1e16f, "1e+16"},
        {1e15f, "1000000000000000"},
        {1e-5f, "1e-05"},
        {0.0001f, "0.0001"},
        {9.5e-5f, "9.5e-05"},
        {0.0f, "0"},
        {-0.0f, "-0"},
        {1.0f / 3.0f, "0.3333333"},
        {2.71828183f, "2.718282"},
        {123.456f, "123.456"},
        {-2.5f, "-2.5"},
        {100.0f, "100"},
        {65504.0f, "65504"},
        {1e10f, "10000000000"},
        {16777216.0f, "16777220"},
        {1e38f, "1e+38"},
        {std::numeric_limits<ox_float_t>::max(), "3.402823e+38"},
        {1e-40f, "9.99967e-41"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
        {NAN, "nan"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(repr_text(c.value), c.text) << "value " << c.value;
    }
}

TEST(FormatFloat, RequestsWithPrecision) {
    struct {
        ox_float_t value;
        char fmt;
        int prec;
        char sign;
        const char *text;
    } cases[] = {
        {1.5f, 'e', 6, 0, "1.500000e+00"},
        {0.0f, 'e', 6, 0, "0.000000e+00"},
        {12345.678f, 'e', 6, 0, "1.234568e+04"},
        {1e-40f, 'e', 3, 0, "1.000e-40"},
        {1.5f, 'e', 0, 0, "2e+00"},
        {9.999f, 'e', 2, 0, "1.00e+01"},  // the carry raises the exponent
        {123.456f, 'E', 3, 0, "1.235E+02"},
        {1.0f / 3.0f, 'e', 8, 0, "3.33333300e-01"},  // read back at 7 digits, then zeros
        {2.675f, 'f', 2, 0, "2.67"},                  // the value is 2.6749999...
        {0.004f, 'f', 2, 0, "0.00"},
        {0.005f, 'f', 2, 0, "0.00"},                  // 0.0049999...
        {0.006f, 'f', 2, 0, "0.01"},
        {0.5f, 'f', 0, 0, "0"},                       // a tie prefers the last digit 0
        {9.9999f, 'f', 2, 0, "10.00"},               // the carry adds an integer digit
        {0.0f, 'f', 3, 0, "0.000"},
        {1e-7f, 'f', 3, 0, "0.000"},
        {1234.5f, 'f', 1, 0, "1234.5"},
        {0.1f, 'f', 10, 0, "0.1000000000"},
        {1.0f / 3.0f, 'f', 8, 0, "0.33333330"},
        {3e38f, 'f', 0, 0, "300000000000000000000000000000000000000"},
        {0.0001234f, 'g', 6, 0, "0.0001234"},
        {123456789.0f, 'g', 6, 0, "1.23457e+08"},
        {100000.0f, 'g', 6, 0, "100000"},
        {1000000.0f, 'g', 6, 0, "1e+06"},
        {999999.5f, 'g', 6, 0, "1e+06"},
        {1e-10f, 'G', 6, 0, "1E-10"},
        {0.1f, 'g', 0, 0, "0.1"},
        {1e15f, 'g', 20, 0, "1000000000000000"},
        {1.5f, 'f', 1, '+', "+1.5"},
        {1.5f, 'f', 1, ' ', " 1.5"},
        {-1.5f, 'f', 1, '+', "-1.5"},
        {-0.0f, 'f', 1, '+', "-0.0"},
        {NAN, 'f', 2, '+', "+nan"},
        {INFINITY, 'F', 2, 0, "INF"},
        {-INFINITY, 'e', 2, 0, "-inf"},
        {NAN, 'G', 2, 0, "NAN"},
        {2.5f, 'g', -1, 0, "2.5"},  // a negative precision means 6
        {2.5f, 'e', -1, 0, "2.500000e+00"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(format(c.value, c.fmt, c.prec, c.sign), c.text)
            << c.value << " '" << c.fmt << "' " << c.prec;
    }
}

// A precision longer than the buffer never writes past it. The split form
// gives the exact text through its zero runs; the plain form lowers the
// precision until the text fits.
TEST(FormatFloat, PrecisionBeyondTheBuffer) {
    EXPECT_EQ(format_split(0.5f, 'f', 40, 33), "0." + std::string(1, '5') + std::string(39, '0'));
    EXPECT_EQ(format_split(1.5e-30f, 'f', 40, 33),
              "0." + std::string(29, '0') + "15" + std::string(9, '0'));
    EXPECT_EQ(format_split(1.0f, 'e', 60, 33), "1." + std::string(60, '0') + "e+00");
    EXPECT_EQ(format_split(-2.0f, 'E', 40, 19, '+'), "-2." + std::string(40, '0') + "E+00");
    EXPECT_EQ(format_split(0.0f, 'f', 100, 19), "0." + std::string(100, '0'));
    EXPECT_EQ(format_split(1e30f, 'g', 40, 19), "1" + std::string(30, '0'));
    EXPECT_EQ(format_split(1e30f, 'f', 2, 33), "1" + std::string(30, '0') + ".00");
    EXPECT_EQ(format_split(2.5e30f, 'f', 1, 33), "25" + std::string(29, '0') + ".0");

    std::string bounded = format(0.5f, 'f', 40, 0, 33);
    EXPECT_EQ(bounded, "0.5" + std::string(29, '0'));
    EXPECT_EQ(format(1.0f, 'e', 60, 0, 19), "1.000000000000e+00");
    EXPECT_EQ(format(1.5e-30f, 'f', 40, 0, 33), "0." + std::string(29, '0') + "2");
}

// Where several texts of the same length read back to the same object (the
// object keeps 30 bits, so a whole range of decimals does), the first one
// the search meets is printed; whichever it is, it reads back and is no
// longer than the digits the value needs.
TEST(FormatFloat, ReprOfValuesWithSeveralCandidateTexts) {
    const struct {
        ox_float_t value;
        size_t max_digits;
    } cases[] = {
        {3.14159265f, 8},       {2.0f / 3.0f, 7},  {12345678.0f, 8},
        {123456789.0f, 8},      {33554436.0f, 8},  {0.2f, 1},
        {std::numeric_limits<ox_float_t>::min(), 8},
    };
    for (const auto &c : cases) {
        std::string text = repr_text(c.value);
        ox_float_t back;
        const char *end = ox_parse_float_internal(text.data(), text.data() + text.size(), &back);
        EXPECT_EQ(end, text.data() + text.size()) << text;
        EXPECT_EQ(ox_obj_new_float(back), ox_obj_new_float(c.value)) << text;
        std::string digits;
        for (char ch : text.substr(0, text.find('e'))) {
            if (ch >= '0' && ch <= '9') {
                digits += ch;
            }
        }
        digits.erase(0, digits.find_first_not_of('0'));
        digits.erase(digits.find_last_not_of('0') + 1);
        EXPECT_LE(digits.size(), c.max_digits) << text;
    }
}

// The printer's fixed 33-byte buffer takes any precision through the zero
// runs: "%.40f" % 0.5 is the whole text, padded to its width.
TEST(FormatFloat, PrinterWritesLongPrecisionsWhole) {
    std::string out;
    ox_print_t print{&out, [](void *data, const char *str, size_t len) {
                         static_cast<std::string *>(data)->append(str, len);
                     }};
    int n = ox_print_float(&print, 0.5f, 'f', 0, ' ', 45, 40);
    EXPECT_EQ(out, "   0.5" + std::string(39, '0'));
    EXPECT_EQ(n, 45);
    out.clear();
    ox_print_float(&print, -1.5e-30f, 'e', FMT_SIGN_PLUS, ' ', 0, 50);
    EXPECT_EQ(out, "-1.5" + std::string(49, '0') + "e-30");
}

// "f" with more integer digits than the buffer holds is written as "g".
TEST(FormatFloat, FixedFormWithoutRoomForItsIntegerDigits) {
    EXPECT_EQ(format(1e35f, 'f', 2, 0, 33), "1e+35");
    EXPECT_EQ(format_split(1e35f, 'f', 2, 33), "1e+35");
    EXPECT_EQ(format(1e35f, 'f', 2, 0, 64), "100000000000000000000000000000000000.00");
}

// Whatever the buffer, the split text is the same once its zero runs are
// put back (for values whose integer digits fit the smallest buffer).
TEST(FormatFloat, SplitTextDoesNotDependOnTheBuffer) {
    const struct {
        ox_float_t value;
        char fmt;
        int prec;
    } cases[] = {
        {0.5f, 'f', 40}, {1.5e-30f, 'f', 45}, {123.25f, 'f', 30}, {7e-45f, 'e', 50},
        {1e15f, 'f', 20}, {0.1f, 'g', 60},    {3.0f, 'G', 25},    {1e-3f, 'F', 18},
    };
    for (const auto &c : cases) {
        std::string wide = format_split(c.value, c.fmt, c.prec, 200);
        EXPECT_EQ(format_split(c.value, c.fmt, c.prec, OX_FORMAT_FLOAT_MIN_BUF), wide);
        EXPECT_EQ(format_split(c.value, c.fmt, c.prec, 33), wide);
    }
}

// Every float object's repr, and its 9-digit "e" form, reads back to the
// same object through the decimal parser, with at most 9 significant
// digits.
TEST(FormatFloat, EveryTextReadsBackToTheSameObject) {
    uint32_t state = 12345;
    for (int i = 0; i < 20000; i++) {
        state = state * 1664525u + 1013904223u;
        uint32_t bits = state;
        if (i % 4 == 0) {
            bits = (bits & 0x807FFFFFu) | ((100u + bits % 56u) << 23);  // near 1
        }
        ox_float_t f = from_bits(bits);
        if (!std::isfinite(f)) {
            continue;
        }
        f = as_object(f);
        const char *fmts[] = {"g", "e"};
        const int precs[] = {OX_FORMAT_FLOAT_PREC_REPR, 8};
        for (int k = 0; k < 2; k++) {
            char buf[32];
            int len = ox_format_float(f, buf, sizeof buf, fmts[k][0], precs[k], 0);
            const char *text = buf[0] == '-' ? buf + 1 : buf;
            ox_float_t back;
            const char *end = ox_parse_float_internal(text, buf + len, &back);
            ASSERT_EQ(end, buf + len) << buf;
            if (buf[0] == '-') {
                back = -back;
            }
            ASSERT_EQ(ox_obj_new_float(back), ox_obj_new_float(f)) << buf << " from bits " << bits;
            std::string digits;
            for (const char *p = text; p < buf + len && *p != 'e'; p++) {
                if (*p != '.') {
                    digits += *p;
                }
            }
            if (k == 0) {
                digits.erase(0, digits.find_first_not_of('0'));
                digits.erase(digits.find_last_not_of('0') + 1);
                ASSERT_LE(digits.size(), 9u) << buf;
            } else {
                ASSERT_EQ(digits.size(), 9u) << buf;
            }
        }
    }
}
