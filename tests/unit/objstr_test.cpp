// str and bytes: creation and interning, UTF-8 checking, hashing, equality
// and ordering, length, the repr and JSON forms, the read-only buffer and
// construction from Python.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "py/objstr.h"
#include "py/vstr.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Exercises string and byte objects by building them along different routes and comparing handles,
// stored data and printed text. str() takes the normal creation path, which may answer an interned
// word, while heap() copies the text into a record even when that text is interned, so both forms
// can meet in one check. An EXPECT_EQ on two ox_obj_t values compares the words themselves and so
// proves identity, not just equal text; data_of() is there for comparing content. Calls expected
// to raise run inside vm_catch, whose result has a null type when nothing was raised.
class StrTest : public VmTest {
protected:
    static ox_obj_t str(const std::string &s) {
        return ox_obj_new_str(s.data(), s.size());
    }
    static ox_obj_t heap(const std::string &s) {
        return ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const uint8_t *>(s.data()), s.size());
    }
    static ox_obj_t bytes(const std::string &s) {
        return ox_obj_new_bytes(reinterpret_cast<const uint8_t *>(s.data()), s.size());
    }
    // Builds the result from pointer and length, so zero bytes inside the data survive; the joined
    // "\0z" below depends on that.
    static std::string data_of(ox_obj_t o) {
        size_t len;
        const char *d = ox_obj_str_get_data(o, &len);
        return std::string(d, len);
    }
    // Calls the string handler directly instead of going through ox_binary_op, so an OX_OBJ_NULL
    // answer for operands it does not handle reaches the test.
    static ox_obj_t op(ox_binary_op_t op, ox_obj_t a, ox_obj_t b) {
        return ox_obj_str_binary_op(op, a, b);
    }
    // Goes through the type's make_new slot, the route by which a type builds an instance from
    // call arguments.
    static ox_obj_t make(size_t n_args, const ox_obj_t *args) {
        return OX_OBJ_TYPE_GET_SLOT(&ox_type_str, OX_SLOT_MAKE_NEW).make_new(&ox_type_str, n_args, 0, args);
    }
};

TEST_F(StrTest, ExistingInternedTextGivesTheInternedWord) {
    ox_obj_t s = str("append");
    EXPECT_EQ(s, OX_OBJ_NEW_QSTR(OX_QSTR_append));
    EXPECT_EQ(str(""), OX_OBJ_NEW_QSTR(OX_QSTR_));

    // The text has to stay out of the interned table, because the checks below read the handle as
    // a pointer to an ox_obj_str_t record.
    ox_obj_t fresh = str("no interned string has this text");
    EXPECT_TRUE(ox_obj_is_type(fresh, &ox_type_str));
    auto *rec = OX_OBJ_TO_PTR<ox_obj_str_t>(fresh);
    EXPECT_EQ(rec->hash, qstr_compute_hash(rec->data, rec->len));
    // The index is one past the counted text, so the terminator is stored but is not part of len.
    EXPECT_EQ(rec->data[rec->len], 0);  // terminated
    EXPECT_EQ(data_of(fresh), "no interned string has this text");
}

TEST_F(StrTest, ViaQstrInternsAndLaterCreationFindsIt) {
    // The name must be unknown at this point, or the later lookups would succeed without via_qstr
    // having added anything.
    EXPECT_EQ(qstr_find_strn("zq_new_name", 11), OX_QSTR_NULL);
    ox_obj_t q = ox_obj_new_str_via_qstr("zq_new_name", 11);
    // An ASSERT, since OX_OBJ_QSTR_VALUE means something only for an interned handle.
    ASSERT_TRUE(ox_obj_is_qstr(q));
    EXPECT_EQ(OX_OBJ_QSTR_VALUE(q), qstr_find_strn("zq_new_name", 11));
    EXPECT_EQ(str("zq_new_name"), q);
    // A heap string of the same text interns to the same id.
    EXPECT_EQ(ox_obj_str_get_qstr(heap("zq_new_name")), OX_OBJ_QSTR_VALUE(q));
}

