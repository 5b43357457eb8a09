// The int type: small-integer fast paths and their overflow into big
// integers, mixed small/big operations, conversions, text, bytes and the
// constructor. Expected values were computed with python3.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "tests/unit/vm_fixture.h"

namespace {

// The expected values assume a 32-bit machine word and small integers from -1073741824 to
// 1073741823, that is -2^30 to 2^30 - 1. Anything outside that range must be a heap object.
class IntTest : public VmTest {};

// An integer from decimal text with an optional "-".
ox_obj_t int_of(const char *dec) {
    // The sign is passed to the parser as a flag, so the text it sees starts at the first digit.
    bool neg = dec[0] == '-';
    const char *digits = dec + (neg ? 1 : 0);
    size_t len = std::strlen(digits);
    const char *p = digits;
    ox_obj_t o = ox_obj_new_int_from_str_len(&p, len, neg, 10);
    // The parser moves p past what it consumed, so a stray character in a table entry shows up
    // here instead of giving a shortened number. EXPECT is used because ASSERT cannot return from
    // a function that yields a value.
    EXPECT_EQ(static_cast<size_t>(p - digits), len) << dec;
    return o;
}

std::string str_of(ox_obj_t o) { return vm_print_to_string(o, PRINT_STR); }

// Takes the storage form from the parser, so expectations built on it hold as long as parsing
// itself yields small integers wherever they fit.
bool small_range(const char *dec) {
    ox_obj_t o = int_of(dec);
    return ox_obj_is_small_int(o);
}

// v must lie in the small range. Larger values have to be built with int_of.
ox_obj_t small(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }

// ---------------------------------------------------------------------------

struct small_case {
    ox_int_t a;
    ox_binary_op_t op;
    ox_int_t b;
    // Kept as decimal text because results such as 1152921502459363329 do not fit the 32-bit
    // ox_int_t.
    const char *result;
    // States which form the result must have: a value within the small range must not stay a heap
    // object.
    bool result_small;
};
// Many rows sit on either side of a limit. 46341 squared is 2147488281, just above 2^31 - 1, so a
// product kept in one word would wrap. -1 shifted left by 30 is still small while 1 shifted by 30
// is not. Division rounds down: 7 // -2 is -4, and the remainder is 7 - 8 = -1, with the divisor's
// sign. Right shifts by a word or more must give 0 or -1, although C leaves such shifts undefined.
const small_case small_cases[] = {
    {1073741823, OX_BINARY_OP_ADD, 1, "1073741824", false},
    {-1073741824, OX_BINARY_OP_SUBTRACT, 1, "-1073741825", false},
    {-1073741824, OX_BINARY_OP_ADD, -1073741824, "-2147483648", false},
    {1073741823, OX_BINARY_OP_SUBTRACT, -1073741823, "2147483646", false},
    {1073741823, OX_BINARY_OP_MULTIPLY, 1073741823, "1152921502459363329", false},
    {46341, OX_BINARY_OP_MULTIPLY, 46341, "2147488281", false},
    {32768, OX_BINARY_OP_MULTIPLY, 32768, "1073741824", false},
    {-32768, OX_BINARY_OP_MULTIPLY, 32768, "-1073741824", true},
    {-1073741824, OX_BINARY_OP_MULTIPLY, -1, "1073741824", false},
    {-1073741824, OX_BINARY_OP_FLOOR_DIVIDE, -1, "1073741824", false},
    {-1073741824, OX_BINARY_OP_MODULO, -1, "0", true},
    {7, OX_BINARY_OP_FLOOR_DIVIDE, -2, "-4", true},
    {7, OX_BINARY_OP_MODULO, -2, "-1", true},
    {-7, OX_BINARY_OP_FLOOR_DIVIDE, 2, "-4", true},
    {-7, OX_BINARY_OP_MODULO, 2, "1", true},
    {-7, OX_BINARY_OP_FLOOR_DIVIDE, -2, "3", true},
    {-7, OX_BINARY_OP_MODULO, -2, "-1", true},
    {1, OX_BINARY_OP_LSHIFT, 30, "1073741824", false},
    {1, OX_BINARY_OP_LSHIFT, 29, "536870912", true},
    {-1, OX_BINARY_OP_LSHIFT, 30, "-1073741824", true},
    {-1, OX_BINARY_OP_LSHIFT, 31, "-2147483648", false},
    {1, OX_BINARY_OP_LSHIFT, 31, "2147483648", false},
    {3, OX_BINARY_OP_LSHIFT, 29, "1610612736", false},
    {1, OX_BINARY_OP_LSHIFT, 32, "4294967296", false},
    {5, OX_BINARY_OP_LSHIFT, 100, "6338253001141147007483516026880", false},
    {-5, OX_BINARY_OP_LSHIFT, 100, "-6338253001141147007483516026880", false},
    {0, OX_BINARY_OP_LSHIFT, 1000, "0", true},
    {5, OX_BINARY_OP_RSHIFT, 100, "0", true},
    {-5, OX_BINARY_OP_RSHIFT, 100, "-1", true},
    {-5, OX_BINARY_OP_RSHIFT, 31, "-1", true},
    {1073741823, OX_BINARY_OP_RSHIFT, 29, "1", true},
    {2, OX_BINARY_OP_POWER, 30, "1073741824", false},
    {2, OX_BINARY_OP_POWER, 29, "536870912", true},
    {-2, OX_BINARY_OP_POWER, 30, "1073741824", false},
    {-2, OX_BINARY_OP_POWER, 31, "-2147483648", false},
    {2, OX_BINARY_OP_POWER, 31, "2147483648", false},
    {3, OX_BINARY_OP_POWER, 19, "1162261467", false},
    {3, OX_BINARY_OP_POWER, 20, "3486784401", false},
    {3, OX_BINARY_OP_POWER, 40, "12157665459056928801", false},
    {-3, OX_BINARY_OP_POWER, 41, "-36472996377170786403", false},
    {0, OX_BINARY_OP_POWER, 0, "1", true},
    {1, OX_BINARY_OP_POWER, 1073741823, "1", true},
    {-1, OX_BINARY_OP_POWER, 1073741823, "-1", true},
    {7, OX_BINARY_OP_POWER, 0, "1", true},
    {1073741823, OX_BINARY_OP_OR, -1073741824, "-1", true},
    {-1073741824, OX_BINARY_OP_XOR, 1073741823, "-1", true},
    {-1, OX_BINARY_OP_AND, 1073741823, "1073741823", true},
    {1073741823, OX_BINARY_OP_INPLACE_ADD, 1, "1073741824", false},
    {40000, OX_BINARY_OP_INPLACE_MULTIPLY, 40000, "1600000000", false},
};

TEST_F(IntTest, SmallOperandsOverflowIntoBigIntegers) {
    for (const small_case &c : small_cases) {
        // The trace names the row in each failure report, since the checks below share the same
        // source lines for the whole table.
        SCOPED_TRACE(std::to_string(c.a) + " op" + std::to_string(c.op) + " " + std::to_string(c.b));
        // Calls the int handler directly first. The second run goes through the general dispatch
        // and is compared by value, because a big result may be a different object each time.
        ox_obj_t r = ox_obj_int_binary_op(c.op, small(c.a), small(c.b));
        // A null handle cannot be printed, so the test stops before str_of uses it.
        ASSERT_NE(r, OX_OBJ_NULL);
        EXPECT_EQ(str_of(r), c.result);
        EXPECT_EQ(ox_obj_is_small_int(r), c.result_small);
        // The same operation through the runtime's dispatch.
        EXPECT_TRUE(ox_obj_equal(ox_binary_op(c.op, small(c.a), small(c.b)), r));
    }
}

TEST_F(IntTest, OverflowedResultEqualsTheSameNumberFromText) {
    // One number is reached by two routes, overflow and parsing. Both must give the same
    // representation, or equality between the two would break.
    ox_obj_t sum = ox_binary_op(OX_BINARY_OP_ADD, small(OX_SMALL_INT_MAX), small(1));
    ox_obj_t parsed = int_of("1073741824");
    EXPECT_FALSE(ox_obj_is_small_int(sum));
    EXPECT_TRUE(ox_obj_is_type(sum, &ox_type_int));
    EXPECT_TRUE(ox_obj_equal(sum, parsed));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, sum, parsed), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LESS, small(OX_SMALL_INT_MAX), sum), ox_const_true);
    EXPECT_EQ(ox_obj_get_type(sum), &ox_type_int);
    // Back down: (2^30) - 1 computed from the big integer is small again.
    ox_obj_t back = ox_binary_op(OX_BINARY_OP_SUBTRACT, sum, small(1));
    EXPECT_TRUE(ox_obj_is_small_int(back));
    // The handle must carry the value itself again. A big integer that stayed big after returning
    // to the range would break comparisons by handle.
    EXPECT_EQ(OX_OBJ_SMALL_INT_VALUE(back), OX_SMALL_INT_MAX);
}

