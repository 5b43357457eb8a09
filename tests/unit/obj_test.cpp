// The object word and the generic operations on it: encodings, type of a
// word, truth, equality, index normalisation, subscription errors, the
// generic subscript iterator, printing rules, buffers, protocols, identity
// and the small-integer division helpers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "py/obj.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "tests/unit/vm_fixture.h"

// ---------------------------------------------------------------------------
// Small test types.

// A record whose type's slots are driven by the tests below.
struct obj_test_probe_t {
    ox_obj_base_t base;
    ox_obj_t answer;  // what the binary operation answers
    // Tests compare this count to learn whether a slot was asked at all. They rely on it starting
    // at 0, although probe() sets only `answer`.
    int calls;
    ox_binary_op_t last_op;
    ox_obj_t list;  // for the sequence probe
};

// The operand being asked arrives as lhs, even when it stood on the right of the comparison, so
// the count and the last operation belong to the object that was asked.
static ox_obj_t probe_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    (void)rhs;
    auto *p = OX_OBJ_TO_PTR<obj_test_probe_t>(lhs);
    p->calls++;
    p->last_op = op;
    return p->answer;
}

// Answers NOT_EQUAL with nothing, so EQUAL is asked next.
static ox_obj_t probe_ne_declines_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    auto *p = OX_OBJ_TO_PTR<obj_test_probe_t>(lhs);
    // The declined question is counted but last_op is left alone. The EQUAL that follows goes
    // through probe_binary_op, so one "!=" adds 2 to the count and leaves EQUAL as the last
    // operation.
    if (op == OX_BINARY_OP_NOT_EQUAL) {
        p->calls++;
        return OX_OBJ_NULL;
    }
    return probe_binary_op(op, lhs, rhs);
}

// These probe types differ mainly in their equality flag, which decides who is asked, for what
// operation and whether identity is enough. Their names are borrowed interned strings with no
// meaning of their own; a type's name shows up only in printed text and error messages.
OX_DEFINE_CONST_OBJ_TYPE(obj_test_probe_any_type, OX_QSTR_key, OX_TYPE_FLAG_EQ_ANY_TYPE,
                         ox_slot_binary_op(probe_binary_op));
OX_DEFINE_CONST_OBJ_TYPE(obj_test_probe_same_type, OX_QSTR_value, OX_TYPE_FLAG_NONE,
                         ox_slot_binary_op(probe_binary_op));
OX_DEFINE_CONST_OBJ_TYPE(obj_test_probe_own_ne_type, OX_QSTR_items, OX_TYPE_FLAG_EQ_OWN_NE,
                         ox_slot_binary_op(probe_binary_op));
OX_DEFINE_CONST_OBJ_TYPE(obj_test_probe_ne_declines_type, OX_QSTR_keys, OX_TYPE_FLAG_EQ_OWN_NE,
                         ox_slot_binary_op(probe_ne_declines_binary_op));
OX_DEFINE_CONST_OBJ_TYPE(obj_test_probe_irreflexive_type, OX_QSTR_values, OX_TYPE_FLAG_EQ_IRREFLEXIVE,
                         ox_slot_binary_op(probe_binary_op));
// No slots at all: no print, no truth, no length, no subscript, no buffer.
OX_DEFINE_CONST_OBJ_TYPE(obj_test_bare_type, OX_QSTR_self, OX_TYPE_FLAG_NONE);

// A sequence over a list that reads it live (length and subscript slots).
static ox_obj_t seq_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    auto *p = OX_OBJ_TO_PTR<obj_test_probe_t>(self_in);
    // Only the length is answered; null declines every other unary operation. The length is
    // fetched from the list on each call and not stored, which is what lets an iterator notice
    // growth.
    return op == OX_UNARY_OP_LEN ? ox_obj_len(p->list) : OX_OBJ_NULL;
}
static ox_obj_t seq_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    auto *p = OX_OBJ_TO_PTR<obj_test_probe_t>(self_in);
    // Passes `value` through untouched, so loads, stores and deletions all reach the list.
    return ox_obj_subscr(p->list, index, value);
}
OX_DEFINE_CONST_OBJ_TYPE(obj_test_seq_type, OX_QSTR_start, OX_TYPE_FLAG_NONE,
                         ox_slot_unary_op(seq_unary_op), ox_slot_subscr(seq_subscr),
                         ox_slot_getiter(ox_obj_generic_subscript_getiter));

// Length only: truth falls back to it.
static ox_obj_t len_only_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    auto *p = OX_OBJ_TO_PTR<obj_test_probe_t>(self_in);
    // The probe's `answer` serves as its length. Declining the BOOL operation forces the truth
    // test to go on and ask for LEN.
    return op == OX_UNARY_OP_LEN ? p->answer : OX_OBJ_NULL;
}
OX_DEFINE_CONST_OBJ_TYPE(obj_test_len_only_type, OX_QSTR_stop, OX_TYPE_FLAG_NONE,
                         ox_slot_unary_op(len_only_unary_op));

// A protocol record named "key".
static const ox_obj_protocol_base_t key_protocol = {OX_QSTR_key};
OX_DEFINE_CONST_OBJ_TYPE(obj_test_proto_type, OX_QSTR_step, OX_TYPE_FLAG_NONE,
                         ox_slot_protocol(&key_protocol));

// Run-time classes as the class machinery lays them out: the instance call
// handler in every class's call slot, __call__ in some class dictionary.
static ox_obj_t obj_test_instance_call(ox_obj_t, size_t, size_t, const ox_obj_t *) {
    // Filling the call slot does not make an instance callable by itself: the classes below share
    // this handler, and the callability test expects different results for them.
    return ox_const_none;
}
// The value is the integer 0, which is not callable. A lookup for callability therefore has to
// succeed on the presence of the name, and the attribute test reads the same 0 back.
static const ox_rom_map_elem_t obj_test_with_call_table[] = {
    {OX_ROM_QSTR(OX_QSTR___call__), OX_ROM_INT(0)},
};
static OX_DEFINE_CONST_DICT(obj_test_with_call_dict, obj_test_with_call_table);
// Holds a different name, so searching for __call__ fails here while a search for __init__ still
// has something to find.
static const ox_rom_map_elem_t obj_test_without_call_table[] = {
    {OX_ROM_QSTR(OX_QSTR___init__), OX_ROM_INT(0)},
};
static OX_DEFINE_CONST_DICT(obj_test_without_call_dict, obj_test_without_call_table);
constexpr uint16_t obj_test_class_flags = OX_TYPE_FLAG_USER_CLASS | 0x1C;
OX_DEFINE_CONST_OBJ_TYPE(obj_test_callable_class, OX_QSTR_key, obj_test_class_flags,
                         ox_slot_call(obj_test_instance_call),
                         ox_slot_locals_dict(&obj_test_with_call_dict));
OX_DEFINE_CONST_OBJ_TYPE(obj_test_plain_class, OX_QSTR_value, obj_test_class_flags,
                         ox_slot_call(obj_test_instance_call),
                         ox_slot_locals_dict(&obj_test_without_call_dict));
// Its own dictionary lacks __call__, so only a walk to the parent can find it.
OX_DEFINE_CONST_OBJ_TYPE(obj_test_derived_class, OX_QSTR_items, obj_test_class_flags,
                         ox_slot_call(obj_test_instance_call),
                         ox_slot_locals_dict(&obj_test_without_call_dict),
                         ox_slot_parent(&obj_test_callable_class));
// Laid out like a tuple of two items, so that a constant record can serve where a class with
// several bases keeps a tuple in its parent slot. `len` must agree with the number of items.
struct obj_test_bases_t {
    ox_obj_base_t base;
    size_t len;
    ox_const_obj_t items[2];
};
// The class without __call__ comes first on purpose for the search: finding __call__ means going
// on to the second base after the first one fails.
static const obj_test_bases_t obj_test_two_bases = {
    {&ox_type_tuple}, 2, {&obj_test_plain_class, &obj_test_callable_class}};