TEST_F(StrTest, InvalidUtf8IsRefused) {
    // No entry contains a zero byte, so strlen gives the full length. In "\xC3(" the second byte
    // is 0x28, which lacks the 10xxxxxx form of a continuation byte; in "\xE2\x82" the lead byte
    // promises three bytes and two are there.
    const char *const invalid[] = {
        "\x80",                  // lone continuation byte
        "a\xC3",                 // lead byte at the end
        "\xE2\x82",              // three-byte character cut short
        "\xC3(",                 // lead byte followed by a non-continuation
        "\xF8\x88\x80\x80\x80",  // above 0xF7
        "\xFF",
    };
    for (const char *text : invalid) {
        vm_raised r = vm_catch([&] { ox_obj_new_str(text, std::strlen(text)); });
        EXPECT_EQ(r.type, &ox_type_UnicodeError) << text;
        EXPECT_EQ(r.message, "");
    }
    // One character each of two, three and four bytes (U+00E9, U+20AC, U+1F600), then plain ASCII.
    const char *const valid[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "plain"};
    for (const char *text : valid) {
        vm_raised r = vm_catch([&] { ox_obj_new_str(text, std::strlen(text)); });
        EXPECT_EQ(r.type, nullptr) << text;
    }
}

TEST_F(StrTest, HashIsTheInternedStringHashEitherWay) {
    // heap() forces a record here; str("append") would answer the interned word, and the record's
    // hash would not be tested.
    ox_obj_t h = heap("append");
    EXPECT_EQ(ox_obj_str_hash(h), qstr_hash(OX_QSTR_append));
    // Bytes hash the same way; the shared empty bytes computes on demand.
    EXPECT_EQ(ox_obj_str_hash(bytes("append")), qstr_hash(OX_QSTR_append));
    EXPECT_EQ(ox_obj_str_hash(bytes("")), 5u);
    // A record built without data has no hash yet and computes it when asked.
    ox_obj_t blank = ox_obj_new_str_copy(&ox_type_bytes, nullptr, 3);
    // Zero in the hash field stands for "not computed yet", so code reading the field directly has
    // to allow for it.
    EXPECT_EQ(OX_OBJ_TO_PTR<ox_obj_str_t>(blank)->hash, 0u);
    // The expected value is the hash of three zero bytes, so a record made from a null source must
    // have its data zeroed, not merely allocated.
    EXPECT_EQ(ox_obj_str_hash(blank), qstr_compute_hash(reinterpret_cast<const uint8_t *>("\0\0\0"), 3));
}

TEST_F(StrTest, EqualityAndOrdering) {
    // The two operands have different handles for the same text, so identity cannot settle the
    // answer and the content has to.
    EXPECT_TRUE(ox_obj_str_equal(heap("append"), OX_OBJ_NEW_QSTR(OX_QSTR_append)));
    EXPECT_TRUE(ox_obj_str_equal(heap("xyz"), heap("xyz")));
    EXPECT_FALSE(ox_obj_str_equal(heap("xyz"), heap("xyw")));
    // One text is a prefix of the other; comparing only the shared two bytes would wrongly call
    // them equal.
    EXPECT_FALSE(ox_obj_str_equal(heap("xy"), heap("xyz")));

    // "ab" sorts before "abc" because the shared bytes tie and the shorter text comes first, while
    // "b" sorts after "abc" because 0x62 > 0x61 decides before length matters. The last row needs
    // unsigned bytes: 0xC3 is above 'z' (0x7A), but as a signed char it would be negative and sort
    // below it.
    struct {
        const char *a, *b;
        int order;  // sign of a - b
    } const cases[] = {
        {"abc", "abd", -1}, {"ab", "abc", -1}, {"b", "abc", 1}, {"abc", "abc", 0},
        {"", "a", -1},      {"\xC3\xA9", "z", 1},  // compared as bytes
    };
    for (auto c : cases) {
        // The left side is a heap record and the right side may be an interned word, so the
        // handler has to fetch data from either form.
        ox_obj_t a = heap(c.a), b = str(c.b);
        // The five expectations all derive from the sign: for -1, LESS and LESS_EQUAL are true and
        // the other three false; for 0, the two inclusive forms and EQUAL are true.
        EXPECT_EQ(op(OX_BINARY_OP_LESS, a, b), ox_obj_new_bool(c.order < 0)) << c.a << " " << c.b;
        EXPECT_EQ(op(OX_BINARY_OP_LESS_EQUAL, a, b), ox_obj_new_bool(c.order <= 0)) << c.a;
        EXPECT_EQ(op(OX_BINARY_OP_MORE, a, b), ox_obj_new_bool(c.order > 0)) << c.a;
        EXPECT_EQ(op(OX_BINARY_OP_MORE_EQUAL, a, b), ox_obj_new_bool(c.order >= 0)) << c.a;
        EXPECT_EQ(op(OX_BINARY_OP_EQUAL, a, b), ox_obj_new_bool(c.order == 0)) << c.a;
    }
    // Different kinds do not compare.
    EXPECT_EQ(op(OX_BINARY_OP_LESS, heap("a"), bytes("b")), OX_OBJ_NULL);
    // Even equality answers OX_OBJ_NULL rather than false for a foreign type, so a caller can tell
    // "not handled" from "different".
    EXPECT_EQ(op(OX_BINARY_OP_EQUAL, bytes("a"), OX_OBJ_NEW_SMALL_INT(1)), OX_OBJ_NULL);
}

