// UTF-8 helpers and ASCII character classes for text values.
//
// Invariant: the pointer walkers assume well-formed UTF-8 (every str's data
// is, see utf8_check) and never step past the `end` they are given.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint32_t unichar;

inline bool utf8_is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Every lead byte is followed by exactly its continuation bytes, no
// continuation byte stands alone and no byte is above 0xF7.
bool utf8_check(const uint8_t *p, size_t len);
// utf8_check that also refuses overlong two-byte forms (leads 0xC0, 0xC1)
// and leads beyond U+10FFFF (0xF5 up): the rule for source text.
bool utf8_check_strict(const uint8_t *p, size_t len);
// The number of characters in len bytes of UTF-8.
size_t utf8_charlen(const uint8_t *p, size_t len);
// The character at p (p < end).
unichar utf8_get_char(const uint8_t *p, const uint8_t *end);
// The start of the character after the one at p, at most end.
const uint8_t *utf8_next_char(const uint8_t *p, const uint8_t *end);
// The character index of ptr within the text starting at start.
size_t utf8_ptr_to_index(const uint8_t *start, const uint8_t *ptr);
// Writes the UTF-8 form of c (at most 4 bytes) and answers its length.
size_t utf8_encode(unichar c, uint8_t *out);

bool unichar_isspace(unichar c);
bool unichar_isalpha(unichar c);
bool unichar_isdigit(unichar c);
bool unichar_isxdigit(unichar c);
bool unichar_isupper(unichar c);
bool unichar_islower(unichar c);
unichar unichar_tolower(unichar c);
unichar unichar_toupper(unichar c);
// The value of a hexadecimal digit (the caller has checked unichar_isxdigit).
unsigned unichar_xdigit_value(unichar c);
