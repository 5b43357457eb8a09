// Floats, complex numbers and the math module as programs see them:
// arithmetic with Python's floor semantics, mixed int/float/complex
// operands, errors and their texts, hashes equal to those of equal
// integers, the constructors, printing, and math's domain checks.
//
// Operands are written as Python literals and read with the firmware's own
// number parsers. Results are single precision (a float object keeps 30
// bits), so some texts differ from CPython's: 1 / 3 is 0.3333333 here.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "py/map.h"
#include "py/modmath.h"
#include "py/objcomplex.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "tests/unit/vm_fixture.h"

namespace {

// A number from its literal: "...j" is complex (with any real part), text
// with ".", "e", "inf" or "nan" a float, anything else an int.
ox_obj_t num(const std::string &text) {
    // The "j" test has to come first: "1.5-0.5j" also holds a "." and "inf+nanj" an "i", so either
    // would otherwise go to the float branch. The text must not be empty, since back() on an empty
    // string is undefined.
    if (text.back() == 'j') {
        return ox_parse_num_decimal(text.data(), text.size(), true, true, nullptr);
    }
    // One character is enough to tell a float: "." or "e" for decimals and exponents, "i" for inf,
    // "a" for nan. "3e38" is therefore a float, while "1099511627776" falls through to the integer
    // parser.
    if (text.find_first_of(".eia") != std::string::npos) {
        return ox_parse_num_decimal(text.data(), text.size(), false, false, nullptr);
    }
    return ox_parse_num_integer(text.data(), text.size(), 10, nullptr);
}

// Maps the operator text used in the tables to the runtime's code. The scan compares whole
// strings, so "/" does not match the "//" or "//=" entry and the order of the entries is free.
ox_binary_op_t op_of(const std::string &op) {
    struct {
        const char *text;
        ox_binary_op_t op;
    } ops[] = {
        {"+", OX_BINARY_OP_ADD},           {"-", OX_BINARY_OP_SUBTRACT},
        {"*", OX_BINARY_OP_MULTIPLY},      {"/", OX_BINARY_OP_TRUE_DIVIDE},
        {"//", OX_BINARY_OP_FLOOR_DIVIDE}, {"%", OX_BINARY_OP_MODULO},
        {"**", OX_BINARY_OP_POWER},        {"divmod", OX_BINARY_OP_DIVMOD},
        {"<", OX_BINARY_OP_LESS},          {">", OX_BINARY_OP_MORE},
        {"==", OX_BINARY_OP_EQUAL},        {"!=", OX_BINARY_OP_NOT_EQUAL},
        {"<=", OX_BINARY_OP_LESS_EQUAL},   {">=", OX_BINARY_OP_MORE_EQUAL},
        {"+=", OX_BINARY_OP_INPLACE_ADD},  {"//=", OX_BINARY_OP_INPLACE_FLOOR_DIVIDE},
        {"<<", OX_BINARY_OP_LSHIFT},
    };
    for (const auto &o : ops) {
        if (op == o.text) {
            return o.op;
        }
    }
    // ADD_FAILURE marks the test as failed but does not leave the function, so a valid operator
    // still has to be returned. A mistyped table entry then runs as an addition after its failure
    // is recorded.
    ADD_FAILURE() << "no operator " << op;
    return OX_BINARY_OP_ADD;
}

std::string repr(ox_obj_t o) { return vm_print_to_string(o, PRINT_REPR); }

// The repr of what f returns, or "Type: message" for what it raises.
template <typename F> std::string outcome(F &&f) {
    // Both f and the repr run inside vm_catch, so an exception from parsing an operand, from the
    // operation or from printing becomes text that the caller compares. out is only meaningful
    // when r.type is null; 1.0 / 0 returns "ZeroDivisionError: division by zero" instead.
    std::string out;
    vm_raised r = vm_catch([&] { out = repr(f()); });
    if (r.type != nullptr) {
        return std::string(qstr_str(r.type->name)) + ": " + r.message;
    }
    return out;
}

// Reads a name straight from the math module's globals table, without an import. The cast is there
// for the lookup's parameter type. A missing name records a failure and yields None, so callers
// get an object to work with and no null element is dereferenced.
ox_obj_t math_attr(qstr name) {
    ox_map_t *map = const_cast<ox_map_t *>(&math_module_globals.map);
    ox_map_elem_t *elem = ox_map_lookup(map, OX_OBJ_NEW_QSTR(name), OX_MAP_LOOKUP);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    EXPECT_NE(elem, nullptr) << qstr_str(name);
    return elem == nullptr ? ox_const_none : elem->value;
}

// The hash comes back as an object. EXPECT_EQ on two of them compares object words, not Python
// equality, which works because the hash is a small int held in the word itself, as the
// comparisons with OX_OBJ_NEW_SMALL_INT below rely on.
ox_obj_t hash_of(ox_obj_t o) { return ox_unary_op(OX_UNARY_OP_HASH, o); }

}  // namespace

