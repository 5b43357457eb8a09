// Decoding compressed messages.
//
// A message is byte 0, its decoded length L, then a bit stream read from the
// most significant bit of each byte. Each code is read with the canonical
// Huffman rule (codes of one length are consecutive numbers; the first code
// of length n + 1 is twice the first code of length n plus the count of
// length n): after each bit, a code below `limit` is complete. Symbols
// expand to a character, a dictionary word (whose bytes expand like symbols)
// or the text of a constant interned string.
//
// Output goes into the caller's buffer of L + 1 bytes, usually on its stack,
// so texts can be produced when the heap is exhausted. Whatever the bits say,
// nothing is written past those L + 1 bytes and no table is read out of
// range: a piece that would run past L is cut, words nest at most
// MAX_WORD_NESTING deep, and a bit pattern without a code ends the decoding
// with the rest of the L bytes filled with '?' (callers print L bytes).
#include "py/error_text.h"

#include <cstdint>
#include <cstring>

#include "py/qstr.h"

namespace {

using namespace ox_messages;

constexpr unsigned MAX_WORD_NESTING = 4;

// Each interned string a message refers to has the id the generator gave it.
#define OX_MESSAGES_CHECK_QSTR(name, id) static_assert(OX_QSTR_##name == (id));
OX_MESSAGES_FOR_EACH_QSTR(OX_MESSAGES_CHECK_QSTR)
#undef OX_MESSAGES_CHECK_QSTR

struct bit_reader_t {
    const uint8_t *data;
    size_t bit;
};

unsigned read_bit(bit_reader_t *r) {
    unsigned b = (r->data[r->bit / 8] >> (7 - r->bit % 8)) & 1;
    r->bit++;
    return b;
}

unsigned read_bits(bit_reader_t *r, unsigned n) {
    unsigned v = 0;
    while (n-- > 0) {
        v = v * 2 + read_bit(r);
    }
    return v;
}

// The next symbol, or -1 for a bit pattern the tables give no code.
int read_symbol(bit_reader_t *r) {
    unsigned code = 0, limit = 0, index = 0;
    for (size_t count = 1; count < sizeof lengths; count++) {
        code = code * 2 + read_bit(r);
        if (code < limit) {
            size_t at = index + code - limit;
            return at < sizeof values ? values[at] : -1;
        }
        limit = limit * 2 + lengths[count];
        index += lengths[count];
    }
    return -1;
}

struct text_out_t {
    char *dst;
    size_t len;
    size_t cap;  // the decoded length L
};

bool out_full(const text_out_t *out) { return out->len >= out->cap; }

void out_bytes(text_out_t *out, const char *bytes, size_t n) {
    size_t room = out->cap - out->len;
    if (n > room) {
        n = room;
    }
    std::memcpy(out->dst + out->len, bytes, n);
    out->len += n;
}

void out_code_point(text_out_t *out, unsigned c) {
    char utf8[2];
    if (c < 0x80) {
        utf8[0] = static_cast<char>(c);
        out_bytes(out, utf8, 1);
    } else {
        utf8[0] = static_cast<char>(0xC0 | (c >> 6));
        utf8[1] = static_cast<char>(0x80 | (c & 0x3F));
        out_bytes(out, utf8, 2);
    }
}

// Word n's bytes: the words lie in groups by length, 2 bytes first.
const mchar_t *word_bytes(unsigned n, size_t *size) {
    size_t start = 0;
    for (size_t k = 0; k < sizeof wlencount; k++) {
        *size = k + 2;
        if (n < wlencount[k]) {
            start += n * *size;
            return start + *size <= sizeof words ? &words[start] : nullptr;
        }
        n -= wlencount[k];
        start += wlencount[k] * *size;
    }
    return nullptr;
}

void out_symbol(text_out_t *out, unsigned s, unsigned depth) {
    if (s < WORD_BASE || s >= WORD_BASE + WORD_COUNT) {
        out_code_point(out, s);
        return;
    }
    size_t size;
    const mchar_t *word = word_bytes(s - WORD_BASE, &size);
    if (word == nullptr || depth >= MAX_WORD_NESTING) {
        return;
    }
    for (size_t i = 0; i < size; i++) {
        out_symbol(out, word[i], depth + 1);
    }
}

// Interned strings of the constant pools, whose ids are fixed at build time;
// read from the pools themselves, so decoding needs no interpreter instance.
void out_qstr(text_out_t *out, qstr q) {
    for (const qstr_pool_t *pool = &ox_qstr_const_pool; pool != nullptr; pool = pool->prev) {
        if (q >= pool->total_prev_len && q - pool->total_prev_len < pool->len) {
            size_t at = q - pool->total_prev_len;
            out_bytes(out, pool->qstrs[at], pool->lengths[at]);
            return;
        }
    }
}

}  // namespace

size_t ox_decompress_rom_string_length(ox_rom_error_text_t msg) { return *reinterpret_cast<const uint8_t *>(msg); }

void ox_decompress_rom_string(char *dst, ox_rom_error_text_t msg) {
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(msg);
    text_out_t out = {dst, 0, bytes[0]};
    bit_reader_t bits = {bytes + 1, 0};
    while (!out_full(&out)) {
        int s = read_symbol(&bits);
        if (s < 0) {
            std::memset(dst + out.len, '?', out.cap - out.len);
            out.len = out.cap;
            break;
        }
        if (unsigned(s) == SYMBOL_QSTR) {
            out_qstr(&out, read_bits(&bits, QSTR_ID_BITS));
        } else {
            out_symbol(&out, unsigned(s), 0);
        }
    }
    dst[out.len] = '\0';
}
