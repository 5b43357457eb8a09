// User-visible message texts.
//
// Invariant: every exception text and supervisor message is an
// ox_rom_error_text_t made with OX_ERROR_TEXT("..."): the address of a
// compressed message in read-only data (byte 0 the decoded length, then
// Huffman codes over the shared tables of genhdr/messages.generated.h, most
// significant bit first). Code never reads its bytes directly but asks for
// its decoded length and text, so the storage form can change without
// touching any caller.
//
// OX_ERROR_TEXT accepts any string literal. The build scans the sources for
// its texts (tools/gen_messages.py, on every build) and stores those with
// dictionary words and interned-string references; the compiler picks that
// form by searching the generated list. A literal the scan cannot see (one
// made by a macro, or used in a test) is encoded here by the compiler with
// the same tables, character by character. Both decode alike. A text the
// format cannot hold (a zero byte, byte 1, a character above 127 that no
// scanned text uses, invalid UTF-8, more than 255 bytes) does not compile.
#pragma once

#include <cstddef>

#include "genhdr/messages.generated.h"

struct ox_rom_error_text_tag;
typedef const ox_rom_error_text_tag *ox_rom_error_text_t;

// Decoded length in bytes, without a terminating zero.
size_t ox_decompress_rom_string_length(ox_rom_error_text_t msg);
// Writes the decoded text and a terminating zero into dst, which holds at
// least ox_decompress_rom_string_length(msg) + 1 bytes; never writes more.
void ox_decompress_rom_string(char *dst, ox_rom_error_text_t msg);

namespace ox_messages {

// Symbols of the message code.
inline constexpr unsigned SYMBOL_QSTR = 1;  // 11 bits of interned-string id follow
inline constexpr unsigned QSTR_ID_BITS = 11;
inline constexpr unsigned WORD_BASE = 128;  // WORD_BASE + n is dictionary word n
inline constexpr size_t MAX_MESSAGE_BYTES = 255;

static_assert(sizeof(lengths) == MAX_CODE_BITS + 1 && lengths[0] == 0);
static_assert(WORD_BASE + WORD_COUNT <= 256);

// Every bit pattern of MAX_CODE_BITS bits starts with exactly one code.
consteval bool code_is_complete() {
    unsigned long total = 0;
    size_t symbols = 0;
    for (unsigned bits = 1; bits <= MAX_CODE_BITS; bits++) {
        total += static_cast<unsigned long>(lengths[bits - 1]) << (MAX_CODE_BITS - bits);
        symbols += lengths[bits - 1];
    }
    return total == (1ul << MAX_CODE_BITS) && symbols == sizeof(values);
}
static_assert(code_is_complete());

// A string literal as a template argument.
template <size_t N> struct literal_t {
    char text[N];
    consteval literal_t(const char (&s)[N]) {
        for (size_t i = 0; i < N; i++) {
            text[i] = s[i];
        }
    }
    consteval size_t size() const { return N - 1; }
};

// Called only where a literal cannot be stored, so that compiling fails here.
void message_text_too_long();
void message_text_has_a_character_messages_cannot_hold();

consteval int compare_bytes(const char *a, size_t a_len, const char *b, size_t b_len) {
    for (size_t i = 0; i < a_len && i < b_len; i++) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a_len == b_len ? 0 : a_len < b_len ? -1 : 1;
}

// The index of this text's generated message, or -1. (An index, not a
// pointer: with the sanitizers on, comparing an address with null is no
// constant expression.)
consteval long find_generated(const char *text, size_t len) {
    size_t lo = 0, hi = GENERATED_COUNT;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = compare_bytes(generated[mid].text, generated[mid].length, text, len);
        if (c == 0) {
            return static_cast<long>(mid);
        }
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return -1;
}

struct code_t {
    unsigned bits;
    unsigned length;
};

// The canonical code of a character symbol.
consteval code_t code_of(unsigned symbol) {
    if (symbol == 0 || symbol == SYMBOL_QSTR || (symbol >= WORD_BASE && symbol < WORD_BASE + WORD_COUNT)) {
        message_text_has_a_character_messages_cannot_hold();
    }
    unsigned first = 0, index = 0;
    for (unsigned bits = 1; bits <= MAX_CODE_BITS; bits++) {
        unsigned n = lengths[bits - 1];
        for (unsigned k = 0; k < n; k++) {
            if (values[index + k] == symbol) {
                return {first + k, bits};
            }
        }
        index += n;
        first = (first + n) * 2;
    }
    message_text_has_a_character_messages_cannot_hold();
    return {0, 0};
}

// The code point at text[*i] (UTF-8 below U+0100), moving *i past it.
consteval unsigned next_code_point(const char *text, size_t len, size_t *i) {
    unsigned b = static_cast<unsigned char>(text[*i]);
    *i += 1;
    if (b < 0x80) {
        return b;
    }
    if ((b == 0xC2 || b == 0xC3) && *i < len && (static_cast<unsigned char>(text[*i]) & 0xC0) == 0x80) {
        unsigned c = ((b & 0x1F) << 6) | (static_cast<unsigned char>(text[*i]) & 0x3F);
        *i += 1;
        return c;
    }
    message_text_has_a_character_messages_cannot_hold();
    return 0;
}

consteval size_t encoded_bytes(const char *text, size_t len) {
    if (len > MAX_MESSAGE_BYTES) {
        message_text_too_long();
    }
    size_t bits = 0;
    for (size_t i = 0; i < len;) {
        bits += code_of(next_code_point(text, len, &i)).length;
    }
    return 1 + (bits + 7) / 8;
}

template <size_t K> struct encoded_t {
    unsigned char bytes[K];
};

template <literal_t S> consteval auto encode() {
    encoded_t<encoded_bytes(S.text, S.size())> out{};
    out.bytes[0] = static_cast<unsigned char>(S.size());
    size_t bit = 8;
    for (size_t i = 0; i < S.size();) {
        code_t c = code_of(next_code_point(S.text, S.size(), &i));
        for (unsigned k = c.length; k-- > 0; bit++) {
            if ((c.bits >> k) & 1) {
                out.bytes[bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
            }
        }
    }
    return out;
}

template <literal_t S> inline constexpr auto encoded = encode<S>();

template <literal_t S> consteval const unsigned char *message_bytes() {
    constexpr long found = find_generated(S.text, S.size());
    if constexpr (found >= 0) {
        return generated[found].data;
    } else {
        return encoded<S>.bytes;
    }
}

}  // namespace ox_messages

#define OX_ERROR_TEXT(s) (reinterpret_cast<ox_rom_error_text_t>(::ox_messages::message_bytes<"" s>()))