OX_DEFINE_CONST_OBJ_TYPE(obj_test_second_base_class, OX_QSTR_keys, obj_test_class_flags,
                         ox_slot_call(obj_test_instance_call), ox_slot_parent(&obj_test_two_bases));
// No class dictionary here and a built-in parent, so callability has to come from the call slot of
// ox_type_type rather than from a __call__ entry.
OX_DEFINE_CONST_OBJ_TYPE(obj_test_metaclass, OX_QSTR_values, obj_test_class_flags,
                         ox_slot_call(obj_test_instance_call), ox_slot_parent(&ox_type_type));
// The counterpart of the metaclass: its native parent offers no call slot, so the handler in its
// own slot must not be enough to make an instance callable.
OX_DEFINE_CONST_OBJ_TYPE(obj_test_object_subclass, OX_QSTR_self, obj_test_class_flags,
                         ox_slot_call(obj_test_instance_call), ox_slot_parent(&ox_type_object));

namespace {

uint32_t word_of(ox_const_obj_t o) { return static_cast<uint32_t>(ox_obj_word(o)); }

// Copies the bytes instead of casting the pointer, since reading a float through an integer
// pointer breaks the aliasing rules of the language. float_of does the same the other way round.
uint32_t bits_of(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float float_of(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

ox_obj_t small(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }

// Gives a str object that is separate from the interned string even when the same text is already
// interned, as with "append" in the equality test.
ox_obj_t heap_str(const char *s) {
    return ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const uint8_t *>(s), std::strlen(s));
}

class ObjTest : public VmTest {
protected:
    ox_obj_t probe(const ox_obj_type_t *type, ox_obj_t answer = OX_OBJ_NULL) {
        // The same record is used for every test type, including the run-time classes, whose
        // instances are only inspected by type. `answer` stays null unless a test needs one, and
        // null means that the slot declines.
        auto *p = ox_obj_malloc<obj_test_probe_t>(type);
        p->answer = answer;
        return OX_OBJ_FROM_PTR(p);
    }
    // Only valid for objects made by probe(), because the cast does not check the type.
    static obj_test_probe_t *as_probe(ox_obj_t o) { return OX_OBJ_TO_PTR<obj_test_probe_t>(o); }
};

// ---------------------------------------------------------------------------
// Float boxing.

TEST(FloatBoxing, SpecialWords) {
    // These words agree with replacing the two low bits of the pattern by binary 10 and adding
    // 0x80800000 modulo 2**32. For plus infinity, 0x7F800000 becomes 0x7F800002, and the sum wraps
    // round to 0x00000002. Zero becomes 0x80800002, with high bits set.
    EXPECT_EQ(word_of(ox_obj_new_float(std::numeric_limits<float>::infinity())), 0x00000002u);
    EXPECT_EQ(word_of(ox_obj_new_float(-std::numeric_limits<float>::infinity())), 0x80000002u);
    EXPECT_EQ(word_of(ox_obj_new_float(0.0f)), 0x80800002u);
    // The opposite direction: the one NaN word unpacks to the usual quiet NaN pattern.
    EXPECT_EQ(bits_of(ox_obj_float_get(ox_obj_from_word(0x00400002u))), 0x7FC00000u);
}

TEST(FloatBoxing, EveryNanIsTheCanonicalWord) {
    // Every pattern with an all-ones exponent and a non-zero mantissa, of
    // both signs, is a NaN.
    for (uint32_t sign = 0; sign < 2; sign++) {
        // Walks all 8388607 mantissas for each sign. Folding them into one word is needed because
        // a NaN's payload could otherwise imitate another kind of word: 0x7F800004 would be
        // encoded as 0x00000006, whose low four bits are those of an interned string.
        for (uint32_t mant = 1; mant <= 0x007FFFFFu; mant++) {
            uint32_t b = (sign << 31) | 0x7F800000u | mant;
            // ASSERT rather than EXPECT ends the scan at the first bad pattern instead of
            // reporting millions.
            ASSERT_EQ(word_of(ox_obj_new_float(float_of(b))), 0x00400002u) << std::hex << b;
        }
    }
}

TEST(FloatBoxing, RoundTripsRestoreTheDroppedBitsFromTheNextTwo) {
    const uint32_t patterns[] = {
        bits_of(1.0f), bits_of(-1.0f), bits_of(0.5f), bits_of(3.14159265f), bits_of(1e30f),
        bits_of(-1e-30f), bits_of(std::numeric_limits<float>::max()),
        bits_of(std::numeric_limits<float>::min()), bits_of(-0.0f),
        0x00000001u,  // smallest denormal
        0x007FFFFFu,  // largest denormal
        0x3F800001u, 0x3F800002u, 0x3F800003u, 0x3F80000Cu, 0x3F80000Fu, 0xC2F6E979u,
        0x7F800000u, 0xFF800000u,
    };
    for (uint32_t b : patterns) {
        ox_obj_t w = ox_obj_new_float(float_of(b));
        // Two bits are lost to the tag, and unpacking fills them with copies of bits 2 and 3. So
        // 0x3F80000C comes back as 0x3F80000F, 0x3F800003 as 0x3F800000, and the smallest denormal
        // 0x00000001 as zero. Patterns whose two lowest bits already equal the next two, such as
        // 0x3F80000F or the largest finite float, survive exactly.
        uint32_t expected = (b & ~3u) | ((b >> 2) & 3u);
        EXPECT_EQ(bits_of(ox_obj_float_get(w)), expected) << std::hex << b;
        EXPECT_TRUE(ox_obj_is_float(w)) << std::hex << b;
        EXPECT_FALSE(ox_obj_is_qstr(w) || ox_obj_is_immediate_obj(w)) << std::hex << b;
        // Floats that differ only in the two lowest mantissa bits share a word
        // (for the infinities such a change makes a NaN instead).
        if ((b & 0x7F800000u) != 0x7F800000u) {
            // Flipping bit 0 and then both low bits covers two of the neighbours that must fall on
            // the same word.
            EXPECT_EQ(word_of(ox_obj_new_float(float_of(b ^ 1u))), word_of(w)) << std::hex << b;
            EXPECT_EQ(word_of(ox_obj_new_float(float_of(b ^ 3u))), word_of(w)) << std::hex << b;
        }
    }
}

TEST(FloatBoxing, NoFloatWordLooksLikeAnInternedStringOrConstant) {
    // Only exponents near all-ones can produce words whose top nine bits are
    // clear; scan them completely, and the rest of the space sparsely.
    auto check = [](uint32_t b) {
        // All three tests are needed, since the low two bits of a float word, binary 10, also end
        // the words of interned strings (0x6) and constants (0xE). The kinds are told apart by
        // more than the low bits.
        ox_obj_t w = ox_obj_new_float(float_of(b));
        return ox_obj_is_float(w) && !ox_obj_is_qstr(w) && !ox_obj_is_immediate_obj(w);
    };
    // Covers 0x7F000000 to 0x7FFFFFFF, and the same range with the sign bit set through the second
    // check.
    for (uint32_t b = 0x7F000000u; b != 0x80000000u; b++) {
        ASSERT_TRUE(check(b)) << std::hex << b;
        ASSERT_TRUE(check(b | 0x80000000u)) << std::hex << b;
    }
    // The counter is 64 bits wide because a 32-bit one would wrap and stay below the limit for
    // ever. The step is odd, so the low bits, which carry the tag, change from one sample to the
    // next instead of repeating a single value.
    for (uint64_t b = 0; b <= 0xFFFFFFFFu; b += 0x10003u) {
        ASSERT_TRUE(check(static_cast<uint32_t>(b))) << std::hex << b;
    }
}

// ---------------------------------------------------------------------------
// Words and their types.

TEST(ObjectWord, SmallIntegerEncoding) {
    // The integer is shifted left by one and the low bit set: 1 becomes 3, and -1 becomes all
    // ones.
    EXPECT_EQ(word_of(small(0)), 1u);
    EXPECT_EQ(word_of(small(1)), 3u);
    EXPECT_EQ(word_of(small(-1)), 0xFFFFFFFFu);
    // Decoding has to keep the sign. 0x7FFFFFFF gives 2**30 - 1 and 0x80000001 gives -2**30, the
    // two ends of the range.
    EXPECT_EQ(OX_OBJ_SMALL_INT_VALUE(ox_obj_from_word(0x7FFFFFFFu)), 0x3FFFFFFF);
    EXPECT_EQ(OX_OBJ_SMALL_INT_VALUE(ox_obj_from_word(0x80000001u)), -0x40000000);

    struct {
        ox_int_t v;
        bool fits;
    } const cases[] = {
        {0, true}, {-1, true}, {0x3FFFFFFF, true}, {-0x40000000, true},
        {0x40000000, false}, {-0x40000001, false}, {INT32_MAX, false}, {INT32_MIN, false},
    };
    // One bit goes to the tag, so 31 bits remain and the range is -2**30 to 2**30 - 1. The cases
    // stand on both sides of each limit and at the extremes of the 32-bit type.
    for (auto c : cases) {
        EXPECT_EQ(OX_SMALL_INT_FITS(c.v), c.fits) << c.v;
    }
    // The unsigned check has the same upper limit: 0x40000000 fits in 31 unsigned bits but would
    // come back negative.
    EXPECT_TRUE(OX_SMALL_INT_FITS_UNSIGNED(0x3FFFFFFFu));
    EXPECT_FALSE(OX_SMALL_INT_FITS_UNSIGNED(0x40000000u));
}

TEST(ObjectWord, ConstantsAndInternedStrings) {
    // All three constants end in 0xE, whereas an interned string ends in 0x6 with its id in the
    // bits above. Comparing the low four bits thus separates them, although the lowest two bits
    // are equal.
    EXPECT_EQ(word_of(ox_const_none), 0x0Eu);
    EXPECT_EQ(word_of(ox_const_false), 0x1Eu);
    EXPECT_EQ(word_of(ox_const_true), 0x3Eu);
    EXPECT_TRUE(ox_obj_is_immediate_obj(ox_const_none));
    EXPECT_FALSE(ox_obj_is_qstr(ox_const_true));
    ox_obj_t q = OX_OBJ_NEW_QSTR(OX_QSTR_append);
    EXPECT_TRUE(ox_obj_is_qstr(q));
    EXPECT_EQ(OX_OBJ_QSTR_VALUE(q), static_cast<qstr>(OX_QSTR_append));
    EXPECT_FALSE(ox_obj_is_float(q));
}

TEST_F(ObjTest, TypeOfEachKindOfWord) {
    // A minimal object: its type pointer is all that ox_obj_get_type needs. It has static storage,
    // so its address, used as a word in the table, stays valid and is aligned, which keeps it
    // clear of the tagged encodings.
    static const ox_obj_base_t record = {&ox_type_object};
    struct {
        uint32_t word;
        const ox_obj_type_t *type;
    } const cases[] = {
        {1, &ox_type_int},
        {0xFFFFFFFFu, &ox_type_int},
        {0x7FFFFFFFu, &ox_type_int},
        {(uint32_t(OX_QSTR_append) << 4) | 6, &ox_type_str},  // bit 4 of the id clear or set
        {(uint32_t(OX_QSTR_args) << 4) | 6, &ox_type_str},
        {0x16, &ox_type_str},  // the empty string, id 1
        {0x0E, &ox_type_NoneType},
        {0x1E, &ox_type_bool},
        {0x3E, &ox_type_bool},
        {0x00400002u, &ox_type_float},
        {0x00000002u, &ox_type_float},
        {0x80800002u, &ox_type_float},
        {0x3F80000Au, &ox_type_float},
        {uint32_t(reinterpret_cast<uintptr_t>(&record)), &ox_type_object},
        {uint32_t(reinterpret_cast<uintptr_t>(&ox_type_int)), &ox_type_type},
    };
    // Words are built from raw numbers rather than by the constructors, so the type lookup is
    // tested on its own and an encoding mistake elsewhere cannot hide one here. A type's address
    // is a word too, and its type is `type`.
    for (auto c : cases) {
        EXPECT_EQ(ox_obj_get_type(ox_obj_from_word(c.word)), c.type) << std::hex << c.word;
    }
    EXPECT_STREQ(ox_obj_get_type_str(ox_const_none), "NoneType");
    EXPECT_STREQ(ox_obj_get_type_str(small(3)), "int");
}

TEST_F(ObjTest, FlagsOfTheCoreTypes) {
    struct {
        const ox_obj_type_t *type;
        uint16_t flags;
        const char *name;
    } const cases[] = {
        {&ox_type_str, 0x0800, "str"},       {&ox_type_list, 0x0800, "list"},
        {&ox_type_tuple, 0x0800, "tuple"},   {&ox_type_NoneType, 0x0800, "NoneType"},
        {&ox_type_bool, 0x0808, "bool"},     {&ox_type_bytes, 0x0000, "bytes"},
        {&ox_type_type, 0x0000, "type"},     {&ox_type_object, 0x0000, "object"},
        {&ox_type_polymorph_iter, 0x0080, "iterator"},
    };
    for (auto c : cases) {
        // Compares the whole flag word, so an additional flag fails the test just as a missing one
        // does.
        EXPECT_EQ(c.type->flags, c.flags) << c.name;
        EXPECT_STREQ(qstr_str(c.type->name), c.name);
        EXPECT_EQ(c.type->base.type, &ox_type_type) << c.name;
    }
}


// ---------------------------------------------------------------------------
// Truth.

TEST_F(ObjTest, TruthRules) {
    ox_obj_t one = small(1);
    struct {
        ox_obj_t o;
        bool truth;
        const char *what;
    } const cases[] = {
        {ox_const_false, false, "False"},
        {ox_const_none, false, "None"},
        {ox_const_true, true, "True"},
        {small(0), false, "0"},
        {small(-7), true, "-7"},
        {OX_OBJ_NEW_QSTR(OX_QSTR_), false, "interned empty string"},
        {OX_OBJ_NEW_QSTR(OX_QSTR_append), true, "interned string"},
        {heap_str("a heap string"), true, "heap string"},
        {ox_obj_new_bytes(nullptr, 0), false, "b''"},
        {ox_const_empty_tuple, false, "()"},
        {ox_obj_new_tuple(1, &one), true, "(1,)"},
        {ox_obj_new_list(0, nullptr), false, "[]"},
        {ox_obj_new_list(1, &one), true, "[1]"},
        {probe(&obj_test_bare_type), true, "neither BOOL nor LEN"},
        {probe(&obj_test_len_only_type, small(0)), false, "length 0"},
        {probe(&obj_test_len_only_type, small(3)), true, "length 3"},
    };
    // The last three cases show the order of the fallback. A type that answers neither question
    // counts as true, and one that answers only LEN is false at length 0 and true at length 3.
    for (const auto &c : cases) {
        EXPECT_EQ(ox_obj_is_true(c.o), c.truth) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Equality.

TEST_F(ObjTest, EqualityOfIdenticalWordsNeedsNoSlot) {
    // The probe would answer False if asked. Getting True for "==", with the count still at 0,
    // proves that identity settled it before any slot was reached.
    ox_obj_t p = probe(&obj_test_probe_any_type, ox_const_false);
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_EQUAL, p, p), ox_const_true);
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_NOT_EQUAL, p, p), ox_const_false);
    EXPECT_EQ(as_probe(p)->calls, 0);
}

