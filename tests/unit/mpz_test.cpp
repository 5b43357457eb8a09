// Arbitrary-precision arithmetic driven directly on mpz numbers. Every
// expected value below was computed with python3 (arbitrary-precision ints
// with floor division and infinite two's-complement bitwise operations).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "py/mpz.h"
#include "py/objint.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Drives the mpz functions through tables of decimal strings: num() parses the operands, one
// operation runs, and text() turns the result back into decimal for comparison with the expected
// column. Parsing and printing therefore underlie nearly every check, and a fault in either shows
// up across many tests at once. Result numbers are often reused from one call to the next, so an
// operation must fully replace the old value and sign of its destination. The last test asks for
// sizes that cannot be had and then computes again on the same heap.
class MpzTest : public VmTest {};

// A number from decimal text with an optional "-". Digits live on the
// instance's heap and die with it.
mpz_t num(const char *dec) {
    // The struct is returned by value, so the caller's copy goes on using the digits allocated
    // here. The number has to be initialised before mpz_set_from_str, which stores into an
    // existing number.
    mpz_t z;
    mpz_init_zero(&z);
    bool neg = dec[0] == '-';
    const char *digits = dec + (neg ? 1 : 0);
    size_t len = std::strlen(digits);
    // The sign is passed as a flag and never as part of the digits. Requiring the whole length to
    // be used catches a typing error in a table, which would otherwise silently give a shorter
    // number. It is an EXPECT because the ASSERT macros cannot be used in a function that returns
    // a value.
    EXPECT_EQ(mpz_set_from_str(&z, digits, len, neg, 10), len) << dec;
    return z;
}

// The defaults give plain decimal: no prefix, and a comma of 0 for no grouping. base_char selects
// the case of digits above 9, as in "ff" for 'a' and "FF" for 'A'.
std::string text(const mpz_t *z, unsigned base = 10, const char *prefix = nullptr,
                 char base_char = 'a', char comma = 0) {
    // The buffer is sized from the bit count before any digit is known, so the size is an upper
    // bound and the text may be shorter. The prefix and the separator take room too and have to be
    // the same ones that are passed to the conversion below.
    std::vector<char> buf(ox_int_format_size(mpz_max_num_bits(z), static_cast<int>(base), prefix, comma));
    size_t n = mpz_as_str_inpl(z, base, prefix, base_char, comma, buf.data());
    EXPECT_LE(n, buf.size());
    return std::string(buf.data(), n);
}

// ---------------------------------------------------------------------------

struct arith_case {
    // The last two columns satisfy a = b * floor_quotient + remainder, with a remainder that is
    // zero or has the sign of b. For -7 and 2 that is 2 * -4 + 1 = -7, and for 7 and -2 it is -2 *
    // -4 - 1 = 7.
    const char *a, *b, *sum, *difference, *product, *floor_quotient, *remainder;
};
// Operands with opposite signs appear both with and without a remainder: -7 // 2 must step down
// from -3 to -4, while -1073741824 // 1 is exact and must not step. The rows at 1073741823 and
// 1073741824 cross 2^30 in both directions, and the last two have a divisor far larger than the
// dividend.
const arith_case arith_cases[] = {
    {"7", "2", "9", "5", "14", "3", "1"},
    {"-7", "2", "-5", "-9", "-14", "-4", "1"},
    {"7", "-2", "5", "9", "-14", "-4", "-1"},
    {"-7", "-2", "-9", "-5", "14", "3", "-1"},
    {"1073741824", "1", "1073741825", "1073741823", "1073741824", "1073741824", "0"},
    {"1073741823", "1", "1073741824", "1073741822", "1073741823", "1073741823", "0"},
    {"-1073741824", "-1", "-1073741825", "-1073741823", "1073741824", "1073741824", "0"},
    {"-1073741824", "1", "-1073741823", "-1073741825", "-1073741824", "-1073741824", "0"},
    {"100000000000000000000", "7", "100000000000000000007", "99999999999999999993", "700000000000000000000", "14285714285714285714", "2"},
    {"-100000000000000000000", "7", "-99999999999999999993", "-100000000000000000007", "-700000000000000000000", "-14285714285714285715", "5"},
    {"100000000000000000000", "-7", "99999999999999999993", "100000000000000000007", "-700000000000000000000", "-14285714285714285715", "-5"},
    {"-100000000000000000000", "-7", "-100000000000000000007", "-99999999999999999993", "700000000000000000000", "14285714285714285714", "-2"},
    {"18446744073709551615", "4294967297", "18446744078004518912", "18446744069414584318", "79228162532711081662958534655", "4294967295", "0"},
    {"-18446744073709551616", "4294967295", "-18446744069414584321", "-18446744078004518911", "-79228162495817593519834398720", "-4294967298", "4294967294"},
    {"717897987691852588770249", "847288609443", "717897987692699877379692", "717897987691005300160806", "608266787713357709119683992618861307", "847288609443", "0"},
    {"-717897987691852588770250", "847288609443", "-717897987691005300160807", "-717897987692699877379693", "-608266787713357709119684839907470750", "-847288609444", "847288609442"},
    {"12345678901234567890123", "-98765432109876", "12345678802469135780247", "12345678999999999999999", "-1219326311370211245953376009631154748", "-124999999", "-13734500000001"},
    {"79228162514264337593543950335", "281474976710655", "79228162514264619068520660990", "79228162514264056118567239680", "22300745198530543913373204008029292985319425", "281474976710657", "0"},
    {"1267650600228229401496703205376", "-1152921504606846977", "1267650600227076479992096358399", "1267650600229382323001310052353", "-1461501637330902919471335432944512421152635748352", "-1099511627776", "-1099511627776"},
    {"1208925819614629174706176", "9223372036854775809", "1208935042986666029481985", "1208916596242592319930367", "11150372599265311571976784955938809927696384", "131071", "9223372036854644737"},
    {"2596148429267413814265248164610047", "281470681743361", "2596148429267413814546718846353408", "2596148429267413813983777482866686", "730739668292854789938700915912819169424696147967", "9223512776490614783", "140731045904384"},
    {"5", "1000000000000000000000000000000", "1000000000000000000000000000005", "-999999999999999999999999999995", "5000000000000000000000000000000", "0", "5"},
    {"-5", "1000000000000000000000000000000", "999999999999999999999999999995", "-1000000000000000000000000000005", "-5000000000000000000000000000000", "-1", "999999999999999999999999999995"},
};

