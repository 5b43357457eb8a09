// Float to text.
//
// Invariant: the formatter never writes more than buf_size bytes (text plus a
// terminating zero) and computes at most 9 significant digits; every digit a
// request asks for beyond those is a '0'. The text it writes reads back, with
// the decimal parser, to the same float object (30-bit) whenever the request
// keeps at least 9 significant digits or asks for the shortest form.
#pragma once

#include <cstddef>

#include "py/obj.h"

// Smallest buffer a caller may pass.
inline constexpr size_t OX_FORMAT_FLOAT_MIN_BUF = 19;
// Precision that asks for the shortest text reading back to the same float
// object (the form of repr and str).
inline constexpr int OX_FORMAT_FLOAT_PREC_REPR = 99;

// Where the zeros that did not fit go: `count` '0' characters belong at
// offset `at` of the written text (before the exponent for "e", at the end
// for "f"). count is 0 when the whole text fitted.
struct ox_float_zeros_t {
    size_t at;
    size_t count;
};

// Writes f in format fmt ('e', 'f', 'g' or upper case) with prec digits
// (prec < 0 means 6; OX_FORMAT_FLOAT_PREC_REPR asks for the shortest form)
// into buf (buf_size >= OX_FORMAT_FLOAT_MIN_BUF), led by `sign` for
// non-negative values when sign is not 0. Returns the text length.
// An "f" request with more integer digits than the buffer holds is written
// in "g" form; zeros beyond the buffer are dropped (the short text).
int ox_format_float(ox_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign);

// As ox_format_float, but the zeros that do not fit are reported in *zeros
// instead of dropped, so that a printer can emit the exact text of any
// precision: buf[0, at) + count zeros + buf[at, len).
int ox_format_float_split(ox_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign,
                          ox_float_zeros_t *zeros);