TEST_F(ObjTest, IrreflexiveTypesAreAskedEvenForTheSameWord) {
    // With the irreflexive flag the shortcut for identical words is off. The False that comes back
    // counts as an answer, so the second pass does not run and the count stays at 1.
    ox_obj_t p = probe(&obj_test_probe_irreflexive_type, ox_const_false);
    EXPECT_FALSE(ox_obj_equal(p, p));
    EXPECT_EQ(as_probe(p)->calls, 1);
    EXPECT_EQ(as_probe(p)->last_op, OX_BINARY_OP_EQUAL);
}

TEST_F(ObjTest, EqualityOfStringsInternedAndOnTheHeap) {
    ox_obj_t interned = OX_OBJ_NEW_QSTR(OX_QSTR_append);
    ox_obj_t copy = heap_str("append");
    // Makes sure that the comparisons below really mix the two representations, since two equal
    // interned strings would match by word alone.
    EXPECT_FALSE(ox_obj_is_qstr(copy));
    EXPECT_TRUE(ox_obj_equal(interned, copy));
    EXPECT_TRUE(ox_obj_equal(copy, interned));
    EXPECT_TRUE(ox_obj_equal(heap_str("some longer text"), heap_str("some longer text")));
    // Same length and a difference only in the last character, so comparing lengths or a prefix is
    // not enough.
    EXPECT_FALSE(ox_obj_equal(heap_str("some longer text"), heap_str("some longer texT")));
    EXPECT_FALSE(ox_obj_equal(interned, OX_OBJ_NEW_QSTR(OX_QSTR_args)));
    EXPECT_FALSE(ox_obj_equal(heap_str("appen"), interned));
    // A str never equals bytes of the same text, nor an integer.
    ox_obj_t b = ox_obj_new_bytes(reinterpret_cast<const uint8_t *>("append"), 6);
    EXPECT_FALSE(ox_obj_equal(interned, b));
    EXPECT_FALSE(ox_obj_equal(b, copy));
    EXPECT_FALSE(ox_obj_equal(interned, small(1)));
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_NOT_EQUAL, interned, copy), ox_const_false);
}

