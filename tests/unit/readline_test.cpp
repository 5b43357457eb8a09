// The line editor, driven as a user at a terminal drives it: key bytes go in
// through the console (as the host sends them) and the bytes the editor
// echoes are captured and compared exactly. A small terminal model replays
// the echo, so tests can also check that the screen shows the buffer.
// Covered: editing keys and escape sequences, results, UTF-8 editing and
// malformed UTF-8, history, auto-indentation with the continuation rule,
// completion, very long lines, and random key soup (which the sanitizer
// build runs too).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "py/ox_hal.h"
#include "py/map.h"
#include "py/ox_state.h"
#include "py/repl.h"
#include "py/runtime.h"
#include "shared/readline/readline.h"
#include "supervisor/console.h"
#include "supervisor/serial.h"
#include "tests/unit/supervisor_fixture.h"
#include "tests/unit/vm_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// A one-row terminal: what the editor's output leaves on the screen. It
// knows the sequences the editor sends: characters (UTF-8, one column each),
// backspace, CR, LF, ESC "[K", ESC "[" n "D", ESC "[;H" and ESC "[2J".

class Terminal {
public:
    void feed(const std::string &bytes) {
        for (char c : bytes) {
            byte(static_cast<unsigned char>(c));
        }
    }
    std::string row() const {
        std::string s;
        for (const std::string &cell : cells_) {
            s += cell;
        }
        return s;
    }
    size_t column() const { return col_; }
    bool understood() const { return unknown_.empty(); }
    const std::string &unknown() const { return unknown_; }

private:
    void byte(unsigned char c) {
        if (!esc_.empty()) {
            escape(c);
        } else if (c == 0x1B) {
            esc_ = "\x1b";
        } else if (c == '\b') {
            col_ = col_ > 0 ? col_ - 1 : 0;
        } else if (c == '\r') {
            col_ = 0;
        } else if (c == '\n') {
            cells_.clear();
        } else if ((c & 0xC0) == 0x80 && !utf8_.empty()) {
            utf8_ += char(c);
            put_if_complete();
        } else if (c >= 0x20) {
            utf8_ = std::string(1, char(c));
            put_if_complete();
        } else {
            unknown_ += char(c);
        }
    }
    void put_if_complete() {
        unsigned char lead = static_cast<unsigned char>(utf8_[0]);
        size_t need = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (utf8_.size() < need) {
            return;
        }
        if (cells_.size() <= col_) {
            cells_.resize(col_ + 1, " ");
        }
        cells_[col_++] = utf8_;
        utf8_.clear();
    }
    void escape(unsigned char c) {
        esc_ += char(c);
        if (esc_.size() == 2 || !(c >= 0x40 && c <= 0x7E)) {
            return;  // ESC "[" or a parameter byte
        }
        if (esc_ == "\x1b[K") {
            if (cells_.size() > col_) {
                cells_.resize(col_);
            }
        } else if (esc_.back() == 'D') {
            size_t n = std::stoul(esc_.substr(2, esc_.size() - 3));
            col_ = col_ > n ? col_ - n : 0;
        } else if (esc_ == "\x1b[;H") {
            col_ = 0;
        } else if (esc_ == "\x1b[2J") {
            cells_.clear();
        } else {
            unknown_ += esc_;
        }
        esc_.clear();
    }
    std::vector<std::string> cells_;
    size_t col_ = 0;
    std::string esc_, utf8_, unknown_;
};

size_t columns(const std::string &s) {
    size_t n = 0;
    for (char c : s) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return n;
}