struct big_case {
    // Operands are text because many exceed a machine word. int_of turns the short ones into small
    // integers, so the table also covers mixed pairs with the small operand on either side.
    const char *a;
    ox_binary_op_t op;
    const char *b, *result;
    bool result_small;
};
// Right shifts round towards minus infinity: -(2^40 + 1) >> 10 is -1073741825, not -1073741824.
// The modulo row can be checked by hand: 2^30 is -3 modulo 1073741827, so 2^60 is 9 and 2^64 is 9
// * 16 = 144.
const big_case big_cases[] = {
    {"1073741824", OX_BINARY_OP_SUBTRACT, "1", "1073741823", true},
    {"1073741824", OX_BINARY_OP_FLOOR_DIVIDE, "2", "536870912", true},
    {"-1073741825", OX_BINARY_OP_ADD, "1", "-1073741824", true},
    {"1099511627776", OX_BINARY_OP_SUBTRACT, "1099511627776", "0", true},
    {"18446744073709551616", OX_BINARY_OP_MODULO, "1073741827", "144", true},
    {"1099511627776", OX_BINARY_OP_RSHIFT, "11", "536870912", true},
    {"-1099511627776", OX_BINARY_OP_RSHIFT, "10", "-1073741824", true},
    {"-1099511627777", OX_BINARY_OP_RSHIFT, "10", "-1073741825", false},
    {"1099511627776", OX_BINARY_OP_AND, "65535", "0", true},
    {"-1099511627776", OX_BINARY_OP_AND, "65535", "0", true},
    {"-1", OX_BINARY_OP_XOR, "1099511627776", "-1099511627777", false},
    {"1267650600228229401496703205376", OX_BINARY_OP_FLOOR_DIVIDE, "-1180591620717411303424", "-1073741824", true},
    {"-1000000000000000000000000000000", OX_BINARY_OP_MODULO, "7", "6", true},
    {"-1000000000000000000000000000000", OX_BINARY_OP_FLOOR_DIVIDE, "7", "-142857142857142857142857142858", false},
    {"7", OX_BINARY_OP_SUBTRACT, "100000000000000000000", "-99999999999999999993", false},
    {"7", OX_BINARY_OP_FLOOR_DIVIDE, "100000000000000000000", "0", true},
    {"-7", OX_BINARY_OP_FLOOR_DIVIDE, "100000000000000000000", "-1", true},
    {"-7", OX_BINARY_OP_MODULO, "100000000000000000000", "99999999999999999993", false},
    {"1099511627776", OX_BINARY_OP_POWER, "3", "1329227995784915872903807060280344576", false},
    {"-34359738368", OX_BINARY_OP_MULTIPLY, "34359738368", "-1180591620717411303424", false},
    {"100000000000000000000", OX_BINARY_OP_MULTIPLY, "0", "0", true},
    {"1073741824", OX_BINARY_OP_LSHIFT, "1", "2147483648", false},
    {"1073741824", OX_BINARY_OP_INPLACE_MULTIPLY, "1073741824", "1152921504606846976", false},
    {"5", OX_BINARY_OP_MULTIPLY, "1099511627776", "5497558138880", false},
    {"8589934592", OX_BINARY_OP_INPLACE_ADD, "-8589934592", "0", true},
};