TEST_F(StrTest, LengthCountsCharactersForStrAndBytesForBytes) {
    // The two bytes C3 A9 form one character, so the text has 5 characters in 6 bytes.
    ox_obj_t s = str("h\xC3\xA9llo");
    EXPECT_EQ(ox_obj_len(s), OX_OBJ_NEW_SMALL_INT(5));
    size_t len;
    ox_obj_str_get_data(s, &len);
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(ox_obj_len(bytes("h\xC3\xA9llo")), OX_OBJ_NEW_SMALL_INT(6));
    EXPECT_EQ(ox_obj_len(OX_OBJ_NEW_QSTR(OX_QSTR___init__)), OX_OBJ_NEW_SMALL_INT(8));
}

TEST_F(StrTest, ReprOfStr) {
    struct {
        const char *text, *repr;
    } const cases[] = {
        {"abc", "'abc'"},
        {"a'b", "\"a'b\""},
        {"a\"b", "'a\"b'"},
        {"a'\"b", "'a\\'\"b'"},
        {"back\\slash", "'back\\\\slash'"},
        {"\n\r\t", "'\\n\\r\\t'"},
        {"\x01\x1f\x7f", "'\\x01\\x1f\\x7f'"},
        {"\xC2\xA0|\xC2\xAD|\xC2\xA1", "'\\xa0|\\xad|\xC2\xA1'"},  // U+00A0, U+00AD escaped; U+00A1 not
        {"\xC3\xA9", "'\xC3\xA9'"},
        {"\xE2\x80\xA8\xE2\x80\xA9", "'\\u2028\\u2029'"},
        {"\xE2\x80\x8B\xE2\x80\x90", "'\\u200b\xE2\x80\x90'"},  // U+200B escaped; U+2010 not
        {"\xEF\xBF\xBF", "'\\uffff'"},
        {"\xF0\x9F\xBF\xBF", "'\\U0001ffff'"},
        {"\xF0\x9F\x98\x80", "'\xF0\x9F\x98\x80'"},
        {"", "''"},
    };
    for (auto c : cases) {
        EXPECT_EQ(vm_print_to_string(str(c.text), PRINT_REPR), c.repr) << c.text;
        EXPECT_EQ(vm_print_to_string(str(c.text), PRINT_STR), c.text);
    }
}

TEST_F(StrTest, ReprOfBytes) {
    // data is a std::string with an explicit count in the first row, as that value starts with a
    // zero byte that would end a C string. Bytes from 0x80 up are escaped one by one, so C3 A9
    // gives two escapes and not one character.
    struct {
        std::string data;
        const char *repr;
    } const cases[] = {
        {std::string("\x00\xff", 2), "b'\\x00\\xff'"},
        {"a'b", "b\"a'b\""},
        {"\x7f\x80\xc3\xa9", "b'\\x7f\\x80\\xc3\\xa9'"},
        {"\n\\", "b'\\n\\\\'"},
        {"", "b''"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(vm_print_to_string(bytes(c.data), PRINT_REPR), c.repr);
        EXPECT_EQ(vm_print_to_string(bytes(c.data), PRINT_STR), c.repr);  // str() of bytes is its repr
        EXPECT_EQ(vm_print_to_string(bytes(c.data), PRINT_RAW), c.data);
    }
}

TEST_F(StrTest, JsonForm) {
    std::string out;
    ox_print_ext_t json = {vm_string_print(&out), ", ", ": "};
    ox_obj_print_helper(&json.base, str("a\"b\\c\n\r\t\x01\x1f \xC3\xA9/"), PRINT_JSON);
    EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\r\\t\\u0001\\u001f \xC3\xA9/\"");
}

