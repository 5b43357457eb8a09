// The lexer: characters and their positions, layout tokens, names, numbers
// and operators. String literals and f-strings are in lexer_string.cpp.

#include "py/lexer.h"

#include <algorithm>
#include <cstring>

#include "py/lexer_internal.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/ox_state.h"
#include "py/runtime.h"
#include "py/unicode.h"

// ---------------------------------------------------------------------------
// Tables.

// Keywords in strictly ascending byte order, in the order of their tokens,
// so that a lookup can stop at the first entry that sorts after the name.
static constexpr const char *tok_kw[] = {
    "False", "None",     "True",   "__debug__", "and",    "as",     "assert", "async",  "await",
    "break", "class",    "continue", "def",     "del",    "elif",   "else",   "except", "finally",
    "for",   "from",     "global", "if",        "import", "in",     "is",     "lambda", "nonlocal",
    "not",   "or",       "pass",   "raise",     "return", "try",    "while",  "with",   "yield",
};
static_assert(OX_ARRAY_SIZE(tok_kw) == OX_TOKEN_KW_YIELD - OX_TOKEN_KW_FALSE + 1);

static constexpr int constexpr_strcmp(const char *a, const char *b) {
    while (*a != '\0' && *a == *b) {
        a++;
        b++;
    }
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}
static constexpr bool tok_kw_is_sorted() {
    for (size_t i = 1; i < OX_ARRAY_SIZE(tok_kw); i++) {
        if (constexpr_strcmp(tok_kw[i - 1], tok_kw[i]) >= 0) {
            return false;
        }
    }
    return true;
}
static_assert(tok_kw_is_sorted());

// Operators: a plain character starts an operator; the pairs after it extend
// it. "e" X: if the next character is X take this entry and stop, else try
// the next pair. "c" X: if the next character is X take this entry and go on
// with the next pair, else stop. "!" and "." (at the end) are handled apart.
static constexpr char tok_enc[] = "()[]{},;~:e=<e=c<e=>e=c>e=*e=c*e=+e=-e=e>&e=|e=/e=c/e=%e=^e=@e==e=!.";
static constexpr uint8_t tok_enc_kind[] = {
    OX_TOKEN_DEL_PAREN_OPEN,      OX_TOKEN_DEL_PAREN_CLOSE,     OX_TOKEN_DEL_BRACKET_OPEN,
    OX_TOKEN_DEL_BRACKET_CLOSE,   OX_TOKEN_DEL_BRACE_OPEN,      OX_TOKEN_DEL_BRACE_CLOSE,
    OX_TOKEN_DEL_COMMA,           OX_TOKEN_DEL_SEMICOLON,       OX_TOKEN_OP_TILDE,
    OX_TOKEN_DEL_COLON,           OX_TOKEN_OP_ASSIGN,           OX_TOKEN_OP_LESS,
    OX_TOKEN_OP_LESS_EQUAL,       OX_TOKEN_OP_DBL_LESS,         OX_TOKEN_DEL_DBL_LESS_EQUAL,
    OX_TOKEN_OP_MORE,             OX_TOKEN_OP_MORE_EQUAL,       OX_TOKEN_OP_DBL_MORE,
    OX_TOKEN_DEL_DBL_MORE_EQUAL,  OX_TOKEN_OP_STAR,             OX_TOKEN_DEL_STAR_EQUAL,
    OX_TOKEN_OP_DBL_STAR,         OX_TOKEN_DEL_DBL_STAR_EQUAL,  OX_TOKEN_OP_PLUS,
    OX_TOKEN_DEL_PLUS_EQUAL,      OX_TOKEN_OP_MINUS,            OX_TOKEN_DEL_MINUS_EQUAL,
    OX_TOKEN_DEL_MINUS_MORE,      OX_TOKEN_OP_AMPERSAND,        OX_TOKEN_DEL_AMPERSAND_EQUAL,
    OX_TOKEN_OP_PIPE,             OX_TOKEN_DEL_PIPE_EQUAL,      OX_TOKEN_OP_SLASH,
    OX_TOKEN_DEL_SLASH_EQUAL,     OX_TOKEN_OP_DBL_SLASH,        OX_TOKEN_DEL_DBL_SLASH_EQUAL,
    OX_TOKEN_OP_PERCENT,          OX_TOKEN_DEL_PERCENT_EQUAL,   OX_TOKEN_OP_CARET,
    OX_TOKEN_DEL_CARET_EQUAL,     OX_TOKEN_OP_AT,               OX_TOKEN_DEL_AT_EQUAL,
    OX_TOKEN_DEL_EQUAL,           OX_TOKEN_OP_DBL_EQUAL,
};

