// Float to text.
//
// Invariant: the formatter never writes more than buf_size bytes (text plus a
// terminating zero) and computes at most 9 significant digits; every digit a
// request asks for beyond those is a '0'. With the shortest-form request the
// text reads back, through the decimal parser, to the same float object.
#pragma once

#include <cstddef>

#include "py/obj.h"

struct ox_print_t;

// Smallest buffer a caller may pass.
inline constexpr size_t OX_FORMAT_FLOAT_MIN_BUF = 19;
// Precision that asks for the shortest text reading back to the same float
// object (the form of repr and str).
inline constexpr int OX_FORMAT_FLOAT_PREC_REPR = 99;

// Runs of '0' characters that belong to the text but were not written:
// the whole text is buf[0, at[0]) + count[0] zeros + buf[at[0], at[1]) +
// count[1] zeros + buf[at[1], len). at[0] <= at[1]; counts are 0 when the
// text fitted.
struct ox_float_zeros_t {
    size_t at[2];
    size_t count[2];
};

// Writes f in format fmt ('e', 'f', 'g' or upper case) with prec digits
// (prec < 0 means 6; with "g", OX_FORMAT_FLOAT_PREC_REPR asks for the
// shortest form, and for "e" and "f" it is a precision like any other)
// into buf (buf_size >= OX_FORMAT_FLOAT_MIN_BUF), led by `sign` for
// non-negative values when sign is not 0. Returns the text length.
// The precision is lowered until the text fits the buffer; an "f" request
// whose integer digits alone do not fit is written in "g" form.
int ox_format_float(ox_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign);

// As ox_format_float, but never lowers the precision: zeros that do not fit
// are described in *zeros instead, so a printer can emit the exact text of
// any precision ("%.40f" % 0.5) from a small buffer.
int ox_format_float_split(ox_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign,
                          ox_float_zeros_t *zeros);

// Length of the whole text that ox_format_float_split described.
size_t ox_float_text_len(size_t len, const ox_float_zeros_t *zeros);
// Sends that whole text to `print`.
void ox_float_text_print(const ox_print_t *print, const char *buf, size_t len,
                         const ox_float_zeros_t *zeros);
