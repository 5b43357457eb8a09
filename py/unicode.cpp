// UTF-8 walking and ASCII character classes. Only ASCII letters have case
// and only ASCII characters belong to the classes: the firmware carries no
// Unicode tables.

#include "py/unicode.h"

#include <cstring>

namespace {

// Lead bytes from 0xC0 up to `lowest_lead` (exclusive) and from `end_lead`
// up are refused, as is any lead without exactly its continuation bytes.
bool utf8_check_leads(const uint8_t *p, size_t len, uint8_t lowest_lead, uint8_t end_lead) {
    const uint8_t *end = p + len;
    while (p < end) {
        uint8_t c = *p++;
        size_t follow;
        if (c < 0x80) {
            continue;
        } else if (c < lowest_lead) {
            return false;
        } else if (c < 0xE0) {
            follow = 1;
        } else if (c < 0xF0) {
            follow = 2;
        } else if (c < end_lead) {
            follow = 3;
        } else {
            return false;
        }
        for (; follow > 0; follow--) {
            if (p == end || !utf8_is_continuation(*p)) {
                return false;
            }
            p++;
        }
    }
    return true;
}

}  // namespace

bool utf8_check(const uint8_t *p, size_t len) { return utf8_check_leads(p, len, 0xC0, 0xF8); }

bool utf8_check_strict(const uint8_t *p, size_t len) { return utf8_check_leads(p, len, 0xC2, 0xF5); }

// Counts the bytes that start a character, four at a time: a continuation
// byte is 10xxxxxx, so bit 7 set and bit 6 clear marks one.
size_t utf8_charlen(const uint8_t *p, size_t len) {
    size_t continuations = 0;
    size_t i = 0;
    for (; i + 4 <= len; i += 4) {
        uint32_t w;
        std::memcpy(&w, p + i, sizeof w);
        continuations += static_cast<size_t>(__builtin_popcount(w & ~(w << 1) & 0x80808080u));
    }
    for (; i < len; i++) {
        continuations += utf8_is_continuation(p[i]);
    }
    return len - continuations;
}

unichar utf8_get_char(const uint8_t *p, const uint8_t *end) {
    unichar c = *p++;
    if (c < 0x80) {
        return c;
    }
    c &= c < 0xE0 ? 0x1F : c < 0xF0 ? 0x0F : 0x07;
    while (p < end && utf8_is_continuation(*p)) {
        c = (c << 6) | (*p++ & 0x3F);
    }
    return c;
}

const uint8_t *utf8_next_char(const uint8_t *p, const uint8_t *end) {
    p++;
    while (p < end && utf8_is_continuation(*p)) {
        p++;
    }
    return p;
}

size_t utf8_ptr_to_index(const uint8_t *start, const uint8_t *ptr) {
    return utf8_charlen(start, static_cast<size_t>(ptr - start));
}

size_t utf8_encode(unichar c, uint8_t *out) {
    if (c < 0x80) {
        out[0] = static_cast<uint8_t>(c);
        return 1;
    }
    size_t n = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    static constexpr uint8_t lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (size_t i = n - 1; i > 0; i--) {
        out[i] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    out[0] = static_cast<uint8_t>(lead[n] | c);
    return n;
}

bool unichar_isspace(unichar c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool unichar_isupper(unichar c) {
    return c >= 'A' && c <= 'Z';
}

bool unichar_islower(unichar c) {
    return c >= 'a' && c <= 'z';
}

bool unichar_isalpha(unichar c) {
    return unichar_isupper(c) || unichar_islower(c);
}

bool unichar_isdigit(unichar c) {
    return c >= '0' && c <= '9';
}

bool unichar_isxdigit(unichar c) {
    return unichar_isdigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unichar unichar_tolower(unichar c) {
    return unichar_isupper(c) ? c + ('a' - 'A') : c;
}

unichar unichar_toupper(unichar c) {
    return unichar_islower(c) ? c - ('a' - 'A') : c;
}

unsigned unichar_xdigit_value(unichar c) {
    return unichar_isdigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}