TEST_F(IntTest, BigOperandsWithDemotion) {
    for (const big_case &c : big_cases) {
        SCOPED_TRACE(std::string(c.a) + " op" + std::to_string(c.op) + " " + c.b);
        ox_obj_t r = ox_binary_op(c.op, int_of(c.a), int_of(c.b));
        EXPECT_EQ(str_of(r), c.result);
        // Demotion is part of the contract: 2^30 - 1 must come back as a small integer even though
        // its left operand was big.
        EXPECT_EQ(ox_obj_is_small_int(r), c.result_small);
    }
}

struct compare_case {
    const char *a, *b;
    // The answers follow the order of the ops array in the test: less, more, equal, less or equal,
    // more or equal, not equal. Changing one order without the other would test the wrong
    // operators.
    bool expect[6];
};
const compare_case compare_cases[] = {
    {"1073741824", "1073741823", {false, true, false, false, true, true}},
    {"1073741823", "1073741824", {true, false, false, true, false, true}},
    {"-1073741825", "-1073741824", {true, false, false, true, false, true}},
    {"1099511627776", "1099511627776", {false, false, true, true, true, false}},
    {"-1099511627776", "5", {true, false, false, true, false, true}},
    {"5", "-1099511627776", {false, true, false, false, true, true}},
    {"18446744073709551616", "9223372036854775808", {false, true, false, false, true, true}},
};

TEST_F(IntTest, ComparisonsAcrossForms) {
    const ox_binary_op_t ops[6] = {OX_BINARY_OP_LESS,       OX_BINARY_OP_MORE,       OX_BINARY_OP_EQUAL,
                                   OX_BINARY_OP_LESS_EQUAL, OX_BINARY_OP_MORE_EQUAL, OX_BINARY_OP_NOT_EQUAL};
    for (const compare_case &c : compare_cases) {
        for (int k = 0; k < 6; k++) {
            // Comparisons must return the shared true and false objects, so the handles are
            // compared directly. Both operands are parsed anew each time, so equal big numbers
            // cannot pass just by being one object.
            EXPECT_EQ(ox_obj_int_binary_op(ops[k], int_of(c.a), int_of(c.b)), ox_obj_new_bool(c.expect[k]))
                << c.a << " op" << int(ops[k]) << " " << c.b;
        }
    }
}

TEST_F(IntTest, DivmodGivesFloorQuotientAndRemainder) {
    // Each row satisfies a = q * b + r, with r taking the sign of b. In the last row -33333333334
    // * -3000000000 is 100000000002000000000, so r is -2000000000.
    struct {
        const char *a, *b, *q, *r;
    } cases[] = {
        {"-7", "2", "-4", "1"},
        {"7", "-2", "-4", "-1"},
        {"-1073741824", "-1", "1073741824", "0"},
        {"-100000000000000000000", "7", "-14285714285714285715", "5"},
        {"100000000000000000000", "-3000000000", "-33333333334", "-2000000000"},
    };
    for (const auto &c : cases) {
        ox_obj_t t = ox_binary_op(OX_BINARY_OP_DIVMOD, int_of(c.a), int_of(c.b));
        // The type is asserted before the items are fetched, and the count before they are
        // indexed, so a wrong result fails the test without reading beyond the tuple.
        ASSERT_TRUE(ox_obj_is_type(t, &ox_type_tuple));
        size_t n;
        ox_obj_t *items;
        ox_obj_tuple_get(t, &n, &items);
        ASSERT_EQ(n, 2u);
        EXPECT_EQ(str_of(items[0]), c.q) << c.a << " divmod " << c.b;
        EXPECT_EQ(str_of(items[1]), c.r) << c.a << " divmod " << c.b;
    }
}

TEST_F(IntTest, TrueDivisionGivesAFloat) {
    ox_obj_t q = ox_binary_op(OX_BINARY_OP_TRUE_DIVIDE, small(7), small(2));
    ASSERT_TRUE(ox_obj_is_float(q));
    EXPECT_EQ(ox_obj_float_get(q), 3.5f);
    // 2^40 / 2^20 is 2^20. Powers of two are exact in a float, which is why plain equality is
    // enough here and for 3.5 above.
    q = ox_binary_op(OX_BINARY_OP_TRUE_DIVIDE, int_of("1099511627776"), small(1 << 20));
    ASSERT_TRUE(ox_obj_is_float(q));
    EXPECT_EQ(ox_obj_float_get(q), 1048576.0f);
}