TEST_F(MpzTest, ArithmeticWithSignsAndFloorDivision) {
    for (const arith_case &c : arith_cases) {
        // All rows share the same source lines, so the trace is what tells which operands a
        // failure belongs to.
        SCOPED_TRACE(std::string(c.a) + " op " + c.b);
        // r takes the sum, the difference, the product and the remainder in turn. A long result is
        // often followed by a shorter one, so digits left over from the previous call would show
        // in the text.
        mpz_t a = num(c.a), b = num(c.b), r, q;
        mpz_init_zero(&r);
        mpz_init_zero(&q);
        mpz_add_inpl(&r, &a, &b);
        EXPECT_EQ(text(&r), c.sum);
        mpz_sub_inpl(&r, &a, &b);
        EXPECT_EQ(text(&r), c.difference);
        mpz_mul_inpl(&r, &a, &b);
        EXPECT_EQ(text(&r), c.product);
        // Quotient and remainder come from one call and go to two separate numbers; a and b have
        // to come through unchanged, because the comparison below still reads them.
        mpz_divmod_inpl(&q, &r, &a, &b);
        EXPECT_EQ(text(&q), c.floor_quotient);
        EXPECT_EQ(text(&r), c.remainder);
        // Comparison agrees with the sign of the difference.
        int expect_cmp = c.difference[0] == '-' ? -1 : std::strcmp(c.difference, "0") == 0 ? 0 : 1;
        EXPECT_EQ(mpz_cmp(&a, &b), expect_cmp);
    }
}

// Aliasing is dangerous because an operation could overwrite digits it has yet to read. Addition
// writes over its left operand, subtraction and multiplication over the right one, and division
// over both at once.
TEST_F(MpzTest, DestinationMayBeAnOperand) {
    for (const arith_case &c : arith_cases) {
        SCOPED_TRACE(std::string(c.a) + " op " + c.b);
        mpz_t a = num(c.a), b = num(c.b);
        mpz_add_inpl(&a, &a, &b);  // a = a + b
        EXPECT_EQ(text(&a), c.sum);
        // Each operation needs newly parsed operands, since the one before destroyed its own. In
        // the row for -7 and 2, a already holds -5 at this point.
        mpz_t a2 = num(c.a), b2 = num(c.b);
        mpz_sub_inpl(&b2, &a2, &b2);  // b = a - b
        EXPECT_EQ(text(&b2), c.difference);
        mpz_t a3 = num(c.a), b3 = num(c.b);
        mpz_mul_inpl(&b3, &a3, &b3);
        EXPECT_EQ(text(&b3), c.product);
        mpz_t a4 = num(c.a), b4 = num(c.b);
        mpz_divmod_inpl(&a4, &b4, &a4, &b4);  // quotient over the dividend, remainder over the divisor
        EXPECT_EQ(text(&a4), c.floor_quotient);
        EXPECT_EQ(text(&b4), c.remainder);
    }
}

