// The settings file reader over an in-memory settings.toml: key matching,
// quoted and unquoted values, escapes, typed values, buffer limits, the
// console reports and the Python-facing helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "py/objstr.h"
#include "supervisor/settings.h"
#include "supervisor_fixture.h"
#include "vm_fixture.h"

namespace {

// The file: present or not, and its bytes.
struct memory_file {
    // While this is false file_open refuses, which stands in for a drive without the file.
    bool present = true;
    std::string text;
    // Index of the next byte to hand out. file_open sets it back to 0, so each lookup scans the
    // text from its start whatever the previous one consumed.
    size_t at = 0;
    // Counts successful opens only. A refused open has nothing to close, so it must not upset the
    // comparison with `closes`.
    int opens = 0;
    int closes = 0;
};

// The callbacks ignore their context argument and share this one instance. SetUp replaces it, so
// no text, flag or count leaks from one test into the next.
memory_file file;

bool file_open(void *) {
    file.at = 0;
    if (!file.present) {
        return false;
    }
    file.opens++;
    return true;
}

// Past the end it keeps answering 0 without moving `at`, so the reader sees a zero byte as the end
// of the file. A zero inside `text` could not be told apart from that.
uint8_t file_read_byte(void *) { return file.at < file.text.size() ? uint8_t(file.text[file.at++]) : 0; }

void file_close(void *) { file.closes++; }

const settings_source_t memory_source = {file_open, file_read_byte, file_close, nullptr};

class SettingsTest : public VmTest {
protected:
    void SetUp() override {
        supervisor_board_up();
        VmTest::SetUp();
        file = memory_file{};
        settings_set_source(&memory_source);
    }
    void TearDown() override {
        // Detaches the callbacks first, so memory_source does not stay installed after the test
        // that set it up.
        settings_set_source(nullptr);
        VmTest::TearDown();
    }

    // Replaces the bytes only. `present` and the open and close counts carry on, which lets a loop
    // over cases add up its counts; the read position is rewound by the next open.
    void with_file(const std::string &text) { file.text = text; }