// Whether s is well-formed UTF-8 (no overlong forms, surrogates or values
// beyond U+10FFFF).
bool valid_utf8(const std::string &s) {
    static const unsigned smallest[] = {0, 0x80, 0x800, 0x10000};
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        size_t n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 4;
        if (n == 4 || i + n >= s.size() + (n == 0)) {
            return false;
        }
        unsigned cp = n == 0 ? b : b & (0x7F >> (n + 1));
        for (size_t k = 1; k <= n; k++) {
            unsigned char c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) {
                return false;
            }
            cp = cp << 6 | (c & 0x3F);
        }
        if (cp < smallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += n + 1;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The fixture: a fresh interpreter instance and the console channel, with the
// interrupt character off (so Ctrl-C reaches the editor, as at the prompt).

boot_output_t echo_capture;

class ReadlineTest : public VmTest {
protected:
    void SetUp() override {
        supervisor_board_up();
        while (serial_bytes_available() != 0) {
            serial_read();
        }
        ox_hal_set_interrupt_char(-1);
        VmTest::SetUp();
        readline_init0();
        vstr_init(&line_, 16);
    }
    void TearDown() override {
        console_set_capture(nullptr);
        EXPECT_EQ(serial_bytes_available(), 0u) << "keys left over";
        VmTest::TearDown();
    }

    struct edit_t {
        int result;
        std::string line;  // the whole buffer afterwards
        std::string echo;  // everything written, the prompt included
    };

    // Sends `keys` and edits the buffer as it is, as readline does, but
    // reading no more bytes than were sent: a line that has not ended then
    // answers READLINE_MORE instead of waiting for ever, and bytes after an
    // early end are read and dropped (and make the result READLINE_MORE too,
    // so no test passes by accident).
    edit_t edit(const std::string &keys, const char *prompt = ">>> ") {
        host_sends(keys);
        boot_output_start(&echo_capture);
        console_set_capture(&echo_capture);
        readline_init(&line_, prompt);
        int result = READLINE_MORE;
        for (size_t i = 0; i < keys.size(); i++) {
            int c = ox_hal_stdin_rx_chr();
            if (result == READLINE_MORE) {
                result = readline_process_char(c);
                if (result != READLINE_MORE && i + 1 < keys.size()) {
                    ADD_FAILURE() << "the line ended before key " << i + 1 << " of " << keys.size();
                }
            }
        }
        console_set_capture(nullptr);
        return {result, std::string(line_.buf, line_.len), std::string(echo_capture.text, echo_capture.len)};
    }

    // One line from an empty buffer.
    edit_t edit_fresh(const std::string &keys) {
        vstr_reset(&line_);
        return edit(keys);
    }

    // As the friendly prompt reads one statement: the first line, then more
    // lines while the statement needs them; a Ctrl-D ends it early.
    std::string statement(const std::vector<std::string> &lines, std::string *echo = nullptr) {
        vstr_reset(&line_);
        std::string all;
        edit_t e = edit(lines.at(0));
        all += e.echo;
        size_t next = 1;
        while (e.result == READLINE_ENTERED && ox_repl_continue_with_input(vstr_null_terminated_str(&line_))) {
            vstr_add_byte(&line_, '\n');
            e = edit(lines.at(next++), "... ");
            all += e.echo;
        }
        EXPECT_EQ(next, lines.size()) << "lines not read";
        if (echo != nullptr) {
            *echo = all;
        }
        return std::string(line_.buf, line_.len);
    }

    std::vector<std::string> history() const {
        std::vector<std::string> out;
        for (const char *entry : OX_STATE_VM(readline_hist)) {
            if (entry != nullptr) {
                out.emplace_back(entry);
            }
        }
        return out;
    }

    vstr_t line_;
};

// ---------------------------------------------------------------------------
// Keys.

struct key_case_t {
    const char *what;
    std::string keys;
    std::string line;
    std::string echo;  // after the prompt
};

TEST_F(ReadlineTest, EditingKeysChangeTheLineAndEchoExactly) {
    const key_case_t cases[] = {
        {"typing", "abc\r", "abc", "abc\r\n"},
        {"left, then insert", "ac\x1b[Db\r", "abc", "ac\bbc\b\r\n"},
        {"Ctrl-A is home", "bc\x01" "a\r", "abc", "bc\b\babc\b\b\r\n"},
        {"Ctrl-E is end", "ab\x01\x05" "c\r", "abc", "ab\b\babc\r\n"},
        {"ESC [ H and ESC [ F", "ab\x1b[HX\x1b[FY\r", "XabY", "ab\b\bXab\b\babY\r\n"},
        {"ESC O H and ESC O F", "ab\x1bOHX\x1bOFY\r", "XabY", "ab\b\bXab\b\babY\r\n"},
        {"ESC [ 1 ~ and 4 ~", "ab\x1b[1~X\x1b[4~Y\r", "XabY", "ab\b\bXab\b\babY\r\n"},
        {"ESC [ 7 ~ and 8 ~", "ab\x1b[7~X\x1b[8~Y\r", "XabY", "ab\b\bXab\b\babY\r\n"},
        {"right writes the character", "abc\x01\x1b[C\x1b[CX\r", "abXc", "abc\b\b\babXc\b\r\n"},
        {"right at the end does nothing", "ab\x1b[C\r", "ab", "ab\r\n"},
        {"left at the start does nothing", "\x1b[Da\r", "a", "a\r\n"},
        {"backspace at the end", "abc\x08\r", "ab", "abc\b\x1b[K\r\n"},
        {"DEL in the middle", "abc\x1b[D\x7f\r", "ac", "abc\b\b\x1b[Kc\b\r\n"},
        {"backspace at the start", "a\x01\x08\r", "a", "a\b\r\n"},
        {"delete in the middle", "abc\x1b[D\x1b[D\x1b[3~\r", "ac", "abc\b\b\x1b[Kc\b\r\n"},
        {"delete at the end", "ab\x1b[3~\r", "ab", "ab\r\n"},
        {"long moves use ESC [ n D", "abcdef\x01Z\r", "Zabcdef", "abcdef\x1b[6DZabcdef\x1b[6D\r\n"},
        {"Ctrl-B and Ctrl-D with text are ignored", "a\x02\x04" "b\r", "ab", "ab\r\n"},
        {"other control bytes are ignored", "a\n\x06\x07\x0e\x1f\x1c" "b\r", "ab", "ab\r\n"},
        {"ESC and a stray byte", "a\x1bxb\r", "ab", "ab\r\n"},
        {"ESC [ and a stray byte", "a\x1b[xb\r", "ab", "ab\r\n"},
        {"ESC [ digit and a stray byte", "a\x1b[5xb\r", "ab", "ab\r\n"},
        {"ESC [ unknown digit ~", "a\x1b[5~b\r", "ab", "ab\r\n"},
        {"ESC O and a stray byte", "a\x1bOxb\r", "ab", "ab\r\n"},
        {"ESC ESC", "a\x1b\x1b[Db\r", "a[Db", "a[Db\r\n"},
        {"Ctrl-L redraws", "ab\x1b[D\x0c\r", "ab", "ab\b\x1b[;H\x1b[2J>>> ab\b\r\n"},
        {"enter in the middle keeps the rest", "ab\x1b[D\r", "ab", "ab\b\r\n"},
    };
    for (const auto &c : cases) {
        edit_t e = edit_fresh(c.keys);
        EXPECT_EQ(e.result, READLINE_ENTERED) << c.what;
        EXPECT_EQ(e.line, c.line) << c.what;
        EXPECT_EQ(e.echo, ">>> " + c.echo) << c.what;
    }
}

TEST_F(ReadlineTest, ReadlineReadsTheConsoleUntilTheLineEnds) {
    host_sends("ab\x1b[Dc\r");
    boot_output_start(&echo_capture);
    console_set_capture(&echo_capture);
    int result = readline(&line_, "> ");
    console_set_capture(nullptr);
    EXPECT_EQ(result, READLINE_ENTERED);
    EXPECT_EQ(std::string(line_.buf, line_.len), "acb");
    EXPECT_EQ(std::string(echo_capture.text, echo_capture.len), "> ab\bcb\b\r\n");
    // Only the editable part counts as empty: the earlier text stays.
    host_sends("\x04");
    EXPECT_EQ(readline(&line_, "> "), READLINE_CTRL_D);
    EXPECT_EQ(std::string(line_.buf, line_.len), "acb");
}

TEST_F(ReadlineTest, ControlKeysOnAnEmptyLineEndIt) {
    const struct {
        std::string keys;
        int result;
        std::string line;
    } cases[] = {
        {"\x01", READLINE_CTRL_A, ""},
        {"\x02", READLINE_CTRL_B, ""},
        {"\x03", READLINE_CTRL_C, ""},
        {"\x04", READLINE_CTRL_D, ""},
        {"\x05", READLINE_CTRL_E, ""},
        {"ab\x03", READLINE_CTRL_C, "ab"},           // the text stays for the caller
        {"ab\x1b[\x03", READLINE_CTRL_C, "ab"},      // not lost inside an escape sequence
        {"a\x08\x04", READLINE_CTRL_D, ""},          // empty again after editing
        {"\xe2\x82\x01", READLINE_CTRL_A, ""},       // an unfinished character is not text
    };
    for (const auto &c : cases) {
        edit_t e = edit_fresh(c.keys);
        EXPECT_EQ(e.result, c.result) << c.keys;
        EXPECT_EQ(e.line, c.line) << c.keys;
    }
}

TEST_F(ReadlineTest, OnlyTheTextAfterEarlierLinesIsEditable) {
    vstr_add_str(&line_, "x = (1,\n");
    edit_t e = edit("2)\x01\x08\x1b[D\x01\x1b[3~\r", "... ");
    EXPECT_EQ(e.result, READLINE_ENTERED);
    EXPECT_EQ(e.line, "x = (1,\n)");
    EXPECT_EQ(e.echo, "... 2)\b\b\x1b[K)\b\r\n");
}

// ---------------------------------------------------------------------------
// UTF-8.

TEST_F(ReadlineTest, MultiByteCharactersAreEditedWhole) {
    const key_case_t cases[] = {
        {"shown once complete", "\xc3\xa9\r", "\xc3\xa9", "\xc3\xa9\r\n"},
        {"inserted in the middle", "ab\x1b[D\xe2\x82\xac\r", "a\xe2\x82\xac" "b", "ab\b\xe2\x82\xac" "b\b\r\n"},
        {"left steps over it", "a\xe2\x82\xac\x1b[DX\r", "aX\xe2\x82\xac", "a\xe2\x82\xac\bX\xe2\x82\xac\b\r\n"},
        {"right writes all of it", "\xf0\x9f\x98\x80" "a\x01\x1b[CX\r", "\xf0\x9f\x98\x80Xa",
         "\xf0\x9f\x98\x80" "a\b\b\xf0\x9f\x98\x80Xa\b\r\n"},
        {"backspace removes all of it", "a\xe2\x82\xac\x08\r", "a", "a\xe2\x82\xac\b\x1b[K\r\n"},
        {"delete removes all of it", "\xe2\x82\xac" "a\x01\x1b[3~\r", "a", "\xe2\x82\xac" "a\b\b\x1b[Ka\b\r\n"},
        {"home counts characters", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\x01Z\r", "Z\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\x1b[5DZ\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\x1b[5D\r\n"},
    };
    for (const auto &c : cases) {
        edit_t e = edit_fresh(c.keys);
        EXPECT_EQ(e.line, c.line) << c.what;
        EXPECT_EQ(e.echo, ">>> " + c.echo) << c.what;
    }
}

TEST_F(ReadlineTest, MalformedUtf8NeverEntersTheLine) {
    const struct {
        const char *what;
        std::string keys;
        std::string line;
    } cases[] = {
        {"lone continuation bytes", "a\x80\xbf" "b\r", "ab"},
        {"continuation bytes at the start", "\x80\x80\x80z\r", "z"},
        {"first byte at the end of the line", "a\xc3\r", "a"},
        {"first byte then ASCII", "\xc3" "b\r", "b"},
        {"first byte then another character", "\xe2\xc3\xa9\r", "\xc3\xa9"},
        {"three of four bytes", "\xf0\x9f\x98z\r", "z"},
        {"too many continuations", "\xc3\xa9\xa9\xa9z\r", "\xc3\xa9z"},
        {"overlong two bytes", "\xc0\xafz\xc1\xbf\r", "z"},
        {"overlong three bytes", "\xe0\x80\xafz\r", "z"},
        {"overlong four bytes", "\xf0\x8f\xbf\xbfz\r", "z"},
        {"surrogate", "\xed\xa0\x80z\r", "z"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80z\xf5\x80\x80\x80\xff\xfe\r", "z"},
        {"unfinished character then an escape", "\xc3\x1b[Dz\r", "z"},
        {"unfinished character then backspace", "a\xc3\x08\r", ""},
        {"unfinished character in the middle", "ab\x1b[D\xc3" "c\r", "acb"},
        {"unfinished character then tab", "a \xe2\x82\t\r", "a" + std::string(5, ' ')},
    };
    for (const auto &c : cases) {
        edit_t e = edit_fresh(c.keys);
        EXPECT_EQ(e.line, c.line) << c.what;
        Terminal t;
        t.feed(e.echo.substr(0, e.echo.size() - 2));  // the screen before the line end
        EXPECT_EQ(t.row(), ">>> " + c.line) << c.what;
        EXPECT_TRUE(t.understood()) << c.what;
    }
}

// ---------------------------------------------------------------------------
// History.

TEST_F(ReadlineTest, HistoryKeepsDistinctEntriesNewestFirst) {
    for (const char *text : {"a", "b", "b", "c", ""}) {
        edit_fresh(std::string(text) + "\r");
    }
    EXPECT_EQ(history(), (std::vector<std::string>{"c", "b", "a"}));
    for (const char *text : {"d", "e", "f", "g", "h", "i"}) {
        edit_fresh(std::string(text) + "\r");
    }
    EXPECT_EQ(history(), (std::vector<std::string>{"i", "h", "g", "f", "e", "d", "c", "b"}));
    readline_init0();
    EXPECT_TRUE(history().empty());
}

TEST_F(ReadlineTest, UpAndDownBrowseTheHistory) {
    EXPECT_EQ(edit_fresh("\x1b[A\r").echo, ">>> \r\n");  // nothing to show
    edit_fresh("first\r");
    edit_fresh("second\r");
    edit_t e = edit_fresh("\x1b[A\x1b[A\x1b[A\x1b[B\r");
    EXPECT_EQ(e.line, "second");
    EXPECT_EQ(e.echo, ">>> second\x1b[6D\x1b[Kfirst\x1b[5Dsecond\r\n");
    // All the way down: an empty line, not the text typed before.
    e = edit_fresh("typed\x1b[A\x1b[B\x1b[B\r");
    EXPECT_EQ(e.line, "");
    EXPECT_EQ(e.echo, ">>> typed\x1b[5Dsecond\x1b[6D\x1b[K\r\n");
}

TEST_F(ReadlineTest, AHistoryCopyThatCannotBeMadeIsNotRecorded) {
    // More than the board's whole RAM, so neither the heap nor its growth
    // into the outer heap can hold it.
    std::string huge(1024 * 1024, 'x');
    vm_raised r = vm_catch([&] { readline_push_history(huge.c_str()); });
    EXPECT_EQ(r.type, nullptr);
    EXPECT_TRUE(history().empty());
    readline_push_history("small");
    EXPECT_EQ(history(), (std::vector<std::string>{"small"}));
}

// ---------------------------------------------------------------------------
// Auto-indentation, as lines of a statement typed at the friendly prompt.

TEST_F(ReadlineTest, IndentationFollowsTheBlockAndTwoBlankLinesEndIt) {
    std::string echo;
    std::string text = statement({"if x:\r", "pass\r", "\r", "\r", "\r"}, &echo);
    EXPECT_EQ(text, "if x:\n    pass\n    \n    \n");
    EXPECT_EQ(echo, ">>> if x:\r\n... " "    pass\r\n... " "    \r\n... " "    \r\n... \r\n");
}

TEST_F(ReadlineTest, AColonInsideABlockIndentsOneLevelMore) {
    std::string text = statement({"def f():\r", "if y:\r", "while z:\r", "pass\r", "\r", "\r", "\r"});
    EXPECT_EQ(text, "def f():\n    if y:\n        while z:\n            pass\n            \n            \n");
}

TEST_F(ReadlineTest, TextThatBringsItsOwnIndentationIsNotIndentedTwice) {
    std::string echo;
    std::string text = statement({"for i in r:\r", "    a\r", "\r", "\r", "\r"}, &echo);
    EXPECT_EQ(text, "for i in r:\n    a\n    \n    \n");
    EXPECT_NE(echo.find("... " "    \b\b\b" "   a\r\n"), std::string::npos) << echo;
    // One typed space right after the indentation leaves exactly one.
    EXPECT_EQ(statement({"if x:\r", " \r", "\r"}), "if x:\n \n");
}

TEST_F(ReadlineTest, TabRightAfterIndentationIsSwallowedAndBackspaceTakesAllFour) {
    std::string echo;
    std::string text = statement({"while 1:\r", "\t\x08\r"}, &echo);
    EXPECT_EQ(text, "while 1:\n");
    EXPECT_EQ(echo, ">>> while 1:\r\n... " "    \b\b\b\b\x1b[K\r\n");
}

TEST_F(ReadlineTest, CtrlDOnAnEmptyContinuationLineEndsTheStatement) {
    vstr_reset(&line_);
    edit("if x:\r");
    vstr_add_byte(&line_, '\n');
    edit_t e = edit("\x08\x04", "... ");
    EXPECT_EQ(e.result, READLINE_CTRL_D);
    EXPECT_EQ(e.line, "if x:\n");
}

TEST_F(ReadlineTest, TabAfterWhitespaceInsertsFourSpaces) {
    edit_t e = edit_fresh("a \tb\r");
    EXPECT_EQ(e.line, "a     b");
    EXPECT_EQ(e.echo, ">>> a     b\r\n");
    // At the start of a continuation line the byte before is the line feed.
    vstr_reset(&line_);
    vstr_add_str(&line_, "x = [\n");
    e = edit("\t1]\r", "... ");
    EXPECT_EQ(e.line, "x = [\n    1]");
    EXPECT_EQ(e.echo, "...     1]\r\n");
    // After a name with nothing to complete, nothing happens.
    EXPECT_EQ(edit_fresh("zz\t\r").echo, ">>> zz\r\n");
}

// ---------------------------------------------------------------------------
// The continuation rule.

TEST(ReplContinue, StatementsThatNeedMoreLines) {
    const struct {
        const char *text;
        bool more;
    } cases[] = {
        {"", false},
        {"x = 1", false},
        {"print('(')", false},
        {"x = (1,", true},
        {"x = [1,\n2", true},
        {"d = {", true},
        {"x = (1))", false},
        {"s = '''abc", true},
        {"s = \"\"\"abc\"\"\"", false},
        {"s = '''a''' + '''", true},
        {"s = 'it\\'s (' + (", true},
        {"s = '(", false},  // unclosed single-quoted: the brackets are text
        {"x = 1 + \\", true},
        {"if x:", true},
        {"if x:\n    pass\n", false},
        {"if x:\n    pass\n    ", true},
        {"while True:", true},
        {"for i in r:", true},
        {"try:", true},
        {"with f:", true},
        {"def f():", true},
        {"class C:", true},
        {"async def f():", true},
        {"@decorator", true},
        {"  if x:", false},  // leading spaces are not skipped
        {"iffy = 1", false},
        {"if", true},
        {"classy = 2", false},
        {"s = \"a\\\"(\"", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ox_repl_continue_with_input(c.text), c.more) << c.text;
    }
}

// ---------------------------------------------------------------------------
// Completion.

class CompletionTest : public ReadlineTest {
protected:
    // A global of __main__, as `name = value` at the prompt makes it.
    void define(const char *name, ox_obj_t value = OX_OBJ_NEW_SMALL_INT(1)) {
        ox_map_elem_t *elem = ox_map_lookup(&OX_STATE_VM(dict_main).map, OX_OBJ_NEW_QSTR(qstr_from_str(name)),
                                            OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        elem->value = value;
    }
};

TEST_F(CompletionTest, AFreshPromptHasNothingToComplete) {
    edit_t e = edit_fresh("\t\r");
    EXPECT_EQ(e.echo, ">>> \r\n");
}

TEST_F(CompletionTest, OneMatchCompletesAndSeveralAreListed) {
    define("alpha");
    define("beta");
    edit_t e = edit_fresh("al\t\r");
    EXPECT_EQ(e.line, "alpha");
    EXPECT_EQ(e.echo, ">>> alpha\r\n");
    e = edit_fresh("x\x01\t\r");  // at the start of a line: all globals
    EXPECT_EQ(e.line, "x");
    EXPECT_EQ(e.echo, ">>> x\b\r\nalpha" + std::string(11, ' ') + "beta\r\n>>> x\b\r\n");
}

TEST_F(CompletionTest, TheCommonPrefixIsCompletedFirst) {
    define("cat_one");
    define("cat_two");
    edit_t e = edit_fresh("ca\t\t\r");
    EXPECT_EQ(e.line, "cat_");
    EXPECT_EQ(e.echo, ">>> cat_\r\ncat_one" + std::string(9, ' ') + "cat_two\r\n>>> cat_\r\n");
}

TEST_F(CompletionTest, ListsWrapAtSixtyFourColumns) {
    for (const char *name : {"zq0", "zq1", "zq2", "zq3", "zq4_long_name_here", "zq5"}) {
        define(name);
    }
    edit_t e = edit_fresh("zq\t\r");
    const std::string gap(13, ' ');
    EXPECT_EQ(e.echo, ">>> zq\r\n"
                      "zq0" + gap + "zq1" + gap + "zq2" + gap + "zq3\r\n"
                      "zq4_long_name_here" + std::string(14, ' ') + "zq5\r\n"
                      ">>> zq\r\n");
}

TEST_F(CompletionTest, CompletionInsertsAtTheCursor) {
    define("gamma");
    edit_t e = edit_fresh("ga = 1\x01\x1b[C\x1b[C\t\r");
    EXPECT_EQ(e.line, "gamma = 1");
    EXPECT_EQ(e.echo, ">>> ga = 1\x1b[6Dgamma = 1\b\b\b\b\r\n");
}

TEST_F(CompletionTest, DottedNamesCompleteOnTheObject) {
    define("num", OX_OBJ_NEW_SMALL_INT(5));
    EXPECT_EQ(edit_fresh("num.to_b\t\r").line, "num.to_bytes");
    EXPECT_EQ(edit_fresh("x.\t\r").line, "x.");        // x undefined: nothing
    EXPECT_EQ(edit_fresh("nosuch.\t\r").line, "nosuch.");
}

TEST_F(CompletionTest, ImportLinesCompleteModuleNames) {
    EXPECT_EQ(edit_fresh("impo\t\r").line, "import ");
    EXPECT_EQ(edit_fresh("i\t\r").line, "import ");
    EXPECT_EQ(edit_fresh("x = impo\t\r").line, "x = impo");  // only at the start
    EXPECT_EQ(edit_fresh("import ostr\t\r").line, "import ostrin");
    EXPECT_EQ(edit_fresh("import errn\t\r").line, "import errno");
    EXPECT_EQ(edit_fresh("import nosuchmod\t\r").line, "import nosuchmod");
}

// ---------------------------------------------------------------------------
// Long lines and key soup.

TEST_F(ReadlineTest, ALongLineGrowsWithTheHeap) {
    vstr_reset(&line_);
    readline_init(&line_, ">>> ");
    std::string expected;
    for (int i = 0; i < 20000; i++) {
        char c = char('a' + i % 26);
        expected += c;
        ASSERT_EQ(readline_process_char(c), READLINE_MORE);
    }
    EXPECT_EQ(readline_process_char('\r'), READLINE_ENTERED);
    EXPECT_EQ(std::string(line_.buf, line_.len), expected);
}

TEST_F(ReadlineTest, ALineBeyondTheHeapRaisesMemoryErrorAndTheEditorCarriesOn) {
    vstr_reset(&line_);
    readline_init(&line_, ">>> ");
    static int typed;
    typed = 0;
    vm_raised r = vm_catch([&] {
        for (;; typed++) {
            readline_process_char('x');
        }
    });
    EXPECT_EQ(r.type, &ox_type_MemoryError);
    EXPECT_GT(typed, 1000);
    vstr_clear(&line_);
    gc_collect();
    vstr_init(&line_, 16);
    edit_t e = edit("ok\r");
    EXPECT_EQ(e.line, "ok");
    EXPECT_EQ(e.echo, ">>> ok\r\n");
}

// Random keys, weighted towards the interesting ones. After each byte below
// 0x80 (no character is then half-typed) the screen must show the prompt
// and the buffer, and the buffer must be well-formed UTF-8.
TEST_F(ReadlineTest, KeySoupLeavesTheScreenAndTheBufferInStep) {
    const std::vector<std::string> pieces = {
        "a", "b", "Z", " ", "_", ".", ":", "\x08", "\x7f", "\t", "\x01", "\x05", "\x02", "\x04", "\x0c",
        "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[3~", "\x1b[H", "\x1b[F", "\x1b[1~", "\x1b[4~", "\x1bOH",
        "\x1b", "\x1b[", "\x1b[9", "\x1bO", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xc3", "\xe2\x82",
        "\x80", "\xbf", "\xc0\x80", "\xed\xa0\x80", "\xff", "\x0a", "\x0e", "\x1f", "\r",
    };
    std::mt19937 rng(1234);
    Terminal term;
    size_t lines = 0;
    for (int round = 0; round < 3000; round++) {
        if (round % 40 == 0) {
            vstr_reset(&line_);
            boot_output_start(&echo_capture);
            console_set_capture(&echo_capture);
            readline_init(&line_, ">>> ");
            term = Terminal();
        }
        const std::string &piece = pieces[rng() % pieces.size()];
        int result = READLINE_MORE;
        for (char c : piece) {
            result = readline_process_char(static_cast<unsigned char>(c));
            if (result != READLINE_MORE) {
                break;
            }
        }
        term.feed(std::string(echo_capture.text, echo_capture.len));
        boot_output_start(&echo_capture);
        std::string text(line_.buf, line_.len);
        ASSERT_TRUE(valid_utf8(text) || static_cast<unsigned char>(piece.back()) >= 0x80) << round;
        if (static_cast<unsigned char>(piece.back()) < 0x80 && result == READLINE_MORE) {
            ASSERT_EQ(term.row(), ">>> " + text) << "round " << round;
            ASSERT_TRUE(term.understood()) << term.unknown();
            ASSERT_LE(term.column(), columns(">>> " + text));
            ASSERT_GE(term.column(), 4u);
        }
        if (result != READLINE_MORE) {
            lines++;
            vstr_reset(&line_);
            term = Terminal();
            readline_init(&line_, ">>> ");  // its prompt is fed with the next piece
        }
    }
    console_set_capture(nullptr);
    EXPECT_GT(lines, 10u);
}

}  // namespace