TEST_F(ObjTest, EqualityOfSmallIntegersIsByWord) {
    EXPECT_TRUE(ox_obj_equal(small(5), small(5)));
    EXPECT_FALSE(ox_obj_equal(small(5), small(6)));
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_NOT_EQUAL, small(5), small(6)), ox_const_true);
    EXPECT_FALSE(ox_obj_equal(small(0), ox_const_none));
}

TEST_F(ObjTest, EqAnyTypeIsAskedInBothPasses) {
    // The probe says True to anything, so a True result can only come from it: a small integer
    // would not claim to equal it.
    ox_obj_t p = probe(&obj_test_probe_any_type, ox_const_true);
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_EQUAL, p, small(7)), ox_const_true);
    EXPECT_EQ(as_probe(p)->calls, 1);
    // With the small integer first, only the second pass can ask the probe.
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_EQUAL, small(7), p), ox_const_true);
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_EQUAL, OX_OBJ_NEW_QSTR(OX_QSTR_args), p),
              ox_const_true);
    // One call from the first comparison and one from each of the two with the probe on the right.
    EXPECT_EQ(as_probe(p)->calls, 3);
}

TEST_F(ObjTest, WithoutEqAnyTypeOtherTypesAreNotAsked) {
    ox_obj_t p = probe(&obj_test_probe_same_type, ox_const_true);
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_EQUAL, p, small(7)), ox_const_false);
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_EQUAL, small(7), p), ox_const_false);
    // Neither order asks the probe, although it would have answered True; the result falls back to
    // identity, which is False.
    EXPECT_EQ(as_probe(p)->calls, 0);
    // The same type is asked.
    ox_obj_t q = probe(&obj_test_probe_same_type, ox_const_true);
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_EQUAL, p, q), ox_const_true);
    // Only p is asked, as the left operand; its answer ends the comparison before q gets a turn.
    EXPECT_EQ(as_probe(p)->calls, 1);
}

TEST_F(ObjTest, SecondPassAsksTheOtherOperandWhenTheFirstDeclines) {
    // The left probe brings no answer: its type lacks OX_TYPE_FLAG_EQ_ANY_TYPE and the other
    // operand has another type. The result must come from `answers`, asked with the operands
    // exchanged.
    ox_obj_t declines = probe(&obj_test_probe_same_type, OX_OBJ_NULL);
    ox_obj_t answers = probe(&obj_test_probe_any_type, ox_const_true);
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_EQUAL, declines, answers), ox_const_true);
    EXPECT_EQ(as_probe(answers)->calls, 1);
    // When nobody answers, only identity counts.
    ox_obj_t a = probe(&obj_test_probe_any_type, OX_OBJ_NULL);
    ox_obj_t b = probe(&obj_test_probe_any_type, OX_OBJ_NULL);
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_EQUAL, a, b), ox_const_false);
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_NOT_EQUAL, a, b), ox_const_true);
    // Each comparison asks a and then b, both in vain, which makes two calls. The "!=" is also put
    // as EQUAL, as this type has no OX_TYPE_FLAG_EQ_OWN_NE, so the two comparisons add up to 4.
    EXPECT_EQ(as_probe(a)->calls + as_probe(b)->calls, 4);
}

TEST_F(ObjTest, TheSlotsAnswerIsPassedOnUnchangedForEqual) {
    // An answer of 42 is neither True nor False, so it shows whether a result was passed through
    // or converted on the way.
    ox_obj_t p = probe(&obj_test_probe_same_type, small(42));
    ox_obj_t q = probe(&obj_test_probe_same_type, small(42));
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_EQUAL, p, q), small(42));
    // For "!=" the EQUAL answer is turned into a bool by its truth.
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_NOT_EQUAL, p, q), ox_const_false);
    EXPECT_EQ(as_probe(p)->last_op, OX_BINARY_OP_EQUAL);
    // A false answer to EQUAL has to turn into True for "!=".
    as_probe(p)->answer = small(0);
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_NOT_EQUAL, p, q), ox_const_true);
}

TEST_F(ObjTest, EqOwnNeAsksNotEqualFirst) {
    ox_obj_t p = probe(&obj_test_probe_own_ne_type, small(42));
    ox_obj_t q = probe(&obj_test_probe_own_ne_type, small(42));
    // With the flag set the slot is asked for NOT_EQUAL itself, and its 42 comes back as it is.
    // Had EQUAL been asked and inverted, the result would be False.
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_NOT_EQUAL, p, q), small(42));
    EXPECT_EQ(as_probe(p)->last_op, OX_BINARY_OP_NOT_EQUAL);
    EXPECT_EQ(as_probe(p)->calls, 1);

    // A declined NOT_EQUAL falls back to EQUAL, whose truth is inverted.
    ox_obj_t r = probe(&obj_test_probe_ne_declines_type, ox_const_true);
    ox_obj_t s = probe(&obj_test_probe_ne_declines_type, ox_const_true);
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_NOT_EQUAL, r, s), ox_const_false);
    // Two calls for one comparison: the declined NOT_EQUAL and then the EQUAL that was answered.
    EXPECT_EQ(as_probe(r)->calls, 2);
    EXPECT_EQ(as_probe(r)->last_op, OX_BINARY_OP_EQUAL);
}

