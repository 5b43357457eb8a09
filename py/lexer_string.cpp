// String, bytes and f-string literals.
//
// An f-string becomes an ordinary format string followed by injected source
// text: f"a{x!r:>4}b{y=}" is read exactly like
// "a{!r:>4}by={}".format((x),(y),). The literal's text goes into the token;
// each replacement field's expression goes, as "(expr),", into
// fstring_args, which the next token request replays as source (lexer.cpp).
// Braces that must reach the format call as literal braces are doubled:
// those an escape produces in an f-string, and every brace of a plain
// literal joined to an f-string, so "{a}" f"{x}" keeps its "{a}". A field
// with no expression, or one whose "}" never comes, makes the token
// MALFORMED_FSTRING.
//
// An f-string met inside replayed text (f"{f'{x}'}") collects its own
// fields after the end of the replayed text, at fstring_nested_start; once
// its literal run ends, that text is spliced in where reading stands.

#include "py/lexer_internal.h"
#include "py/runtime.h"
#include "py/unicode.h"

namespace {

struct literal_t {
    unichar quote;
    bool triple;
    bool is_bytes;
    bool is_raw;
    bool is_fstring;
    bool double_braces;  // a plain literal in a run that holds an f-string
    bool in_replay;      // started inside replayed text, so must end there
};

}  // namespace

static bool is_quote(unichar c) {
    return c == '\'' || c == '"';
}

static bool is_brace(unichar c) {
    return c == '{' || c == '}';
}

static bool is_prefix_char(unichar c) {
    return c == 'b' || c == 'f' || c == 'r' || c == 'u';
}

static bool is_prefix_pair(unichar a, unichar b) {
    return (a == 'b' && b == 'r') || (a == 'f' && b == 'r') || (a == 'r' && (b == 'b' || b == 'f'));
}

// Only the lower-case prefixes are prefixes: R"x" is a name and a string.
static size_t prefix_length(const ox_lexer_t *lex) {
    if (is_quote(lex->chr0)) {
        return 0;
    }
    if (is_prefix_char(lex->chr0) && is_quote(lex->chr1)) {
        return 1;
    }
    if (is_prefix_pair(lex->chr0, lex->chr1) && is_quote(lex->chr2)) {
        return 2;
    }
    return SIZE_MAX;
}

bool ox_lexer_is_string_start(const ox_lexer_t *lex) {
    return prefix_length(lex) != SIZE_MAX;
}

static literal_t literal_prefix(const ox_lexer_t *lex) {
    literal_t lit{};
    const unichar prefix[2] = {lex->chr0, lex->chr1};
    for (size_t i = 0; i < prefix_length(lex); i++) {
        lit.is_bytes |= prefix[i] == 'b';
        lit.is_raw |= prefix[i] == 'r';
        lit.is_fstring |= prefix[i] == 'f';
    }
    lit.in_replay = ox_lexer_is_replaying(lex);
    return lit;
}

// Consumes the prefix and the opening quote or quotes.
static void literal_open(ox_lexer_t *lex, literal_t *lit) {
    for (size_t n = prefix_length(lex); n > 0; n--) {
        ox_lexer_next_char(lex);
    }
    lit->quote = lex->chr0;
    ox_lexer_next_char(lex);
    if (lex->chr0 == lit->quote && lex->chr1 == lit->quote) {
        lit->triple = true;
        ox_lexer_next_char(lex);
        ox_lexer_next_char(lex);
    }
}

// The input ends, or a single-quoted line ends, or the replayed text a
// literal began in runs out, before the literal is closed.
static bool literal_cut_short(const ox_lexer_t *lex, const literal_t &lit) {
    return lex->chr0 == OX_LEXER_EOF || (lex->chr0 == '\n' && !lit.triple) ||
           (lit.in_replay && !ox_lexer_is_replaying(lex));
}