// An int meeting a float uses float arithmetic; a sequence on the right of
// "*" is repeated.
TEST_F(IntTest, MixedOperandsDelegate) {
    // A negative exponent leaves the integers: 2 to the power -1 is the float 0.5. The big operand
    // below takes the same turn and gives 2^-40.
    ox_obj_t half = ox_binary_op(OX_BINARY_OP_POWER, small(2), small(-1));
    ASSERT_TRUE(ox_obj_is_float(half));
    EXPECT_EQ(ox_obj_float_get(half), 0.5f);
    ox_obj_t quarter = ox_binary_op(OX_BINARY_OP_POWER, int_of("1099511627776"), small(-1));
    ASSERT_TRUE(ox_obj_is_float(quarter));
    EXPECT_EQ(ox_obj_float_get(quarter), 0x1p-40f);
    ox_obj_t sum = ox_binary_op(OX_BINARY_OP_ADD, small(3), ox_obj_new_float(0.5f));
    ASSERT_TRUE(ox_obj_is_float(sum));
    EXPECT_EQ(ox_obj_float_get(sum), 3.5f);
    ox_obj_t product = ox_binary_op(OX_BINARY_OP_MULTIPLY, int_of("1099511627776"), ox_obj_new_float(0.25f));
    ASSERT_TRUE(ox_obj_is_float(product));
    EXPECT_EQ(ox_obj_float_get(product), 0x1p38f);
    // The big integer 2^40 is compared with the float 2^41, so the two forms have to be brought
    // together before ordering them.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LESS, int_of("1099511627776"), ox_obj_new_float(0x1p41f)), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_MORE, small(1), ox_obj_new_float(1.5f)), ox_const_false);
    // True counts as 1 in arithmetic, and the sum is the plain small integer 2.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_ADD, small(1), ox_const_true), small(2));
    ox_obj_t text = ox_obj_new_str("ab", 2), repeated = OX_OBJ_NULL;
    // The call runs inside vm_catch so that an exception becomes a readable failure message. A
    // null type means that nothing was raised.
    vm_raised r = vm_catch([&] { repeated = ox_binary_op(OX_BINARY_OP_MULTIPLY, small(3), text); });
    ASSERT_EQ(r.type, nullptr) << r.message;
    EXPECT_EQ(str_of(repeated), "ababab");
}

struct error_case {
    const char *a;
    ox_binary_op_t op;
    const char *b;
    const ox_obj_type_t *type;
    // Compared in full, so changing the wording of an error also means changing these rows.
    const char *message;
};

TEST_F(IntTest, ArithmeticErrors) {
    // Zero divisors and negative shift counts are tried with a small and a big left operand, since
    // a check on one path says nothing about the other. The last row shifts by 2^31, one more than
    // the largest signed machine word.
    const error_case cases[] = {
        {"1", OX_BINARY_OP_LSHIFT, "-1", &ox_type_ValueError, "negative shift count"},
        {"1", OX_BINARY_OP_RSHIFT, "-1", &ox_type_ValueError, "negative shift count"},
        {"1099511627776", OX_BINARY_OP_LSHIFT, "-1", &ox_type_ValueError, "negative shift count"},
        {"1099511627776", OX_BINARY_OP_RSHIFT, "-5", &ox_type_ValueError, "negative shift count"},
        {"7", OX_BINARY_OP_FLOOR_DIVIDE, "0", &ox_type_ZeroDivisionError, "division by zero"},
        {"7", OX_BINARY_OP_MODULO, "0", &ox_type_ZeroDivisionError, "division by zero"},
        {"7", OX_BINARY_OP_TRUE_DIVIDE, "0", &ox_type_ZeroDivisionError, "division by zero"},
        {"7", OX_BINARY_OP_DIVMOD, "0", &ox_type_ZeroDivisionError, "division by zero"},
        {"1099511627776", OX_BINARY_OP_FLOOR_DIVIDE, "0", &ox_type_ZeroDivisionError, "division by zero"},
        {"1099511627776", OX_BINARY_OP_INPLACE_MODULO, "0", &ox_type_ZeroDivisionError, "division by zero"},
        {"1099511627776", OX_BINARY_OP_TRUE_DIVIDE, "0", &ox_type_ZeroDivisionError, "division by zero"},
        {"1099511627776", OX_BINARY_OP_DIVMOD, "0", &ox_type_ZeroDivisionError, "division by zero"},
        // A shift count must fit a machine word.
        {"1", OX_BINARY_OP_LSHIFT, "2147483648", &ox_type_OverflowError,
         "overflow converting long int to machine word"},
    };
    for (const error_case &c : cases) {
        // The operands are built outside vm_catch, so an error raised while parsing them cannot be
        // mistaken for the one the operator should raise.
        ox_obj_t a = int_of(c.a), b = int_of(c.b);
        vm_raised r = vm_catch([&] { ox_binary_op(c.op, a, b); });
        EXPECT_EQ(r.type, c.type) << c.a << " op" << int(c.op) << " " << c.b;
        EXPECT_EQ(r.message, c.message) << c.a << " op" << int(c.op) << " " << c.b;
    }
}

// Results beyond the heap raise MemoryError instead of allocating short.
TEST_F(IntTest, HugeResultsRaiseMemoryError) {
    // The count 2^31 - 1 still fits a machine word, so it passes the conversion that stops 2^31.
    // The result would need 2^31 bits, or 256 MiB.
    vm_raised shift = vm_catch([&] { ox_binary_op(OX_BINARY_OP_LSHIFT, small(1), int_of("2147483647")); });
    EXPECT_EQ(shift.type, &ox_type_MemoryError);
    // 3^10000000 has nearly 16 million bits, about 2 MB, so a modest-looking exponent is enough to
    // exceed the heap.
    vm_raised power = vm_catch([&] { ox_binary_op(OX_BINARY_OP_POWER, small(3), small(10000000)); });
    EXPECT_EQ(power.type, &ox_type_MemoryError);
    // The instance is still usable.
    EXPECT_EQ(str_of(ox_binary_op(OX_BINARY_OP_POWER, small(3), small(40))), "12157665459056928801");
}

struct unary_case {
    // Holds the operand, then its negation, its bitwise inverse and its absolute value. The
    // inverse equals -v - 1, so 1099511627776 gives -1099511627777.
    const char *v, *neg, *inv, *abs;
};
// The small range has one more negative value than positive ones. Negating -2^30 therefore has to
// produce a big integer, while negating 2^30 has to produce a small one.
const unary_case unary_cases[] = {
    {"-1073741824", "1073741824", "1073741823", "1073741824"},
    {"1073741824", "-1073741824", "-1073741825", "1073741824"},
    {"-1073741825", "1073741825", "1073741824", "1073741825"},
    {"1073741823", "-1073741823", "-1073741824", "1073741823"},
    {"1099511627776", "-1099511627776", "-1099511627777", "1099511627776"},
    {"-1099511627776", "1099511627776", "1099511627775", "1099511627776"},
    {"0", "0", "-1", "0"},
};

