// Argument-count checks, keyword parsing and validators of built-in functions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "py/args.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "vm_fixture.h"

namespace {

// Adds nothing to VmTest except the suite name these tests run under.
class ArgsTest : public VmTest {};

ox_obj_t num(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }
ox_obj_t name(qstr q) { return OX_OBJ_NEW_QSTR(q); }

// The signature words hold the minimum count from bit 17, the maximum from bit 1 and the keyword
// flag in bit 0. So 0x40006 is 2 << 17 | 3 << 1, two to three arguments without keywords. In
// 0x3FFFF the maximum field is all ones, 65535, yet 70000 arguments pass, so that value sets no
// upper limit.
TEST_F(ArgsTest, SignatureWordChecks) {
    struct Case {
        size_t n_args, n_kw;
        uint32_t sig;
        const char *error;  // null: accepted
    };
    // Two rows fix which rule wins. With no positional value and one keyword against 0x20002, both
    // counts are wrong, and the keyword message is the one expected. With two keywords against
    // 0x3FFFF, keywords are allowed but don't count towards the required positional argument.
    const std::vector<Case> cases = {
        {1, 0, 0x20002, nullptr},  // exactly one
        {0, 0, 0x20002, "function takes 1 positional arguments but 0 were given"},
        {2, 0, 0x20002, "function takes 1 positional arguments but 2 were given"},
        {0, 1, 0x20002, "function doesn't take keyword arguments"},
        {2, 0, 0x40006, nullptr},  // two or three
        {3, 0, 0x40006, nullptr},
        {1, 0, 0x40006, "function missing 1 required positional arguments"},
        {4, 0, 0x40006, "function expected at most 3 arguments, got 4"},
        {3, 0, OX_FUN_SIG(1, 2, false), "function expected at most 2 arguments, got 3"},
        {0, 0, OX_FUN_SIG(3, 5, false), "function missing 3 required positional arguments"},
        {1, 4, 0x3FFFF, nullptr},  // at least one, keywords allowed
        {70000, 0, 0x3FFFF, nullptr},
        {0, 2, 0x3FFFF, "function missing 1 required positional arguments"},
    };
    for (const Case &c : cases) {
        // The lambda captures the case by reference, and the caught exception comes back as a type
        // and a message. A null type means that nothing was raised.
        vm_raised r = vm_catch([&] { ox_arg_check_num_sig(c.n_args, c.n_kw, c.sig); });
        if (c.error == nullptr) {
            EXPECT_EQ(r.type, nullptr) << r.message;
        } else {
            EXPECT_EQ(r.type, &ox_type_TypeError);
            EXPECT_EQ(r.message, c.error);
        }
    }
}

// f(start, stop=5, step=False, *, key=7)
const ox_arg_t kAllowed[] = {
    {OX_QSTR_start, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    {OX_QSTR_stop, OX_ARG_INT, {.u_int = 5}},
    {OX_QSTR_step, OX_ARG_BOOL, {.u_bool = false}},
    {OX_QSTR_key, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 7}},
};

// The four results in the order of the kAllowed table. Comparing start with == compares object
// words, which is enough here because the expected values are small integers built by the same
// helper.
struct Parsed {
    ox_obj_t start;
    ox_int_t stop;
    bool step;
    ox_int_t key;
    bool operator==(const Parsed &o) const {
        return start == o.start && stop == o.stop && step == o.step && key == o.key;
    }
};

TEST_F(ArgsTest, ParsesPositionalKeywordAndDefaultValues) {
    struct Case {
        size_t n_pos;
        std::vector<ox_obj_t> args;  // positional values, then (name, value) pairs
        Parsed expected;
    };
    // The later rows cover conversion as well as placement. An integer 3 given for step reads as
    // true, and True and False given for stop and key read as 1 and 0. The fourth row passes even
    // the required start by name, and out of table order.
    const std::vector<Case> cases = {
        {1, {num(1)}, {num(1), 5, false, 7}},
        {3, {num(1), num(2), ox_const_true}, {num(1), 2, true, 7}},
        {1, {num(1), name(OX_QSTR_key), num(9)}, {num(1), 5, false, 9}},
        {0, {name(OX_QSTR_step), num(3), name(OX_QSTR_start), num(4)}, {num(4), 5, true, 7}},
        {2, {num(1), ox_const_true, name(OX_QSTR_key), ox_const_false}, {num(1), 1, false, 0}},
    };
    for (const Case &c : cases) {
        ox_arg_val_t out[4];
        // What follows the positional values is name and value pairs, so {1, key, 9} with one
        // positional value gives (3 - 1) / 2 = 1 keyword.
        size_t n_kw = (c.args.size() - c.n_pos) / 2;
        vm_raised r = vm_catch([&] { ox_arg_parse_all_kw_array(c.n_pos, n_kw, c.args.data(), 4, kAllowed, out); });
        // Stops the test before the results are read, since a parse that raised may not have
        // filled them.
        ASSERT_EQ(r.type, nullptr) << r.message;
        // The union member read from each slot must match the kind flag of the same kAllowed
        // entry: object, int, bool, int. Reordering that table means changing this line and Parsed
        // too.
        Parsed got{out[0].u_obj, out[1].u_int, out[2].u_bool, out[3].u_int};
        EXPECT_TRUE(got == c.expected);
    }
}

TEST_F(ArgsTest, ParseErrors) {
    struct Case {
        size_t n_pos;
        std::vector<ox_obj_t> args;
        const char *error;
    };
    // Each row is meant to break the call in one way, so the expected text shows which check
    // caught it. In the last row the count of 2 makes the name itself a positional value: it lands
    // on stop, an integer entry, and fails conversion instead of starting a keyword pair.
    const std::vector<Case> cases = {
        {0, {}, "'start' argument required"},
        {0, {name(OX_QSTR_stop), num(1)}, "'start' argument required"},
        // The fourth positional value would land on the keyword-only entry.
        {4, {num(1), num(2), num(3), num(4)}, "extra positional arguments given"},
        {5, {num(1), num(2), num(3), num(4), num(5)}, "extra positional arguments given"},
        {1, {num(1), name(OX_QSTR_sep), num(2)}, "unexpected keyword argument 'sep'"},
        // Given by position and again by name.
        {2, {num(1), num(2), name(OX_QSTR_stop), num(3)}, "unexpected keyword argument 'stop'"},
        // The same name twice: every name is known, one value is left over.
        {1, {num(1), name(OX_QSTR_key), num(2), name(OX_QSTR_key), num(3)}, "extra keyword arguments given"},
        {2, {num(1), name(OX_QSTR_key)}, "can't convert str to int"},
    };
    for (const Case &c : cases) {
        ox_arg_val_t out[4];
        size_t n_kw = (c.args.size() - c.n_pos) / 2;
        vm_raised r = vm_catch([&] { ox_arg_parse_all_kw_array(c.n_pos, n_kw, c.args.data(), 4, kAllowed, out); });
        EXPECT_EQ(r.type, &ox_type_TypeError) << c.error;
        EXPECT_EQ(r.message, c.error);
    }
}

// The map form must find entries by name, whatever order they were stored in: key goes in before
// start, but start is still slot 0 and key slot 3.
TEST_F(ArgsTest, KeywordsFromADictionary) {
    ox_obj_t kw = ox_obj_new_dict(2);
    ox_obj_dict_store(kw, name(OX_QSTR_key), num(11));
    ox_obj_dict_store(kw, name(OX_QSTR_start), num(12));
    ox_arg_val_t out[4];
    ox_arg_parse_all(0, nullptr, ox_obj_dict_get_map(kw), 4, kAllowed, out);
    EXPECT_EQ(out[0].u_obj, num(12));
    EXPECT_EQ(out[3].u_int, 11);

    // The dictionary still holds start and key, so the required argument is present and the
    // unknown name is the only thing left to complain about.
    ox_obj_dict_store(kw, name(OX_QSTR_end), num(1));
    vm_raised r = vm_catch([&] { ox_arg_parse_all(0, nullptr, ox_obj_dict_get_map(kw), 4, kAllowed, out); });
    EXPECT_EQ(r.message, "unexpected keyword argument 'end'");

    // No keyword map at all is the same as an empty one.
    ox_obj_t one = num(1);
    // The required start has to come by position here, as there is no map to supply it; stop then
    // falls back to its default of 5.
    ox_arg_parse_all(1, &one, nullptr, 4, kAllowed, out);
    EXPECT_EQ(out[1].u_int, 5);
}

TEST_F(ArgsTest, ValidatorsAnswerTheValueOrRaiseTheirMessage) {
    // The lambdas below capture this list and q by reference, so both must stay in scope until the
    // last case has run.
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    struct Case {
        // Passing cases check the returned value inside the call itself; failing ones only need to
        // raise.
        std::function<void()> call;
        const ox_obj_type_t *type;  // null: must pass
        const char *message;
    };
    const qstr q = OX_QSTR_start;
    // Both ends of a range are inclusive: for 1-4, 4 passes while 0 and 5 raise. An index out of
    // range is an IndexError, where a plain value is a ValueError. The numeric type checks are
    // looser than their names: an int passes as a float and True passes as the int 1, but 1.5 is
    // no int. A null object makes the non-negative float check answer its default, 1.5 here.
    const std::vector<Case> cases = {
        {[&] { EXPECT_EQ(ox_arg_validate_int_min(5, 5, q), 5); }, nullptr, ""},
        {[&] { ox_arg_validate_int_min(4, 5, q); }, &ox_type_ValueError, "start must be >= 5"},
        {[&] { EXPECT_EQ(ox_arg_validate_int_range(4, 1, 4, q), 4); }, nullptr, ""},
        {[&] { ox_arg_validate_int_range(0, 1, 4, q); }, &ox_type_ValueError, "start must be 1-4"},
        {[&] { ox_arg_validate_int_range(5, 1, 4, q); }, &ox_type_ValueError, "start must be 1-4"},
        {[&] { ox_arg_validate_index_range(-1, 0, 3, q); }, &ox_type_IndexError, "start out of range"},
        {[&] { EXPECT_EQ(ox_arg_validate_index_range(3, 0, 3, q), 3); }, nullptr, ""},
        {[&] { ox_arg_validate_length_min(1, 2, q); }, &ox_type_ValueError, "start length must be >= 2"},
        {[&] { ox_arg_validate_length(2, 3, q); }, &ox_type_ValueError, "start length must be 3"},
        {[&] { EXPECT_EQ(ox_arg_validate_length(3, 3, q), 3u); }, nullptr, ""},
        {[&] { ox_arg_validate_type(list, &ox_type_tuple, q); }, &ox_type_TypeError,
         "start must be of type tuple, not list"},
        {[&] { EXPECT_EQ(ox_arg_validate_type(list, &ox_type_list, q), list); }, nullptr, ""},
        {[&] { ox_arg_validate_type_or_none(list, &ox_type_tuple, q); }, &ox_type_TypeError,
         "start must be of type tuple or None, not list"},
        {[&] { EXPECT_EQ(ox_arg_validate_type_or_none(ox_const_none, &ox_type_tuple, q), ox_const_none); },
         nullptr, ""},
        {[&] { ox_arg_validate_type_float(list, q); }, &ox_type_TypeError, "start must be of type float, not list"},
        {[&] { EXPECT_EQ(ox_arg_validate_type_float(num(2), q), 2.0f); }, nullptr, ""},
        {[&] { ox_arg_validate_type_int(ox_obj_new_float(1.5f), q); }, &ox_type_TypeError,
         "start must be of type int, not float"},
        {[&] { EXPECT_EQ(ox_arg_validate_type_int(ox_const_true, q), 1); }, nullptr, ""},
        {[&] { ox_arg_validate_obj_float_non_negative(ox_obj_new_float(-0.5f), 1.0f, q); }, &ox_type_ValueError,
         "start must be >= 0"},
        {[&] { EXPECT_EQ(ox_arg_validate_obj_float_non_negative(OX_OBJ_NULL, 1.5f, q), 1.5f); }, nullptr, ""},
        {[&] { ox_arg_error_invalid(q); }, &ox_type_ValueError, "Invalid start"},
        {[&] { ox_arg_error_unimpl_kw(); }, &ox_type_NotImplementedError,
         "keyword argument(s) not implemented - use normal args instead"},
    };
    for (const Case &c : cases) {
        vm_raised r = vm_catch(c.call);
        // One comparison serves both kinds of case, because a call that raises nothing reports a
        // null type and passing cases expect null. The output shows the expected and the actual
        // message, which identifies the row that failed.
        EXPECT_EQ(r.type, c.type) << c.message << " / " << r.message;
        if (c.type != nullptr) {
            EXPECT_EQ(r.message, c.message);
        }
    }
}

}  // namespace