class FloatTest : public VmTest {};

TEST_F(FloatTest, Arithmetic) {
    // The quotient is floored and the remainder takes the divisor's sign: -7.5 / 2 is -3.75,
    // floored to -4.0, and -7.5 - (-4.0 * 2) leaves 0.5. With 7.5 and -2 the quotient is again
    // -4.0 and the remainder -0.5. The same rule gives -1.0 and inf for -5.0 by inf. Mixed
    // operands appear in both orders, since the int may be on the left.
    struct {
        const char *lhs, *op, *rhs, *result;
    } cases[] = {
        {"1.5", "+", "2", "3.5"},
        {"2", "+", "1.5", "3.5"},
        {"0.1", "+", "0.2", "0.3"},
        {"1.5", "-", "2.5", "-1.0"},
        {"1.5", "*", "4", "6.0"},
        {"7.0", "/", "2", "3.5"},
        {"1", "/", "3.0", "0.3333333"},
        {"1.5", "+=", "2.0", "3.5"},
        {"-7.5", "//", "2", "-4.0"},
        {"-7.5", "%", "2", "0.5"},
        {"7.5", "//", "-2", "-4.0"},
        {"7.5", "%", "-2", "-0.5"},
        {"0.0", "%", "-1.0", "-0.0"},
        {"-0.0", "//", "1.0", "-0.0"},
        {"6.0", "//", "-2.0", "-3.0"},
        {"7.0", "//=", "2", "3.0"},
        {"-7.5", "divmod", "2", "(-4.0, 0.5)"},
        {"5.0", "//", "inf", "0.0"},
        {"-5.0", "//", "inf", "-1.0"},
        {"-5.0", "%", "inf", "inf"},
        {"inf", "//", "2.0", "nan"},
        {"2.0", "**", "10", "1024.0"},
        {"4.0", "**", "0.5", "2.0"},
        {"2.0", "**", "-2", "0.25"},
        {"-8.0", "**", "2", "64.0"},
        {"0.0", "**", "0", "1.0"},
        {"0.0", "**", "-inf", "inf"},
        {"-2.0", "**", "inf", "inf"},
        {"1.0", "<", "2", "True"},
        {"2", "<", "2.5", "True"},
        {"2.0", "==", "2", "True"},
        {"2", "==", "2.0", "True"},
        {"1.5", ">=", "1.5", "True"},
        {"1.5", "<=", "1.25", "False"},
        {"inf", ">", "3e38", "True"},
        {"nan", "==", "nan", "False"},
        {"nan", "!=", "nan", "True"},
        {"nan", "<", "1.0", "False"},
        {"1099511627776", "==", "1099511627776.0", "True"},
        {"1099511627776.0", "==", "1099511627776", "True"},
        {"1099511627776.0", "<", "1099511627777", "False"},  // the int becomes a float
        {"1.5", "+", "1j", "(1.5+1j)"},
        {"2", "*", "1.5j", "3j"},
    };
    for (const auto &c : cases) {
        // The operands are parsed inside the lambda, so a literal that fails to parse shows up as
        // a mismatching text for its row and the loop goes on.
        std::string got = outcome([&] { return ox_binary_op(op_of(c.op), num(c.lhs), num(c.rhs)); });
        EXPECT_EQ(got, c.result) << c.lhs << " " << c.op << " " << c.rhs;
    }
}