TEST_F(IntTest, UnaryOperators) {
    for (const unary_case &c : unary_cases) {
        SCOPED_TRACE(c.v);
        ox_obj_t v = int_of(c.v);
        ox_obj_t n = ox_unary_op(OX_UNARY_OP_NEGATIVE, v);
        EXPECT_EQ(str_of(n), c.neg);
        // The expected form comes from parsing the expected text, so the table needs no extra
        // column for it.
        EXPECT_EQ(ox_obj_is_small_int(n), small_range(c.neg));
        ox_obj_t i = ox_unary_op(OX_UNARY_OP_INVERT, v);
        EXPECT_EQ(str_of(i), c.inv);
        EXPECT_EQ(ox_obj_is_small_int(i), small_range(c.inv));
        ox_obj_t a = ox_unary_op(OX_UNARY_OP_ABS, v);
        EXPECT_EQ(str_of(a), c.abs);
        EXPECT_EQ(ox_obj_is_small_int(a), small_range(c.abs));
        // Both operators must hand back the very same object, which for a big integer means that
        // no copy is made.
        EXPECT_EQ(ox_unary_op(OX_UNARY_OP_POSITIVE, v), v);
        EXPECT_EQ(ox_unary_op(OX_UNARY_OP_INT_MAYBE, v), v);
        EXPECT_EQ(ox_unary_op(OX_UNARY_OP_BOOL, v), ox_obj_new_bool(std::strcmp(c.v, "0") != 0));
    }
}

TEST_F(IntTest, HashOfBigIntegersFoldsTheLowWord) {
    // hash words keep 31 bits: (value mod 2^32) stored as a small integer.
    ox_obj_t h = ox_unary_op(OX_UNARY_OP_HASH, int_of("1267650600228229401496703205381"));  // 2^100 + 5
    EXPECT_EQ(h, small(5));
    // Modulo 2^32, -(2^32 + 1) is 0xFFFFFFFF, which reads as -1 in a signed word. The magnitude's
    // low word, 1, would be the wrong answer.
    h = ox_unary_op(OX_UNARY_OP_HASH, int_of("-4294967297"));  // -(2^32 + 1)
    EXPECT_EQ(h, small(-1));
    EXPECT_EQ(ox_obj_int_get_truncated(int_of("4294967301")), 5);        // 2^32 + 5
    EXPECT_EQ(ox_obj_int_get_truncated(int_of("-4294967297")), -1);
    // Truncation raises no error: 2^31 sets just the top bit of the word, and that pattern is the
    // most negative value.
    EXPECT_EQ(ox_obj_int_get_truncated(int_of("2147483648")), INTPTR_MIN);
}

// The most negative machine word is a valid machine word.
TEST_F(IntTest, CheckedConversionAcceptsTheWholeWordRange) {
    // The limits are not symmetrical. The magnitude 2^31 is accepted with a minus sign and refused
    // without one, so the range check has to take the sign into account.
    struct {
        const char *v;
        bool fits;
    } cases[] = {
        {"-2147483648", true}, {"2147483647", true},  {"-1073741824", true}, {"1073741824", true},
        {"-2147483649", false}, {"2147483648", false}, {"4294967296", false}, {"9223372036854775808", false},
    };
    for (const auto &c : cases) {
        ox_obj_t o = int_of(c.v);
        ox_int_t got = 0;
        vm_raised r = vm_catch([&] { got = ox_obj_int_get_checked(o); });
        if (c.fits) {
            EXPECT_EQ(r.type, nullptr) << c.v;
            EXPECT_EQ(std::to_string(got), c.v);
            ox_int_t via_obj = 0;
            // The general conversion reports success through its return value and must deliver the
            // same number as the checked one.
            EXPECT_TRUE(ox_obj_get_int_maybe(o, &via_obj));
            EXPECT_EQ(std::to_string(via_obj), c.v);
        } else {
            EXPECT_EQ(r.type, &ox_type_OverflowError) << c.v;
            EXPECT_EQ(r.message, "overflow converting long int to machine word");
        }
    }
}

TEST_F(IntTest, ConstructorsFromMachineValues) {
    EXPECT_EQ(str_of(ox_obj_new_int(INTPTR_MIN)), "-2147483648");
    EXPECT_FALSE(ox_obj_is_small_int(ox_obj_new_int(INTPTR_MIN)));
    EXPECT_TRUE(ox_obj_is_small_int(ox_obj_new_int(-1073741824)));
    EXPECT_FALSE(ox_obj_is_small_int(ox_obj_new_int(1073741824)));
    EXPECT_TRUE(ox_obj_is_small_int(ox_obj_new_int_from_uint(1073741823u)));
    // This value has all 32 bits set. Read as a signed word it would print as -1, so the unsigned
    // constructor must not pass through ox_int_t.
    EXPECT_EQ(str_of(ox_obj_new_int_from_uint(4294967295u)), "4294967295");
    // LLONG_MIN has no positive counterpart in long long, so its magnitude has to be formed in an
    // unsigned type.
    EXPECT_EQ(str_of(ox_obj_new_int_from_ll(LLONG_MIN)), "-9223372036854775808");
    EXPECT_TRUE(ox_obj_is_small_int(ox_obj_new_int_from_ll(-5)));
    EXPECT_EQ(str_of(ox_obj_new_int_from_ull(ULLONG_MAX)), "18446744073709551615");
    EXPECT_EQ(ox_obj_int_sign(int_of("-18446744073709551615")), -1);
    EXPECT_EQ(ox_obj_int_sign(int_of("18446744073709551615")), 1);
    EXPECT_EQ(ox_obj_int_sign(small(0)), 0);
}