// Zero must have a single form, or equal values could differ in their sign. Each step reaches zero
// by another route: parsing, cancelling, multiplying, dividing, negating and inverting.
TEST_F(MpzTest, ZeroIsNeverNegative) {
    mpz_t five = num("5"), minus_five = num("-5"), big = num("-1267650600228229401496703205376"), r;
    mpz_init_zero(&r);
    mpz_t minus_zero = num("-0");
    // num() passes the digit "0" together with a set negative flag, so the parser itself has to
    // drop the sign.
    EXPECT_FALSE(mpz_is_neg(&minus_zero));
    mpz_add_inpl(&r, &five, &minus_five);
    EXPECT_TRUE(mpz_is_zero(&r) && !mpz_is_neg(&r));
    mpz_sub_inpl(&r, &big, &big);
    EXPECT_TRUE(mpz_is_zero(&r) && !mpz_is_neg(&r));
    // The operands are a negative number and a zero that was written with a minus, so a sign
    // worked out from the operands alone must give way once the product is zero.
    mpz_mul_inpl(&r, &big, &minus_zero);
    EXPECT_TRUE(mpz_is_zero(&r) && !mpz_is_neg(&r));
    // A null remainder asks for the quotient alone. The signs are equal, so the exact quotient is
    // a tiny positive fraction and its floor is 0; -5 divided by a large positive number would
    // give -1 instead.
    mpz_divmod_inpl(&r, nullptr, &minus_five, &big);  // -5 // -2^100 == 0
    EXPECT_TRUE(mpz_is_zero(&r) && !mpz_is_neg(&r));
    mpz_neg_inpl(&r, &minus_zero);
    EXPECT_FALSE(mpz_is_neg(&r));
    mpz_t minus_one = num("-1");
    // Inverting computes -a - 1, so -1 becomes 0 and the negative sign of the operand must not
    // carry over.
    mpz_not_inpl(&r, &minus_one);
    EXPECT_TRUE(mpz_is_zero(&r) && !mpz_is_neg(&r));
    EXPECT_EQ(text(&r), "0");
}

struct shift_case {
    const char *a;
    size_t n;
    const char *shl, *shr;
};
// A right shift is a floor division by 2^n, so the bits shifted out matter for a negative number.
// With n = 40, -1099511627776 is exactly -2^40 and gives -1, one less gives -2, and one more still
// gives -1. Shifting out all the bits of a negative number leaves -1, not 0.
const shift_case shift_cases[] = {
    {"1", 100, "1267650600228229401496703205376", "0"},
    {"-1", 100, "-1267650600228229401496703205376", "-1"},
    {"-5", 1, "-10", "-3"},
    {"-5", 100, "-6338253001141147007483516026880", "-1"},
    {"-1099511627776", 40, "-1208925819614629174706176", "-1"},
    {"-1099511627777", 40, "-1208925819615728686333952", "-2"},
    {"-1099511627775", 40, "-1208925819613529663078400", "-1"},
    {"12157665459056928801", 17, "1593529527049509771804672", "92755626366095"},
    {"-12157665459056928801", 17, "-1593529527049509771804672", "-92755626366096"},
    {"-12157665459056928801", 64, "-224269343257001716702690972139746492416", "-1"},
    {"281474976710655", 16, "18446744073709486080", "4294967295"},
    {"-18446744073709551616", 63, "-170141183460469231731687303715884105728", "-2"},
    {"-18446744073709551616", 64, "-340282366920938463463374607431768211456", "-1"},
    {"-18446744073709551616", 65, "-680564733841876926926749214863536422912", "-1"},
    {"12345", 0, "12345", "12345"},
};

TEST_F(MpzTest, ShiftsRoundNegativesTowardsMinusInfinity) {
    for (const shift_case &c : shift_cases) {
        SCOPED_TRACE(std::string(c.a) + " by " + std::to_string(c.n));
        mpz_t a = num(c.a), r;
        mpz_init_zero(&r);
        mpz_shl_inpl(&r, &a, c.n);
        EXPECT_EQ(text(&r), c.shl);
        mpz_shr_inpl(&r, &a, c.n);
        EXPECT_EQ(text(&r), c.shr);
        // This comes last because it destroys a, which both shifts above read.
        mpz_shr_inpl(&a, &a, c.n);  // in place
        EXPECT_EQ(text(&a), c.shr);
    }
}