TEST_F(FloatTest, ArithmeticErrors) {
    // An int zero, 0.0 and -0.0 as divisor share one message, and so does 0.0 to a finite negative
    // power, which amounts to 1 / 0. An exponent of -inf is the exception: the table in Arithmetic
    // expects inf for it, not an error.
    const std::string zero = "ZeroDivisionError: division by zero";
    struct {
        const char *lhs, *op, *rhs;
        std::string result;
    } cases[] = {
        {"1.0", "/", "0", zero},
        {"1.0", "/", "-0.0", zero},
        {"1", "/", "0.0", zero},
        {"1.0", "//", "0.0", zero},
        {"1.0", "%", "0", zero},
        {"1.0", "divmod", "0.0", zero},
        {"0.0", "**", "-1", zero},
        {"0.0", "**", "-0.5", zero},
    };
    for (const auto &c : cases) {
        std::string got = outcome([&] { return ox_binary_op(op_of(c.op), num(c.lhs), num(c.rhs)); });
        EXPECT_EQ(got, c.result) << c.lhs << " " << c.op << " " << c.rhs;
    }
    // For operand types that do not fit, only the exception type is checked, so the wording of
    // these messages can change without breaking the test.
    vm_raised r = vm_catch([] { ox_binary_op(OX_BINARY_OP_LSHIFT, num("1.5"), num("1")); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    r = vm_catch([] { ox_binary_op(OX_BINARY_OP_ADD, num("1.5"), ox_obj_new_str("a", 1)); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
}

// A negative base to a fractional power gives the complex principal value.
TEST_F(FloatTest, NegativeBaseToFractionalPowerIsComplex) {
    vm_raised r = vm_catch([] {
        // The cube root of 8 is 2 and the angle of a negative base is pi, so the result has length
        // 2 and angle pi/3: 2 * cos(60 degrees) = 1 and 2 * sin(60 degrees) = 1.7320508. The
        // tolerance covers the shortened exponent and single-precision rounding.
        ox_obj_t z = ox_binary_op(OX_BINARY_OP_POWER, num("-8.0"), num("0.33333333"));
        // ASSERT leaves only the lambda, here before the parts are read from an object that is not
        // complex. The failure stays recorded although the check after vm_catch still runs.
        ASSERT_TRUE(ox_obj_is_type(z, &ox_type_complex));
        ox_float_t re, im;
        ox_obj_complex_get(z, &re, &im);
        EXPECT_NEAR(re, 1.0f, 1e-5f);
        EXPECT_NEAR(im, 1.7320508f, 1e-5f);
    });
    // Without this check an exception would end the lambda early, skip the expectations after it
    // and let the test pass. The other vm_catch blocks that expect no exception end the same way.
    EXPECT_EQ(r.type, nullptr);
}

TEST_F(FloatTest, UnaryOperations) {
    // Signed zero matters here: negating 0.0 must give -0.0, which 0 - x would not, and abs must
    // clear the sign of -0.0. The truth of 1e-30 shows that the value is compared with zero and
    // not truncated to an integer first.
    struct {
        ox_unary_op_t op;
        const char *arg, *result;
    } cases[] = {
        {OX_UNARY_OP_NEGATIVE, "1.5", "-1.5"},  {OX_UNARY_OP_NEGATIVE, "0.0", "-0.0"},
        {OX_UNARY_OP_POSITIVE, "-2.5", "-2.5"}, {OX_UNARY_OP_ABS, "-0.0", "0.0"},
        {OX_UNARY_OP_ABS, "-inf", "inf"},       {OX_UNARY_OP_ABS, "2.5", "2.5"},
        {OX_UNARY_OP_BOOL, "0.0", "False"},     {OX_UNARY_OP_BOOL, "-0.0", "False"},
        {OX_UNARY_OP_BOOL, "1e-30", "True"},    {OX_UNARY_OP_BOOL, "nan", "True"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(outcome([&] { return ox_unary_op(c.op, num(c.arg)); }), c.result) << c.arg;
    }
}

// An integral float hashes as the equal integer does, at every size, so
// that 2.0 and 2 (or 2.0**40 and 2**40) are one dictionary key.
TEST_F(FloatTest, HashEqualsTheHashOfTheEqualInteger) {
    // The magnitudes step across 2^30, 2^31, 2^32 and 2^40. 1099512283136 is 2^40 + 5 * 2^17: its
    // mantissa ends in the bits 0101, so the two bits a float object drops are refilled with the
    // same 01 and the value survives. The integers in the last two rows are the exact values of
    // the floats, not the decimals as written.
    const char *cases[][2] = {
        {"2.0", "2"},
        {"-3.0", "-3"},
        {"0.0", "0"},
        {"-0.0", "0"},
        {"1073741760.0", "1073741760"},
        {"1073741824.0", "1073741824"},
        {"-1073741824.0", "-1073741824"},
        {"2147483648.0", "2147483648"},
        {"-2147483648.0", "-2147483648"},
        {"4294967296.0", "4294967296"},
        {"1099511627776.0", "1099511627776"},
        {"-1099511627776.0", "-1099511627776"},
        {"1099512283136.0", "1099512283136"},
        {"1e38", "100000006944061726476491472742798852096"},
        {"-3.4028235e38", "-340282346638528859811704183484516925440"},
    };
    for (const auto &c : cases) {
        vm_raised r = vm_catch([&] {
            ox_obj_t f = num(c[0]);
            ox_obj_t i = num(c[1]);
            // Equal hashes are required only of equal values, so equality is established first. A
            // row with a wrong integer then fails here and not as a puzzling hash mismatch.
            ASSERT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, f, i), ox_const_true) << c[0];
            EXPECT_EQ(hash_of(f), hash_of(i)) << c[0];
        });
        EXPECT_EQ(r.type, nullptr) << c[0];
    }
}

TEST_F(FloatTest, HashOfOtherValues) {
    vm_raised r = vm_catch([] {
        // Infinities and nan have no integer to agree with, so they get fixed hashes. A complex
        // number with a zero imaginary part equals its real part and must therefore hash like it.
        EXPECT_EQ(hash_of(num("inf")), OX_OBJ_NEW_SMALL_INT(314159));
        EXPECT_EQ(hash_of(num("-inf")), OX_OBJ_NEW_SMALL_INT(-314159));
        EXPECT_EQ(hash_of(num("nan")), OX_OBJ_NEW_SMALL_INT(0));
        EXPECT_EQ(hash_of(num("2.5")), hash_of(num("2")));  // the value truncated
        EXPECT_EQ(hash_of(num("-2.5")), hash_of(num("-2")));
        EXPECT_EQ(hash_of(num("2+0j")), hash_of(num("2")));
        EXPECT_EQ(hash_of(num("2.5+0j")), hash_of(num("2.5")));
    });
    EXPECT_EQ(r.type, nullptr);
    // The largest float is (2^24 - 1) * 2^104, a multiple of 2^32, so the low 32 bits of it and of
    // its negation are all zero.
    EXPECT_EQ(ox_float_hash(std::numeric_limits<ox_float_t>::max()),
              ox_float_hash(-std::numeric_limits<ox_float_t>::max()));  // both 0 modulo 2^32
}

TEST_F(FloatTest, Printing) {
    // A float whose text has neither point nor exponent gets ".0" appended: the formatter writes
    // 1.0 as "1", and repr shows "1.0". Texts such as "1e+16" and "inf" stay as they are, and so
    // do the parts of a complex number, as in "(1+2j)". A complex number with a zero real part is
    // printed as its imaginary part alone, without parentheses.
    struct {
        const char *text, *repr;
    } cases[] = {
        {"1.0", "1.0"},       {"0.1", "0.1"},     {"-0.0", "-0.0"},
        {"1e16", "1e+16"},    {"1e15", "1000000000000000.0"},
        {"1e-5", "1e-05"},    {"0.0001", "0.0001"},
        {"inf", "inf"},       {"-inf", "-inf"},   {"nan", "nan"},
        {"1099511627776.0", "1099512000000.0"},
        {"1+2j", "(1+2j)"},   {"1.5-0.5j", "(1.5-0.5j)"}, {"2j", "2j"},
        {"-2.5j", "-2.5j"},   {"0j", "0j"},       {"inf+nanj", "(inf+nanj)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(outcome([&] { return num(c.text); }), c.repr) << c.text;
    }
    std::string str;
    // outcome always uses repr, so the str form needs its own call.
    vm_raised r = vm_catch([&] { str = vm_print_to_string(num("2.5"), PRINT_STR); });
    EXPECT_EQ(r.type, nullptr);
    EXPECT_EQ(str, "2.5");
}

TEST_F(FloatTest, FloatConstructor) {
    ox_obj_t float_type = OX_OBJ_FROM_PTR(&ox_type_float);
    // Builds the argument from text: 's' makes a str, 'b' a bytes object, and any other letter
    // (the calls use 'n') a number through num. The object is created inside outcome, so an
    // exception while building it is turned into text too.
    auto call = [&](const std::string &arg_text, char kind) {
        return outcome([&] {
            ox_obj_t arg;
            switch (kind) {
                case 's': arg = ox_obj_new_str(arg_text.data(), arg_text.size()); break;
                case 'b':
                    arg = ox_obj_new_bytes(reinterpret_cast<const uint8_t *>(arg_text.data()),
                                           arg_text.size());
                    break;
                default: arg = num(arg_text); break;
            }
            return ox_call_function_1(float_type, arg);
        });
    };
    EXPECT_EQ(outcome([&] { return ox_call_function_0(float_type); }), "0.0");
    // Surrounding spaces and the underscore between digits are accepted: 10.5e1 is 105.0.
    EXPECT_EQ(call(" 1_0.5e1 ", 's'), "105.0");
    EXPECT_EQ(call("-inf", 's'), "-inf");
    EXPECT_EQ(call("Infinity", 's'), "inf");
    EXPECT_EQ(call("NAN", 's'), "nan");
    EXPECT_EQ(call("1e", 's'), "ValueError: invalid syntax for number");
    EXPECT_EQ(call("1.5j", 's'), "ValueError: invalid syntax for number");
    EXPECT_EQ(call("2.5", 'b'), "2.5");
    EXPECT_EQ(call("7", 'n'), "7.0");
    EXPECT_EQ(call("1099511627776", 'n'), "1099512000000.0");
    EXPECT_EQ(outcome([&] { return ox_call_function_1(float_type, ox_const_true); }), "1.0");
    // The argument is the int type itself, not an int, so the message names the type of a type
    // object.
    EXPECT_EQ(outcome([&] { return ox_call_function_1(float_type, OX_OBJ_FROM_PTR(&ox_type_int)); }),
              "TypeError: can't convert type to float");
    EXPECT_EQ(call("1j", 'n'), "TypeError: can't convert complex to float");

    vm_raised r = vm_catch([&] {
        ox_obj_t f = num("2.5");
        // float() of a float gives back an equal object word, with no change to the value.
        EXPECT_EQ(ox_call_function_1(float_type, f), f);
    });
    EXPECT_EQ(r.type, nullptr);
    r = vm_catch([&] { ox_call_function_2(float_type, num("1.0"), num("2.0")); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
}

// ---------------------------------------------------------------------------
// Complex numbers.

TEST_F(FloatTest, ComplexArithmetic) {
    // Worked by hand: (1+2j) * (3-4j) = 3 - 4j + 6j + 8 = 11+2j, and (1+2j) / (3-4j) = (1+2j) *
    // (3+4j) / 25 = (-5+10j) / 25. A zero base gives 1 for exponent 0 but raises for a negative or
    // complex one. One complex operand on either side is enough to select the complex division
    // message.
    struct {
        const char *lhs, *op, *rhs;
        std::string result;
    } cases[] = {
        {"1+2j", "+", "1", "(2+2j)"},
        {"1", "-", "1j", "(1-1j)"},
        {"1+2j", "*", "3-4j", "(11+2j)"},
        {"1+2j", "/", "3-4j", "(-0.2+0.4j)"},
        {"3+6j", "/", "3", "(1+2j)"},
        {"4+2j", "/", "2j", "(1-2j)"},
        {"2j", "**", "0", "(1+0j)"},
        {"0j", "**", "2", "0j"},
        {"0j", "**", "0", "(1+0j)"},
        {"1+2j", "==", "1+2j", "True"},
        {"2+0j", "==", "2", "True"},
        {"2", "==", "2+0j", "True"},
        {"1+2j", "==", "1-2j", "False"},
        {"1+2j", "!=", "1-2j", "True"},
        {"0j", "**", "-1", "ZeroDivisionError: 0.0 to a complex power"},
        {"0j", "**", "1j", "ZeroDivisionError: 0.0 to a complex power"},
        {"1j", "/", "0", "ZeroDivisionError: complex divide by zero"},
        {"1j", "/", "0j", "ZeroDivisionError: complex divide by zero"},
        {"1", "/", "0j", "ZeroDivisionError: complex divide by zero"},
        {"1j", "//", "1", "TypeError: can't truncate-divide a complex number"},
    };
    for (const auto &c : cases) {
        std::string got = outcome([&] { return ox_binary_op(op_of(c.op), num(c.lhs), num(c.rhs)); });
        EXPECT_EQ(got, c.result) << c.lhs << " " << c.op << " " << c.rhs;
    }
    vm_raised r = vm_catch([] { ox_binary_op(OX_BINARY_OP_LESS, num("1j"), num("2j")); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
}

TEST_F(FloatTest, ComplexUnaryAndParts) {
    EXPECT_EQ(outcome([] { return ox_unary_op(OX_UNARY_OP_NEGATIVE, num("1+2j")); }), "(-1-2j)");
    EXPECT_EQ(outcome([] { return ox_unary_op(OX_UNARY_OP_ABS, num("3+4j")); }), "5.0");
    // No overflow from squaring the parts.
    EXPECT_EQ(outcome([] { return ox_unary_op(OX_UNARY_OP_ABS, num("1e20j")); }), "1e+20");
    EXPECT_EQ(outcome([] { return ox_unary_op(OX_UNARY_OP_BOOL, num("0j")); }), "False");
    // The truth test has to look at both parts: the real part is a zero, and the tiny imaginary
    // part alone makes the value true.
    EXPECT_EQ(outcome([] { return ox_unary_op(OX_UNARY_OP_BOOL, num("-0.0+1e-30j")); }), "True");
    EXPECT_EQ(outcome([] { return ox_load_attr(num("1.5-2j"), OX_QSTR_real); }), "1.5");
    EXPECT_EQ(outcome([] { return ox_load_attr(num("1.5-2j"), OX_QSTR_imag); }), "-2.0");
    // "append" is just a known name that complex numbers do not have.
    vm_raised r = vm_catch([] { ox_load_attr(num("1j"), OX_QSTR_append); });
    EXPECT_EQ(r.type, &ox_type_AttributeError);
}

TEST_F(FloatTest, ComplexConstructor) {
    ox_obj_t complex_type = OX_OBJ_FROM_PTR(&ox_type_complex);
    auto str = [](const char *s) { return ox_obj_new_str(s, std::strlen(s)); };
    EXPECT_EQ(outcome([&] { return ox_call_function_0(complex_type); }), "0j");
    EXPECT_EQ(outcome([&] { return ox_call_function_1(complex_type, str("1+2j")); }), "(1+2j)");
    // A bare "j" counts as 1j, and spaces around the text are skipped; a space inside it, as in
    // the next case, is an error.
    EXPECT_EQ(outcome([&] { return ox_call_function_1(complex_type, str(" j ")); }), "1j");
    EXPECT_EQ(outcome([&] { return ox_call_function_1(complex_type, str("1 2j")); }),
              "ValueError: invalid syntax for number");
    EXPECT_EQ(outcome([&] { return ox_call_function_1(complex_type, num("1.5")); }), "(1.5+0j)");
    EXPECT_EQ(outcome([&] { return ox_call_function_2(complex_type, num("2"), num("3")); }),
              "(2+3j)");
    // The two arguments are combined as first + second * j, even when they are complex themselves:
    // 1 + 2j * j = 1 - 2 = -1, and in the next case 1j + 1j * j = -1+1j.
    EXPECT_EQ(outcome([&] { return ox_call_function_2(complex_type, num("1"), num("2j")); }),
              "(-1+0j)");
    EXPECT_EQ(outcome([&] { return ox_call_function_2(complex_type, num("1j"), num("1j")); }),
              "(-1+1j)");
    EXPECT_EQ(outcome([&] { return ox_call_function_1(complex_type, ox_const_none); }),
              "TypeError: can't convert NoneType to complex");
    vm_raised r = vm_catch([&] {
        ox_obj_t z = num("1+2j");
        // Compares object words, so complex() must hand back z itself and not a new object with
        // the same parts.
        EXPECT_EQ(ox_call_function_1(complex_type, z), z);
    });
    EXPECT_EQ(r.type, nullptr);
}

// ---------------------------------------------------------------------------
// The math module.

TEST_F(FloatTest, MathFunctions) {
    const std::string domain = "ValueError: math domain error";
    // log with a base divides two logarithms, so base 1 has the divisor 0 and is a domain error,
    // while log(8, 2) is 3.0. sqrt accepts -0.0 because it is not below zero. ldexp drops the
    // fraction of its exponent (2.7 acts as 2, giving 4.0) and takes huge exponents to inf or 0.0.
    // fmod keeps the sign of the dividend, unlike the % operator: -7 and 2 give -1.0.
    struct {
        qstr name;
        const char *args[2];
        std::string result;
    } cases[] = {
        {OX_QSTR_sqrt, {"4"}, "2.0"},
        {OX_QSTR_sqrt, {"-0.0"}, "-0.0"},
        {OX_QSTR_sqrt, {"inf"}, "inf"},
        {OX_QSTR_sqrt, {"-1"}, domain},
        {OX_QSTR_sqrt, {"-inf"}, domain},
        {OX_QSTR_log, {"1"}, "0.0"},
        {OX_QSTR_log, {"8", "2"}, "3.0"},
        {OX_QSTR_log, {"0"}, domain},
        {OX_QSTR_log, {"-1"}, domain},
        {OX_QSTR_log, {"1", "1"}, domain},
        {OX_QSTR_log, {"8", "0"}, domain},
        {OX_QSTR_log, {"8", "-2"}, domain},
        {OX_QSTR_exp, {"0"}, "1.0"},
        {OX_QSTR_pow, {"2", "10"}, "1024.0"},
        {OX_QSTR_pow, {"-8", "0.5"}, "nan"},  // no exception outside the checked domains
        {OX_QSTR_acos, {"2"}, "nan"},
        {OX_QSTR_sin, {"0"}, "0.0"},
        {OX_QSTR_cos, {"0"}, "1.0"},
        {OX_QSTR_ceil, {"2.1"}, "3"},
        {OX_QSTR_floor, {"-2.1"}, "-3"},
        {OX_QSTR_trunc, {"-2.9"}, "-2"},
        {OX_QSTR_ceil, {"1e20"}, "100000028392366800896"},  // the float object's value
        {OX_QSTR_floor, {"inf"}, "OverflowError: can't convert inf to int"},
        {OX_QSTR_trunc, {"nan"}, "ValueError: can't convert NaN to int"},
        {OX_QSTR_copysign, {"1", "-0.0"}, "-1.0"},
        {OX_QSTR_fabs, {"-2"}, "2.0"},
        {OX_QSTR_fmod, {"-7", "2"}, "-1.0"},
        {OX_QSTR_fmod, {"7", "-2"}, "1.0"},
        {OX_QSTR_frexp, {"8"}, "(0.5, 4)"},
        {OX_QSTR_frexp, {"0"}, "(0.0, 0)"},
        {OX_QSTR_ldexp, {"1", "2.7"}, "4.0"},
        {OX_QSTR_ldexp, {"1", "1e30"}, "inf"},
        {OX_QSTR_ldexp, {"1", "-1e30"}, "0.0"},
        {OX_QSTR_ldexp, {"3", "nan"}, "nan"},
        {OX_QSTR_modf, {"-3.5"}, "(-0.5, -3.0)"},
        {OX_QSTR_isnan, {"nan"}, "True"},
        {OX_QSTR_isinf, {"-inf"}, "True"},
        {OX_QSTR_isinf, {"1e38"}, "False"},
        {OX_QSTR_isfinite, {"1e38"}, "True"},
        {OX_QSTR_isfinite, {"nan"}, "False"},
        {OX_QSTR_degrees, {"1"}, "57.29578"},
        {OX_QSTR_radians, {"90"}, "1.570796"},
    };
    for (const auto &c : cases) {
        std::string got = outcome([&] {
            ox_obj_t fun = math_attr(c.name);
            // A row with one argument leaves args[1] null through aggregate initialization, and
            // that null selects the one-argument call.
            if (c.args[1] == nullptr) {
                return ox_call_function_1(fun, num(c.args[0]));
            }
            return ox_call_function_2(fun, num(c.args[0]), num(c.args[1]));
        });
        EXPECT_EQ(got, c.result) << qstr_str(c.name) << "(" << c.args[0] << ")";
    }
    // None has no literal that num can read, so this case stands outside the table.
    EXPECT_EQ(outcome([] { return ox_call_function_1(math_attr(OX_QSTR_sqrt), ox_const_none); }),
              "TypeError: can't convert NoneType to float");
}

TEST_F(FloatTest, MathConstantsAndName) {
    vm_raised r = vm_catch([] {
        EXPECT_EQ(math_attr(OX_QSTR___name__), OX_OBJ_NEW_QSTR(OX_QSTR_math));
        // The expected value goes through ox_obj_new_float so that it loses the same two bits as
        // the constant in the table; the object holds a value that prints as 3.1415925, not the C
        // literal.
        EXPECT_EQ(math_attr(OX_QSTR_pi), ox_obj_new_float(3.14159265f));
        EXPECT_EQ(math_attr(OX_QSTR_e), ox_obj_new_float(2.71828183f));
        // atan2(0, -1) is the angle of the negative x axis, which is pi, and its result must round
        // to the same object as the constant.
        ox_obj_t half_turn = ox_call_function_2(math_attr(OX_QSTR_atan2), num("0"), num("-1"));
        EXPECT_EQ(half_turn, math_attr(OX_QSTR_pi));
        // degrees and radians undo each other on the constant.
        ox_obj_t back = ox_call_function_1(math_attr(OX_QSTR_radians),
                                           ox_call_function_1(math_attr(OX_QSTR_degrees),
                                                              math_attr(OX_QSTR_pi)));
        // Each conversion rounds its result to a float object, so the way back may be slightly off
        // and is compared with a tolerance, not as an object word.
        EXPECT_NEAR(ox_obj_float_get(back), 3.14159265f, 1e-6f);
    });
    EXPECT_EQ(r.type, nullptr);
}