static void add_text_byte(ox_lexer_t *lex, const literal_t &lit, unichar c) {
    vstr_add_byte(&lex->vstr, static_cast<uint8_t>(c));
    if (lit.double_braces && is_brace(c)) {
        vstr_add_byte(&lex->vstr, static_cast<uint8_t>(c));
    }
}

static void add_escape_value(ox_lexer_t *lex, const literal_t &lit, uint32_t value) {
    if (lit.is_bytes) {
        if (value > 0xFF) {
            lex->tok_kind = OX_TOKEN_INVALID;
        } else {
            vstr_add_byte(&lex->vstr, static_cast<uint8_t>(value));
        }
        return;
    }
    if (value >= 0x110000) {
        lex->tok_kind = OX_TOKEN_INVALID;
        return;
    }
    vstr_add_char(&lex->vstr, value);
    if ((lit.is_fstring || lit.double_braces) && is_brace(value)) {
        vstr_add_byte(&lex->vstr, static_cast<uint8_t>(value));
    }
}

// ---------------------------------------------------------------------------
// Escapes.

static int hex_digit_value(unichar c) {
    if (c >= '0' && c <= '9') {
        return static_cast<int>(c - '0');
    }
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
        return static_cast<int>((c | 0x20) - 'a' + 10);
    }
    return -1;
}

// Exactly `digits` hexadecimal digits after the letter at chr0; too few make
// the token INVALID (the character that is not a digit stays unread).
static void read_hex_escape(ox_lexer_t *lex, const literal_t &lit, size_t digits) {
    ox_lexer_next_char(lex);
    uint32_t value = 0;
    for (size_t i = 0; i < digits; i++) {
        int d = hex_digit_value(lex->chr0);
        if (d < 0) {
            lex->tok_kind = OX_TOKEN_INVALID;
            return;
        }
        value = value * 16 + static_cast<uint32_t>(d);
        ox_lexer_next_char(lex);
    }
    add_escape_value(lex, lit, value);
}

static bool is_octal_digit(unichar c) {
    return c >= '0' && c <= '7';
}

static void read_octal_escape(ox_lexer_t *lex, const literal_t &lit) {
    uint32_t value = 0;
    for (int i = 0; i < 3 && is_octal_digit(lex->chr0); i++) {
        value = value * 8 + (lex->chr0 - '0');
        ox_lexer_next_char(lex);
    }
    add_escape_value(lex, lit, value);
}

static int simple_escape_value(unichar c) {
    switch (c) {
        case '\\':
        case '\'':
        case '"':
            return static_cast<int>(c);
        case 'a':
            return 7;
        case 'b':
            return 8;
        case 'f':
            return 12;
        case 'n':
            return 10;
        case 'r':
            return 13;
        case 't':
            return 9;
        case 'v':
            return 11;
        default:
            return -1;
    }
}

static void keep_backslash_and(ox_lexer_t *lex, const literal_t &lit, unichar c) {
    vstr_add_byte(&lex->vstr, '\\');
    add_text_byte(lex, lit, c);
    ox_lexer_next_char(lex);
}

// chr0 is a backslash. False when the literal is cut short after it.
static bool read_escape(ox_lexer_t *lex, const literal_t &lit) {
    ox_lexer_next_char(lex);
    unichar c = lex->chr0;
    if (c == OX_LEXER_EOF || (lit.in_replay && !ox_lexer_is_replaying(lex))) {
        return false;
    }
    if (lit.is_fstring && is_brace(c)) {
        // The brace after it still opens a field or pairs with its twin.
        vstr_add_byte(&lex->vstr, '\\');
        return true;
    }
    if (lit.is_raw) {
        keep_backslash_and(lex, lit, c);
        return true;
    }
    if (c == '\n') {
        ox_lexer_next_char(lex);  // the literal goes on on the next line
        return true;
    }
    int simple = simple_escape_value(c);
    if (simple >= 0) {
        ox_lexer_next_char(lex);
        add_escape_value(lex, lit, static_cast<uint32_t>(simple));
    } else if (c == 'x') {
        read_hex_escape(lex, lit, 2);
    } else if ((c == 'u' || c == 'U') && !lit.is_bytes) {
        read_hex_escape(lex, lit, c == 'u' ? 4 : 8);
    } else if (c == 'N') {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("unicode name escapes"));
    } else if (is_octal_digit(c)) {
        read_octal_escape(lex, lit);
    } else {
        keep_backslash_and(lex, lit, c);
    }
    return true;
}