struct bitwise_case {
    const char *a, *b, *and_, *or_, *xor_, *not_a;
};
// Negative operands behave as if they had endless leading one bits. -32768 ends in 0x8000 and
// -32769 in 0x7fff, so AND clears the low 16 bits and gives -65536, OR gives -1 and XOR gives
// 65535. The AND result is larger in magnitude than both operands, so its size cannot be taken
// from theirs.
const bitwise_case bitwise_cases[] = {
    {"-1099511627776", "65535", "0", "-1099511562241", "-1099511562241", "1099511627775"},
    {"-1", "1099511627776", "1099511627776", "-1", "-1099511627777", "0"},
    {"1099511627776", "-1099511627776", "1099511627776", "-1099511627776", "-2199023255552", "-1099511627777"},
    {"-32768", "-32769", "-65536", "-1", "65535", "32767"},
    {"-18446744073709551616", "-18446744073709551616", "-18446744073709551616", "-18446744073709551616", "0", "18446744073709551615"},
    {"-205891132094649", "617673396283947", "563517024698883", "-151734760509585", "-715251785208468", "205891132094648"},
    {"-205891132094649", "-95367431640625", "-281466251181753", "-19792312553521", "261673938628232", "205891132094648"},
    {"17361641481138401520", "-267390960", "17361641481122672656", "-251662096", "-17361641481374334752", "-17361641481138401521"},
    {"1099511627776", "0", "0", "1099511627776", "1099511627776", "-1099511627777"},
    {"-4294967295", "4294967295", "1", "-1", "-2", "4294967294"},
    {"1099511627776", "-1", "1099511627776", "-1", "-1099511627777", "-1099511627777"},
};

TEST_F(MpzTest, BitwiseOperationsActOnTwosComplement) {
    for (const bitwise_case &c : bitwise_cases) {
        SCOPED_TRACE(std::string(c.a) + " op " + c.b);
        mpz_t a = num(c.a), b = num(c.b), r;
        mpz_init_zero(&r);
        mpz_and_inpl(&r, &a, &b);
        EXPECT_EQ(text(&r), c.and_);
        mpz_or_inpl(&r, &a, &b);
        EXPECT_EQ(text(&r), c.or_);
        mpz_xor_inpl(&r, &a, &b);
        EXPECT_EQ(text(&r), c.xor_);
        mpz_not_inpl(&r, &a);
        EXPECT_EQ(text(&r), c.not_a);
        mpz_and_inpl(&b, &a, &b);  // destination is the right operand
        EXPECT_EQ(text(&b), c.and_);
    }
}

struct pow_case {
    const char *base, *exp, *result;
};
// An exponent of 0 gives 1 even for the base 0. The negative bases have odd exponents, so their
// results must keep the minus sign.
const pow_case pow_cases[] = {
    {"2", "100", "1267650600228229401496703205376"},
    {"-3", "41", "-36472996377170786403"},
    {"10", "30", "1000000000000000000000000000000"},
    {"7", "0", "1"},
    {"0", "0", "1"},
    {"0", "5", "0"},
    {"-1", "1000001", "-1"},
    {"1099511627776", "3", "1329227995784915872903807060280344576"},
    {"-131075", "7", "-664720487854739385905241131591796875"},
};

TEST_F(MpzTest, Power) {
    for (const pow_case &c : pow_cases) {
        SCOPED_TRACE(std::string(c.base) + " ** " + c.exp);
        mpz_t a = num(c.base), e = num(c.exp), r;
        mpz_init_zero(&r);
        mpz_pow_inpl(&r, &a, &e);
        EXPECT_EQ(text(&r), c.result);
        // The base is also the destination here, so its original value has to last through all the
        // multiplications. The exponent is only read, which is why e can serve both calls.
        mpz_pow_inpl(&a, &a, &e);
        EXPECT_EQ(text(&a), c.result);
    }
    // Callers route negative exponents to floats; the number itself gives 0.
    mpz_t two = num("2"), minus_one = num("-1"), r;
    mpz_init_zero(&r);
    mpz_pow_inpl(&r, &two, &minus_one);
    EXPECT_EQ(text(&r), "0");
}

struct pow3_case {
    const char *base, *exp, *mod, *result;
};
// The result is reduced as in floor division: 5 ** 3 is 125 = -7 * -18 - 1, which gives -1. The
// reduction applies to an exponent of 0 as well, where the plain power is 1: modulus 1 gives 0 and
// modulus -5 gives -4.
const pow3_case pow3_cases[] = {
    {"3", "200", "1000000007", "136318165"},
    {"-3", "201", "100000000000000000039", "53970770191665700566"},
    {"1267650600228229401496703205377", "18446744073709551629", "2305843009213693951", "785657971583118616"},
    {"5", "3", "-7", "-1"},
    {"-5", "3", "-7", "-6"},
    {"7", "0", "1", "0"},
    {"7", "0", "-5", "-4"},
    {"12345", "0", "1000000000000000000000000000000", "1"},
};

