// The lexer and the byte readers: source text to tokens, layout, literals,
// f-strings, positions, and robustness against hostile input.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "py/lexer.h"
#include "py/parse.h"
#include "py/reader.h"
#include "vm_fixture.h"

namespace {

// Checks token streams by turning them into one line of text and comparing that with an expected
// line. Source text goes through lex_source, which collects a Tok for each token until END, a
// raise or a token limit, and render then spells the kinds from this table, with the text of those
// that carry one. The f-string tests compare two such lines instead, one from the f-string and one
// from the format call it should equal. The reader tests below work one layer down, pulling bytes
// from memory or from a fake stream that counts its reads and closes. The table is indexed by
// token kind, so its order must follow the enum.
constexpr const char *kKindNames[] = {
    "END", "INVALID", "DEDENT_MISMATCH", "LONELY_STRING_OPEN", "MALFORMED_FSTRING", "NEWLINE",
    "INDENT", "DEDENT", "NAME", "INTEGER", "FLOAT_OR_IMAG", "STRING", "BYTES", "ELLIPSIS",
    "KW_FALSE", "KW_NONE", "KW_TRUE", "KW___DEBUG__", "KW_AND", "KW_AS", "KW_ASSERT", "KW_ASYNC",
    "KW_AWAIT", "KW_BREAK", "KW_CLASS", "KW_CONTINUE", "KW_DEF", "KW_DEL", "KW_ELIF", "KW_ELSE",
    "KW_EXCEPT", "KW_FINALLY", "KW_FOR", "KW_FROM", "KW_GLOBAL", "KW_IF", "KW_IMPORT", "KW_IN",
    "KW_IS", "KW_LAMBDA", "KW_NONLOCAL", "KW_NOT", "KW_OR", "KW_PASS", "KW_RAISE", "KW_RETURN",
    "KW_TRY", "KW_WHILE", "KW_WITH", "KW_YIELD", "OP_ASSIGN", "OP_TILDE", "OP_LESS", "OP_MORE",
    "OP_DBL_EQUAL", "OP_LESS_EQUAL", "OP_MORE_EQUAL", "OP_NOT_EQUAL", "OP_PIPE", "OP_CARET",
    "OP_AMPERSAND", "OP_DBL_LESS", "OP_DBL_MORE", "OP_PLUS", "OP_MINUS", "OP_STAR", "OP_AT",
    "OP_DBL_SLASH", "OP_SLASH", "OP_PERCENT", "OP_DBL_STAR", "DEL_PIPE_EQUAL", "DEL_CARET_EQUAL",
    "DEL_AMPERSAND_EQUAL", "DEL_DBL_LESS_EQUAL", "DEL_DBL_MORE_EQUAL", "DEL_PLUS_EQUAL",
    "DEL_MINUS_EQUAL", "DEL_STAR_EQUAL", "DEL_AT_EQUAL", "DEL_DBL_SLASH_EQUAL", "DEL_SLASH_EQUAL",
    "DEL_PERCENT_EQUAL", "DEL_DBL_STAR_EQUAL", "DEL_PAREN_OPEN", "DEL_PAREN_CLOSE",
    "DEL_BRACKET_OPEN", "DEL_BRACKET_CLOSE", "DEL_BRACE_OPEN", "DEL_BRACE_CLOSE", "DEL_COMMA",
    "DEL_COLON", "DEL_PERIOD", "DEL_SEMICOLON", "DEL_EQUAL", "DEL_MINUS_MORE",
};
// Catches a kind added or removed without its name. It compares the lengths and not the order, so
// two swapped names would still compile and show up as failing tests.
static_assert(std::size(kKindNames) == OX_TOKEN_NUMBER_OF);

// A copy of one token, so that it stays valid after the lexer has moved on or been freed.
struct Tok {
    ox_token_kind_t kind;
    std::string text;
    size_t line;
    size_t column;
};

// Decides which kinds show their text in the rendered line. For the rest the text is left out, so
// a table row with INVALID or MALFORMED_FSTRING says nothing about what the lexer left in its
// buffer.
bool kind_has_text(ox_token_kind_t k) {
    return k == OX_TOKEN_NAME || k == OX_TOKEN_INTEGER || k == OX_TOKEN_FLOAT_OR_IMAG ||
           k == OX_TOKEN_STRING || k == OX_TOKEN_BYTES;
}

// Bytes outside printable ASCII are shown as \xNN.
std::string show_bytes(const std::string &s) {
    std::string out;
    // The unsigned type matters: with a signed char, byte 0xc3 would be negative, miss the
    // printable range and print as ffffffc3 instead of c3.
    for (unsigned char c : s) {
        // Byte 0x7F is a control character and is escaped too. The backslash is printable and is
        // not doubled, so a byte 7 and the four characters \x07 look the same in the output.
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            // One escape takes four characters and the terminating NUL, five bytes of the eight.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// "NAME[x] DEL_EQUAL INTEGER[1] NEWLINE END"
std::string render(const std::vector<Tok> &toks) {
    std::string out;
    for (const Tok &t : toks) {
        // The separator goes before every token but the first, so the line has no trailing space
        // and can be compared whole.
        if (!out.empty()) {
            out += ' ';
        }
        out += kKindNames[t.kind];
        if (kind_has_text(t.kind)) {
            out += "[" + show_bytes(t.text) + "]";
        }
    }
    return out;
}

// The result of one run. After a raise both parts are filled: toks holds what came before it and
// raised says what it was.
struct Lexed {
    std::vector<Tok> toks;
    vm_raised raised;
    std::string str() const { return render(toks); }
};

void record(ox_lexer_t *lex, std::vector<Tok> *toks) {
    // The text is built from pointer and length, so a NUL byte inside a literal is kept and does
    // not cut the text short.
    toks->push_back(Tok{lex->tok_kind, std::string(lex->vstr.buf, lex->vstr.len), lex->tok_line,
                        lex->tok_column});
}

// Lexes up to END (or max_tokens tokens) and frees the lexer. A raise leaves
// the tokens read before it and the exception.
Lexed lex_lexer(ox_lexer_t **slot, const std::string &src, size_t max_tokens) {
    Lexed out;
    // The lexer pointer is written through slot, not returned, so that the caller still has it
    // when a raise leaves this lambda early. If the constructor itself raises, slot keeps the null
    // it came with.
    out.raised = vm_catch([&] {
        *slot = ox_lexer_new_from_str_len(qstr_from_str("<test>"), src.data(), src.size(), 0);
        // The constructor has already read the first token, so each round records before it
        // advances. Advancing first would lose that token.
        for (;;) {
            record(*slot, &out.toks);
            // The limit is tested after recording, so at least one token is kept. A run stopped by
            // the limit does not end in END, which is how callers notice a lexer that makes no
            // progress.
            if ((*slot)->tok_kind == OX_TOKEN_END || out.toks.size() >= max_tokens) {
                break;
            }
            ox_lexer_to_next(*slot);
        }
        // Freeing here and clearing the slot keeps the caller's own free from releasing the same
        // lexer twice.
        ox_lexer_free(*slot);
        *slot = nullptr;
    });
    return out;
}

// The default limit is far above what the tables need. Tests on damaged input pass a smaller one,
// so that a lexer stuck in place fails quickly.
Lexed lex_source(const std::string &src, size_t max_tokens = 100000) {
    ox_lexer_t *lex = nullptr;
    Lexed out = lex_lexer(&lex, src, max_tokens);
    ox_lexer_free(lex);  // after a raise (null otherwise)
    return out;
}

std::string tokens_of(const std::string &src) {
    Lexed l = lex_source(src);
    // A raise is recorded as a failure, but the tokens read so far are still returned, so the
    // caller's comparison also shows where the stream stopped.
    EXPECT_EQ(l.raised.type, nullptr) << "source: " << show_bytes(src) << " raised " << l.raised.message;
    return l.str();
}

// The source is a std::string because some rows contain NUL bytes, which a plain C string could
// not carry past the first one.
struct TokenCase {
    const char *name;
    std::string src;
    const char *tokens;
};

class LexerTest : public VmTest {
protected:
    // Runs the rows one after another with EXPECT, so one bad row does not hide the results of the
    // others. Each row gets a lexer of its own, and no bracket depth or indent level carries over.
    void check_table(const std::vector<TokenCase> &cases) {
        for (const TokenCase &c : cases) {
            EXPECT_EQ(tokens_of(c.src), c.tokens) << c.name << ": " << show_bytes(c.src);
        }
    }
};

// ---------------------------------------------------------------------------
// Layout.

TEST_F(LexerTest, LinesAndLineEnds) {
    // A NEWLINE is supplied when the last line lacks one, and even for an empty source. Line ends
    // that follow each other count as one, so CR CR LF, a CR and then a CR LF, gives a single
    // NEWLINE.
    check_table({
        {"empty source", "", "NEWLINE END"},
        {"last line without newline", "x", "NAME[x] NEWLINE END"},
        {"assignment", "x = 1\n", "NAME[x] DEL_EQUAL INTEGER[1] NEWLINE END"},
        {"CR LF", "x\r\ny\r\n", "NAME[x] NEWLINE NAME[y] NEWLINE END"},
        {"lone CR", "x\ry", "NAME[x] NEWLINE NAME[y] NEWLINE END"},
        {"CR CR LF is two line ends, one logical", "x\r\r\ny", "NAME[x] NEWLINE NAME[y] NEWLINE END"},
        {"blank and comment lines vanish", "x\n\n   # note\n  \n\t\ny # end", "NAME[x] NEWLINE NAME[y] NEWLINE END"},
        {"comment at end of input", "x # c", "NAME[x] NEWLINE END"},
        {"only a comment", "# c", "NEWLINE END"},
        {"semicolons", "a; b", "NAME[a] DEL_SEMICOLON NAME[b] NEWLINE END"},
        {"joined lines", "x = 1 + \\\n    2\n", "NAME[x] DEL_EQUAL INTEGER[1] OP_PLUS INTEGER[2] NEWLINE END"},
        {"joined with CR LF", "x \\\r\n y", "NAME[x] NAME[y] NEWLINE END"},
        {"backslash not before a newline", "a \\ b", "NAME[a] INVALID NAME[b] NEWLINE END"},
        {"brackets hide newlines and indents", "f(1,\n      2,\n\n 3)\n",
         "NAME[f] DEL_PAREN_OPEN INTEGER[1] DEL_COMMA INTEGER[2] DEL_COMMA INTEGER[3] DEL_PAREN_CLOSE NEWLINE END"},
        {"nested brackets", "[{(\n)}]\nx",
         "DEL_BRACKET_OPEN DEL_BRACE_OPEN DEL_PAREN_OPEN DEL_PAREN_CLOSE DEL_BRACE_CLOSE DEL_BRACKET_CLOSE NEWLINE NAME[x] NEWLINE END"},
        {"a stray closer does not hide newlines", ")\nx", "DEL_PAREN_CLOSE NEWLINE NAME[x] NEWLINE END"},
    });
}

TEST_F(LexerTest, Indentation) {
    // Widths are compared by column, with tab stops every eight: one tab, or a space and a tab,
    // both lead to column 9. Two rows are easy to misread: when the very first line is indented,
    // INDENT stands where its first token would, and DEDENT_MISMATCH stands where the NEWLINE
    // would.
    check_table({
        {"block", "if x:\n  y\nz\n",
         "KW_IF NAME[x] DEL_COLON NEWLINE INDENT NAME[y] NEWLINE DEDENT NAME[z] NEWLINE END"},
        {"dedents at end of input", "if a:\n  if b:\n    c",
         "KW_IF NAME[a] DEL_COLON NEWLINE INDENT KW_IF NAME[b] DEL_COLON NEWLINE INDENT NAME[c] NEWLINE DEDENT DEDENT END"},
        {"two levels closed at once", "if a:\n if b:\n  c\nd",
         "KW_IF NAME[a] DEL_COLON NEWLINE INDENT KW_IF NAME[b] DEL_COLON NEWLINE INDENT NAME[c] NEWLINE DEDENT DEDENT NAME[d] NEWLINE END"},
        {"first line indented", "  x\n", "INDENT NEWLINE END"},
        {"first line indented after blank lines", "\n\n  x\n", "NEWLINE INDENT NAME[x] NEWLINE DEDENT END"},
        {"dedent to a width never pushed", "if x:\n    y\n  z\n",
         "KW_IF NAME[x] DEL_COLON NEWLINE INDENT NAME[y] DEDENT_MISMATCH DEDENT NAME[z] NEWLINE END"},
        {"tab reaches column 9 like 8 spaces", "if x:\n\ty\n        z\n",
         "KW_IF NAME[x] DEL_COLON NEWLINE INDENT NAME[y] NEWLINE NAME[z] NEWLINE DEDENT END"},
        {"space then tab is still the next tab stop", "if x:\n \ty\n\tz\n",
         "KW_IF NAME[x] DEL_COLON NEWLINE INDENT NAME[y] NEWLINE NAME[z] NEWLINE DEDENT END"},
        {"tab after 8 spaces goes to column 17", "if x:\n        \ty\n\t\tz\n",
         "KW_IF NAME[x] DEL_COLON NEWLINE INDENT NAME[y] NEWLINE NAME[z] NEWLINE DEDENT END"},
        {"comment lines do not change the level", "if x:\n  y\n# c\n      # d\n  z\n",
         "KW_IF NAME[x] DEL_COLON NEWLINE INDENT NAME[y] NEWLINE NAME[z] NEWLINE DEDENT END"},
        {"unexpected indent mid-file", "x\n  y\n", "NAME[x] NEWLINE INDENT NAME[y] NEWLINE DEDENT END"},
    });
}

TEST_F(LexerTest, DeepIndentationGrowsTheStack) {
    // Builds 300 nested blocks, line i indented by i spaces, to push the indent stack well past a
    // few levels.
    std::string src;
    std::string expected;
    const int depth = 300;
    for (int i = 0; i < depth; i++) {
        src += std::string(i, ' ') + "if x:\n";
        expected += i == 0 ? "" : "INDENT ";
        expected += "KW_IF NAME[x] DEL_COLON NEWLINE ";
    }
    src += std::string(depth, ' ') + "y\n";
    expected += "INDENT NAME[y] NEWLINE";
    for (int i = 0; i < depth; i++) {
        expected += " DEDENT";
    }
    expected += " END";
    EXPECT_EQ(tokens_of(src), expected);
}

TEST_F(LexerTest, IndentBeyondSixteenBitsIsInvalid) {
    // Widths are stored in 16 bits; 65,536 would wrap to 0 and merge levels.
    std::string src = "if x:\n" + std::string(65536, ' ') + "y\n";
    // The INVALID comes in place of both NEWLINE and INDENT, and no level is pushed, so no DEDENT
    // follows at the end.
    EXPECT_EQ(tokens_of(src), "KW_IF NAME[x] DEL_COLON INVALID NAME[y] NEWLINE END");
    // One space fewer is the widest indent that still fits, so this pair pins the limit from both
    // sides.
    std::string widest = "if x:\n" + std::string(65535, ' ') + "y\n";
    EXPECT_EQ(tokens_of(widest), "KW_IF NAME[x] DEL_COLON NEWLINE INDENT NAME[y] NEWLINE DEDENT END");
}

// ---------------------------------------------------------------------------
// Names, keywords, numbers, operators.

TEST_F(LexerTest, EveryKeywordAndItsNeighbours) {
    // The order must be that of the KW_ kinds, because the expected name is found by adding the
    // index to OX_TOKEN_KW_FALSE.
    const char *keywords[] = {"False", "None", "True", "__debug__", "and", "as", "assert", "async",
                              "await", "break", "class", "continue", "def", "del", "elif", "else",
                              "except", "finally", "for", "from", "global", "if", "import", "in",
                              "is", "lambda", "nonlocal", "not", "or", "pass", "raise", "return",
                              "try", "while", "with", "yield"};
    ASSERT_EQ(std::size(keywords), 36u);
    for (size_t i = 0; i < std::size(keywords); i++) {
        std::string kw = keywords[i];
        // The lexer resolves __debug__ to a constant at once, here to true since the optimisation
        // level is 0, so its own kind does not appear in the stream.
        std::string expected = kw == "__debug__" ? "KW_TRUE" : kKindNames[OX_TOKEN_KW_FALSE + i];
        EXPECT_EQ(tokens_of(kw), expected + " NEWLINE END") << kw;
        // One letter more or less, or a different case, is a name.
        EXPECT_EQ(tokens_of(kw + "x"), "NAME[" + kw + "x] NEWLINE END");
        // No keyword becomes another keyword when its last letter is dropped, so the shortened
        // word must come out as a name. For example, "as" gives NAME[a].
        EXPECT_EQ(tokens_of(kw.substr(0, kw.size() - 1)), "NAME[" + kw.substr(0, kw.size() - 1) + "] NEWLINE END");
    }
    check_table({
        {"upper case", "IF NONE", "NAME[IF] NAME[NONE] NEWLINE END"},
        {"underscores and digits", "_ _a1 a_2", "NAME[_] NAME[_a1] NAME[a_2] NEWLINE END"},
        {"before every keyword", "A", "NAME[A] NEWLINE END"},
        {"after every keyword", "zz", "NAME[zz] NEWLINE END"},
        {"UTF-8 name", "caf\xc3\xa9 = 1", "NAME[caf\\xc3\\xa9] DEL_EQUAL INTEGER[1] NEWLINE END"},
    });
}

TEST_F(LexerTest, DebugFollowsTheOptimisationLevel) {
    EXPECT_EQ(tokens_of("__debug__"), "KW_TRUE NEWLINE END");
    // The level is VM state that the lexer consults, so the same source gives KW_FALSE in the next
    // run. It is put back to 0 at the end because the other tests expect KW_TRUE.
    OX_STATE_VM(ox_optimise_value) = 1;
    EXPECT_EQ(tokens_of("__debug__"), "KW_FALSE NEWLINE END");
    OX_STATE_VM(ox_optimise_value) = 0;
}

TEST_F(LexerTest, Numbers) {
    // The token text is slightly normalised: underscores go and an exponent's E becomes lower
    // case, so 2E-3 is stored as 2e-3, while the prefix 0X and the suffix J stay as written. After
    // a hex prefix, e is a digit and takes no sign, so 0X1E+5 splits into three tokens.
    check_table({
        {"underscores dropped", "1_000", "INTEGER[1000] NEWLINE END"},
        {"hex keeps e as a digit", "0x1e5 0X1E+5", "INTEGER[0x1e5] INTEGER[0X1E] OP_PLUS INTEGER[5] NEWLINE END"},
        {"binary and octal", "0b1_01 0o17 0O7", "INTEGER[0b101] INTEGER[0o17] INTEGER[0O7] NEWLINE END"},
        {"exponent", "1e5 2E-3 3e+4", "FLOAT_OR_IMAG[1e5] FLOAT_OR_IMAG[2e-3] FLOAT_OR_IMAG[3e+4] NEWLINE END"},
        {"fractions", "1.5 .5 1. 1.e2", "FLOAT_OR_IMAG[1.5] FLOAT_OR_IMAG[.5] FLOAT_OR_IMAG[1.] FLOAT_OR_IMAG[1.e2] NEWLINE END"},
        {"imaginary", "2j 1.5J 0j", "FLOAT_OR_IMAG[2j] FLOAT_OR_IMAG[1.5J] FLOAT_OR_IMAG[0j] NEWLINE END"},
        {"letters stay in the text for the parser to refuse", "1if", "INTEGER[1if] NEWLINE END"},
        {"attribute of a number needs a space", "1 .real", "INTEGER[1] DEL_PERIOD NAME[real] NEWLINE END"},
        {"minus is an operator", "-1", "OP_MINUS INTEGER[1] NEWLINE END"},
        {"zero", "0 00", "INTEGER[0] INTEGER[00] NEWLINE END"},
    });
}

TEST_F(LexerTest, EveryOperatorAndDelimiter) {
    // Pairs of operator text and kind name. Many entries are the beginning of longer ones, such as
    // <, << and <<=, so a match that stops too early or runs too far gives the wrong kind.
    const std::vector<std::pair<const char *, const char *>> ops = {
        {"(", "DEL_PAREN_OPEN"}, {")", "DEL_PAREN_CLOSE"}, {"[", "DEL_BRACKET_OPEN"},
        {"]", "DEL_BRACKET_CLOSE"}, {"{", "DEL_BRACE_OPEN"}, {"}", "DEL_BRACE_CLOSE"},
        {",", "DEL_COMMA"}, {";", "DEL_SEMICOLON"}, {"~", "OP_TILDE"}, {":", "DEL_COLON"},
        {":=", "OP_ASSIGN"}, {"<", "OP_LESS"}, {"<=", "OP_LESS_EQUAL"}, {"<<", "OP_DBL_LESS"},
        {"<<=", "DEL_DBL_LESS_EQUAL"}, {">", "OP_MORE"}, {">=", "OP_MORE_EQUAL"},
        {">>", "OP_DBL_MORE"}, {">>=", "DEL_DBL_MORE_EQUAL"}, {"*", "OP_STAR"},
        {"*=", "DEL_STAR_EQUAL"}, {"**", "OP_DBL_STAR"}, {"**=", "DEL_DBL_STAR_EQUAL"},
        {"+", "OP_PLUS"}, {"+=", "DEL_PLUS_EQUAL"}, {"-", "OP_MINUS"}, {"-=", "DEL_MINUS_EQUAL"},
        {"->", "DEL_MINUS_MORE"}, {"&", "OP_AMPERSAND"}, {"&=", "DEL_AMPERSAND_EQUAL"},
        {"|", "OP_PIPE"}, {"|=", "DEL_PIPE_EQUAL"}, {"/", "OP_SLASH"}, {"/=", "DEL_SLASH_EQUAL"},
        {"//", "OP_DBL_SLASH"}, {"//=", "DEL_DBL_SLASH_EQUAL"}, {"%", "OP_PERCENT"},
        {"%=", "DEL_PERCENT_EQUAL"}, {"^", "OP_CARET"}, {"^=", "DEL_CARET_EQUAL"},
        {"@", "OP_AT"}, {"@=", "DEL_AT_EQUAL"}, {"=", "DEL_EQUAL"}, {"==", "OP_DBL_EQUAL"},
        {"!=", "OP_NOT_EQUAL"}, {".", "DEL_PERIOD"}, {"...", "ELLIPSIS"},
    };
    for (const auto &[text, kind] : ops) {
        // Each operator alone, and followed by a name so that nothing is over-read.
        // (An opening bracket hides the final newline.)
        std::string expected = std::string("NAME[a] ") + kind + " NAME[b] ";
        // Searching backwards from position 0 can match at position 0 alone, so a result of 0
        // means that the stream starts with the expected tokens. The tail is left open because it
        // differs between brackets and the other operators.
        EXPECT_EQ(tokens_of(std::string("a ") + text + " b").rfind(expected, 0), 0u) << text;
        // Without spaces, the byte after the operator is the one the lexer looked at to rule out a
        // longer match. It must still be there to start NAME[b].
        EXPECT_EQ(tokens_of(std::string("a") + text + "b").rfind(expected, 0), 0u) << text;
    }
    // Where the longest match fails, the lexer falls back without losing characters: two periods
    // are two DEL_PERIOD tokens, not a broken ellipsis.
    check_table({
        {"longest match", "a<<=b>>c", "NAME[a] DEL_DBL_LESS_EQUAL NAME[b] OP_DBL_MORE NAME[c] NEWLINE END"},
        {"*** is ** then *", "***", "OP_DBL_STAR OP_STAR NEWLINE END"},
        {"-> after -=", "-=>", "DEL_MINUS_EQUAL OP_MORE NEWLINE END"},
        {"two periods", "..", "DEL_PERIOD DEL_PERIOD NEWLINE END"},
        {"four periods", "....", "ELLIPSIS DEL_PERIOD NEWLINE END"},
        {"=== ", "===", "OP_DBL_EQUAL DEL_EQUAL NEWLINE END"},
        {"lone !", "a ! b", "NAME[a] INVALID NAME[b] NEWLINE END"},
        {"characters that start nothing", "$ ? `", "INVALID INVALID INVALID NEWLINE END"},
    });
}

// ---------------------------------------------------------------------------
// String and bytes literals.

TEST_F(LexerTest, LiteralForms) {
    // Neighbouring literals merge into one token as long as both are str or both are bytes. A
    // change of type, a NEWLINE or another token ends the run: 'a' 'b' gives STRING[ab], while
    // b'a' 'b' b'c' gives three tokens.
    check_table({
        {"double and single quotes", "\"ab\" 'c\"d'", "STRING[abc\"d] NEWLINE END"},
        {"empty", "'' \"\"", "STRING[] NEWLINE END"},
        {"adjacent literals join", "\"ab\" \"cd\"", "STRING[abcd] NEWLINE END"},
        {"str then bytes are two tokens", "\"ab\" b\"cd\"", "STRING[ab] BYTES[cd] NEWLINE END"},
        {"bytes then str", "b'a' 'b' b'c'", "BYTES[a] STRING[b] BYTES[c] NEWLINE END"},
        {"joined across lines in brackets", "(\"ab\"\n    \"cd\")",
         "DEL_PAREN_OPEN STRING[abcd] DEL_PAREN_CLOSE NEWLINE END"},
        {"not joined across a logical line", "\"ab\"\n\"cd\"", "STRING[ab] NEWLINE STRING[cd] NEWLINE END"},
        {"joined across a line join", "'a' \\\n 'b'", "STRING[ab] NEWLINE END"},
        {"triple quotes", "'''a\nb''' \"\"\"c'd\"\"\"", "STRING[a\\x0abc'd] NEWLINE END"},
        {"quotes inside triple quotes", "\"\"\"a\"\"b\"\"\"", "STRING[a\"\"b] NEWLINE END"},
        {"triple empty", "''''''", "STRING[] NEWLINE END"},
        {"u prefix ignored", "u'x'", "STRING[x] NEWLINE END"},
        {"raw keeps backslashes", "r'\\n\\x'", "STRING[\\n\\x] NEWLINE END"},
        {"raw escaped quote", "r\"\\\"\"", "STRING[\\\"] NEWLINE END"},
        {"raw bytes both orders", "br'\\d' rb'\\e'", "BYTES[\\d\\e] NEWLINE END"},
        {"upper-case prefixes are names", "R\"x\" B\"x\" U\"x\" F\"x\"",
         "NAME[R] STRING[x] NAME[B] STRING[x] NAME[U] STRING[x] NAME[F] STRING[x] NEWLINE END"},
        {"ub is no prefix", "ub'x'", "NAME[ub] STRING[x] NEWLINE END"},
        {"prefix letters as names", "b r f u", "NAME[b] NAME[r] NAME[f] NAME[u] NEWLINE END"},
        {"UTF-8 source copied", "'\xe2\x82\xac'", "STRING[\\xe2\\x82\\xac] NEWLINE END"},
        {"literal then name", "'a'b", "STRING[a] NAME[b] NEWLINE END"},
    });
}

TEST_F(LexerTest, Escapes) {
    // In a str an escape names a code point and is stored as UTF-8; in bytes it names one byte. So
    // \xe9 becomes c3 a9 in a str, and octal \777, which is 511 or U+01FF, becomes c7 bf. Octal
    // stops after three digits: \1011 is A followed by 1.
    check_table({
        {"simple escapes", "'\\a\\b\\f\\n\\r\\t\\v\\\\\\'\\\"'",
         "STRING[\\x07\\x08\\x0c\\x0a\\x0d\\x09\\x0b\\'\"] NEWLINE END"},
        {"hex", "'\\x41\\x7a' b'\\xff'", "STRING[Az] BYTES[\\xff] NEWLINE END"},
        {"hex above 127 in a str is UTF-8", "'\\xe9'", "STRING[\\xc3\\xa9] NEWLINE END"},
        {"u and U", "'\\u20ac\\U0001F600'", "STRING[\\xe2\\x82\\xac\\xf0\\x9f\\x98\\x80] NEWLINE END"},
        {"u in bytes stays as written", "b'\\u1234'", "BYTES[\\u1234] NEWLINE END"},
        {"octal", "'\\101\\0\\7' b'\\377'", "STRING[A\\x00\\x07] BYTES[\\xff] NEWLINE END"},
        {"octal takes at most three digits", "'\\1011'", "STRING[A1] NEWLINE END"},
        {"octal above 255 in a str", "'\\777'", "STRING[\\xc7\\xbf] NEWLINE END"},
        {"unknown escapes kept", "'\\q\\8\\ '", "STRING[\\q\\8\\ ] NEWLINE END"},
        {"backslash newline continues", "'ab\\\ncd'", "STRING[abcd] NEWLINE END"},
        {"lone surrogate", "'\\ud800'", "STRING[\\xed\\xa0\\x80] NEWLINE END"},
        {"escaped quote does not close", "'''a\\''''", "STRING[a'] NEWLINE END"},
    });
}

TEST_F(LexerTest, BadLiteralsAreReportedAndLexingGoesOn) {
    // A bad escape turns the whole literal into one INVALID, and lexing resumes after its closing
    // quote. A single-quoted literal left open stops at the line end, so the next line is still
    // read, whereas an open triple-quoted one takes the rest of the input and leaves just END.
    check_table({
        {"octal above 255 in bytes", "b'\\777' x", "INVALID NAME[x] NEWLINE END"},
        {"short hex then a non-digit", "'\\x4g' x", "INVALID NAME[x] NEWLINE END"},
        {"short hex then the quote", "'\\x4' x", "INVALID NAME[x] NEWLINE END"},
        {"short u", "'\\u12' x", "INVALID NAME[x] NEWLINE END"},
        {"U beyond the last code point", "'\\U00110000'", "INVALID NEWLINE END"},
        {"bad literal ends its run", "'\\x' 'a'", "INVALID STRING[a] NEWLINE END"},
        {"unterminated at end of input", "'abc", "LONELY_STRING_OPEN NEWLINE END"},
        {"unterminated at end of line", "'ab\nx", "LONELY_STRING_OPEN NEWLINE NAME[x] NEWLINE END"},
        {"unterminated triple", "'''ab\ncd", "LONELY_STRING_OPEN END"},
        {"backslash at end of input", "'ab\\", "LONELY_STRING_OPEN END"},
        {"triple closed too early", "'''a''", "LONELY_STRING_OPEN END"},
    });
}

TEST_F(LexerTest, NameEscapeRaises) {
    // Unlike other bad escapes, this one raises instead of giving a token. It applies to bytes as
    // well, and to the literal text after a field in an f-string.
    for (const char *src : {"'\\N{BULLET}'", "x = '\\N'", "b'\\N{X}'", "f'{x}\\N'"}) {
        Lexed l = lex_source(src);
        EXPECT_EQ(l.raised.type, &ox_type_NotImplementedError) << src;
        EXPECT_EQ(l.raised.message, "unicode name escapes") << src;
    }
    // In a raw literal it is just two characters.
    EXPECT_EQ(tokens_of("r'\\N'"), "STRING[\\N] NEWLINE END");
}

// ---------------------------------------------------------------------------
// F-strings: each must lex exactly like the format call it stands for.

TEST_F(LexerTest, FStringsReadLikeFormatCalls) {
    // Each pair holds an f-string and the call its tokens must equal. Literal text, conversions
    // and specs stay in the string, and each expression becomes a bracketed argument with a comma
    // after it. So f"a{x!r:>4}b{y=}" gives "a{!r:>4}by={}" with the arguments (x),(y), and the =
    // form has copied y= into the text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"f\"a{x!r:>4}b{y=}\"", "\"a{!r:>4}by={}\".format((x),(y),)"},
        {"f\"{x=}\"", "\"x={}\".format((x),)"},
        {"f\"{x=!r}\"", "\"x={!r}\".format((x),)"},
        {"f'{a[1:2]}'", "'{}'.format((a[1:2]),)"},
        {"f'{(lambda: 1)()}'", "'{: 1)()}'.format(((lambda),)"},
        {"f'{ {\"k\": 1}[\"k\"] }'", "'{}'.format(( {\"k\": 1}[\"k\"] ),)"},
        {"f'{a!=b}'", "'{}'.format((a!=b),)"},
        {"f'{x:{w}.{p}}'", "'{:{}.{}}'.format((x),(w),(p),)"},
        {"f'no fields'", "'no fields'.format()"},
        {"f'{{x}}'", "'{{x}}'.format()"},
        {"f'{x}}}'", "'{}}}'.format((x),)"},
        {"f'\\n{x}\\t'", "'\\n{}\\t'.format((x),)"},
        {"rf'\\d{x}'", "'\\\\d{}'.format((x),)"},
        {"fr'{x}\\n'", "'{}\\\\n'.format((x),)"},
        {"f'''{x}\n{y}'''", "'''{}\n{}'''.format((x),(y),)"},
        {"f'''{\nx\n}'''", "'''{}'''.format((\nx\n),)"},
        {"print(f'{x}', 1)", "print('{}'.format((x),), 1)"},
        {"f'{x}' 'y' f'{z}'", "'{}y{}'.format((x),(z),)"},
        // Braces of plain literals joined to an f-string stay literal.
        {"f'{x}' '{y}'", "'{}{{y}}'.format((x),)"},
        {"'{a}' f'{x}'", "'{{a}}{}'.format((x),)"},
        {"'\\x7b' f''", "'{{'.format()"},
        // Escapes that make a brace make a literal brace.
        {"f'\\x7b\\x7d'", "'{{}}'.format()"},
        // The expression may use the other quote, and even the same one.
        {"f\"{d['k']}\"", "\"{}\".format((d['k']),)"},
        {"f\"{d[\"k\"]}\"", "\"{}\".format((d[\"k\"]),)"},
        {"a = f'{x}'\nb = 2", "a = '{}'.format((x),)\nb = 2"},
        {"f'{a}' # c\ny", "'{}'.format((a),) # c\ny"},
        {"(f'{x}'\n f'{y}')", "('{}{}'.format((x),(y),))"},
        {"f'{x}'.upper()", "'{}'.format((x),).upper()"},
    };
    for (const auto &[fsrc, equivalent] : cases) {
        // Both sides go through the same lexer, so the rows need no long token lists. Since
        // tokens_of also fails on a raise, two streams cut short in the same way do not pass as
        // equal.
        EXPECT_EQ(tokens_of(fsrc), tokens_of(equivalent)) << fsrc;
    }
}

TEST_F(LexerTest, NestedFStrings) {
    // The text of an expression is lexed again, so an f-string inside it is rewritten in turn: the
    // inner f'{x}' becomes '{}'.format((x),), and that whole call becomes an argument of the outer
    // one. The last row checks that lexing carries on with the outer source after a nested one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"f\"{f'{x}'}\"", "\"{}\".format(('{}'.format((x),)),)"},
        {"f\"{f'{x}' + f'{y}'}!\"", "\"{}!\".format(('{}'.format((x),) + '{}'.format((y),)),)"},
        {"f\"{f'{a}{b}'}{c}\"", "\"{}{}\".format(('{}{}'.format((a),(b),)),(c),)"},
        {"f'''{f\"{f'{x}'}\"}'''", "'''{}'''.format((\"{}\".format(('{}'.format((x),)),)),)"},
        {"f\"{f'{x}' 'y'}\"", "\"{}\".format(('{}y'.format((x),)),)"},
        {"[f\"{f'{x}'}\", f'{y}']", "[\"{}\".format(('{}'.format((x),)),), '{}'.format((y),)]"},
    };
    for (const auto &[fsrc, equivalent] : cases) {
        EXPECT_EQ(tokens_of(fsrc), tokens_of(equivalent)) << fsrc;
    }
}

TEST_F(LexerTest, BadFStrings) {
    // Only the string token changes to MALFORMED_FSTRING. The format call is still injected with
    // whatever expressions were collected, so a maintainer should expect the tokens of a complete
    // call after the error, with an empty pair of brackets for an empty field.
    check_table({
        {"empty field", "f'{}'", "MALFORMED_FSTRING DEL_PERIOD NAME[format] DEL_PAREN_OPEN DEL_PAREN_OPEN "
                                 "DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"blank field", "f'{ }' x", "MALFORMED_FSTRING DEL_PERIOD NAME[format] DEL_PAREN_OPEN DEL_PAREN_OPEN "
                                    "DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NAME[x] NEWLINE END"},
        {"field never closed", "f'{x:>4'", "MALFORMED_FSTRING DEL_PERIOD NAME[format] DEL_PAREN_OPEN "
                                           "DEL_PAREN_OPEN NAME[x] DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"nested field never closed", "f'{x:{w}'", "MALFORMED_FSTRING DEL_PERIOD NAME[format] DEL_PAREN_OPEN "
                                                   "DEL_PAREN_OPEN NAME[x] DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_OPEN "
                                                   "NAME[w] DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"closed fields then a lone closer is the format call's business", "f'{x}}'",
         "STRING[{}}] DEL_PERIOD NAME[format] DEL_PAREN_OPEN DEL_PAREN_OPEN NAME[x] DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    });
    // A comment cannot hide the rest of the injected call; in a string it is text.
    EXPECT_EQ(tokens_of("f'{x#}'\ny"), "STRING[{}] DEL_PERIOD NAME[format] DEL_PAREN_OPEN DEL_PAREN_OPEN NAME[x] "
                                      "INVALID DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE NAME[y] NEWLINE END");
    // The # inside the inner quotes belongs to a string, so it neither starts a comment nor gives
    // INVALID as the bare one above does.
    EXPECT_EQ(tokens_of("f\"{'#'}\""), tokens_of("\"{}\".format(('#'),)"));
    // Unterminated forms: reported, and lexing still reaches the end.
    for (const char *src : {"f'{x", "f'{x}", "f'{x\ny}'", "f'''{x", "f\"{f'{x\"}", "f\"{f'{x}\"",
                            "f\"{f'{x'}\"", "f'{", "f'{{", "f'{x!r", "f\"{'a'\"", "f'{x:'"}) {
        // The limit of 1000 is far above what these short sources can need. If the lexer kept
        // producing tokens, the last one recorded would not be END and the check below would fail.
        Lexed l = lex_source(src, 1000);
        EXPECT_EQ(l.raised.type, nullptr) << src;
        // Calling back() on an empty vector is undefined, so the test stops here if nothing was
        // recorded.
        ASSERT_FALSE(l.toks.empty());
        EXPECT_EQ(l.toks.back().kind, OX_TOKEN_END) << src << ": " << l.str();
        // Reaching END is not enough: an unfinished f-string must also leave at least one error
        // token, or the parser would accept the source. Which of the three kinds it is may differ
        // from row to row.
        bool reported = false;
        for (const Tok &t : l.toks) {
            reported |= t.kind == OX_TOKEN_LONELY_STRING_OPEN || t.kind == OX_TOKEN_INVALID ||
                        t.kind == OX_TOKEN_MALFORMED_FSTRING;
        }
        EXPECT_TRUE(reported) << src << ": " << l.str();
    }
}

// ---------------------------------------------------------------------------
// Positions: the parser reports errors at tok_line.

TEST_F(LexerTest, TokenPositions) {
    Lexed l = lex_source("x = 1\n  \n\tif y:\n\t\tz\n");
    // x@1:1 =@1:3 1@1:5 NEWLINE@1:6 INDENT@3:9 if@3:9 ...
    ASSERT_EQ(l.str(), "NAME[x] DEL_EQUAL INTEGER[1] NEWLINE INDENT KW_IF NAME[y] DEL_COLON NEWLINE "
                       "INDENT NAME[z] NEWLINE DEDENT DEDENT END");
    const std::vector<std::pair<size_t, size_t>> positions = {
        {1, 1}, {1, 3}, {1, 5}, {1, 6}, {3, 9}, {3, 9}, {3, 12}, {3, 13}, {3, 14},
        {4, 17}, {4, 17}, {4, 18}, {5, 1}, {5, 1}, {5, 1},
    };
    // The sizes must agree before the loop indexes both vectors with the same i.
    ASSERT_EQ(l.toks.size(), positions.size());
    for (size_t i = 0; i < positions.size(); i++) {
        EXPECT_EQ(l.toks[i].line, positions[i].first) << i;
        EXPECT_EQ(l.toks[i].column, positions[i].second) << i;
    }
}

TEST_F(LexerTest, ErrorTokensCarryTheirLine) {
    // The line given is that of the first token of this kind, not of the first token overall.
    struct Case {
        std::string src;
        ox_token_kind_t kind;
        size_t line;
    };
    const std::vector<Case> cases = {
        {"x = 1\ny = $\n", OX_TOKEN_INVALID, 2},
        {"a\nb\nc = 'open\n", OX_TOKEN_LONELY_STRING_OPEN, 3},
        {"s = '''\n\n\nunterminated", OX_TOKEN_LONELY_STRING_OPEN, 1},
        {"if x:\n    y\n  z\n", OX_TOKEN_DEDENT_MISMATCH, 2},
        {"x\n    y\n", OX_TOKEN_INDENT, 2},
        {"  x\n", OX_TOKEN_INDENT, 1},
        {"a = \\\n  b \\\n !", OX_TOKEN_INVALID, 3},
        {"t = '''a\nb'''; u = b'\\777'", OX_TOKEN_INVALID, 2},
        {"v = f'''{\nx\n}''' + $", OX_TOKEN_INVALID, 3},
        {"w = (\n\n'\\x1'\n)", OX_TOKEN_INVALID, 3},
    };
    for (const Case &c : cases) {
        Lexed l = lex_source(c.src);
        // Points into l.toks, which lives until the end of this round and is not changed after the
        // search.
        const Tok *found = nullptr;
        for (const Tok &t : l.toks) {
            if (t.kind == c.kind) {
                found = &t;
                break;
            }
        }
        // Stops the test if the token is missing, because the next check reads through the
        // pointer.
        ASSERT_NE(found, nullptr) << show_bytes(c.src) << ": " << l.str();
        EXPECT_EQ(found->line, c.line) << show_bytes(c.src);
    }
}

// What the lexer reports reaches the program as the parser's exception,
// located at the file and line of the offending token.
TEST_F(LexerTest, ReportedAsExceptionsWithFileAndLine) {
    // A line of 0 means that only the type and message are checked, since the lexer raises that
    // exception itself and not by way of an error token.
    struct Case {
        std::string src;
        const ox_obj_type_t *type;
        const char *message;
        size_t line;
    };
    // The row with a NUL needs an explicit length, since a C string would end there. The count of
    // 17 takes in the NUL as its last byte and leaves out the newline after it.
    const std::vector<Case> cases = {
        {"x = f'{}'\n", &ox_type_SyntaxError, "malformed f-string", 1},
        {"x = 1\ny = f'{x:>4'\n", &ox_type_SyntaxError, "malformed f-string", 2},
        {"x = 1\ny = '\xe2\x82'\n", &ox_type_SyntaxError, "invalid syntax", 2},
        {std::string("a = 1\nb = 2\nc = \0\n", 17), &ox_type_SyntaxError, "invalid syntax", 3},
        {"s = '''never\nclosed\n", &ox_type_SyntaxError, "invalid syntax", 1},
        {"s = f'''{\nx\n}''' + $\n", &ox_type_SyntaxError, "invalid syntax", 3},
        {"if x:\n" + std::string(70000, ' ') + "y\n", &ox_type_SyntaxError, "invalid syntax", 2},
        {"x = 1\n  y\n", &ox_type_IndentationError, "unexpected indent", 2},
        {"s = '\\N{BULLET}'\n", &ox_type_NotImplementedError, "unicode name escapes", 0},
    };
    qstr file = qstr_from_str("main.py");
    for (const Case &c : cases) {
        // Both steps run inside the catch, because constructing the lexer already reads a token
        // and may raise before the parser starts.
        vm_raised raised = vm_catch([&] {
            ox_lexer_t *lex = ox_lexer_new_from_str_len(file, c.src.data(), c.src.size(), 0);
            ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
            // Reached only if parsing succeeds, which every row expects not to happen. It keeps a
            // failing row from leaving its tree behind.
            ox_parse_tree_clear(&tree);
        });
        // If nothing was raised the type is null and the test ends here, before the traceback is
        // read from an exception that does not exist.
        ASSERT_EQ(raised.type, c.type) << show_bytes(c.src.substr(0, 40)) << " raised " << raised.message;
        EXPECT_EQ(raised.message, c.message) << show_bytes(c.src.substr(0, 40));
        if (c.line == 0) {
            continue;
        }
        size_t n = 0;
        size_t *values = nullptr;
        ox_obj_exception_get_traceback(raised.exception, &n, &values);
        // One traceback entry is three values, of which the first two are the file name and the
        // line. Exactly three means that the location was added once.
        ASSERT_EQ(n, 3u) << show_bytes(c.src.substr(0, 40));
        EXPECT_EQ(values[0], file);
        EXPECT_EQ(values[1], c.line) << show_bytes(c.src.substr(0, 40));
    }
}

TEST_F(LexerTest, FStringReplayKeepsPositions) {
    // The field spans a line end, so the line count moves on while the field is read. The injected
    // format call is then replayed from memory and must not move the position again, or b would be
    // reported too far on.
    Lexed l = lex_source("a = f'''{\nx}'''\nb\n");
    ASSERT_GE(l.toks.size(), 3u);
    // The stream ends with b, NEWLINE and END, so b is third from the end however many tokens the
    // f-string expands to.
    const Tok &b = l.toks[l.toks.size() - 3];
    EXPECT_EQ(b.kind, OX_TOKEN_NAME);
    EXPECT_EQ(b.text, "b");
    EXPECT_EQ(b.line, 3u);
    EXPECT_EQ(b.column, 1u);
}

// ---------------------------------------------------------------------------
// Hostile input: an error token or an exception, never a crash or over-read.

TEST_F(LexerTest, NulBytes) {
    // The lengths are written out so that the NUL and the bytes after it reach the lexer. A NUL
    // must not be taken for the end of input, which is why y still appears after it in the first
    // row.
    check_table({
        {"between names", std::string("x\0y", 3), "NAME[x] INVALID NAME[y] NEWLINE END"},
        {"in a literal it is data", std::string("'a\0b'", 5), "STRING[a\\x00b] NEWLINE END"},
        {"in a comment", std::string("x # \0\ny", 7), "NAME[x] NEWLINE NAME[y] NEWLINE END"},
        {"alone", std::string("\0", 1), "INVALID NEWLINE END"},
    });
    // In an f-string expression the byte is replayed as source and refused there.
    Lexed l = lex_source(std::string("f'{a\0b}' c", 10));
    EXPECT_EQ(l.raised.type, nullptr);
    EXPECT_NE(l.str().find("INVALID"), std::string::npos) << l.str();
    // The bad byte spoils one token, not the rest: the stream must still finish, and the name
    // after the f-string must be found.
    EXPECT_EQ(l.toks.back().kind, OX_TOKEN_END);
    EXPECT_NE(l.str().find("NAME[c]"), std::string::npos) << l.str();
}

TEST_F(LexerTest, InvalidUtf8) {
    // Names and str literals are checked as UTF-8, while bytes literals and comments are not. Each
    // literal is checked before it is joined: e2 and 82 ac would together form one valid
    // character, but split over two literals they give two INVALID tokens.
    check_table({
        {"stray continuation in a name", "a\x80", "INVALID NEWLINE END"},
        {"truncated sequence in a name", "x\xe2\x82 = 1", "INVALID DEL_EQUAL INTEGER[1] NEWLINE END"},
        {"byte 0xff in a name", "\xff", "INVALID NEWLINE END"},
        {"overlong form in a name", "\xc0\xaf", "INVALID NEWLINE END"},
        {"truncated sequence in a str", "'\xe2\x82'", "INVALID NEWLINE END"},
        {"lead byte before the quote", "'\xc3' 'x'", "INVALID STRING[x] NEWLINE END"},
        {"split across joined literals", "'\xe2' '\x82\xac'", "INVALID INVALID NEWLINE END"},
        {"in bytes it is data", "b'\xff'", "BYTES[\\xff] NEWLINE END"},
        {"in a comment it is ignored", "x # \xff\xfe", "NAME[x] NEWLINE END"},
        {"valid four-byte character", "'\xf0\x9f\x98\x80'", "STRING[\\xf0\\x9f\\x98\\x80] NEWLINE END"},
    });
}

TEST_F(LexerTest, TruncatedInputs) {
    // Inputs that stop in the middle of a construct, where looking one character ahead meets the
    // end. No error token is demanded, because some of them, such as the ellipsis or the open
    // bracket, are complete tokens.
    for (const char *src : {"'\\x", "'\\x4", "'\\u12", "'\\U0001", "'\\", "b'\\x4", "'''\\", "f'{",
                            "f'{x!", "f'{x!r", "0x", "1e", "1e+", "...", "\\", "if x:\n\t", "(",
                            "f'{x=", "rb'\\", "'\\\r\n", "f'\\"}) {
        Lexed l = lex_source(src, 1000);
        EXPECT_EQ(l.raised.type, nullptr) << src;
        ASSERT_FALSE(l.toks.empty()) << src;
        EXPECT_EQ(l.toks.back().kind, OX_TOKEN_END) << src << ": " << l.str();
    }
}

TEST_F(LexerTest, VeryLongLines) {
    // The same length is used for the name, the string and the number, so each has to outgrow the
    // token buffer's starting size.
    const size_t n = 10000;
    std::string name(n, 'a');
    Lexed l = lex_source(name + " = '" + std::string(n, 's') + "' + " + std::string(n, '7') + "\n");
    ASSERT_EQ(l.raised.type, nullptr) << l.raised.message;
    // The seven tokens are the name, =, the string, +, the number, NEWLINE and END, which fixes
    // the indexes used below.
    ASSERT_EQ(l.toks.size(), 7u);
    EXPECT_EQ(l.toks[0].text, name);
    EXPECT_EQ(l.toks[2].text.size(), n);
    EXPECT_EQ(l.toks[4].kind, OX_TOKEN_INTEGER);
    EXPECT_EQ(l.toks[4].text.size(), n);
    // The name fills columns 1 to n, the next four characters lead into the string, its text ends
    // at 2n + 4, and the quote, space, plus and space take four more. The number therefore starts
    // at 2n + 9, or 20009.
    EXPECT_EQ(l.toks[4].column, 2 * n + 9);

    std::string ops;
    for (size_t i = 0; i < n; i++) {
        ops += "+";
    }
    Lexed plus = lex_source(ops);
    EXPECT_EQ(plus.raised.type, nullptr);
    // One token for each plus, then NEWLINE and END: 10,002 in all, well under the default limit,
    // so the run was not cut off.
    EXPECT_EQ(plus.toks.size(), n + 2);
}

TEST_F(LexerTest, LiteralBeyondTheHeapIsMemoryError) {
    // The fixture's heap is 64 KiB: a literal of 100,000 bytes cannot fit.
    for (const std::string &src : {"x = '" + std::string(100000, 'q') + "'",
                                   std::string(100000, 'n'),
                                   "f'{" + std::string(100000, 'e') + "}'",
                                   std::string(100000, '1')}) {
        // The four sources make a string, a name, an f-string expression and a number outgrow the
        // heap. The lexer is freed even after the raise, which gives the memory back for the next
        // source.
        Lexed l = lex_source(src);
        EXPECT_EQ(l.raised.type, &ox_type_MemoryError) << src.substr(0, 8);
    }
    // And the instance goes on working afterwards.
    EXPECT_EQ(tokens_of("x = 1"), "NAME[x] DEL_EQUAL INTEGER[1] NEWLINE END");
}

// Deterministic random sources over the characters that matter to the
// lexer; every run must end with END or with one of the lexer's two
// exceptions, in a bounded number of tokens.
TEST_F(LexerTest, RandomSourcesNeverBreakTheLexer) {
    const char alphabet[] = "'\"{}[]()\\fbru=!:#xy0e.j \t\n\r\x01\xc3\xa9\xff";
    // The seed is fixed so that a failing round can be run again. The generator's sequence is set
    // by the C++ standard but the distributions are not, so another standard library may produce
    // other sources.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 1);  // NUL included
    std::uniform_int_distribution<size_t> length(0, 64);
    for (int round = 0; round < 3000; round++) {
        std::string src;
        // The length may be 0, so empty sources are tried too.
        for (size_t n = length(rng); n > 0; n--) {
            src += alphabet[pick(rng)];
        }
        // The limit grows with the source because a field expands into several tokens of the
        // format call; 64 bytes allow 272 tokens. The added 16 leaves room for NEWLINE and END
        // when the source is tiny.
        Lexed l = lex_source(src, 4 * src.size() + 16);
        if (l.raised.type != nullptr) {
            EXPECT_EQ(l.raised.type, &ox_type_NotImplementedError) << show_bytes(src);
            continue;
        }
        ASSERT_FALSE(l.toks.empty());
        // A run that hit the limit ends in some other kind and fails here, with the source printed
        // so that it can become a row of its own.
        EXPECT_EQ(l.toks.back().kind, OX_TOKEN_END) << show_bytes(src) << " -> " << l.str();
    }
}

// Real snippets with bytes deleted, duplicated or replaced.
TEST_F(LexerTest, MutatedSourcesNeverBreakTheLexer) {
    const char *seeds[] = {
        "def f(a, *b, **c):\n    return f'{a!r:>{w}}{b=}' + \"\\x41\" b'\\377'\n",
        "if x:\n\tfor i in range(10):\n\t\ty = [1_0, 0x1F, 1.5e-3j]\nelse:\n  pass\n",
        "s = f\"{f'{x}' + r'\\d'}\" '''\ntriple''' \\\n  + rb'\\u12'\n",
        "class A:\n    '''doc'''\n    def g(self): return {k: v for k, v in d.items()}\n",
    };
    // One generator serves all the seeds, so changing a seed or the number of rounds also changes
    // the edits made to the seeds after it.
    std::mt19937 rng(7);
    for (const char *seed : seeds) {
        for (int round = 0; round < 600; round++) {
            std::string src = seed;
            // One to four edits keep the text close to real code, so the lexer gets deep into
            // strings and blocks before it meets the damage.
            std::uniform_int_distribution<int> edits(1, 4);
            // The test for an empty source protects the next line, where size() - 1 would wrap
            // round to the largest value.
            for (int e = edits(rng); e > 0 && !src.empty(); e--) {
                // The range is built anew for each edit because the edit before it may have
                // changed the length.
                size_t at = std::uniform_int_distribution<size_t>(0, src.size() - 1)(rng);
                switch (rng() % 3) {
                    case 0:
                        src.erase(at, 1);
                        break;
                    case 1:
                        // Doubling a byte can turn a quote into an empty literal or a bracket into
                        // an unbalanced one. The character is passed by value, so the insertion
                        // does not disturb it.
                        src.insert(at, 1, src[at]);
                        break;
                    default:
                        // Any of the 256 byte values may be written, including NUL and bytes that
                        // are not valid UTF-8.
                        src[at] = static_cast<char>(rng() & 0xFF);
                        break;
                }
            }
            Lexed l = lex_source(src, 4 * src.size() + 16);
            if (l.raised.type != nullptr) {
                // An edit can put an N after a backslash, so this exception is an accepted
                // outcome. Any other type fails the test.
                EXPECT_EQ(l.raised.type, &ox_type_NotImplementedError) << show_bytes(src);
                continue;
            }
            ASSERT_FALSE(l.toks.empty());
            EXPECT_EQ(l.toks.back().kind, OX_TOKEN_END) << show_bytes(src) << " -> " << l.str();
        }
    }
}

TEST_F(LexerTest, FreeAcceptsNull) {
    // lex_source relies on this: after a normal run it frees a pointer that has already been set
    // to null.
    vm_raised r = vm_catch([] { ox_lexer_free(nullptr); });
    EXPECT_EQ(r.type, nullptr);
}

// ---------------------------------------------------------------------------
// Readers.

class ReaderTest : public VmTest {};

TEST_F(ReaderTest, MemoryReaderEndsForGood) {
    // The values 0 and 0xFF are data here and must not be mistaken for the end, which has a marker
    // of its own outside the byte range.
    static const uint8_t text[] = {'a', 0, 0xFF};
    ox_reader_t r;
    std::vector<uintptr_t> got;
    vm_raised raised = vm_catch([&] {
        ox_reader_new_mem(&r, text, sizeof text, 0);
        // Six reads of three bytes: the last three must all give the marker, so reading past the
        // end neither wraps round nor leaves the buffer.
        for (int i = 0; i < 6; i++) {
            got.push_back(r.readbyte(r.data));
        }
        r.close(r.data);
    });
    ASSERT_EQ(raised.type, nullptr);
    EXPECT_EQ(got, (std::vector<uintptr_t>{'a', 0, 0xFF, OX_READER_EOF, OX_READER_EOF, OX_READER_EOF}));
}

TEST_F(ReaderTest, MemoryReaderFreesOnlyWhatItWasGiven) {
    // The size left after closing, for free_len 0, the buffer's size, SIZE_MAX.
    size_t left[3] = {};
    // A free length of 0 leaves the buffer with its owner and the full 16 hands it to the reader.
    // SIZE_MAX must also leave it alone, as the checks at the end show.
    const size_t free_lens[3] = {0, 16, SIZE_MAX};
    vm_raised raised = vm_catch([&] {
        for (size_t i = 0; i < 3; i++) {
            ox_reader_t r;
            uint8_t *buf = m_new<uint8_t>(16);
            ox_reader_new_mem(&r, buf, 16, free_lens[i]);
            r.close(r.data);
            // The pointer is used only to ask for the block's size, not to read from it. The
            // question comes before the next round allocates, since that could reuse a freed
            // block.
            left[i] = gc_nbytes(buf);
        }
    });
    ASSERT_EQ(raised.type, nullptr);
    EXPECT_EQ(left[0], 16u);
    EXPECT_EQ(left[1], 0u);
    EXPECT_EQ(left[2], 16u);
}

// A stream over a fixed text, with a configurable preferred buffer size and
// a read that can fail at a given call.
struct FakeStream {
    // The base comes first so that a pointer to this struct can be passed to the VM as an object
    // pointer.
    ox_obj_base_t base;
    // Borrowed from the string given to make_stream, which must outlive the stream.
    const char *text;
    size_t len;
    size_t pos;
    ox_uint_t preferred;  // OX_STREAM_ERROR: the request fails
    int fail_read_call;   // 1-based call that fails with EIO; 0: never
    int read_calls;
    int closes;
    // Shows the buffer size the reader settled on, which is not visible from outside in any other
    // way.
    ox_uint_t largest_request;
};

ox_uint_t fake_read(ox_obj_t obj, void *buf, ox_uint_t size, int *errcode) {
    auto *s = static_cast<FakeStream *>(OX_OBJ_TO_PTR(obj));
    // Counted before the failure check, so fail_read_call = 1 fails the very first call.
    s->read_calls++;
    s->largest_request = std::max(s->largest_request, size);
    if (s->read_calls == s->fail_read_call) {
        *errcode = 5;
        return OX_STREAM_ERROR;
    }
    // Gives as much as is left, which can be less than asked for and is 0 at the end. The reader
    // takes such a short count as the end of input.
    size_t n = std::min<size_t>(size, s->len - s->pos);
    std::memcpy(buf, s->text + s->pos, n);
    s->pos += n;
    return n;
}

ox_uint_t fake_ioctl(ox_obj_t obj, ox_uint_t request, uintptr_t, int *errcode) {
    auto *s = static_cast<FakeStream *>(OX_OBJ_TO_PTR(obj));
    // Request 4 is the close. It is counted rather than just noted, so that a second close of the
    // same stream is caught as well.
    if (request == 4) {
        s->closes++;
        return 0;
    }
    // Request 11 asks for the preferred buffer size. When the stream is set to refuse it, or for
    // any other request, the call falls through to the error below.
    if (request == 11 && s->preferred != OX_STREAM_ERROR) {
        return s->preferred;
    }
    *errcode = 22;
    return OX_STREAM_ERROR;
}

// Only read and ioctl are supplied. The entries are positional, so they have to follow the order
// of the struct's fields.
const ox_stream_p_t fake_stream_p = {0, fake_read, nullptr, fake_ioctl, 0, 0, 0, 0};

}  // namespace

// Attaches the stream functions to a type. An object whose type lacks them, such as the small
// integer used further down, is refused by ox_reader_new_stream.
OX_DEFINE_CONST_OBJ_TYPE(lexer_test_type_fake_stream, OX_QSTR_object, OX_TYPE_FLAG_NONE,
                         ox_slot_protocol(&fake_stream_p));

namespace {

FakeStream make_stream(const std::string &text, ox_uint_t preferred) {
    // Zeroing the struct sets the counters to 0 and fail_read_call to never, so a test sets just
    // what it needs.
    FakeStream s{};
    s.base.type = &lexer_test_type_fake_stream;
    // Only the pointer is kept, so callers hold the text in a named variable. A temporary string
    // would be gone before the first read.
    s.text = text.data();
    s.len = text.size();
    s.preferred = preferred;
    return s;
}

// Reads to the end marker (and twice past it) and closes, also after a raise.
std::string read_all(FakeStream *s, vm_raised *raised) {
    std::string out;
    bool ended_for_good = false;
    // Starts zeroed so that a null data after the catch means that no reader was set up and there
    // is nothing to close.
    ox_reader_t r{};
    *raised = vm_catch([&] {
        ox_reader_new_stream(&r, OX_OBJ_FROM_PTR(s));
        for (;;) {
            // Kept at full width, because cutting it to a char before the comparison would make
            // the end marker look like a data byte.
            uintptr_t b = r.readbyte(r.data);
            if (b == OX_READER_EOF) {
                break;
            }
            out += static_cast<char>(b);
        }
    });
    if (r.data != nullptr) {
        // A separate catch, so that the reader is also tried and closed after a failed read. If
        // these reads raise, the flag stays false and the check below fails.
        vm_catch([&] {
            ended_for_good = r.readbyte(r.data) == OX_READER_EOF && r.readbyte(r.data) == OX_READER_EOF;
            r.close(r.data);
        });
        EXPECT_TRUE(ended_for_good);
    }
    return out;
}

TEST_F(ReaderTest, StreamReaderBufferSizes) {
    std::string text;
    // A changing pattern, so that a buffer replayed, skipped or shifted shows up in the
    // comparison. At 1000 bytes the text needs several fills even with the largest buffer of 255.
    for (int i = 0; i < 1000; i++) {
        text += static_cast<char>('a' + i % 26);
    }
    struct Case {
        ox_uint_t preferred;
        ox_uint_t expected_request;
    };
    // Without a usable preference, which means an error or 0, the buffer is 25 bytes. Otherwise
    // the wish is held between 9 and 255: 3 becomes 9, 64 stays and 4096 becomes 255.
    for (Case c : {Case{OX_STREAM_ERROR, 25}, Case{0, 25}, Case{3, 9}, Case{9, 9}, Case{64, 64},
                   Case{255, 255}, Case{4096, 255}}) {
        FakeStream s = make_stream(text, c.preferred);
        vm_raised raised;
        EXPECT_EQ(read_all(&s, &raised), text) << c.preferred;
        EXPECT_EQ(raised.type, nullptr);
        EXPECT_EQ(s.largest_request, c.expected_request) << c.preferred;
        EXPECT_EQ(s.closes, 1);
    }
}

TEST_F(ReaderTest, StreamReaderAtBufferBoundaries) {
    // Lengths just below, at and just above multiples of the nine-byte buffer. Eight bytes need
    // one read and ten need two, but nine also need two, because a full buffer does not show that
    // the input is over.
    for (size_t len : {0u, 1u, 8u, 9u, 10u, 18u, 27u}) {
        std::string text(len, 'z');
        FakeStream s = make_stream(text, 9);
        vm_raised raised;
        EXPECT_EQ(read_all(&s, &raised), text) << len;
        // A short fill ends the input without asking again; a full one asks once more.
        EXPECT_EQ(s.read_calls, static_cast<int>(len / 9 + 1)) << len;
    }
}

TEST_F(ReaderTest, StreamReaderErrors) {
    std::string text(40, 'k');
    FakeStream first = make_stream(text, 9);
    // The very first read fails. However far the reader had got by then, the stream must end up
    // closed exactly once.
    first.fail_read_call = 1;
    vm_raised raised;
    read_all(&first, &raised);
    EXPECT_EQ(raised.type, &ox_type_OSError);
    // The message is the error number that fake_read stored, passed on as text.
    EXPECT_EQ(raised.message, "5");
    EXPECT_EQ(first.closes, 1);

    // A failed refill is an error too, never a quietly shortened source;
    // after it the reader answers only the end marker.
    FakeStream later = make_stream(text, 9);
    // With nine-byte fills the first two reads deliver 18 of the 40 bytes and the third fails, so
    // exactly 18 characters are expected.
    later.fail_read_call = 3;
    EXPECT_EQ(read_all(&later, &raised), std::string(18, 'k'));
    EXPECT_EQ(raised.type, &ox_type_OSError);
    EXPECT_EQ(raised.message, "5");
    // read_all reads twice more after the error. The count staying at 3 shows that the reader
    // remembers the failure and does not go back to the stream.
    EXPECT_EQ(later.read_calls, 3);
    EXPECT_EQ(later.closes, 1);
}

TEST_F(ReaderTest, StreamReaderRefusesObjectsWithoutStreams) {
    // The reader is left uninitialised and never used, since the call must raise before there is
    // anything to close.
    vm_raised raised = vm_catch([] {
        ox_reader_t r;
        ox_reader_new_stream(&r, OX_OBJ_NEW_SMALL_INT(3));
    });
    EXPECT_EQ(raised.type, &ox_type_OSError);
    EXPECT_EQ(raised.message, "stream operation not supported");
}

TEST_F(ReaderTest, LexerOverAStreamOwnsAndClosesIt) {
    // Nine bytes end exactly after the first colon, so the line end comes from the second fill,
    // and tokens and the f-string have to continue across refills.
    std::string text = "def f(x):\r\n    return f'{x}!'\r\n";
    FakeStream s = make_stream(text, 9);
    std::vector<Tok> toks;
    vm_raised raised = vm_catch([&] {
        ox_reader_t r;
        ox_reader_new_stream(&r, OX_OBJ_FROM_PTR(&s));
        // The reader is passed by value, and from here on the lexer is responsible for closing it.
        // The test never calls close itself.
        ox_lexer_t *lex = ox_lexer_new(qstr_from_str("f.py"), r);
        while (lex->tok_kind != OX_TOKEN_END) {
            record(lex, &toks);
            ox_lexer_to_next(lex);
        }
        ox_lexer_free(lex);
    });
    ASSERT_EQ(raised.type, nullptr);
    // The loop stops before recording END, so it is added here. The expected text uses plain LF,
    // which also checks that CR LF makes no difference to the tokens.
    EXPECT_EQ(render(toks) + " END",
              tokens_of("def f(x):\n    return '{}!'.format((x),)\n"));
    EXPECT_EQ(s.closes, 1);
}

TEST_F(ReaderTest, MissingSourceFileIsOSError) {
    // The result is dropped on purpose, because the call is expected to raise and not to return a
    // lexer.
    vm_raised raised = vm_catch([] { ox_lexer_new_from_file(qstr_from_str("/no/such/file.py")); });
    EXPECT_EQ(raised.type, &ox_type_OSError);
}

TEST_F(ReaderTest, LexerPassesOnAStreamErrorMidSource) {
    // The error falls after "x = 1" on a statement boundary: the source must
    // not quietly end there.
    std::string text = "x = 1\ny = 2\nz = 3\n";
    FakeStream s = make_stream(text, 9);
    // The first read gives nine bytes, up to and including the = on the second line, and the next
    // one fails.
    s.fail_read_call = 2;
    // Declared outside the catch so that the pointer survives the raise and can be freed
    // afterwards.
    ox_lexer_t *lex = nullptr;
    size_t tokens = 0;
    vm_raised raised = vm_catch([&] {
        ox_reader_t r;
        ox_reader_new_stream(&r, OX_OBJ_FROM_PTR(&s));
        lex = ox_lexer_new(qstr_from_str("f.py"), r);
        while (lex->tok_kind != OX_TOKEN_END) {
            tokens++;
            ox_lexer_to_next(lex);
        }
    });
    EXPECT_EQ(raised.type, &ox_type_OSError);
    // The first two statements make four tokens each. Fewer than 8 means that the error came up
    // before the second one was complete, not after the lexer had gone on with what it had.
    EXPECT_LT(tokens, 8u);
    vm_catch([&] { ox_lexer_free(lex); });  // as the parser's clean-up does
    EXPECT_EQ(s.closes, 1);
}

TEST_F(ReaderTest, LexerClosesTheReaderWhenTheFirstTokenRaises) {
    std::string text = "'\\N{X}'";
    FakeStream s = make_stream(text, 9);
    vm_raised raised = vm_catch([&] {
        ox_reader_t r;
        ox_reader_new_stream(&r, OX_OBJ_FROM_PTR(&s));
        // No pointer comes back when the constructor raises, so nobody else could close the
        // stream. The constructor has to do it before it lets the exception out.
        ox_lexer_new(qstr_from_str("f.py"), r);
    });
    EXPECT_EQ(raised.type, &ox_type_NotImplementedError);
    // Exactly one close: none would leak the stream, and two would mean that the reader's clean-up
    // ran twice.
    EXPECT_EQ(s.closes, 1);
}

}  // namespace