static constexpr bool is_pair_marker(char c) {
    return c == 'e' || c == 'c';
}
// Entries before the final "!.", a marked pair counting as one.
static constexpr size_t tok_enc_entries() {
    size_t n = 0;
    for (const char *p = tok_enc; *p != '!'; p += is_pair_marker(*p) ? 2 : 1) {
        n++;
    }
    return n;
}
static_assert(tok_enc_entries() == OX_ARRAY_SIZE(tok_enc_kind));

// ---------------------------------------------------------------------------
// Character classes. Every code of 128 or more, and the end marker, is in
// none of them.

static bool is_space(unichar c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
static bool is_alpha(unichar c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
static bool is_digit(unichar c) {
    return c >= '0' && c <= '9';
}
static bool is_high_byte(unichar c) {
    return c >= 0x80 && c <= 0xFF;
}
static bool is_name_start(unichar c) {
    return is_alpha(c) || c == '_' || is_high_byte(c);
}
static bool is_name_char(unichar c) {
    return is_name_start(c) || is_digit(c);
}

// ---------------------------------------------------------------------------
// The character step.

static void advance_position(ox_lexer_t *lex) {
    if (lex->chr0 == '\n') {
        lex->line++;
        lex->column = 1;
    } else if (lex->chr0 == '\t') {
        lex->column = ((lex->column + 7) & ~static_cast<size_t>(7)) + 1;
    } else {
        lex->column++;
    }
}

static unichar read_source_byte(ox_lexer_t *lex) {
    uintptr_t b = lex->reader.readbyte(lex->reader.data);
    return b > 0xFF ? OX_LEXER_EOF : static_cast<unichar>(b);
}

static size_t replay_limit(const ox_lexer_t *lex) {
    return lex->fstring_nested_start != 0 ? lex->fstring_nested_start : lex->fstring_args.len;
}

static unichar replay_byte(const ox_lexer_t *lex, size_t pos) {
    return pos < replay_limit(lex) ? static_cast<uint8_t>(lex->fstring_args.buf[pos]) : 0;
}

static void replay_load(ox_lexer_t *lex, size_t pos) {
    lex->chr0 = replay_byte(lex, pos);
    lex->chr1 = replay_byte(lex, pos + 1);
    lex->chr2 = replay_byte(lex, pos + 2);
    lex->fstring_args_idx = pos + 3;
}

static void replay_end(ox_lexer_t *lex) {
    lex->chr0 = lex->chr0_saved;
    lex->chr1 = lex->chr1_saved;
    lex->chr2 = lex->chr2_saved;
    vstr_reset(&lex->fstring_args);
    lex->fstring_args_idx = 0;
    lex->fstring_nested_start = 0;
}

void ox_lexer_next_char(ox_lexer_t *lex) {
    if (!ox_lexer_is_replaying(lex)) {
        advance_position(lex);
    }
    lex->chr0 = lex->chr1;
    lex->chr1 = lex->chr2;
    if (ox_lexer_is_replaying(lex)) {
        size_t idx = lex->fstring_args_idx++;
        lex->chr2 = replay_byte(lex, idx);
        if (idx - 2 >= replay_limit(lex)) {  // chr0 now stands at idx - 2
            replay_end(lex);
        }
        return;
    }
    lex->chr2 = read_source_byte(lex);
    // CR LF and a lone CR both count as one LF.
    if (lex->chr1 == '\r') {
        lex->chr1 = '\n';
        if (lex->chr2 == '\n') {
            lex->chr2 = read_source_byte(lex);
        }
    }
    // The input always ends with a newline.
    if (lex->chr2 == OX_LEXER_EOF && lex->chr1 != OX_LEXER_EOF && lex->chr1 != '\n') {
        lex->chr2 = '\n';
    }
}

// Starts replaying the pending ".format(...)" text in place of the source.
static void replay_start(ox_lexer_t *lex) {
    vstr_add_byte(&lex->fstring_args, ')');
    lex->chr0_saved = lex->chr0;
    lex->chr1_saved = lex->chr1;
    lex->chr2_saved = lex->chr2;
    replay_load(lex, 0);
}

// The pending text of an f-string met in replayed text sits at the end of
// the buffer; it moves to where chr0 stands, so that it is replayed next and
// the rest of the outer text after it.
static void replay_splice_nested(ox_lexer_t *lex) {
    vstr_add_byte(&lex->fstring_args, ')');
    char *buf = lex->fstring_args.buf;
    size_t at = lex->fstring_args_idx - 3;
    std::rotate(buf + at, buf + lex->fstring_nested_start, buf + lex->fstring_args.len);
    lex->fstring_nested_start = 0;
    replay_load(lex, at);
}

// ---------------------------------------------------------------------------
// White space and layout.

bool ox_lexer_skip_whitespace(ox_lexer_t *lex, bool stop_at_newline) {
    while (lex->chr0 != OX_LEXER_EOF) {
        if (lex->chr0 == '\n') {
            if (stop_at_newline && lex->nested_bracket_level <= 0) {
                return true;
            }
            ox_lexer_next_char(lex);
        } else if (is_space(lex->chr0)) {
            ox_lexer_next_char(lex);
        } else if (lex->chr0 == '#' && !ox_lexer_is_replaying(lex)) {
            // In replayed f-string text a comment would swallow the rest of
            // the injected call and then real source: there "#" is refused
            // as a character that starts no token.
            while (lex->chr0 != OX_LEXER_EOF && lex->chr0 != '\n') {
                ox_lexer_next_char(lex);
            }
        } else if (lex->chr0 == '\\' && lex->chr1 == '\n') {
            ox_lexer_next_char(lex);
            ox_lexer_next_char(lex);
        } else {
            break;
        }
    }
    return false;
}

static void indent_push(ox_lexer_t *lex, uint16_t width) {
    if (lex->num_indent_level >= lex->alloc_indent_level) {
        lex->indent_level = m_renew(lex->indent_level, lex->alloc_indent_level + 8);
        lex->alloc_indent_level += 8;
    }
    lex->indent_level[lex->num_indent_level++] = width;
}

static uint16_t indent_top(const ox_lexer_t *lex) {
    return lex->indent_level[lex->num_indent_level - 1];
}

// The end of a logical line: blank and comment lines vanish, and the width
// of the next line decides the INDENT or DEDENT tokens that follow.
static void read_newline(ox_lexer_t *lex) {
    ox_lexer_skip_whitespace(lex, false);
    lex->tok_kind = OX_TOKEN_NEWLINE;
    size_t width = lex->column - 1;
    if (width == indent_top(lex)) {
        return;
    }
    if (width > indent_top(lex)) {
        // Widths are stored in 16 bits; a wider indent is refused, at the
        // line that has it, rather than silently wrapped onto another level.
        if (width > UINT16_MAX) {
            lex->tok_kind = OX_TOKEN_INVALID;
            lex->tok_line = lex->line;
            lex->tok_column = lex->column;
            return;
        }
        indent_push(lex, static_cast<uint16_t>(width));
        lex->emit_dent = 1;
        return;
    }
    while (width < indent_top(lex)) {
        lex->num_indent_level--;
        lex->emit_dent--;
    }
    if (width != indent_top(lex)) {
        lex->tok_kind = OX_TOKEN_DEDENT_MISMATCH;
    }
}

// ---------------------------------------------------------------------------
// Names and keywords.

static int compare_text(const vstr_t *text, const char *kw) {
    size_t kw_len = std::strlen(kw);
    int c = std::memcmp(text->buf, kw, std::min(text->len, kw_len));
    if (c != 0) {
        return c;
    }
    return text->len < kw_len ? -1 : text->len > kw_len ? 1 : 0;
}

static ox_token_kind_t keyword_kind(const vstr_t *text) {
    for (size_t i = 0; i < OX_ARRAY_SIZE(tok_kw); i++) {
        int c = compare_text(text, tok_kw[i]);
        if (c == 0) {
            auto kind = static_cast<ox_token_kind_t>(OX_TOKEN_KW_FALSE + i);
            if (kind == OX_TOKEN_KW___DEBUG__) {
                return OX_STATE_VM(ox_optimise_value) == 0 ? OX_TOKEN_KW_TRUE : OX_TOKEN_KW_FALSE;
            }
            return kind;
        }
        if (c < 0) {
            break;  // every later keyword sorts after the name too
        }
    }
    return OX_TOKEN_NAME;
}

static void read_name(ox_lexer_t *lex) {
    bool high = false;
    while (is_name_char(lex->chr0)) {
        high |= is_high_byte(lex->chr0);
        vstr_add_byte(&lex->vstr, static_cast<uint8_t>(lex->chr0));
        ox_lexer_next_char(lex);
    }
    if (high) {
        // Names become interned strings: their bytes must be text.
        bool valid = utf8_check_strict(reinterpret_cast<const uint8_t *>(lex->vstr.buf), lex->vstr.len);
        lex->tok_kind = valid ? OX_TOKEN_NAME : OX_TOKEN_INVALID;
        return;
    }
    lex->tok_kind = keyword_kind(&lex->vstr);
}

// ---------------------------------------------------------------------------
// Numbers: the text is kept for the parser to convert.

static bool is_base_prefix(unichar c) {
    return c == 'b' || c == 'B' || c == 'o' || c == 'O' || c == 'x' || c == 'X';
}

static void number_take(ox_lexer_t *lex, unichar c) {
    vstr_add_byte(&lex->vstr, static_cast<uint8_t>(c));
    ox_lexer_next_char(lex);
}

static void read_number(ox_lexer_t *lex) {
    lex->tok_kind = lex->chr0 == '.' ? OX_TOKEN_FLOAT_OR_IMAG : OX_TOKEN_INTEGER;
    bool prefixed = lex->chr0 == '0' && is_base_prefix(lex->chr1);
    number_take(lex, lex->chr0);
    for (;;) {
        unichar c = lex->chr0;
        if (!prefixed && (c == 'e' || c == 'E')) {
            lex->tok_kind = OX_TOKEN_FLOAT_OR_IMAG;
            number_take(lex, 'e');
            if (lex->chr0 == '+' || lex->chr0 == '-') {
                number_take(lex, lex->chr0);
            }
        } else if (is_alpha(c) || is_digit(c) || c == '.') {
            if (c == '.' || c == 'j' || c == 'J') {
                lex->tok_kind = OX_TOKEN_FLOAT_OR_IMAG;
            }
            number_take(lex, c);
        } else if (c == '_') {
            ox_lexer_next_char(lex);
        } else {
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Operators and delimiters.

// "!" and "." are outside the table: "!" only begins "!=", and "." may
// begin "...".
static ox_token_kind_t bang_or_period_kind(ox_lexer_t *lex) {
    unichar c = lex->chr0;
    ox_lexer_next_char(lex);
    if (c == '!') {
        if (lex->chr0 != '=') {
            return OX_TOKEN_INVALID;
        }
        ox_lexer_next_char(lex);
        return OX_TOKEN_OP_NOT_EQUAL;
    }
    if (lex->chr0 == '.' && lex->chr1 == '.') {
        ox_lexer_next_char(lex);
        ox_lexer_next_char(lex);
        return OX_TOKEN_ELLIPSIS;
    }
    return OX_TOKEN_DEL_PERIOD;
}

// Extends the operator of table entry `entry` (its character consumed) by
// the pairs that follow it in the table.
static ox_token_kind_t extend_operator(ox_lexer_t *lex, const char *p, size_t entry) {
    auto kind = static_cast<ox_token_kind_t>(tok_enc_kind[entry]);
    for (p++, entry++; is_pair_marker(*p); p += 2, entry++) {
        bool match = lex->chr0 == static_cast<unichar>(p[1]);
        if (*p == 'e' && match) {
            ox_lexer_next_char(lex);
            return static_cast<ox_token_kind_t>(tok_enc_kind[entry]);
        }
        if (*p == 'c') {
            if (!match) {
                break;
            }
            ox_lexer_next_char(lex);
            kind = static_cast<ox_token_kind_t>(tok_enc_kind[entry]);
        }
    }
    return kind;
}

static ox_token_kind_t operator_kind(ox_lexer_t *lex) {
    if (lex->chr0 == '!' || lex->chr0 == '.') {
        return bang_or_period_kind(lex);
    }
    const char *p = tok_enc;
    size_t entry = 0;
    while (*p != '!' && static_cast<unichar>(static_cast<unsigned char>(*p)) != lex->chr0) {
        p += is_pair_marker(*p) ? 2 : 1;
        entry++;
    }
    // Consumed even when it starts no token, so lexing goes on after it.
    ox_lexer_next_char(lex);
    if (*p == '!') {
        return OX_TOKEN_INVALID;
    }
    return extend_operator(lex, p, entry);
}

static void read_operator(ox_lexer_t *lex) {
    ox_token_kind_t kind = operator_kind(lex);
    if (kind == OX_TOKEN_DEL_PAREN_OPEN || kind == OX_TOKEN_DEL_BRACKET_OPEN ||
        kind == OX_TOKEN_DEL_BRACE_OPEN) {
        lex->nested_bracket_level++;
    } else if (kind == OX_TOKEN_DEL_PAREN_CLOSE || kind == OX_TOKEN_DEL_BRACKET_CLOSE ||
               kind == OX_TOKEN_DEL_BRACE_CLOSE) {
        lex->nested_bracket_level--;
    }
    lex->tok_kind = kind;
}

// ---------------------------------------------------------------------------
// Tokens.

void ox_lexer_to_next(ox_lexer_t *lex) {
    if (lex->fstring_args.len > 0 && !ox_lexer_is_replaying(lex)) {
        replay_start(lex);
    } else if (ox_lexer_is_replaying(lex) && lex->fstring_nested_start != 0) {
        replay_splice_nested(lex);
    }
    vstr_reset(&lex->vstr);
    bool at_newline = ox_lexer_skip_whitespace(lex, true);
    lex->tok_line = lex->line;
    lex->tok_column = lex->column;

    if (lex->emit_dent < 0) {
        lex->tok_kind = OX_TOKEN_DEDENT;
        lex->emit_dent++;
    } else if (lex->emit_dent > 0) {
        lex->tok_kind = OX_TOKEN_INDENT;
        lex->emit_dent--;
    } else if (at_newline) {
        read_newline(lex);
    } else if (lex->chr0 == OX_LEXER_EOF) {
        lex->tok_kind = OX_TOKEN_END;
    } else if (ox_lexer_is_string_start(lex)) {
        ox_lexer_read_string_run(lex);
    } else if (is_name_start(lex->chr0)) {
        read_name(lex);
    } else if (is_digit(lex->chr0) || (lex->chr0 == '.' && is_digit(lex->chr1))) {
        read_number(lex);
    } else {
        read_operator(lex);
    }
}

// ---------------------------------------------------------------------------
// Life cycle.

static void lexer_free_from_jump(void *lex) {
    ox_lexer_free(static_cast<ox_lexer_t *>(lex));
}

ox_lexer_t *ox_lexer_new(qstr src_name, ox_reader_t reader) {
    auto *lex = static_cast<ox_lexer_t *>(m_malloc_maybe(sizeof(ox_lexer_t)));
    if (lex == nullptr) {
        reader.close(reader.data);
        m_malloc_fail(sizeof(ox_lexer_t));
    }
    // From here the lexer owns the reader; until it is handed to the caller
    // a raise (MemoryError, or \N in the first token) frees both.
    lex->reader = reader;
    nlr_jump_callback_node_call_function_1_t guard;
    guard.func = lexer_free_from_jump;
    guard.arg = lex;
    nlr_push_jump_callback(&guard.callback, ox_call_function_1_from_nlr_jump_callback);

    lex->source_name = src_name;
    lex->line = 1;
    lex->column = SIZE_MAX - 1;  // three priming steps bring it to 1
    lex->alloc_indent_level = 10;
    lex->num_indent_level = 1;
    lex->indent_level = m_new<uint16_t>(lex->alloc_indent_level);
    lex->indent_level[0] = 0;
    vstr_init(&lex->vstr, 32);
    vstr_init(&lex->fstring_args, 0);
    lex->chr0 = lex->chr1 = lex->chr2 = 0;
    ox_lexer_next_char(lex);
    ox_lexer_next_char(lex);
    ox_lexer_next_char(lex);
    ox_lexer_to_next(lex);
    // Source indented on its first line fails with "unexpected indent".
    if (lex->tok_column != 1 && lex->tok_kind != OX_TOKEN_NEWLINE) {
        lex->tok_kind = OX_TOKEN_INDENT;
    }

    nlr_pop_jump_callback(false);
    return lex;
}

ox_lexer_t *ox_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len) {
    ox_reader_t reader;
    ox_reader_new_mem(&reader, reinterpret_cast<const uint8_t *>(str), len, free_len);
    return ox_lexer_new(src_name, reader);
}

void ox_lexer_free(ox_lexer_t *lex) {
    if (lex == nullptr) {
        return;
    }
    if (lex->reader.close != nullptr) {
        lex->reader.close(lex->reader.data);
    }
    vstr_clear(&lex->vstr);
    vstr_clear(&lex->fstring_args);
    m_free(lex->indent_level);
    m_free(lex);
}