TEST_F(MpzTest, ModularPowerTakesTheSignOfTheModulus) {
    for (const pow3_case &c : pow3_cases) {
        SCOPED_TRACE(std::string("pow(") + c.base + ", " + c.exp + ", " + c.mod + ")");
        mpz_t a = num(c.base), e = num(c.exp), m = num(c.mod), r;
        mpz_init_zero(&r);
        mpz_pow3_inpl(&r, &a, &e, &m);
        EXPECT_EQ(text(&r), c.result);
    }
}

struct to_text_case {
    const char *value;
    unsigned base;
    const char *prefix;
    char base_char, comma;
    const char *text;
};
// Groups have three digits in base 10 and four in bases 2, 8 and 16, counted from the right. The
// sign comes first, then the prefix, and neither counts towards a group: 91 becomes "0b101_1011".
// An upper-case base_char leaves the prefix as it was given.
const to_text_case to_text_cases[] = {
    {"1234567", 10, nullptr, 'a', ',', "1,234,567"},
    {"-1234567", 10, nullptr, 'a', ',', "-1,234,567"},
    {"0", 16, "0x", 'a', 0, "0x0"},
    {"-255", 16, "0x", 'a', 0, "-0xff"},
    {"18446744073709551615", 16, "0x", 'A', '_', "0xFFFF_FFFF_FFFF_FFFF"},
    {"-1180591620717411303424", 2, "0b", 'a', 0, "-0b10000000000000000000000000000000000000000000000000000000000000000000000"},
    {"1237940039285380274899124223", 8, "0o", 'a', 0, "0o777777777777777777777777777777"},
    {"42391158275216203514294433201", 36, nullptr, 'a', 0, "43yf24rkhzsg3cy2e29"},
    {"-42391158275216203514294433201", 36, nullptr, 'A', 0, "-43YF24RKHZSG3CY2E29"},
    {"10000000000000000000000000", 10, nullptr, 'a', '_', "10_000_000_000_000_000_000_000_000"},
    {"1267650600228229401496703205376", 3, nullptr, 'a', 0, "1002220101202122200001221110000110122001202012001102202211110221"},
    {"123", 10, nullptr, 'a', ',', "123"},
    {"1234", 10, nullptr, 'a', ',', "1,234"},
    {"4660", 16, nullptr, 'a', '_', "1234"},
    {"91", 2, "0b", 'a', '_', "0b101_1011"},
    {"-8589934592", 8, "0o", 'a', '_', "-0o1000_0000_0000"},
};

TEST_F(MpzTest, ToTextInSeveralBases) {
    for (const to_text_case &c : to_text_cases) {
        SCOPED_TRACE(std::string(c.value) + " in base " + std::to_string(c.base));
        mpz_t v = num(c.value);
        EXPECT_EQ(text(&v, c.base, c.prefix, c.base_char, c.comma), c.text);
    }
}

struct from_text_case {
    const char *text;
    unsigned base;
    bool neg;
    size_t used;
    const char *value;
};
// The used count includes underscores, so 16 digits with 5 separators give 21. What counts as a
// digit depends on the base: "102" in base 2 stops before the '2' after two characters, with the
// value 2. Empty text uses nothing and leaves zero.
const from_text_case from_text_cases[] = {
    {"123abc", 10, false, 3, "123"},
    {"ff_ff", 16, false, 5, "65535"},
    {"FFffFFffFFffFFff", 16, true, 16, "-18446744073709551615"},
    {"1_000_000_000_000_000", 10, false, 21, "1000000000000000"},
    {"zz", 36, false, 2, "1295"},
    {"102", 2, false, 2, "2"},
    {"777777777777777777777778", 8, false, 23, "590295810358705651711"},
    {"", 10, false, 0, "0"},
};

TEST_F(MpzTest, FromTextStopsAtTheFirstNonDigit) {
    for (const from_text_case &c : from_text_cases) {
        SCOPED_TRACE(std::string(c.text) + " in base " + std::to_string(c.base));
        mpz_t z;
        mpz_init_zero(&z);
        EXPECT_EQ(mpz_set_from_str(&z, c.text, std::strlen(c.text), c.neg, c.base), c.used);
        EXPECT_EQ(text(&z), c.value);
    }
}