TEST_F(ObjTest, RunTimeClassInstancesAreCallableWhenTheirClassesDefineCall) {
    struct {
        const ox_obj_type_t *cls;
        bool callable;
        const char *what;
    } const cases[] = {
        {&obj_test_callable_class, true, "__call__ in the class"},
        {&obj_test_plain_class, false, "no __call__"},
        {&obj_test_derived_class, true, "__call__ in the base"},
        {&obj_test_second_base_class, true, "__call__ in the second of two bases"},
        {&obj_test_metaclass, true, "derived from type, which has a call slot"},
        {&obj_test_object_subclass, false, "derived from object only"},
    };
    for (const auto &c : cases) {
        // A fresh instance per class, without an answer, because the question is settled by the
        // class: first __call__ in its dictionary or those of its bases, or a native base with a
        // call slot.
        ox_obj_t instance = probe(c.cls);
        EXPECT_EQ(ox_obj_is_callable(instance), c.callable) << c.what;
    }
}

TEST_F(ObjTest, EqualityAcrossNumberKinds) {
    ox_obj_t nan = ox_obj_new_float(std::numeric_limits<float>::quiet_NaN());
    // Both operands are the same word, since there is a single NaN word. Floats therefore cannot
    // use the shortcut for identical words, while 1.0 below must still equal itself.
    EXPECT_FALSE(ox_obj_equal(nan, nan));
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_NOT_EQUAL, nan, nan), ox_const_true);
    ox_obj_t one_f = ox_obj_new_float(1.0f);
    EXPECT_TRUE(ox_obj_equal(one_f, one_f));
    EXPECT_TRUE(ox_obj_equal(small(1), one_f));
    EXPECT_TRUE(ox_obj_equal(one_f, ox_const_true));
    // 2**30 - 1 is the largest small integer; 2**30 is a big one. Two big
    // integers of the same value are different records but equal.
    ox_obj_t big1 = ox_obj_new_int(0x40000000);
    ox_obj_t big2 = ox_obj_new_int(0x40000000);
    EXPECT_TRUE(ox_obj_is_small_int(ox_obj_new_int(0x3FFFFFFF)));
    ASSERT_FALSE(ox_obj_is_small_int(big1));
    EXPECT_EQ(ox_obj_get_type(big1), &ox_type_int);
    // Distinct records, so the equality on the next line has to compare values and not addresses.
    EXPECT_NE(big1, big2);
    EXPECT_TRUE(ox_obj_equal(big1, big2));
    // Neighbouring values on either side of the small-integer limit, in both orders, so the large
    // integer is compared once from the left and once from the right.
    EXPECT_FALSE(ox_obj_equal(big1, small(0x3FFFFFFF)));
    EXPECT_FALSE(ox_obj_equal(small(0x3FFFFFFF), big1));
    ox_int_t v = 0;
    EXPECT_TRUE(ox_obj_get_int_maybe(big1, &v));
    EXPECT_EQ(v, 0x40000000);
    ox_float_t f = 0;
    EXPECT_TRUE(ox_obj_get_float_maybe(big1, &f));
    // 2**30 is a power of two, so a float holds it exactly and comparing with == is sound.
    EXPECT_EQ(f, 1073741824.0f);
}

// ---------------------------------------------------------------------------
// Numbers out of objects.