TEST_F(IntTest, FromFloatTruncatesAndRefusesNanAndInfinity) {
    // The fraction is dropped towards zero, so -2.9 gives -2 where rounding down would give -3.
    // Floats near 2^33 are 1024 apart, and 15000000512 is 14648438 * 1024, so that row is exact.
    // The two rows at 2^30 show that only the negative one is small.
    struct {
        float f;
        const char *v;
        bool is_small;
    } cases[] = {
        {2.9f, "2", true},
        {-2.9f, "-2", true},
        {-1073741824.0f, "-1073741824", true},
        {1073741824.0f, "1073741824", false},
        {0x1.bf08ecp+33f, "15000000512", false},
        {-0x1p+100f, "-1267650600228229401496703205376", false},
    };
    for (const auto &c : cases) {
        ox_obj_t o = ox_obj_new_int_from_float(c.f);
        EXPECT_EQ(str_of(o), c.v);
        EXPECT_EQ(ox_obj_is_small_int(o), c.is_small) << c.v;
    }
    // NaN and infinity fail with different exception types, so neither can be folded into a single
    // "not finite" error. The message for -INFINITY carries no sign.
    vm_raised nan = vm_catch([&] { ox_obj_new_int_from_float(NAN); });
    EXPECT_EQ(nan.type, &ox_type_ValueError);
    EXPECT_EQ(nan.message, "can't convert NaN to int");
    vm_raised inf = vm_catch([&] { ox_obj_new_int_from_float(-INFINITY); });
    EXPECT_EQ(inf.type, &ox_type_OverflowError);
    EXPECT_EQ(inf.message, "can't convert inf to int");
}

TEST_F(IntTest, FormattedTextIsRightAlignedAndGrowsItsBuffer) {
    char stack_buf[16];
    // The formatter takes pointers to the buffer and its size, so it can replace both when the
    // text needs more room.
    char *buf = stack_buf;
    size_t size = sizeof stack_buf, len = 0;
    // The digits are laid down so that the text ends at the end of the buffer. The returned
    // pointer is therefore usually not the buffer's start, and len must be used to find the end of
    // the text.
    char *text = ox_obj_int_formatted(&buf, &size, &len, small(1234567), 10, nullptr, 'a', ',');
    EXPECT_EQ(std::string(text, len), "1,234,567");
    EXPECT_EQ(buf, stack_buf);
    EXPECT_EQ(text + len, stack_buf + sizeof stack_buf);
    // Grouping depends on the base: three digits in decimal, four in hexadecimal. The sign goes
    // before the prefix, and the prefix is not counted in a group.
    text = ox_obj_int_formatted(&buf, &size, &len, small(-0x12345), 16, "0x", 'A', '_');
    EXPECT_EQ(std::string(text, len), "-0x1_2345");
    // 2^100 does not fit: a heap buffer replaces the caller's.
    text = ox_obj_int_formatted(&buf, &size, &len, int_of("-1267650600228229401496703205376"), 10, nullptr,
                                'a', ',');
    // 31 digits, 10 commas and the sign make 42 characters, far more than the 16 bytes on the
    // stack.
    EXPECT_EQ(std::string(text, len), "-1,267,650,600,228,229,401,496,703,205,376");
    EXPECT_NE(buf, stack_buf);
    EXPECT_EQ(text + len, buf + size);
    // Once the formatter has replaced the buffer, releasing it is up to the caller. The pointer to
    // free is buf, not text, which may point into the middle of the block.
    m_free(buf);
    EXPECT_EQ(str_of(int_of("-1267650600228229401496703205376")), "-1267650600228229401496703205376");
}

struct bit_length_case {
    const char *v;
    // Counts the bits of the magnitude, leaving out the sign.
    int bits;
};
// Powers of two need one bit more than the number just below: 2^100 takes 101 bits and 2^100 - 1
// takes 100. For negative numbers the magnitude counts, so -1073741824 takes 31, like its positive
// twin.
const bit_length_case bit_length_cases[] = {
    {"0", 0},
    {"1", 1},
    {"-1", 1},
    {"1073741823", 30},
    {"-1073741824", 31},
    {"1073741824", 31},
    {"-1073741825", 31},
    {"1267650600228229401496703205376", 101},
    {"-1267650600228229401496703205376", 101},
    {"1267650600228229401496703205375", 100},
    {"65535", 16},
    {"65536", 17},
};

ox_obj_t call_method(ox_obj_t self, qstr name, size_t n_pos, const ox_obj_t *pos, size_t n_kw = 0,
                     const ox_obj_t *kw = nullptr) {
    // Two slots go to the method lookup, so the positional arguments plus two slots per keyword
    // may take at most eight. Nothing checks this, so a longer call needs a larger array.
    ox_obj_t args[10];
    ox_load_method(self, name, args);
    for (size_t k = 0; k < n_pos; k++) {
        args[2 + k] = pos[k];
    }
    // Keywords follow the positional arguments as name and value pairs, which is why twice n_kw
    // entries are copied.
    for (size_t k = 0; k < 2 * n_kw; k++) {
        args[2 + n_pos + k] = kw[k];
    }
    return ox_call_method_n_kw(n_pos, n_kw, args);
}

TEST_F(IntTest, BitLength) {
    for (const bit_length_case &c : bit_length_cases) {
        ox_obj_t v = int_of(c.v), r = OX_OBJ_NULL;
        vm_raised raised = vm_catch([&] { r = call_method(v, OX_QSTR_bit_length, 0, nullptr); });
        ASSERT_EQ(raised.type, nullptr) << raised.message;
        // The count is compared as a handle, which works because a small integer's value is held
        // in the handle itself.
        EXPECT_EQ(r, small(c.bits)) << c.v;
    }
}