struct to_bytes_case {
    const char *value;
    size_t len;
    bool big_endian, is_signed, fits;
    const char *hex;
};
// A signed field of n bytes holds -2^(8n-1) up to 2^(8n-1) - 1, so one byte takes -128 but neither
// -129 nor 128. Spare bytes go at the most significant end, filled with 00 for a positive value
// and ff for a negative one. Rows that do not fit have an empty hex column, which is never
// compared.
const to_bytes_case to_bytes_cases[] = {
    {"255", 1, true, false, true, "ff"},
    {"256", 1, true, false, false, ""},
    {"-1", 2, false, true, true, "ffff"},
    {"-1", 2, true, true, true, "ffff"},
    {"18446744073709551615", 8, true, false, true, "ffffffffffffffff"},
    {"18446744073709551615", 8, true, true, false, ""},
    {"-9223372036854775808", 8, true, true, true, "8000000000000000"},
    {"-9223372036854775809", 8, true, true, false, ""},
    {"9223372036854775808", 8, false, true, false, ""},
    {"4759477275222530853130", 12, true, false, true, "00000102030405060708090a"},
    {"4759477275222530853130", 12, false, false, true, "0a0908070605040302010000"},
    {"-1180591620717411303419", 12, false, true, true, "0500000000000000c0ffffff"},
    {"1099511627776", 5, true, true, false, ""},
    {"-1099511627776", 5, true, true, false, ""},
    {"-1099511627776", 6, true, true, true, "ff0000000000"},
    {"1180591620717411303424", 9, true, false, true, "400000000000000000"},
    {"-129", 1, true, true, false, ""},
    {"-128", 1, true, true, true, "80"},
    {"128", 1, true, true, false, ""},
};

std::string hex_of(const uint8_t *buf, size_t len) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t k = 0; k < len; k++) {
        s += digits[buf[k] >> 4];
        s += digits[buf[k] & 15];
    }
    return s;
}

std::vector<uint8_t> bytes_of(const char *hex) {
    std::vector<uint8_t> out;
    // The test of hex[k] comes first so that hex[k + 1] is not read past the terminator. An empty
    // string gives an empty vector, and an odd last character would be dropped.
    for (size_t k = 0; hex[k] != 0 && hex[k + 1] != 0; k += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + k, 2), nullptr, 16)));
    }
    return out;
}

TEST_F(MpzTest, ToBytesInBothOrders) {
    for (const to_bytes_case &c : to_bytes_cases) {
        SCOPED_TRACE(std::string(c.value) + " in " + std::to_string(c.len) + " bytes");
        mpz_t v = num(c.value);
        // 16 bytes cover the longest row, which asks for 12. The buffer starts uninitialised and
        // is read only when the value fits.
        uint8_t buf[16];
        EXPECT_EQ(mpz_as_bytes(&v, c.big_endian, c.is_signed, c.len, buf), c.fits);
        if (c.fits) {
            EXPECT_EQ(hex_of(buf, c.len), c.hex);
        }
    }
}

struct from_bytes_case {
    const char *hex;
    bool big_endian;
    const char *value;
};
// The same bytes 01 00 mean 1 with the low byte first and 256 with the high byte first. Zero bytes
// at the most significant end add nothing to the value, and a set top bit is part of the
// magnitude, not a sign.
const from_bytes_case from_bytes_cases[] = {
    {"0100", false, "1"},
    {"0100", true, "256"},
    {"ffffffffffffffffff", true, "4722366482869645213695"},
    {"000000000000000000000001", true, "1"},
    {"010000000000000000000000", true, "309485009821345068724781056"},
    {"", true, "0"},
    {"00ff", false, "65280"},
    {"3fffffff", true, "1073741823"},
    {"40000000", true, "1073741824"},
};

TEST_F(MpzTest, FromBytesIsNeverNegative) {
    for (const from_bytes_case &c : from_bytes_cases) {
        SCOPED_TRACE(c.hex);
        std::vector<uint8_t> b = bytes_of(c.hex);
        mpz_t z = num("-5");  // a previous value and sign must not survive
        // For the empty row the size is 0 and data() may be null, so the pointer must not be read.
        mpz_set_from_bytes(&z, c.big_endian, b.size(), b.data());
        EXPECT_EQ(text(&z), c.value);
    }
}

