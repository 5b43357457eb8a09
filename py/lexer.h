// The lexer: Python source bytes to tokens, one token at a time, on demand.
//
// Invariant: a lexer always holds exactly one current token (tok_kind,
// tok_line, tok_column, and in vstr the text of a name, the digits of a
// number or the decoded contents of a string or bytes literal); the
// constructors already hold the first one and ox_lexer_to_next replaces it.
// Bad source never raises: it gives the token kinds INVALID,
// DEDENT_MISMATCH, LONELY_STRING_OPEN and MALFORMED_FSTRING, after which
// lexing goes on. The lexer raises only NotImplementedError for the escape
// \N and MemoryError.
// The token numbering is fixed: the grammar tables name tokens by number and
// the compiler derives operator codes from token numbers by fixed offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/qstr.h"
#include "py/reader.h"
#include "py/vstr.h"

typedef uint32_t unichar;

// The end of input as a look-ahead character.
inline constexpr unichar OX_LEXER_EOF = UINT32_MAX;

enum ox_token_kind_t : uint8_t {
    OX_TOKEN_END = 0,
    OX_TOKEN_INVALID = 1,
    OX_TOKEN_DEDENT_MISMATCH = 2,
    OX_TOKEN_LONELY_STRING_OPEN = 3,
    OX_TOKEN_MALFORMED_FSTRING = 4,  // a field with no expression or without its "}"
    OX_TOKEN_NEWLINE = 5,
    OX_TOKEN_INDENT = 6,
    OX_TOKEN_DEDENT = 7,
    OX_TOKEN_NAME = 8,
    OX_TOKEN_INTEGER = 9,
    OX_TOKEN_FLOAT_OR_IMAG = 10,
    OX_TOKEN_STRING = 11,
    OX_TOKEN_BYTES = 12,
    OX_TOKEN_ELLIPSIS = 13,

    // Keywords, in the ascending byte order of their text.
    OX_TOKEN_KW_FALSE = 14,
    OX_TOKEN_KW_NONE = 15,
    OX_TOKEN_KW_TRUE = 16,
    OX_TOKEN_KW___DEBUG__ = 17,
    OX_TOKEN_KW_AND = 18,
    OX_TOKEN_KW_AS = 19,
    OX_TOKEN_KW_ASSERT = 20,
    OX_TOKEN_KW_ASYNC = 21,
    OX_TOKEN_KW_AWAIT = 22,
    OX_TOKEN_KW_BREAK = 23,
    OX_TOKEN_KW_CLASS = 24,
    OX_TOKEN_KW_CONTINUE = 25,
    OX_TOKEN_KW_DEF = 26,
    OX_TOKEN_KW_DEL = 27,
    OX_TOKEN_KW_ELIF = 28,
    OX_TOKEN_KW_ELSE = 29,
    OX_TOKEN_KW_EXCEPT = 30,
    OX_TOKEN_KW_FINALLY = 31,
    OX_TOKEN_KW_FOR = 32,
    OX_TOKEN_KW_FROM = 33,
    OX_TOKEN_KW_GLOBAL = 34,
    OX_TOKEN_KW_IF = 35,
    OX_TOKEN_KW_IMPORT = 36,
    OX_TOKEN_KW_IN = 37,
    OX_TOKEN_KW_IS = 38,
    OX_TOKEN_KW_LAMBDA = 39,
    OX_TOKEN_KW_NONLOCAL = 40,
    OX_TOKEN_KW_NOT = 41,
    OX_TOKEN_KW_OR = 42,
    OX_TOKEN_KW_PASS = 43,
    OX_TOKEN_KW_RAISE = 44,
    OX_TOKEN_KW_RETURN = 45,
    OX_TOKEN_KW_TRY = 46,
    OX_TOKEN_KW_WHILE = 47,
    OX_TOKEN_KW_WITH = 48,
    OX_TOKEN_KW_YIELD = 49,

    // Operators.
    OX_TOKEN_OP_ASSIGN = 50,  // :=
    OX_TOKEN_OP_TILDE = 51,
    OX_TOKEN_OP_LESS = 52,
    OX_TOKEN_OP_MORE = 53,
    OX_TOKEN_OP_DBL_EQUAL = 54,
    OX_TOKEN_OP_LESS_EQUAL = 55,
    OX_TOKEN_OP_MORE_EQUAL = 56,
    OX_TOKEN_OP_NOT_EQUAL = 57,
    OX_TOKEN_OP_PIPE = 58,
    OX_TOKEN_OP_CARET = 59,
    OX_TOKEN_OP_AMPERSAND = 60,
    OX_TOKEN_OP_DBL_LESS = 61,
    OX_TOKEN_OP_DBL_MORE = 62,
    OX_TOKEN_OP_PLUS = 63,
    OX_TOKEN_OP_MINUS = 64,
    OX_TOKEN_OP_STAR = 65,
    OX_TOKEN_OP_AT = 66,
    OX_TOKEN_OP_DBL_SLASH = 67,
    OX_TOKEN_OP_SLASH = 68,
    OX_TOKEN_OP_PERCENT = 69,
    OX_TOKEN_OP_DBL_STAR = 70,