// Turns the bytes into text so that a mismatch prints readably and zero bytes do not cut the
// comparison short. An empty buffer gives an empty string.
std::string bytes_hex(ox_obj_t b) {
    ox_buffer_info_t info;
    EXPECT_TRUE(ox_get_buffer(b, &info, OX_BUFFER_READ));
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t k = 0; k < info.len; k++) {
        uint8_t v = static_cast<const uint8_t *>(info.buf)[k];
        // The high four bits come first, so 0xc0 appears as "c0".
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}

ox_obj_t qstr_obj(qstr q) { return OX_OBJ_NEW_QSTR(q); }

TEST_F(IntTest, ToBytes) {
    ox_obj_t little = qstr_obj(OX_QSTR_little), big = qstr_obj(OX_QSTR_big);
    // One keyword pair, the name followed by its value. It is passed for unsigned rows too, but
    // with a keyword count of 0, so it is not read there.
    ox_obj_t signed_true[2] = {qstr_obj(OX_QSTR_signed), ox_const_true};
    struct {
        const char *v;
        ox_int_t len;
        ox_obj_t order;
        bool is_signed;
        const char *hex;  // null: OverflowError
    } cases[] = {
        {"255", 1, big, false, "ff"},
        {"256", 1, big, false, nullptr},
        {"-1", 2, little, true, "ffff"},
        {"-1", 2, big, false, nullptr},
        {"-1073741824", 4, little, true, "000000c0"},
        {"-1073741824", 6, big, true, "ffffc0000000"},
        {"1073741824", 8, little, false, "0000004000000000"},
        {"-9223372036854775808", 8, big, true, "8000000000000000"},
        {"9223372036854775808", 8, big, true, nullptr},
        {"18446744073709551615", 9, little, false, "ffffffffffffffff00"},
        {"0", 0, big, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.v);
        ox_obj_t pos[2] = {small(c.len), c.order};
        ox_obj_t v = int_of(c.v);
        ox_obj_t result = OX_OBJ_NULL;
        vm_raised r = vm_catch([&] { result = call_method(v, OX_QSTR_to_bytes, 2, pos, c.is_signed ? 1 : 0, signed_true); });
        if (c.hex == nullptr) {
            EXPECT_EQ(r.type, &ox_type_OverflowError);
            // The message states the requested length, so it is built from the row.
            EXPECT_EQ(r.message, "value must fit in " + std::to_string(c.len) + " byte(s)");
        } else {
            ASSERT_EQ(r.type, nullptr) << r.message;
            EXPECT_EQ(bytes_hex(result), c.hex);
        }
    }
    ox_obj_t one = small(1);
    ox_obj_t minus_one[1] = {small(-1)};
    // A negative length is an invalid argument, not a value that does not fit, so it raises
    // ValueError, here with an empty message.
    vm_raised neg = vm_catch([&] { call_method(one, OX_QSTR_to_bytes, 1, minus_one); });
    EXPECT_EQ(neg.type, &ox_type_ValueError);
    EXPECT_EQ(neg.message, "");
    // A valid name that is neither "little" nor "big". The test asks only that some exception is
    // raised, leaving its type open.
    ox_obj_t bad_order[2] = {small(1), qstr_obj(OX_QSTR_int)};
    vm_raised order = vm_catch([&] { call_method(one, OX_QSTR_to_bytes, 2, bad_order); });
    EXPECT_NE(order.type, nullptr);
}

// from_bytes is a class method; looked up through an instance it binds to
// the instance's class, the same as int.from_bytes.
TEST_F(IntTest, FromBytes) {
    // Any integer will do as the receiver, since its value plays no part in the result.
    ox_obj_t any_int = small(0);
    struct {
        const char *data;
        // The length is given explicitly because the data holds zero bytes, at which strlen would
        // stop.
        size_t len;
        qstr order;
        const char *v;
    } cases[] = {
        {"\x01\x00", 2, OX_QSTR_little, "1"},
        {"\x01\x00", 2, OX_QSTR_big, "256"},
        {"\x3f\xff\xff\xff", 4, OX_QSTR_big, "1073741823"},
        {"\x40\x00\x00\x00", 4, OX_QSTR_big, "1073741824"},
        {"\xff\xff\xff\xff\xff\xff\xff\xff\xff", 9, OX_QSTR_big, "4722366482869645213695"},
        {"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01", 10, OX_QSTR_little, "4722366482869645213696"},
        {"", 0, OX_QSTR_big, "0"},
    };
    for (const auto &c : cases) {
        ox_obj_t pos[2] = {ox_obj_new_bytes(reinterpret_cast<const uint8_t *>(c.data), c.len), qstr_obj(c.order)};
        ox_obj_t r = OX_OBJ_NULL;
        vm_raised raised = vm_catch([&] { r = call_method(any_int, OX_QSTR_from_bytes, 2, pos); });
        ASSERT_EQ(raised.type, nullptr) << raised.message;
        EXPECT_EQ(str_of(r), c.v);
        EXPECT_EQ(ox_obj_is_small_int(r), small_range(c.v)) << c.v;
    }
    // Byte order defaults to big.
    ox_obj_t one_arg[1] = {ox_obj_new_bytes(reinterpret_cast<const uint8_t *>("\x01\x02"), 2)};
    ox_obj_t r = OX_OBJ_NULL;
    vm_raised raised = vm_catch([&] { r = call_method(any_int, OX_QSTR_from_bytes, 1, one_arg); });
    ASSERT_EQ(raised.type, nullptr) << raised.message;
    EXPECT_EQ(r, small(258));
    ox_obj_t signed_true[2] = {qstr_obj(OX_QSTR_signed), ox_const_true};
    // Signed input is refused with an exception, so a caller never receives an unsigned reading of
    // data it declared as signed.
    raised = vm_catch([&] { call_method(any_int, OX_QSTR_from_bytes, 1, one_arg, 1, signed_true); });
    EXPECT_EQ(raised.type, &ox_type_NotImplementedError);
    EXPECT_EQ(raised.message, "signed=True");
    // Through the class itself.
    ox_obj_t int_type = OX_OBJ_FROM_PTR(&ox_type_int);
    raised = vm_catch([&] { r = call_method(int_type, OX_QSTR_from_bytes, 1, one_arg); });
    ASSERT_EQ(raised.type, nullptr) << raised.message;
    EXPECT_EQ(r, small(258));
}