struct word_case {
    const char *value;
    bool int_fits, uint_fits, ll_fits, ull_fits;
    uint32_t low_word;
};
// The limits are those of 32-bit intptr_t and uintptr_t and of 64-bit long long. A negative value
// fits neither unsigned type. low_word is the value modulo 2^32 in two's complement, so
// -2147483649 gives 0x7fffffff, and it is defined even where no conversion fits.
const word_case word_cases[] = {
    {"1073741824", true, true, true, true, 0x40000000u},
    {"-1073741824", true, false, true, false, 0xc0000000u},
    {"1073741823", true, true, true, true, 0x3fffffffu},
    {"-1073741825", true, false, true, false, 0xbfffffffu},
    {"2147483647", true, true, true, true, 0x7fffffffu},
    {"2147483648", false, true, true, true, 0x80000000u},
    {"-2147483648", true, false, true, false, 0x80000000u},
    {"-2147483649", false, false, true, false, 0x7fffffffu},
    {"4294967295", false, true, true, true, 0xffffffffu},
    {"4294967296", false, false, true, true, 0x00000000u},
    {"-4294967296", false, false, true, false, 0x00000000u},
    {"9223372036854775807", false, false, true, true, 0xffffffffu},
    {"9223372036854775808", false, false, false, true, 0x00000000u},
    {"-9223372036854775808", false, false, true, false, 0x00000000u},
    {"-9223372036854775809", false, false, false, false, 0xffffffffu},
    {"18446744073709551615", false, false, false, true, 0xffffffffu},
    {"18446744073709551616", false, false, false, false, 0x00000000u},
    {"-1000000000000000000000000000000", false, false, false, false, 0xc0000000u},
};

TEST_F(MpzTest, MachineWordConversionsAtTheEdges) {
    for (const word_case &c : word_cases) {
        SCOPED_TRACE(c.value);
        mpz_t v = num(c.value);
        intptr_t i = 0;
        // The flag is checked before the output, because i means something only when the
        // conversion succeeds.
        ASSERT_EQ(mpz_as_int_checked(&v, &i), c.int_fits);
        if (c.int_fits) {
            EXPECT_EQ(std::to_string(i), c.value);
        }
        uintptr_t u = 0;
        ASSERT_EQ(mpz_as_uint_checked(&v, &u), c.uint_fits);
        if (c.uint_fits) {
            EXPECT_EQ(std::to_string(u), c.value);
        }
        long long ll = 0;
        ASSERT_EQ(mpz_as_ll_checked(&v, &ll, true), c.ll_fits);
        if (c.ll_fits) {
            EXPECT_EQ(std::to_string(ll), c.value);
        }
        ASSERT_EQ(mpz_as_ll_checked(&v, &ll, false), c.ull_fits);
        if (c.ull_fits) {
            // The unsigned result comes back through a long long, so 18446744073709551615 is
            // stored there as -1 and has to be cast before it is printed.
            EXPECT_EQ(std::to_string(static_cast<unsigned long long>(ll)), c.value);
        }
        EXPECT_EQ(static_cast<uint32_t>(mpz_hash(&v)), c.low_word);
    }
}

TEST_F(MpzTest, SettingFromMachineWords) {
    mpz_t z;
    // The most negative value is the hard one, since its magnitude 2147483648 does not fit in
    // intptr_t and cannot be had by plain signed negation. LLONG_MIN below is the same case for
    // long long.
    mpz_init_from_int(&z, INTPTR_MIN);
    EXPECT_EQ(text(&z), "-2147483648");
    mpz_set_from_ll(&z, LLONG_MIN, true);
    EXPECT_EQ(text(&z), "-9223372036854775808");
    mpz_set_from_ll(&z, -1, false);  // read as unsigned
    EXPECT_EQ(text(&z), "18446744073709551615");
    mpz_dig_t dig[2];
    mpz_t fixed;
    // This number keeps its digits in the caller's array instead of allocating them, so dig has to
    // live as long as fixed, and the two digits must be enough for any intptr_t.
    mpz_init_fixed_from_int(&fixed, dig, 2, INTPTR_MIN);
    EXPECT_EQ(text(&fixed), "-2147483648");
    mpz_t clone_src = num("-1267650600228229401496703205376");
    mpz_t *copy = mpz_clone(&clone_src);
    EXPECT_EQ(text(copy), "-1267650600228229401496703205376");
    mpz_free(copy);
}

struct to_float_case {
    const char *value;
    float f;
};
// A float holds 24 significant bits, so 16777215 = 2^24 - 1 is exact. 33554431 = 2^25 - 1 lies
// halfway between its two neighbours and rounds to the even one, 2^25.
const to_float_case to_float_cases[] = {
    {"0", 0x0.0p+0f},
    {"1", 0x1.0000000000000p+0f},
    {"-1", -0x1.0000000000000p+0f},
    {"1073741824", 0x1.0000000000000p+30f},
    {"1267650600228229401496703205376", 0x1.0000000000000p+100f},
    {"-1267650600228229401496703205377", -0x1.0000000000000p+100f},
    {"12157665459056928801", 0x1.5171680000000p+63f},
    {"100000000000000000000", 0x1.5af1d80000000p+66f},
    {"170141183460469231731687303715884105728", 0x1.0000000000000p+127f},
    {"16777215", 0x1.fffffe0000000p+23f},
    {"33554431", 0x1.0000000000000p+25f},
};

