// Numeric text to numbers: integer, float and complex literals and the text
// accepted by int(), float() and complex().
//
// Invariant: a parser either returns a number object for the whole text
// (surrounding white space allowed) or raises; with a lexer given, the
// failure is a SyntaxError located at the lexer's current token, otherwise a
// ValueError.
#pragma once

#include <cstddef>

#include "py/obj.h"

struct ox_lexer_t;

// Integer in `base` (0 = by prefix, else 2..36), with optional sign, prefix
// and "_" between digits; a small or big int.
ox_obj_t ox_parse_num_integer(const char *str, size_t len, int base, ox_lexer_t *lex);

// Reads a "0x"/"0o"/"0b" prefix that agrees with *base and settles *base
// (0 becomes 16, 8, 2, 10, or 1 for a leading "0": only zeros follow).
// Returns the number of prefix characters to skip.
size_t ox_parse_num_base(const char *str, size_t len, int *base);

// Decimal float, "inf"/"nan", or with allow_imag a complex ("1+2j", "3j").
// force_complex makes the result complex even without an imaginary part.
ox_obj_t ox_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex,
                              ox_lexer_t *lex);

// Reads digits, an optional fraction and an optional exponent from
// [str, top), skipping "_" among the digits. Stores the value in *value and
// returns where reading stopped (str itself when nothing was read), or
// nullptr when an exponent mark has no exponent after it.
const char *ox_parse_float_internal(const char *str, const char *top, ox_float_t *value);

// x * 10^e in single precision: inf or 0 (with x's sign) when out of range.
ox_float_t ox_decimal_exp(ox_float_t x, int e);