TEST_F(ObjTest, IntegerExtraction) {
    // Starts at a value that the first conversion does not produce, so leaving `v` unwritten would
    // show.
    ox_int_t v = -1;
    EXPECT_TRUE(ox_obj_get_int_maybe(ox_const_true, &v));
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(ox_obj_get_int_maybe(ox_const_false, &v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(ox_obj_get_int_maybe(small(-1073741824), &v));
    EXPECT_EQ(v, -1073741824);
    // The "maybe" form reports failure through its result; ox_obj_get_int below raises for the
    // same operand, with a message that names both the source type and the target.
    EXPECT_FALSE(ox_obj_get_int_maybe(ox_const_none, &v));

    vm_raised r = vm_catch([&] { ox_obj_get_int(ox_const_none); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(r.message, "can't convert NoneType to int");
    r = vm_catch([&] { ox_obj_get_float(OX_OBJ_NEW_QSTR(OX_QSTR_append)); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(r.message, "can't convert str to float");
}

TEST_F(ObjTest, FloatAndComplexFromNonFloats) {
    ox_float_t f = -1, im = -1;
    EXPECT_TRUE(ox_obj_get_float_maybe(ox_const_true, &f));
    EXPECT_EQ(f, 1.0f);
    EXPECT_TRUE(ox_obj_get_float_maybe(small(-3), &f));
    EXPECT_EQ(f, -3.0f);
    EXPECT_TRUE(ox_obj_get_float_maybe(ox_obj_new_float(2.5f), &f));
    EXPECT_EQ(f, 2.5f);
    EXPECT_TRUE(ox_obj_get_complex_maybe(small(4), &f, &im));
    EXPECT_EQ(f, 4.0f);
    // A real number has to write the imaginary part as well; `im` held -1 until then.
    EXPECT_EQ(im, 0.0f);
    vm_raised r = vm_catch([&] { ox_obj_get_complex(ox_const_none, &f, &im); });
    EXPECT_EQ(r.message, "can't convert NoneType to complex");
}

// ---------------------------------------------------------------------------
// Sequences.

TEST_F(ObjTest, IndexNormalisation) {
    struct {
        ox_int_t index;
        bool is_slice;
        ox_int_t expected;  // -1: raises IndexError
    } const cases[] = {
        {-1, false, 4}, {0, false, 0}, {4, false, 4}, {-5, false, 0},
        {5, false, -1}, {-6, false, -1},
        {-6, true, 0}, {9, true, 5}, {5, true, 5}, {-1, true, 4}, {0, true, 0},
    };
    // A negative index has the length 5 added once: -1 gives 4 and -5 gives 0, while -6 is still
    // negative and raises. Slice bounds are clamped instead, so -6 becomes 0 and 9 becomes 5. The
    // length itself is a valid slice bound but not a valid index.
    for (auto c : cases) {
        // Declared outside the lambda because the result has to outlive vm_catch, which returns
        // only the exception. A null type in that record means that nothing was raised.
        size_t got = 0;
        vm_raised r = vm_catch([&] { got = ox_get_index(&ox_type_list, 5, small(c.index), c.is_slice); });
        if (c.expected < 0) {
            EXPECT_EQ(r.type, &ox_type_IndexError) << c.index;
            EXPECT_EQ(r.message, "index out of range") << c.index;
        } else {
            EXPECT_EQ(r.type, nullptr) << c.index;
            EXPECT_EQ(got, static_cast<size_t>(c.expected)) << c.index << " slice " << c.is_slice;
        }
    }
    size_t got = 0;
    // True counts as the index 1, whereas a str is refused with the name of the container's type
    // in the message.
    vm_raised r = vm_catch([&] { got = ox_get_index(&ox_type_list, 5, ox_const_true, false); });
    EXPECT_EQ(r.type, nullptr);
    EXPECT_EQ(got, 1u);
    r = vm_catch([&] { ox_get_index(&ox_type_tuple, 5, OX_OBJ_NEW_QSTR(OX_QSTR_append), false); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(r.message, "tuple indices must be integers, not str");
}

TEST_F(ObjTest, SubscriptErrorsNameTheKindOfAccess) {
    ox_obj_t one = small(1);
    ox_obj_t tuple = ox_obj_new_tuple(1, &one);
    struct {
        ox_obj_t o;
        ox_obj_t value;
        const char *message;
    } const cases[] = {
        {ox_const_none, OX_OBJ_SENTINEL, "'NoneType' object isn't subscriptable"},
        {ox_const_none, small(3), "'NoneType' object doesn't support item assignment"},
        {ox_const_none, OX_OBJ_NULL, "'NoneType' object doesn't support item deletion"},
        {tuple, OX_OBJ_NULL, "'tuple' object doesn't support item deletion"},
        {tuple, small(3), "'tuple' object doesn't support item assignment"},
    };
    // The third argument of ox_obj_subscr selects the access: the sentinel loads, null deletes,
    // and another object is stored. The messages follow that choice. The tuple supports loading
    // but neither of the other two.
    for (const auto &c : cases) {
        vm_raised r = vm_catch([&] { ox_obj_subscr(c.o, small(0), c.value); });
        EXPECT_EQ(r.type, &ox_type_TypeError) << c.message;
        EXPECT_EQ(r.message, c.message);
    }
}

TEST_F(ObjTest, LengthAndArrayViewErrors) {
    vm_raised r = vm_catch([&] { ox_obj_len(ox_const_none); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(r.message, "object of type 'NoneType' has no len()");
    // Unlike ox_obj_len, the "maybe" form returns null for an object without a length.
    EXPECT_EQ(ox_obj_len_maybe(small(3)), OX_OBJ_NULL);
    EXPECT_EQ(ox_obj_len(ox_obj_new_bytes(reinterpret_cast<const uint8_t *>("abc"), 3)), small(3));

    size_t len;
    ox_obj_t *items;
    r = vm_catch([&] { ox_obj_get_array(small(3), &len, &items); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(r.message, "object 'int' isn't a tuple or list");

    ox_obj_t two[] = {small(1), small(2)};
    ox_obj_t list = ox_obj_new_list(2, two);
    // The error gives the wanted length first and the actual one second. A tuple is accepted just
    // like a list, and `items` then points at its elements.
    r = vm_catch([&] { ox_obj_get_array_fixed_n(list, 3, &items); });
    EXPECT_EQ(r.type, &ox_type_ValueError);
    EXPECT_EQ(r.message, "requested length 3 but object has length 2");
    r = vm_catch([&] { ox_obj_get_array_fixed_n(ox_obj_new_tuple(2, two), 2, &items); });
    EXPECT_EQ(r.type, nullptr);
    EXPECT_EQ(items[1], small(2));
}

TEST_F(ObjTest, GenericSubscriptIteratorSeesChangesDuringIteration) {
    ox_obj_t start[] = {small(10), small(11)};
    ox_obj_t seq = probe(&obj_test_seq_type);
    as_probe(seq)->list = ox_obj_new_list(2, start);
    // The iterator lives in this buffer, so the buffer must outlast it; the second iteration below
    // reuses it after the first is finished.
    ox_obj_iter_buf_t buf;
    ox_obj_t it = ox_obj_generic_subscript_getiter(seq, &buf);
    EXPECT_EQ(it, OX_OBJ_FROM_PTR(&buf));  // built in the caller's buffer
    EXPECT_EQ(ox_obj_get_type(it), &ox_type_polymorph_iter);
    // Takes the step function straight from the type, so each call makes exactly one step and the
    // list can be changed in between.
    ox_fun_1_t next = OX_OBJ_TYPE_GET_SLOT(&ox_type_polymorph_iter, OX_SLOT_ITER).iternext;

    ox_obj_t seen[8];
    size_t n = 0;
    ox_obj_t item;
    // The bound keeps `seen` from being overrun if the iterator fails to stop.
    while ((item = next(it)) != OX_OBJ_STOP_ITERATION && n < 8) {
        seen[n++] = item;
        if (item == small(10)) {
            // Appended while the first item is being handled, so 12 can only be seen if the end is
            // checked afresh at each step rather than fixed at the start.
            ox_obj_list_append(as_probe(seq)->list, small(12));
        }
    }
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(seen[0], small(10));
    EXPECT_EQ(seen[1], small(11));
    EXPECT_EQ(seen[2], small(12));

    // Items removed meanwhile are not produced.
    it = ox_obj_generic_subscript_getiter(seq, &buf);
    EXPECT_EQ(next(it), small(10));
    // The list holds 10, 11 and 12 at this point. Deleting the last item twice leaves only 10, and
    // the iterator, already past index 0, finds nothing at index 1.
    ox_obj_subscr(as_probe(seq)->list, small(-1), OX_OBJ_NULL);
    ox_obj_subscr(as_probe(seq)->list, small(-1), OX_OBJ_NULL);
    EXPECT_EQ(next(it), OX_OBJ_STOP_ITERATION);
}

// ---------------------------------------------------------------------------
// Printing.

TEST_F(ObjTest, PrintingRules) {
    // A null word is printed rather than followed as a pointer.
    EXPECT_EQ(vm_print_to_string(OX_OBJ_NULL, PRINT_REPR), "(nil)");
    // Without a print slot the output is just the type's name in angle brackets.
    EXPECT_EQ(vm_print_to_string(probe(&obj_test_bare_type), PRINT_REPR), "<self>");
    EXPECT_EQ(vm_print_to_string(ox_const_none, PRINT_STR), "None");
    EXPECT_EQ(vm_print_to_string(ox_const_true, PRINT_REPR), "True");
    EXPECT_EQ(vm_print_to_string(ox_const_false, PRINT_STR), "False");
    EXPECT_EQ(vm_print_to_string(ox_const_ellipsis, PRINT_REPR), "Ellipsis");
    EXPECT_EQ(vm_print_to_string(ox_const_notimplemented, PRINT_STR), "NotImplemented");
    EXPECT_EQ(vm_print_to_string(OX_OBJ_FROM_PTR(&ox_type_list), PRINT_REPR), "<class 'list'>");
    EXPECT_EQ(ox_obj_get_type(ox_const_ellipsis), &ox_type_singleton);
}

TEST_F(ObjTest, PendingExceptionSilencesPrinting) {
    // None serves as a non-null marker here; what matters is that something is pending. It is
    // cleared again before the checks, as later printing would otherwise stay silent as well.
    OX_STATE_THREAD(ox_pending_exception).store(ox_const_none);
    std::string printed = vm_print_to_string(ox_const_true, PRINT_REPR);
    OX_STATE_THREAD(ox_pending_exception).store(OX_OBJ_NULL);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(vm_print_to_string(ox_const_true, PRINT_REPR), "True");
}

TEST_F(ObjTest, JsonKind) {
    std::string out;
    ox_print_ext_t json = {vm_string_print(&out), ",", ":"};
    // Only the base part is handed on, while the separators sit next to it in the enclosing
    // record. The base therefore has to belong to an ox_print_ext_t that is still alive when JSON
    // is printed.
    const ox_print_t *print = &json.base;
    ox_obj_t items[] = {ox_const_none, ox_const_true, ox_const_false, OX_OBJ_NEW_QSTR(OX_QSTR_append)};
    ox_obj_print_helper(print, ox_obj_new_list(4, items), PRINT_JSON);
    EXPECT_EQ(out, "[null,true,false,\"append\"]");
    out.clear();
    ox_obj_print_helper(print, ox_obj_new_tuple(1, items), PRINT_JSON);
    // JSON has no tuple, so it is written as an array.
    EXPECT_EQ(out, "[null]");

    struct {
        ox_obj_t o;
        const char *message;
    } const refused[] = {
        {ox_obj_new_bytes(reinterpret_cast<const uint8_t *>("x"), 1), "can't convert bytes to json"},
        {ox_const_ellipsis, "can't convert singleton to json"},
        {OX_OBJ_FROM_PTR(&ox_type_int), "can't convert type to json"},
    };
    for (const auto &c : refused) {
        vm_raised r = vm_catch([&] { ox_obj_print_helper(print, c.o, PRINT_JSON); });
        EXPECT_EQ(r.type, &ox_type_TypeError) << c.message;
        EXPECT_EQ(r.message, c.message);
    }
    // Refused inside a container too, after the text before it was sent.
    out.clear();
    ox_obj_t inner[] = {small(1), ox_const_ellipsis};
    vm_raised r = vm_catch([&] { ox_obj_print_helper(print, ox_obj_new_list(2, inner), PRINT_JSON); });
    // The error names the type of the inner element, not that of the list around it.
    EXPECT_EQ(r.message, "can't convert singleton to json");
}

// ---------------------------------------------------------------------------
// Buffers, protocols, identity, callability.

TEST_F(ObjTest, BufferAccess) {
    ox_buffer_info_t info = {};
    ox_obj_t s = OX_OBJ_NEW_QSTR(OX_QSTR_append);
    ASSERT_TRUE(ox_get_buffer(s, &info, OX_BUFFER_READ));
    // The buffer is built into a string by its length, so the comparison does not depend on a
    // terminating zero.
    EXPECT_EQ(std::string(static_cast<const char *>(info.buf), info.len), "append");
    EXPECT_EQ(info.typecode, 'B');
    EXPECT_FALSE(ox_get_buffer(s, &info, OX_BUFFER_WRITE));
    EXPECT_FALSE(ox_get_buffer(small(1), &info, OX_BUFFER_READ));
    // The same request as the refused one above, with the raising flag added: without the flag the
    // function reports false, with it a TypeError is raised.
    vm_raised r = vm_catch([&] { ox_get_buffer(s, &info, OX_BUFFER_WRITE | OX_BUFFER_RAISE_IF_UNSUPPORTED); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(r.message, "object with buffer protocol required");
}

TEST_F(ObjTest, ProtocolLookupByName) {
    ox_obj_t p = probe(&obj_test_proto_type);
    // Compares addresses: the lookup has to return the very record from the type's slot, and only
    // if the name stored in it matches.
    EXPECT_EQ(ox_proto_get(OX_QSTR_key, p), &key_protocol);
    EXPECT_EQ(ox_proto_get(OX_QSTR_value, p), nullptr);
    // None has no matching protocol, and the plain lookup reports this with null instead of
    // raising.
    EXPECT_EQ(ox_proto_get(OX_QSTR_key, ox_const_none), nullptr);
    vm_raised r = vm_catch([&] { ox_proto_get_or_throw(OX_QSTR_value, p); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(r.message, "'step' object does not support 'value'");
}

TEST_F(ObjTest, IdentityAndCallability) {
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    ox_obj_t id = ox_obj_id(list);
    ox_int_t id_value = 0;
    ASSERT_TRUE(ox_obj_get_int_maybe(id, &id_value));
    // For an object in memory the id is its address. The conversion goes through ox_int_t, as the
    // address may be too large for a small integer.
    EXPECT_EQ(static_cast<uintptr_t>(id_value), reinterpret_cast<uintptr_t>(OX_OBJ_TO_PTR(list)));
    // The word of 5 is 5 * 2 + 1 = 11, and that number is the id. None gives 14 from its word 0x0E
    // in the same way.
    EXPECT_EQ(ox_obj_id(small(5)), small(11));  // the word itself
    EXPECT_EQ(ox_obj_id(ox_const_none), small(0x0E));
    EXPECT_EQ(ox_identity(list), list);

    // A type is callable because calling it creates an instance, but an instance of list is not.
    EXPECT_TRUE(ox_obj_is_callable(OX_OBJ_FROM_PTR(&ox_type_list)));
    EXPECT_FALSE(ox_obj_is_callable(list));
    EXPECT_FALSE(ox_obj_is_callable(ox_const_none));
}

// ---------------------------------------------------------------------------
// bool, the polymorphic iterators.

TEST_F(ObjTest, BoolBehavesAsTheIntegersZeroAndOne) {
    auto unary = [](ox_unary_op_t op, ox_obj_t o) {
        // Calls the slot directly, so the results below are what bool itself answers, including
        // null for an operation it declines.
        return OX_OBJ_TYPE_GET_SLOT(&ox_type_bool, OX_SLOT_UNARY_OP).unary_op(op, o);
    };
    EXPECT_EQ(unary(OX_UNARY_OP_BOOL, ox_const_true), ox_const_true);
    EXPECT_EQ(unary(OX_UNARY_OP_HASH, ox_const_true), small(1));
    EXPECT_EQ(unary(OX_UNARY_OP_NEGATIVE, ox_const_true), small(-1));
    // Inverting 0 gives -1, an ordinary integer and not True.
    EXPECT_EQ(unary(OX_UNARY_OP_INVERT, ox_const_false), small(-1));
    EXPECT_EQ(unary(OX_UNARY_OP_INT_MAYBE, ox_const_true), small(1));
    EXPECT_EQ(unary(OX_UNARY_OP_LEN, ox_const_true), OX_OBJ_NULL);

    struct {
        ox_obj_t lhs;
        ox_binary_op_t op;
        ox_obj_t rhs;
        ox_obj_t result;
    } const cases[] = {
        {ox_const_true, OX_BINARY_OP_ADD, small(1), small(2)},
        {small(1), OX_BINARY_OP_ADD, ox_const_true, small(2)},
        {small(10), OX_BINARY_OP_SUBTRACT, ox_const_true, small(9)},
        {ox_const_false, OX_BINARY_OP_MULTIPLY, small(5), small(0)},
        {ox_const_true, OX_BINARY_OP_AND, ox_const_false, ox_const_false},
        {ox_const_true, OX_BINARY_OP_OR, ox_const_false, ox_const_true},
        {ox_const_true, OX_BINARY_OP_XOR, ox_const_true, ox_const_false},
        {ox_const_true, OX_BINARY_OP_INPLACE_OR, ox_const_false, ox_const_true},
        {ox_const_true, OX_BINARY_OP_AND, small(3), small(1)},
        {ox_const_true, OX_BINARY_OP_ADD, ox_const_true, small(2)},
        {ox_const_true, OX_BINARY_OP_LESS, small(2), ox_const_true},
        {ox_const_true, OX_BINARY_OP_EQUAL, small(1), ox_const_true},
        {small(0), OX_BINARY_OP_EQUAL, ox_const_false, ox_const_true},
        {ox_const_true, OX_BINARY_OP_EQUAL, small(2), ox_const_false},
    };
    // The bitwise operators keep the bool type only when both operands are bools: True & False is
    // False, but True & 3 is the integer 1. Arithmetic gives integers, so True + True is 2. Cases
    // with the bool on the right check that the integer's operations accept it as well.
    for (const auto &c : cases) {
        ox_obj_t got = OX_OBJ_NULL;
        vm_raised r = vm_catch([&] { got = ox_binary_op(c.op, c.lhs, c.rhs); });
        EXPECT_EQ(r.type, nullptr) << r.message;
        EXPECT_EQ(got, c.result) << vm_print_to_string(c.lhs, PRINT_REPR) << " op " << int(c.op) << " "
                                 << vm_print_to_string(c.rhs, PRINT_REPR);
    }
    EXPECT_TRUE(ox_obj_equal(ox_const_true, small(1)));
    EXPECT_TRUE(ox_obj_equal(small(1), ox_const_true));
    EXPECT_FALSE(ox_obj_equal(ox_const_true, OX_OBJ_NEW_QSTR(OX_QSTR_append)));
}

TEST_F(ObjTest, BoolConstructionAndPrinting) {
    auto make = [](size_t n, const ox_obj_t *args) {
        // The literal 0 is the number of keyword arguments, so `n` counts positional ones only.
        return OX_OBJ_TYPE_GET_SLOT(&ox_type_bool, OX_SLOT_MAKE_NEW).make_new(&ox_type_bool, n, 0, args);
    };
    ox_obj_t empty = ox_obj_new_list(0, nullptr);
    ox_obj_t one = small(1);
    ox_obj_t full = ox_obj_new_tuple(1, &one);
    EXPECT_EQ(make(0, nullptr), ox_const_false);
    EXPECT_EQ(make(1, &empty), ox_const_false);
    EXPECT_EQ(make(1, &full), ox_const_true);
    ox_obj_t two[] = {one, one};
    vm_raised r = vm_catch([&] { make(2, two); });
    EXPECT_EQ(r.type, &ox_type_TypeError);

    std::string out;
    ox_print_ext_t json = {vm_string_print(&out), ",", ":"};
    ox_obj_print_helper(&json.base, ox_const_true, PRINT_JSON);
    ox_obj_print_helper(&json.base, ox_const_false, PRINT_JSON);
    // Both values end up in one string because it is not cleared between the calls.
    EXPECT_EQ(out, "truefalse");
}

// The iterator part has to come first: the functions below receive its address as the object and
// cast it back to the whole record.
struct obj_test_finalised_it_t {
    ox_obj_polymorph_iter_with_finaliser_t it;
    int steps;
    int finalised;
};

static ox_obj_t obj_test_count_down(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<obj_test_finalised_it_t>(self_in);
    // Returns the count before lowering it, so starting from 2 yields 2, then 1, and then the stop
    // marker, which leaves the count at 0.
    return self->steps > 0 ? small(self->steps--) : OX_OBJ_STOP_ITERATION;
}

static ox_obj_t obj_test_release(ox_obj_t self_in) {
    OX_OBJ_TO_PTR<obj_test_finalised_it_t>(self_in)->finalised++;
    return ox_const_none;
}

TEST_F(ObjTest, PolymorphicIteratorsCallTheStoredFunctions) {
    // Built on the stack with both function pointers filled in by hand; the type calls what is
    // stored in the record and knows nothing about the counters behind it.
    obj_test_finalised_it_t rec = {{{&ox_type_polymorph_iter_with_finaliser}, obj_test_count_down,
                                    obj_test_release},
                                   2, 0};
    ox_obj_t it = OX_OBJ_FROM_PTR(&rec);
    const ox_obj_type_t *type = ox_obj_get_type(it);
    EXPECT_EQ(type->flags, OX_TYPE_FLAG_SELF_ITER);
    ox_fun_1_t next = OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_ITER).iternext;
    EXPECT_EQ(next(it), small(2));
    EXPECT_EQ(next(it), small(1));
    EXPECT_EQ(next(it), OX_OBJ_STOP_ITERATION);

    // __del__ in the method table runs the finaliser.
    auto *locals = const_cast<ox_obj_dict_t *>(OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_LOCALS_DICT).locals_dict);
    ox_map_elem_t *del = ox_map_lookup(&locals->map, OX_OBJ_NEW_QSTR(OX_QSTR___del__), OX_MAP_LOOKUP);
    ASSERT_NE(del, nullptr);
    ASSERT_EQ(ox_obj_get_type(del->value), &ox_type_fun_builtin_1);
    // Calls the native function behind __del__ with the iterator as its argument, as a collector
    // would. The count of 1 shows that it reached the function stored in this record.
    EXPECT_EQ(OX_OBJ_TO_PTR<ox_obj_fun_builtin_fixed_t>(del->value)->fun._1(it), ox_const_none);
    EXPECT_EQ(rec.finalised, 1);
}

TEST_F(ObjTest, AttributesOfTypes) {
    ox_obj_t list_type = OX_OBJ_FROM_PTR(&ox_type_list);
    // Receives a pair: the member found, or null if there is none, and in the second place the
    // object to bind, which stays null here.
    ox_obj_t dest[2];
    ox_load_method_maybe(list_type, OX_QSTR___name__, dest);
    EXPECT_EQ(dest[0], OX_OBJ_NEW_QSTR(OX_QSTR_list));
    ox_load_method_maybe(list_type, OX_QSTR___bases__, dest);
    EXPECT_EQ(vm_print_to_string(dest[0], PRINT_REPR), "(<class 'object'>,)");
    ox_load_method_maybe(OX_OBJ_FROM_PTR(&ox_type_object), OX_QSTR___bases__, dest);
    EXPECT_EQ(dest[0], ox_const_empty_tuple);
    ox_load_method_maybe(OX_OBJ_FROM_PTR(&obj_test_second_base_class), OX_QSTR___bases__, dest);
    // With several bases the tuple in the parent slot is handed out itself. A single base, as with
    // list, is shown wrapped in a tuple of one.
    EXPECT_EQ(dest[0], OX_OBJ_FROM_PTR(&obj_test_two_bases));

    // Members are found in the class, then depth-first in its bases; nothing
    // binds, as there is no instance.
    ox_load_method_maybe(OX_OBJ_FROM_PTR(&obj_test_derived_class), OX_QSTR___call__, dest);
    EXPECT_EQ(dest[0], OX_OBJ_NEW_SMALL_INT(0));
    EXPECT_EQ(dest[1], OX_OBJ_NULL);
    // Only the first base defines __init__ and only the second defines __call__, so these two
    // lookups together show that both bases are searched.
    ox_load_method_maybe(OX_OBJ_FROM_PTR(&obj_test_second_base_class), OX_QSTR___init__, dest);
    EXPECT_EQ(dest[0], OX_OBJ_NEW_SMALL_INT(0));  // from the first base
    ox_load_method_maybe(OX_OBJ_FROM_PTR(&obj_test_second_base_class), OX_QSTR___call__, dest);
    EXPECT_EQ(dest[0], OX_OBJ_NEW_SMALL_INT(0));  // from the last base
    ox_load_method_maybe(OX_OBJ_FROM_PTR(&obj_test_metaclass), OX_QSTR___call__, dest);
    // Instances of this class are callable through the call slot of `type`, yet there is no member
    // of that name to load, so the lookup ends with null.
    EXPECT_EQ(dest[0], OX_OBJ_NULL);

    vm_raised r = vm_catch([&] { ox_load_attr(list_type, OX_QSTR_key); });
    EXPECT_EQ(r.type, &ox_type_AttributeError);
    EXPECT_EQ(r.message, "type object 'list' has no attribute 'key'");
    // Storing on a built-in type is refused with the same kind of error as loading a name that is
    // missing.
    r = vm_catch([&] { ox_store_attr(list_type, OX_QSTR_key, small(1)); });
    EXPECT_EQ(r.type, &ox_type_AttributeError);
}

// ---------------------------------------------------------------------------
// Small-integer division.

TEST(SmallIntDivision, FloorSemantics) {
    struct {
        ox_int_t a, b, quotient, remainder;
    } const cases[] = {
        {7, 2, 3, 1},       {-7, 2, -4, 1},   {7, -2, -4, -1},    {-7, -2, 3, -1},
        {6, 3, 2, 0},       {-6, 3, -2, 0},   {0, -5, 0, 0},      {1, 5, 0, 1},
        {-1, 5, -1, 4},     {1, -5, -1, -4},
        {-1073741824, -1, 1073741824, 0},
        {1073741823, -1073741824, -1, -1},
        {-1073741824, 1073741823, -2, 1073741822},
    };
    // The quotient is rounded towards minus infinity and the remainder takes the sign of the
    // divisor, so quotient * b + remainder gives a again. C++ would yield -3 and -1 for -7 and 2;
    // here it is -4 and 1, as -4 * 2 + 1 = -7. The last cases use the ends of the small-integer
    // range: -2**30 divided by -1 gives 2**30, which no longer fits a small integer but does fit
    // ox_int_t.
    for (auto c : cases) {
        EXPECT_EQ(ox_small_int_floor_divide(c.a, c.b), c.quotient) << c.a << " // " << c.b;
        EXPECT_EQ(ox_small_int_modulo(c.a, c.b), c.remainder) << c.a << " % " << c.b;
    }
}

}  // namespace