    // Delimiters: augmented assignments first, in the order of the
    // in-place binary operators, then brackets and punctuation.
    OX_TOKEN_DEL_PIPE_EQUAL = 71,
    OX_TOKEN_DEL_CARET_EQUAL = 72,
    OX_TOKEN_DEL_AMPERSAND_EQUAL = 73,
    OX_TOKEN_DEL_DBL_LESS_EQUAL = 74,
    OX_TOKEN_DEL_DBL_MORE_EQUAL = 75,
    OX_TOKEN_DEL_PLUS_EQUAL = 76,
    OX_TOKEN_DEL_MINUS_EQUAL = 77,
    OX_TOKEN_DEL_STAR_EQUAL = 78,
    OX_TOKEN_DEL_AT_EQUAL = 79,
    OX_TOKEN_DEL_DBL_SLASH_EQUAL = 80,
    OX_TOKEN_DEL_SLASH_EQUAL = 81,
    OX_TOKEN_DEL_PERCENT_EQUAL = 82,
    OX_TOKEN_DEL_DBL_STAR_EQUAL = 83,
    OX_TOKEN_DEL_PAREN_OPEN = 84,
    OX_TOKEN_DEL_PAREN_CLOSE = 85,
    OX_TOKEN_DEL_BRACKET_OPEN = 86,
    OX_TOKEN_DEL_BRACKET_CLOSE = 87,
    OX_TOKEN_DEL_BRACE_OPEN = 88,
    OX_TOKEN_DEL_BRACE_CLOSE = 89,
    OX_TOKEN_DEL_COMMA = 90,
    OX_TOKEN_DEL_COLON = 91,
    OX_TOKEN_DEL_PERIOD = 92,
    OX_TOKEN_DEL_SEMICOLON = 93,
    OX_TOKEN_DEL_EQUAL = 94,
    OX_TOKEN_DEL_MINUS_MORE = 95,

    OX_TOKEN_NUMBER_OF = 96,  // a count, not a token
};

// The fixed offsets other parts rely on.
static_assert(OX_TOKEN_KW_YIELD - OX_TOKEN_KW_FALSE + 1 == 36);
static_assert(OX_TOKEN_OP_DBL_LESS - 36 == OX_BINARY_OP_LSHIFT);
static_assert(OX_TOKEN_OP_PERCENT - 36 == OX_BINARY_OP_MODULO);
static_assert(OX_TOKEN_DEL_PIPE_EQUAL - 62 == OX_BINARY_OP_INPLACE_OR);
static_assert(OX_TOKEN_DEL_DBL_STAR_EQUAL - 62 == OX_BINARY_OP_INPLACE_POWER);

struct ox_lexer_t {
    qstr source_name;  // file name, or "<stdin>" / "<string>"
    ox_reader_t reader;

    unichar chr0, chr1, chr2;  // look-ahead; chr0 is the current character
    // The real look-ahead, parked while injected f-string text is replayed.
    unichar chr0_saved, chr1_saved, chr2_saved;

    size_t line;    // of chr0, from 1
    size_t column;  // of chr0, from 1; counts bytes, tab stops at 9, 17, ...

    ox_int_t emit_dent;             // > 0: INDENTs to emit; < 0: DEDENTs to emit
    ox_int_t nested_bracket_level;  // newlines are ignored while above 0

    // Indentation stack of widths (column - 1); starts as the one entry 0.
    size_t alloc_indent_level;
    size_t num_indent_level;
    uint16_t *indent_level;

    size_t tok_line;    // position of the first character of the token
    size_t tok_column;
    ox_token_kind_t tok_kind;
    vstr_t vstr;        // text of the current token

    // Pending injected ".format(...)" text of f-strings, and the replay
    // position (0: not replaying).
    vstr_t fstring_args;
    size_t fstring_args_idx;
    // While replaying: 0, or the offset in fstring_args where the pending
    // text of an f-string met inside the replayed text begins (the replay
    // stops there, and that text is spliced in after the literal).
    size_t fstring_nested_start;
};

// Takes over `reader` (also when it raises: the reader is then closed).
// Raises MemoryError, or NotImplementedError when the first token holds \N.
ox_lexer_t *ox_lexer_new(qstr src_name, ox_reader_t reader);
// A lexer over len bytes at str; free_len as for ox_reader_new_mem.
ox_lexer_t *ox_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len);
// A lexer over a file, named after it; raises the file reader's OSError.
ox_lexer_t *ox_lexer_new_from_file(qstr filename);
// Replaces the current token by the next one.
void ox_lexer_to_next(ox_lexer_t *lex);
// Closes the reader and frees everything; does nothing for null.
void ox_lexer_free(ox_lexer_t *lex);