// ---------------------------------------------------------------------------
// F-string replacement fields.

// Pending text is started once per run: at the front of fstring_args, or,
// inside replayed text, after its end.
static void fstring_begin(ox_lexer_t *lex) {
    if (ox_lexer_is_replaying(lex)) {
        if (lex->fstring_nested_start == 0) {
            lex->fstring_nested_start = lex->fstring_args.len;
            vstr_add_str(&lex->fstring_args, ".format(");
        }
    } else if (lex->fstring_args.len == 0) {
        vstr_add_str(&lex->fstring_args, ".format(");
    }
}

// At bracket depth 0 a field's expression ends at ":" or "}", or at "!r" or
// "!s" followed by ":" or "}". Parentheses are not counted.
static bool field_ends(const ox_lexer_t *lex) {
    unichar c = lex->chr0;
    if (c == ':' || c == '}') {
        return true;
    }
    return c == '!' && (lex->chr1 == 'r' || lex->chr1 == 's') && (lex->chr2 == ':' || lex->chr2 == '}');
}

static bool is_blank(const char *p, size_t len) {
    for (size_t i = 0; i < len; i++) {
        auto c = static_cast<uint8_t>(p[i]);
        if (c != ' ' && (c < '\t' || c > '\r')) {
            return false;
        }
    }
    return true;
}

// Moves the expression at chr0 into fstring_args, up to (not including) the
// character that ends it.
static bool move_field_expression(ox_lexer_t *lex, const literal_t &lit) {
    ox_int_t depth = 0;
    for (;;) {
        if (literal_cut_short(lex, lit)) {
            return false;
        }
        unichar c = lex->chr0;
        if (depth <= 0 && field_ends(lex)) {
            return true;
        }
        if (c == '[' || c == '{') {
            depth++;
        } else if (c == ']' || c == '}') {
            depth--;
        }
        vstr_add_byte(&lex->fstring_args, static_cast<uint8_t>(c));
        ox_lexer_next_char(lex);
    }
}

// chr0 is a "{" that is not doubled. Reading of the literal goes on at the
// character that ended the expression, so a conversion and a format
// spec string reach the format call.
static bool read_field(ox_lexer_t *lex, const literal_t &lit) {
    ox_lexer_next_char(lex);
    vstr_t *args = &lex->fstring_args;
    vstr_add_byte(args, '(');
    size_t start = args->len;
    if (!move_field_expression(lex, lit)) {
        return false;
    }
    size_t len = args->len - start;
    if (len > 0 && args->buf[args->len - 1] == '=') {
        // "{x=}": the expression's text and the "=" go into the literal too.
        for (size_t i = 0; i < len; i++) {
            unichar c = static_cast<uint8_t>(args->buf[start + i]);
            vstr_add_byte(&lex->vstr, static_cast<uint8_t>(c));
            if (is_brace(c)) {
                vstr_add_byte(&lex->vstr, static_cast<uint8_t>(c));
            }
        }
        vstr_cut_tail_bytes(args, 1);
        len--;
    }
    if (is_blank(args->buf + start, len)) {
        lex->tok_kind = OX_TOKEN_MALFORMED_FSTRING;  // an empty expression
    }
    vstr_add_strn(args, "),", 2);
    vstr_add_byte(&lex->vstr, '{');
    return true;
}