TEST_F(IntTest, BufferOverflowChecks) {
    // In n bytes a signed value runs from -2^(8n-1) to 2^(8n-1) - 1, an unsigned one from 0 to
    // 2^(8n) - 1. For five signed bytes the limit is 2^39: -549755813888 fits and 549755813888
    // does not. With no bytes, 0 still fits.
    struct {
        const char *v;
        size_t nbytes;
        bool is_signed, fits;
    } cases[] = {
        {"127", 1, true, true},     {"128", 1, true, false},  {"-128", 1, true, true},
        {"-129", 1, true, false},   {"255", 1, false, true},  {"-1", 4, false, false},
        {"0", 0, true, true},       {"1", 0, false, false},   {"-1073741824", 4, true, true},
        {"1073741823", 4, false, true},
        {"-2147483648", 4, true, true},         {"2147483648", 4, true, false},
        {"4294967295", 4, false, true},         {"4294967296", 4, false, false},
        {"-1099511627776", 6, true, true},      {"-1099511627777", 5, true, false},
        {"-549755813888", 5, true, true},       {"549755813888", 5, true, false},
    };
    for (const auto &c : cases) {
        ox_obj_t v = int_of(c.v);
        vm_raised r = vm_catch([&] { ox_obj_int_buffer_overflow_check(v, c.nbytes, c.is_signed); });
        // The row is printed on failure because a wrong verdict alone would not tell which value
        // and size it concerns.
        EXPECT_EQ(r.type == nullptr, c.fits) << c.v << " in " << c.nbytes;
        if (!c.fits) {
            EXPECT_EQ(r.type, &ox_type_OverflowError);
        }
    }
}

// The length comes from strlen, so the text must not contain a zero byte.
ox_obj_t str_obj(const char *s) { return ox_obj_new_str(s, std::strlen(s)); }

TEST_F(IntTest, ConstructorParsesTextAndConvertsNumbers) {
    ox_obj_t type = OX_OBJ_FROM_PTR(&ox_type_int);
    EXPECT_EQ(ox_obj_int_make_new(&ox_type_int, 0, 0, nullptr), small(0));
    // Base 0 takes the base from the prefix, so "0x1f" is 31. "zz" in base 36 is 35 * 36 + 35 =
    // 1295. The last row is 16^12 = 2^48, with underscores between groups of digits.
    struct {
        const char *text;
        int base;  // -1: one argument
        const char *v;
    } cases[] = {
        {" 1_000 ", -1, "1000"},
        {"-123456789012345678901234567890", -1, "-123456789012345678901234567890"},
        {"0x1f", 16, "31"},
        {"0x1f", 0, "31"},
        {"000", 0, "0"},
        {"zz", 36, "1295"},
        {"1_0000_0000_0000", 16, "281474976710656"},
    };
    for (const auto &c : cases) {
        ox_obj_t args[2] = {str_obj(c.text), small(c.base)};
        // For one-argument rows the count is 1, so the -1 in the second slot is not passed as a
        // base.
        ox_obj_t r = ox_obj_int_make_new(&ox_type_int, c.base < 0 ? 1 : 2, 0, args);
        EXPECT_EQ(str_of(r), c.v) << c.text;
    }
    ox_obj_t digits = ox_obj_new_bytes(reinterpret_cast<const uint8_t *>("42"), 2);
    EXPECT_EQ(ox_obj_int_make_new(&ox_type_int, 1, 0, &digits), small(42));
    ox_obj_t f = ox_obj_new_float(-2.9f);
    EXPECT_EQ(ox_obj_int_make_new(&ox_type_int, 1, 0, &f), small(-2));
    ox_obj_t big = int_of("1267650600228229401496703205376");
    // An integer argument comes back as the same object, with no copy of its digits.
    EXPECT_EQ(ox_obj_int_make_new(&ox_type_int, 1, 0, &big), big);
    // Calling the type reaches the same constructor.
    ox_obj_t arg = str_obj("77");
    EXPECT_EQ(ox_call_function_n_kw(type, 1, 0, &arg), small(77));

    // In base 0 "010" is refused although "000" passes above, so leading zeros are accepted there
    // just for zero. The bases 1 and 37 lie directly outside the permitted range.
    struct {
        const char *text;
        int base;
        const ox_obj_type_t *type;
        const char *message;
    } errors[] = {
        {"0x1f", 10, &ox_type_ValueError, "invalid syntax for integer with base 10"},
        {"010", 0, &ox_type_ValueError, "invalid syntax for integer with base 0"},
        {"12", 1, &ox_type_ValueError, "base must be 2-36"},
        {"12", 37, &ox_type_ValueError, "base must be 2-36"},
    };
    for (const auto &e : errors) {
        ox_obj_t args[2] = {str_obj(e.text), small(e.base)};
        vm_raised r = vm_catch([&] { ox_obj_int_make_new(&ox_type_int, 2, 0, args); });
        EXPECT_EQ(r.type, e.type) << e.text;
        EXPECT_EQ(r.message, e.message) << e.text;
    }
    ox_obj_t none = ox_const_none;
    vm_raised r = vm_catch([&] { ox_obj_int_make_new(&ox_type_int, 1, 0, &none); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    // The message names the argument's type, so the caller can see what was passed.
    EXPECT_EQ(r.message, "can't convert NoneType to int");
}

}  // namespace