TEST_F(StrTest, BufferIsReadOnly) {
    ox_obj_t s = heap("buffer text");
    ox_buffer_info_t info = {};
    // The handler answers 0 for success and nonzero for refusal, whereas ox_get_buffer further
    // down answers true for success.
    EXPECT_EQ(ox_obj_str_get_buffer(s, &info, OX_BUFFER_READ), 0);
    // The same address means the buffer exposes the string's own storage; a writable view would
    // let callers change an immutable object, hence the refusal of OX_BUFFER_RW.
    EXPECT_EQ(info.buf, OX_OBJ_TO_PTR<ox_obj_str_t>(s)->data);
    EXPECT_EQ(info.len, 11u);
    EXPECT_EQ(info.typecode, 'B');
    EXPECT_NE(ox_obj_str_get_buffer(s, &info, OX_BUFFER_RW), 0);
    EXPECT_TRUE(ox_get_buffer(bytes("xy"), &info, OX_BUFFER_READ));
    EXPECT_EQ(info.len, 2u);
}

TEST_F(StrTest, ConcatenationAndContainment) {
    ox_obj_t ab = heap("ab");
    ox_obj_t empty = str("");
    EXPECT_EQ(data_of(op(OX_BINARY_OP_ADD, ab, str("cd"))), "abcd");
    // Handle equality shows that no new object is made.
    EXPECT_EQ(op(OX_BINARY_OP_ADD, empty, ab), ab);  // an empty side returns the other
    EXPECT_EQ(op(OX_BINARY_OP_ADD, ab, empty), ab);
    ox_obj_t joined = op(OX_BINARY_OP_ADD, bytes(std::string("\0", 1)), bytes("z"));
    EXPECT_TRUE(ox_obj_is_type(joined, &ox_type_bytes));
    EXPECT_EQ(data_of(joined), std::string("\0z", 2));
    EXPECT_EQ(op(OX_BINARY_OP_ADD, ab, bytes("z")), OX_OBJ_NULL);

    // The first operand is the container and the second the text looked for, the reverse of
    // Python's "x in y".
    EXPECT_EQ(op(OX_BINARY_OP_CONTAINS, str("abcdef"), heap("cde")), ox_const_true);
    EXPECT_EQ(op(OX_BINARY_OP_CONTAINS, str("abcdef"), str("")), ox_const_true);
    EXPECT_EQ(op(OX_BINARY_OP_CONTAINS, str("abc"), heap("abcd")), ox_const_false);
    // Both letters occur in "abc" but not next to each other, so this is no match.
    EXPECT_EQ(op(OX_BINARY_OP_CONTAINS, str("abc"), heap("ac")), ox_const_false);

    // Unlike addition and ordering, containment raises for a wrong operand type instead of
    // answering OX_OBJ_NULL. The message names the type of the searched item first, then the kind
    // of the container.
    vm_raised r = vm_catch([&] { op(OX_BINARY_OP_CONTAINS, ab, OX_OBJ_NEW_SMALL_INT(1)); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(r.message, "can't convert 'int' object to str implicitly");
    r = vm_catch([&] { op(OX_BINARY_OP_CONTAINS, bytes("abc"), ab); });
    EXPECT_EQ(r.message, "can't convert 'str' object to bytes implicitly");
}

TEST_F(StrTest, Repetition) {
    ox_obj_t ab = heap("ab");
    ox_obj_t three = OX_OBJ_NEW_SMALL_INT(3);
    EXPECT_EQ(data_of(op(OX_BINARY_OP_MULTIPLY, ab, three)), "ababab");
    // A count of zero gives the interned empty string, and a negative count on bytes acts like
    // zero and gives the shared empty bytes object.
    EXPECT_EQ(op(OX_BINARY_OP_MULTIPLY, ab, OX_OBJ_NEW_SMALL_INT(0)), OX_OBJ_NEW_QSTR(OX_QSTR_));
    EXPECT_EQ(op(OX_BINARY_OP_MULTIPLY, ab, OX_OBJ_NEW_SMALL_INT(1)), ab);
    EXPECT_EQ(op(OX_BINARY_OP_MULTIPLY, bytes("ab"), OX_OBJ_NEW_SMALL_INT(-1)),
              OX_OBJ_FROM_PTR(&ox_const_empty_bytes_obj));
    ox_obj_t b = op(OX_BINARY_OP_MULTIPLY, bytes("xy"), OX_OBJ_NEW_SMALL_INT(2));
    EXPECT_TRUE(ox_obj_is_type(b, &ox_type_bytes));
    EXPECT_EQ(data_of(b), "xyxy");
    EXPECT_EQ(ox_obj_str_hash(b), qstr_compute_hash(reinterpret_cast<const uint8_t *>("xyxy"), 4));
    EXPECT_EQ(op(OX_BINARY_OP_MULTIPLY, ab, ox_obj_new_float(2.0f)), OX_OBJ_NULL);
    // An integer on the left reaches the string through the reflected form.
    ox_obj_t repeated = OX_OBJ_NULL;
    vm_raised r = vm_catch([&] { repeated = ox_binary_op(OX_BINARY_OP_MULTIPLY, three, ab); });
    // Stops the test here on a raise, since repeated would still be OX_OBJ_NULL and data_of must
    // not be given that.
    ASSERT_EQ(r.type, nullptr) << r.message;
    EXPECT_EQ(data_of(repeated), "ababab");
}

TEST_F(StrTest, DataAccessRefusesOtherTypes) {
    vm_raised r = vm_catch([&] { size_t len; ox_obj_str_get_data(ox_const_none, &len); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(r.message, "can't convert 'NoneType' object to str implicitly");
    EXPECT_STREQ(ox_obj_str_get_str(heap("zero terminated")), "zero terminated");
}

TEST_F(StrTest, VstrIsTakenOver) {
    vstr_t v;
    // The text has 15 bytes and the initial size is 4, so the buffer has to grow before the string
    // takes it.
    vstr_init(&v, 4);
    vstr_add_str(&v, "taken over text");
    ox_obj_t s = ox_obj_new_str_from_vstr(&v);
    EXPECT_EQ(data_of(s), "taken over text");
    // The string owns the buffer now and the vstr holds none, which is why v is initialized again
    // before each further use.
    EXPECT_EQ(v.buf, nullptr);
    EXPECT_STREQ(ox_obj_str_get_str(s), "taken over text");

    vstr_init(&v, 16);
    vstr_add_str(&v, "append");
    // When the text is already interned, the answer is the interned word and not a string around
    // the buffer.
    EXPECT_EQ(ox_obj_new_str_from_vstr(&v), OX_OBJ_NEW_QSTR(OX_QSTR_append));

    vstr_init(&v, 16);
    vstr_add_strn(&v, "\xC3", 1);
    vm_raised r = vm_catch([&] { ox_obj_new_str_from_vstr(&v); });
    EXPECT_EQ(r.type, &ox_type_UnicodeError);
}

TEST_F(StrTest, ConstructionFromPython) {
    EXPECT_EQ(make(0, nullptr), OX_OBJ_NEW_QSTR(OX_QSTR_));

    ox_obj_t s = heap("already a string");
    // A str argument comes back as the same object, with no copy.
    EXPECT_EQ(make(1, &s), s);
    ox_obj_t t = ox_const_true;
    // Handles are compared, so this holds only if both routes end at the same interned word; two
    // heap copies of "True" would differ.
    EXPECT_EQ(make(1, &t), str("True"));

    // Decoding shares the bytes' data unless the text is interned.
    ox_obj_t args[] = {bytes("decoded text"), OX_OBJ_NEW_QSTR(OX_QSTR_utf_dash_8)};
    ox_obj_t decoded = make(2, args);
    ASSERT_TRUE(ox_obj_is_type(decoded, &ox_type_str));
    // Equal pointers mean that no copy was made: the decoded string and the bytes object refer to
    // the same storage.
    EXPECT_EQ(OX_OBJ_TO_PTR<ox_obj_str_t>(decoded)->data, OX_OBJ_TO_PTR<ox_obj_str_t>(args[0])->data);
    args[0] = bytes("append");
    EXPECT_EQ(make(2, args), OX_OBJ_NEW_QSTR(OX_QSTR_append));
    // Sharing the data does not skip the UTF-8 check, and 0xFF is not valid in any position.
    args[0] = bytes("\xff");
    vm_raised r = vm_catch([&] { make(2, args); });
    EXPECT_EQ(r.type, &ox_type_UnicodeError);
    args[0] = ox_const_none;
    r = vm_catch([&] { make(2, args); });
    EXPECT_EQ(r.message, "object with buffer protocol required");
}

}  // namespace