// ---------------------------------------------------------------------------
// Literals.

// In an f-string, `open_fields` counts the fields whose closing "}" is still
// to come (a format specification may hold fields of its own).
static bool read_literal_body(ox_lexer_t *lex, const literal_t &lit) {
    size_t closing = lit.triple ? 3 : 1;
    size_t quotes = 0;
    size_t open_fields = 0;
    while (quotes < closing) {
        if (literal_cut_short(lex, lit)) {
            return false;
        }
        unichar c = lex->chr0;
        if (c == lit.quote) {
            vstr_add_byte(&lex->vstr, static_cast<uint8_t>(c));
            quotes++;
            ox_lexer_next_char(lex);
            continue;
        }
        quotes = 0;
        if (c == '\\') {
            if (!read_escape(lex, lit)) {
                return false;
            }
        } else if (lit.is_fstring && c == '}' && open_fields > 0) {
            vstr_add_byte(&lex->vstr, '}');
            open_fields--;
            ox_lexer_next_char(lex);
        } else if (lit.is_fstring && c == '{' && lex->chr1 == '{') {
            vstr_add_strn(&lex->vstr, "{{", 2);  // the format call makes it one brace
            ox_lexer_next_char(lex);
            ox_lexer_next_char(lex);
        } else if (lit.is_fstring && c == '{') {
            if (!read_field(lex, lit)) {
                return false;
            }
            open_fields++;
        } else {
            add_text_byte(lex, lit, c);
            ox_lexer_next_char(lex);
        }
    }
    vstr_cut_tail_bytes(&lex->vstr, closing);
    if (open_fields > 0) {
        lex->tok_kind = OX_TOKEN_MALFORMED_FSTRING;  // f"{x:" lacks its "}"
    }
    return true;
}

// The text so far came from plain literals only; an f-string now joins the
// run, so their braces are doubled to stay literal.
static void double_braces_in_token(ox_lexer_t *lex) {
    vstr_t *v = &lex->vstr;
    size_t braces = 0;
    for (size_t i = 0; i < v->len; i++) {
        braces += is_brace(static_cast<uint8_t>(v->buf[i]));
    }
    if (braces == 0) {
        return;
    }
    size_t src = v->len;
    vstr_add_len(v, braces);
    size_t dst = v->len;
    while (src > 0) {
        char c = v->buf[--src];
        v->buf[--dst] = c;
        if (is_brace(static_cast<uint8_t>(c))) {
            v->buf[--dst] = c;
        }
    }
}

void ox_lexer_read_string_run(ox_lexer_t *lex) {
    bool first = true;
    bool run_has_fstring = false;
    while (ox_lexer_is_string_start(lex)) {
        literal_t lit = literal_prefix(lex);
        auto kind = lit.is_bytes ? OX_TOKEN_BYTES : OX_TOKEN_STRING;
        if (!first && lex->tok_kind != kind) {
            break;  // this literal becomes the next token
        }
        first = false;
        lex->tok_kind = kind;
        literal_open(lex, &lit);
        if (lit.is_fstring) {
            if (!run_has_fstring) {
                double_braces_in_token(lex);
                run_has_fstring = true;
            }
            fstring_begin(lex);
        }
        lit.double_braces = run_has_fstring && !lit.is_fstring;
        size_t start = lex->vstr.len;
        if (!read_literal_body(lex, lit)) {
            lex->tok_kind = OX_TOKEN_LONELY_STRING_OPEN;
            return;
        }
        // The source text of a str must be UTF-8, each literal on its own
        // (escapes always encode validly).
        if (!lit.is_bytes && !utf8_check_strict(reinterpret_cast<const uint8_t *>(lex->vstr.buf) + start,
                                                  lex->vstr.len - start)) {
            lex->tok_kind = OX_TOKEN_INVALID;
        }
        ox_lexer_skip_whitespace(lex, true);
    }
}