    // The raw text of `key`, or the error.
    settings_err_t raw(const char *key, std::string *out) {
        // Holds values of up to 255 bytes plus the zero. On an error `*out` keeps what the caller
        // had in it, so a caller compares the text only after SETTINGS_OK.
        char buffer[256];
        bool quoted = false;
        const settings_err_t err = settings_get_buf_terminated(key, buffer, sizeof buffer, &quoted);
        if (err == SETTINGS_OK) {
            *out = buffer;
        }
        return err;
    }
};

// One lookup and its outcome. Rows that expect an error carry nullptr and false as fillers, and
// the loops do not compare them.
struct text_case {
    const char *file;
    const char *key;
    settings_err_t err;
    const char *text;  // when OK
    bool quoted;
};

TEST_F(SettingsTest, FindsValuesByTheFileRules) {
    // An unquoted value runs to a `#` or the line end and is trimmed on both sides; single quotes
    // are ordinary characters in it. Inside double quotes a `#` is text, and after the closing
    // quote only blanks or a comment may follow, so `"abc" xyz` is refused. A quoted value must
    // close on its own line.
    const text_case cases[] = {
        {"KEY = hello world # note\n", "KEY", SETTINGS_OK, "hello world", false},
        {"KEY=plain", "KEY", SETTINGS_OK, "plain", false},
        {"  \tKEY \t=\t 'single' quotes\t \r\n", "KEY", SETTINGS_OK, "'single' quotes", false},
        {"KEY = \"abc\" # note\n", "KEY", SETTINGS_OK, "abc", true},
        {"KEY = \"\"\n", "KEY", SETTINGS_OK, "", true},
        {"KEY = \"a # b\"\n", "KEY", SETTINGS_OK, "a # b", true},
        {"KEY = \"abc\" xyz\n", "KEY", SETTINGS_ERR_BAD_VALUE, nullptr, false},
        {"KEY = \"abc\n\"\n", "KEY", SETTINGS_ERR_BAD_VALUE, nullptr, false},
        {"KEY = \"abc", "KEY", SETTINGS_ERR_BAD_VALUE, nullptr, false},
        {"KEY =   \nOTHER = 1\n", "KEY", SETTINGS_ERR_BAD_VALUE, nullptr, false},
        {"KEY =", "KEY", SETTINGS_ERR_BAD_VALUE, nullptr, false},
        // Prefixes, comments, keys without "=" and other keys are skipped.
        {"KEYBOARD = 1\nKEY = 2\n", "KEY", SETTINGS_OK, "2", false},
        {"# KEY = 1\nKEY = 2\n", "KEY", SETTINGS_OK, "2", false},
        {"KEY\nKEY 3\nKEY = 4\n", "KEY", SETTINGS_OK, "4", false},
        {"KE", "KEY", SETTINGS_ERR_NOT_FOUND, nullptr, false},
        {"key = 1\n", "KEY", SETTINGS_ERR_NOT_FOUND, nullptr, false},
        // The first entry wins; tables end the search.
        {"KEY = first\nKEY = second\n", "KEY", SETTINGS_OK, "first", false},
        {"A = 1\n[table]\nKEY = 2\n", "KEY", SETTINGS_ERR_NOT_FOUND, nullptr, false},
        {"A = 1\n  [table]\nKEY = 2\n", "KEY", SETTINGS_ERR_NOT_FOUND, nullptr, false},
        {"", "KEY", SETTINGS_ERR_NOT_FOUND, nullptr, false},
        // Windows line ends read like LF.
        {"A = 1\r\nKEY = \"v\"\r\nB = 2\r\n", "KEY", SETTINGS_OK, "v", true},
        {"A = 1\r\nKEY = v w \r\nB = 2\r\n", "KEY", SETTINGS_OK, "v w", false},
    };
    for (const text_case &c : cases) {
        SCOPED_TRACE(c.file);
        with_file(c.file);
        char buffer[64] = "untouched";
        // Starts as the opposite of the expected flag, so the check passes only if the reader
        // really sets it.
        bool quoted = !c.quoted;
        EXPECT_EQ(settings_get_buf_terminated(c.key, buffer, sizeof buffer, &quoted), c.err);
        if (c.err == SETTINGS_OK) {
            EXPECT_STREQ(buffer, c.text);
            EXPECT_EQ(quoted, c.quoted);
        }
        // Holds after failed lookups too: an early return on a bad value must still close the
        // file. The counts run over all the cases so far, so one missed close also fails every
        // later row.
        EXPECT_EQ(file.opens, file.closes);
    }
}

TEST_F(SettingsTest, QuotedEscapes) {
    const text_case cases[] = {
        {"KEY = \"a\\tb\\u00e9\"", "KEY", SETTINGS_OK, "a\tb\xC3\xA9", true},
        {"KEY = \"\\b\\f\\n\\r\\t\\v\"", "KEY", SETTINGS_OK, "\b\f\n\r\t\v", true},
        {"KEY = \"\\\"q\\\" \\\\ \\x\"", "KEY", SETTINGS_OK, "\"q\" \\ x", true},
        {"KEY = \"\\u0041\\u07ff\\uFFFF\\U0001F600\"", "KEY", SETTINGS_OK,
         "A\xDF\xBF\xEF\xBF\xBF\xF0\x9F\x98\x80", true},
        {"KEY = \"\\U0010FFFF\"", "KEY", SETTINGS_OK, "\xF4\x8F\xBF\xBF", true},
        {"KEY = \"\\U00110000\"", "KEY", SETTINGS_ERR_UNICODE, nullptr, false},
        {"KEY = \"\\u00g0\"", "KEY", SETTINGS_ERR_BAD_VALUE, nullptr, false},
        {"KEY = \"\\u00\"", "KEY", SETTINGS_ERR_BAD_VALUE, nullptr, false},
        {"KEY = \"ab\\\n\"", "KEY", SETTINGS_ERR_BAD_VALUE, nullptr, false},
        {"KEY = \"ab\\", "KEY", SETTINGS_ERR_BAD_VALUE, nullptr, false},
    };
    for (const text_case &c : cases) {
        SCOPED_TRACE(c.file);
        with_file(c.file);
        std::string text;
        EXPECT_EQ(raw(c.key, &text), c.err);
        if (c.err == SETTINGS_OK) {
            EXPECT_EQ(text, c.text);
        }
    }
}

TEST_F(SettingsTest, FixedBufferLimits) {
    // 7 bytes of text need 8 with the zero.
    with_file("KEY = \"1234567\"\n");
    char buffer[8];
    bool quoted = false;
    EXPECT_EQ(settings_get_buf_terminated("KEY", buffer, 8, &quoted), SETTINGS_OK);
    EXPECT_STREQ(buffer, "1234567");
    // One byte less is a length error and not a shortened text: 7 bytes and the zero need 8.
    EXPECT_EQ(settings_get_buf_terminated("KEY", buffer, 7, &quoted), SETTINGS_ERR_LENGTH);

    // A fixed buffer counts what does not fit, so the length shows the
    // overflow, and never writes past its end.
    char small[5] = {'x', 'x', 'x', 'x', 'G'};
    vstr_t vstr;
    // The vstr is told about four of the five bytes. The fifth holds 'G' as a guard that must
    // survive.
    vstr_init_fixed_buf(&vstr, 4, small);
    EXPECT_EQ(settings_get_vstr("KEY", &vstr, &quoted), SETTINGS_OK);
    // The length is that of the whole value, 7, though only four bytes could be stored. A caller
    // finds the overflow by comparing it with the buffer size, since the result is still
    // SETTINGS_OK.
    EXPECT_EQ(vstr.len, 7u);
    EXPECT_EQ(std::string(small, 4), "1234");
    EXPECT_EQ(small[4], 'G');

    // A two-byte code point that would leave no room for the zero is counted only.
    with_file("KEY = \"ab\\u00e9\"\n");
    char three[4] = {0, 0, 0, 'G'};
    vstr_init_fixed_buf(&vstr, 3, three);
    EXPECT_EQ(settings_get_vstr("KEY", &vstr, &quoted), SETTINGS_OK);
    // Two letters and the two bytes of U+00E9 make 4. The code point is not split: after "ab" one
    // byte is left, too few for it.
    EXPECT_EQ(vstr.len, 4u);
    EXPECT_EQ(std::string(three, 2), "ab");
    EXPECT_EQ(three[3], 'G');
}

// A row for settings_get_int. `expected` counts only when `err` is SETTINGS_OK.
struct int_case {
    const char *value;
    settings_err_t err;
    int32_t expected;
};

TEST_F(SettingsTest, Integers) {
    // A leading 0 means octal, so 010 is 8 and 08 is malformed. Values outside 32 bits are clamped
    // to the nearest limit, not refused. The length limit applies to the text: 15 digits still
    // clamp to INT32_MAX, 16 give a length error. A quoted number is a string and so a bad value.
    const int_case cases[] = {
        {"4096", SETTINGS_OK, 4096},
        {"0x1000", SETTINGS_OK, 4096},
        {"0X1f", SETTINGS_OK, 31},
        {"010", SETTINGS_OK, 8},
        {"0", SETTINGS_OK, 0},
        {"-12", SETTINGS_OK, -12},
        {"+12", SETTINGS_OK, 12},
        {"-0x10", SETTINGS_OK, -16},
        {"99999999999", SETTINGS_OK, INT32_MAX},
        {"-99999999999", SETTINGS_OK, INT32_MIN},
        {"-2147483648", SETTINGS_OK, INT32_MIN},
        {"123456789012345", SETTINGS_OK, INT32_MAX},
        {"1234567890123456", SETTINGS_ERR_LENGTH, 0},
        {"\"4096\"", SETTINGS_ERR_BAD_VALUE, 0},
        {"08", SETTINGS_ERR_BAD_VALUE, 0},
        {"0x", SETTINGS_ERR_BAD_VALUE, 0},
        {"1_000", SETTINGS_ERR_BAD_VALUE, 0},
        {"12abc", SETTINGS_ERR_BAD_VALUE, 0},
        {"-", SETTINGS_ERR_BAD_VALUE, 0},
        {"0b101", SETTINGS_ERR_BAD_VALUE, 0},
        {"1.5", SETTINGS_ERR_BAD_VALUE, 0},
    };
    for (const int_case &c : cases) {
        SCOPED_TRACE(c.value);
        with_file(std::string("TAVRIX_PYSTACK_SIZE = ") + c.value + "\n");
        // 77 is no row's expected result, so finding it afterwards shows that a failed lookup left
        // the caller's default alone.
        int32_t value = 77;
        EXPECT_EQ(settings_get_int("TAVRIX_PYSTACK_SIZE", &value), c.err);
        EXPECT_EQ(value, c.err == SETTINGS_OK ? c.expected : 77);
    }
}

TEST_F(SettingsTest, ReportsOnlyRealErrors) {
    struct report_case {
        const char *file;
        const char *report;  // "" for none
    } cases[] = {
        {"K = \"4096\"\n", "An error occurred while retrieving 'K':\r\nInvalid format\r\n"},
        {"K = 12345678901234567\n", "An error occurred while retrieving 'K':\r\nInternal error\r\n"},
        {"K = 5\n", ""},
        {"OTHER = 5\n", ""},
    };
    for (const report_case &c : cases) {
        SCOPED_TRACE(c.file);
        with_file(c.file);
        // Made anew for each case, so the text compared is this lookup's report alone. A missing
        // key must print nothing, because callers look up optional settings and keep their
        // default.
        ConsoleCapture console;
        int32_t value = 0;
        (void)settings_get_int("K", &value);
        EXPECT_EQ(console.text(), c.report);
    }
    {
        with_file("K = \"\\U00110000\"\n");
        ConsoleCapture console;
        char buffer[16];
        // settings_get_str reports its own failures, with a separate wording for an invalid code
        // point.
        EXPECT_EQ(settings_get_str("K", buffer, sizeof buffer), SETTINGS_ERR_UNICODE);
        EXPECT_EQ(console.text(), "An error occurred while retrieving 'K':\r\nInvalid unicode escape\r\n");
    }
    {
        // A font path longer than the 128-byte buffer.
        with_file("TAVRIX_TERMINAL_FONT = \"/" + std::string(127, 'f') + "\"\n");
        ConsoleCapture console;
        // The slash and 127 letters are 128 bytes, so the closing zero would be the 129th. The
        // length error is reported under the same wording as an integer text that is too long.
        char buffer[128];
        EXPECT_EQ(settings_get_str("TAVRIX_TERMINAL_FONT", buffer, sizeof buffer), SETTINGS_ERR_LENGTH);
        EXPECT_NE(console.text().find("Internal error"), std::string::npos);
    }
    {
        with_file("K = unquoted\n");
        ConsoleCapture console;
        char buffer[16];
        // A string setting has to be quoted. The same bare text is accepted by settings_getenv.
        EXPECT_EQ(settings_get_str("K", buffer, sizeof buffer), SETTINGS_ERR_BAD_VALUE);
        EXPECT_NE(console.text().find("Invalid format"), std::string::npos);
    }
}

TEST_F(SettingsTest, NoDriveOrNoFileIsOpenErrorAndSilent) {
    ConsoleCapture console;
    int32_t value = 3;
    // Without a source there is nothing to open. The second half installs a source whose open
    // fails, and both must give the same error.
    settings_set_source(nullptr);
    EXPECT_EQ(settings_get_int("K", &value), SETTINGS_ERR_OPEN);
    settings_set_source(&memory_source);
    file.present = false;
    EXPECT_EQ(settings_get_int("K", &value), SETTINGS_ERR_OPEN);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(ox_obj_get_int(settings_getenv("X", OX_OBJ_NEW_SMALL_INT(5))), 5);
    EXPECT_EQ(ox_obj_get_int(settings_get_setting("X", OX_OBJ_NEW_SMALL_INT(5))), 5);
    // The capture spans both situations and both helpers, so a report from any of these lookups
    // would show here.
    EXPECT_EQ(console.text(), "");
}

// Copies by length, so a zero byte inside the string would not cut the comparison short.
std::string str_of(ox_obj_t o) {
    size_t len = 0;
    const char *data = ox_obj_str_get_data(o, &len);
    return std::string(data, len);
}

TEST_F(SettingsTest, TypedObjects) {
    // Unquoted text has to be exactly `true` or `false`, an integer or a float; quotes make a
    // string. That is why `True`, `1_000`, the unfinished exponent `1e` and plain words are in the
    // list of bad keys below.
    with_file("S = \"a\\tb\"\nB = true\nF = false\nI = 0x10\nX = 1e3\nN = -inf\nM = -nan\nZ = -0.0\n"
              "W = hello world\nU = 1_000\nQ = True\nE = 1e\nL = " +
              std::string(60, '1') + "\n");
    ox_obj_t value = OX_OBJ_NULL;
    ASSERT_EQ(settings_get_obj("S", &value), SETTINGS_OK);
    EXPECT_EQ(str_of(value), "a\tb");
    ASSERT_EQ(settings_get_obj("B", &value), SETTINGS_OK);
    EXPECT_EQ(value, ox_const_true);
    ASSERT_EQ(settings_get_obj("F", &value), SETTINGS_OK);
    EXPECT_EQ(value, ox_const_false);
    ASSERT_EQ(settings_get_obj("I", &value), SETTINGS_OK);
    EXPECT_EQ(ox_obj_get_int(value), 16);
    ASSERT_EQ(settings_get_obj("X", &value), SETTINGS_OK);
    EXPECT_EQ(ox_obj_float_get(value), 1000.0f);
    ASSERT_EQ(settings_get_obj("N", &value), SETTINGS_OK);
    EXPECT_TRUE(std::isinf(ox_obj_float_get(value)) && ox_obj_float_get(value) < 0);
    ASSERT_EQ(settings_get_obj("M", &value), SETTINGS_OK);
    EXPECT_TRUE(std::isnan(ox_obj_float_get(value)));
    ASSERT_EQ(settings_get_obj("Z", &value), SETTINGS_OK);
    // -0.0 compares equal to 0.0, so only the sign bit shows that the minus was kept.
    EXPECT_TRUE(std::signbit(ox_obj_float_get(value)));
    // L is a run of sixty digits. Here it is a bad value, whereas settings_get_int clamps or
    // reports a length error.
    for (const char *bad : {"W", "U", "Q", "E", "L"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(settings_get_obj(bad, &value), SETTINGS_ERR_BAD_VALUE);
    }
    EXPECT_EQ(settings_get_obj("NOPE", &value), SETTINGS_ERR_NOT_FOUND);
}

TEST_F(SettingsTest, PythonHelpers) {
    with_file("W = hello world # note\nB = true\nS = \"x\\u00e9\"\nBAD = \"open\n");
    // settings_getenv hands out the text whatever its type, so `true` comes back as a string and a
    // bare phrase is fine. A malformed value gives the default without raising.
    EXPECT_EQ(str_of(settings_getenv("W", ox_const_none)), "hello world");
    EXPECT_EQ(str_of(settings_getenv("B", ox_const_none)), "true");
    EXPECT_EQ(str_of(settings_getenv("S", ox_const_none)), "x\xC3\xA9");
    EXPECT_EQ(settings_getenv("BAD", ox_const_none), ox_const_none);
    EXPECT_EQ(settings_get_setting("B", ox_const_none), ox_const_true);
    EXPECT_EQ(settings_get_setting("MISSING", ox_const_none), ox_const_none);
    // settings_get_setting needs a typed value. A missing key gives the default, but an entry that
    // exists and has no type, like W, or does not parse, like BAD, raises ValueError.
    for (const char *key : {"W", "BAD"}) {
        SCOPED_TRACE(key);
        vm_raised r = vm_catch([&] { (void)settings_get_setting(key, ox_const_none); });
        EXPECT_EQ(r.type, &ox_type_ValueError);
        EXPECT_EQ(r.message, "Invalid value");
    }
}

}  // namespace
