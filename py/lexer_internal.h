// Internals shared by the lexer's source files (lexer.cpp: characters,
// layout, names, numbers and operators; lexer_string.cpp: string, bytes and
// f-string literals).
//
// Invariant: while injected f-string text is replayed (fstring_args_idx not
// 0), chr0, chr1 and chr2 are the bytes of fstring_args at fstring_args_idx
// - 3, - 2 and - 1, or 0 for positions at or past the replay limit; the
// replay ends, and the parked look-ahead returns, in the step that would
// make chr0 such a position. Replayed text moves no line or column.
#pragma once

#include "py/lexer.h"

inline bool ox_lexer_is_replaying(const ox_lexer_t *lex) {
    return lex->fstring_args_idx != 0;
}

// The character step: advance chr0.
void ox_lexer_next_char(ox_lexer_t *lex);

// Skips white space, comments and joined lines; answers true when it stopped
// at a newline that ends a logical line (only with stop_at_newline, outside
// brackets).
bool ox_lexer_skip_whitespace(ox_lexer_t *lex, bool stop_at_newline);

// True when a string or bytes literal starts at chr0.
bool ox_lexer_is_string_start(const ox_lexer_t *lex);

// Reads a run of adjacent literals into the current token.
void ox_lexer_read_string_run(ox_lexer_t *lex);