struct from_float_case {
    float f;
    const char *value;
};
// The fraction is cut off towards zero, so -2.5 gives -2, unlike division and right shifts, which
// round down. Large floats are whole numbers already and convert exactly.
const from_float_case from_float_cases[] = {
    {0x0.0p+0f, "0"},
    {0x1.8000000000000p-1f, "0"},
    {-0x1.8000000000000p-1f, "0"},
    {0x1.0000000000000p+0f, "1"},
    {-0x1.4000000000000p+1f, "-2"},
    {0x1.0000000000000p+30f, "1073741824"},
    {-0x1.0000000000000p+30f, "-1073741824"},
    {0x1.bf08ec0000000p+33f, "15000000512"},
    {-0x1.ff933c0000000p+127f, "-339999995214436424907732413799364296704"},
    {0x1.0000000000000p+100f, "1267650600228229401496703205376"},
    {0x1.fffffe0000000p+23f, "16777215"},
};

TEST_F(MpzTest, FloatConversions) {
    for (const to_float_case &c : to_float_cases) {
        mpz_t v = num(c.value);
        EXPECT_EQ(mpz_as_float(&v), c.f) << c.value;
    }
    for (const from_float_case &c : from_float_cases) {
        // Starting from 7 shows whether the old value is replaced, above all in the rows that give
        // zero.
        mpz_t z = num("7");
        mpz_set_from_float(&z, c.f);
        EXPECT_EQ(text(&z), c.value) << c.f;
        // -0.75 loses its whole magnitude, and its sign has to go with it.
        EXPECT_FALSE(mpz_is_zero(&z) && mpz_is_neg(&z));
    }
}

// Sizes that cannot exist raise MemoryError before anything is written,
// and the heap stays usable afterwards.
TEST_F(MpzTest, ImpossibleSizesRaiseMemoryError) {
    mpz_t one = num("1"), r;
    mpz_init_zero(&r);
    // vm_catch runs the call and hands back what it raised, so the test can go on to the next
    // impossible size.
    vm_raised shl = vm_catch([&] { mpz_shl_inpl(&r, &one, SIZE_MAX); });
    EXPECT_EQ(shl.type, &ox_type_MemoryError);
    // The size checks come before any character is read, so a short text
    // with a huge claimed length is safe to pass. 4 bits per decimal digit
    // times this length wraps around to 4 bits: without the check the
    // digit count would come out tiny.
    vm_raised wrap = vm_catch([&] { mpz_set_from_str(&r, "12", SIZE_MAX / 4 + 2, false, 10); });
    EXPECT_EQ(wrap.type, &ox_type_MemoryError);
    // At six bits per base 36 digit this length comes to 3221225466 bits, which still fits a
    // 32-bit size_t. It covers a request that is too large without wrapping around.
    vm_raised huge = vm_catch([&] { mpz_set_from_str(&r, "12", SIZE_MAX / 8, false, 36); });
    EXPECT_EQ(huge.type, &ox_type_MemoryError);
    // Base 2 needs one character per bit, so the digits alone use up the range of size_t, and the
    // prefix and separators would push the sum past it.
    vm_raised size = vm_catch([&] { (void)ox_int_format_size(SIZE_MAX, 2, "0b", '_'); });
    EXPECT_EQ(size.type, &ox_type_MemoryError);
    // A product beyond the heap: repeated squaring of a 4000-digit number.
    mpz_t x = num("7");
    mpz_t e = num("4000");
    mpz_pow_inpl(&x, &x, &e);
    // 7 ** 4000 has about 11,230 bits and each squaring doubles that. Twelve rounds would need
    // about 46 million bits, or 5.7 MB, so the heap runs out somewhere within the loop.
    vm_raised big = vm_catch([&] {
        for (int k = 0; k < 12; k++) {
            mpz_mul_inpl(&x, &x, &x);
        }
    });
    EXPECT_EQ(big.type, &ox_type_MemoryError);
    mpz_t a = num("123456789012345678901234567890");
    // r was the destination of calls that raised, so this also shows that a failed operation
    // leaves its destination fit for use.
    mpz_mul_inpl(&r, &a, &a);
    EXPECT_EQ(text(&r), "15241578753238836750495351562536198787501905199875019052100");
}

}  // namespace
