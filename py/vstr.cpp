// Growable text buffers.
//
// Every size computed here is checked for wrap-around before it reaches the
// allocator: a request that cannot be represented raises MemoryError rather
// than allocating a short block that later writes would run past.
#include "py/vstr.h"

#include <cstring>

#include "py/misc.h"
#include "py/runtime.h"

namespace {

// Growth leaves at least 16 bytes of slack so that appending byte by byte
// reallocates rarely.
constexpr size_t VSTR_SLACK = 16;

// Rounds need up to a multiple of 8 that leaves 17 to 24 spare bytes: need 10 gives (26 & ~7) + 8
// = 32. The check beforehand covers both additions, 16 and 8, so neither can wrap to a small size.
size_t vstr_grown_alloc(size_t need) {
    if (need > SIZE_MAX - VSTR_SLACK - 8) {
        m_malloc_fail(SIZE_MAX);
    }
    return ((need + VSTR_SLACK) & ~size_t(7)) + 8;
}

[[noreturn]] void vstr_raise_fixed_full() { ox_raise_msg(&ox_type_RuntimeError, nullptr); }

void vstr_print_strn(void *data, const char *str, size_t len) {
    vstr_add_strn(static_cast<vstr_t *>(data), str, len);
}

// Tells whether p points into the buffer's allocation, spare bytes included. The addresses are
// compared as integers because ordering pointers into unrelated blocks has no defined result.
bool vstr_holds(const vstr_t *vstr, const char *p) {
    uintptr_t at = reinterpret_cast<uintptr_t>(p);
    uintptr_t start = reinterpret_cast<uintptr_t>(vstr->buf);
    return vstr->buf != nullptr && at >= start && at - start < vstr->alloc;
}

}  // namespace

void vstr_init(vstr_t *vstr, size_t alloc) {
    if (alloc < 1) {
        alloc = 1;
    }
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = static_cast<char *>(m_malloc(alloc));
    vstr->fixed_buf = false;
}

// The extra byte leaves room for a terminator, so vstr_null_terminated_str need not reallocate
// afterwards. The len bytes already count as content but are not filled in; the caller must write
// them.
void vstr_init_len(vstr_t *vstr, size_t len) {
    if (len == SIZE_MAX) {
        m_malloc_fail(len);
    }
    vstr_init(vstr, len + 1);
    vstr->len = len;
}

void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf) {
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = buf;
    vstr->fixed_buf = true;
}

// print keeps the address of vstr, so the vstr must stay in place for as long as print is used.
void vstr_init_print(vstr_t *vstr, size_t alloc, ox_print_t *print) {
    vstr_init(vstr, alloc);
    print->data = vstr;
    print->print_strn = vstr_print_strn;
}

vstr_t *vstr_new(size_t alloc) {
    vstr_t *vstr = static_cast<vstr_t *>(m_malloc(sizeof(vstr_t)));
    vstr_init(vstr, alloc);
    return vstr;
}

// Releases the header as well as the text, so it suits buffers from vstr_new; a vstr embedded
// elsewhere takes vstr_clear instead.
void vstr_free(vstr_t *vstr) {
    if (vstr == nullptr) {
        return;
    }
    vstr_clear(vstr);
    m_free(vstr);
}

void vstr_clear(vstr_t *vstr) {
    // A fixed buffer is the caller's storage, so it is only forgotten here.
    if (!vstr->fixed_buf) {
        m_free(vstr->buf);
    }
    vstr->buf = nullptr;
    vstr->alloc = 0;
    vstr->len = 0;
}

void vstr_reset(vstr_t *vstr) { vstr->len = 0; }

char *vstr_str(vstr_t *vstr) { return vstr->buf; }

size_t vstr_len(const vstr_t *vstr) { return vstr->len; }

// Makes room for size more bytes without changing len. With len 10 and alloc 16, a request for 8
// exceeds the 6 free bytes and the block grows to vstr_grown_alloc(18) = 40. Pointers into the old
// block must not be used after a growth.
void vstr_ensure_extra(vstr_t *vstr, size_t size) {
    // The subtraction cannot wrap because len <= alloc, whereas len + size could.
    if (size <= vstr->alloc - vstr->len) {
        return;
    }
    if (vstr->fixed_buf) {
        vstr_raise_fixed_full();
    }
    if (size > SIZE_MAX - vstr->len) {
        m_malloc_fail(SIZE_MAX);
    }
    size_t alloc = vstr_grown_alloc(vstr->len + size);
    vstr->buf = static_cast<char *>(m_realloc(vstr->buf, alloc));
    vstr->alloc = alloc;
}

// Appends len bytes for the caller to fill and returns where they start. The pointer holds only
// until the buffer next grows.
char *vstr_add_len(vstr_t *vstr, size_t len) {
    vstr_ensure_extra(vstr, len);
    char *at = vstr->buf + vstr->len;
    vstr->len += len;
    return at;
}

// Unlike vstr_add_len, this enlarges alloc by exactly size and leaves len alone. The result points
// at the old end of the allocation, not the end of the text: alloc 16 extended by 8 returns buf +
// 16.
char *vstr_extend(vstr_t *vstr, size_t size) {
    if (vstr->fixed_buf) {
        vstr_raise_fixed_full();
    }
    if (size > SIZE_MAX - vstr->alloc) {
        m_malloc_fail(SIZE_MAX);
    }
    size_t alloc = vstr->alloc + size;
    vstr->buf = static_cast<char *>(m_realloc(vstr->buf, alloc));
    char *at = vstr->buf + vstr->alloc;
    vstr->alloc = alloc;
    return at;
}

// The terminator lies beyond len and is not counted, so the next append overwrites it. A fixed
// buffer needs one free byte, or this raises.
char *vstr_null_terminated_str(vstr_t *vstr) {
    vstr_ensure_extra(vstr, 1);
    vstr->buf[vstr->len] = '\0';
    return vstr->buf;
}

void vstr_add_byte(vstr_t *vstr, uint8_t v) { *vstr_add_len(vstr, 1) = static_cast<char>(v); }

// Encodes c as UTF-8 in one to four bytes. For example 0x20AC takes the three-byte branch and
// becomes E2 82 AC.
void vstr_add_char(vstr_t *vstr, uint32_t c) {
    char utf8[4];
    size_t n;
    if (c < 0x80) {
        utf8[0] = static_cast<char>(c);
        n = 1;
    } else if (c < 0x800) {
        utf8[0] = static_cast<char>(0xC0 | (c >> 6));
        utf8[1] = static_cast<char>(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        utf8[0] = static_cast<char>(0xE0 | (c >> 12));
        utf8[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8[2] = static_cast<char>(0x80 | (c & 0x3F));
        n = 3;
    } else if (c <= 0x10FFFF) {
        utf8[0] = static_cast<char>(0xF0 | (c >> 18));
        utf8[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        utf8[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8[3] = static_cast<char>(0x80 | (c & 0x3F));
        n = 4;
    } else {
        return;  // not a code point; callers reject these first
    }
    vstr_add_strn(vstr, utf8, n);
}

void vstr_add_str(vstr_t *vstr, const char *str) { vstr_add_strn(vstr, str, std::strlen(str)); }

void vstr_add_strn(vstr_t *vstr, const char *str, size_t len) {
    if (len == 0) {
        return;
    }
    // Growing may move the buffer; a source inside it moves along.
    bool inside = vstr_holds(vstr, str);
    size_t offset = inside ? static_cast<size_t>(str - vstr->buf) : 0;
    char *dest = vstr_add_len(vstr, len);
    if (inside) {
        str = vstr->buf + offset;
    }
    // A source inside the buffer can run into the destination, hence memmove rather than memcpy.
    std::memmove(dest, str, len);
}

void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, uint8_t b) {
    if (byte_pos > vstr->len) {
        byte_pos = vstr->len;
    }
    // Room must be made before the tail is shifted, since the shift writes one byte past the
    // current len and growth may move the buffer.
    vstr_ensure_extra(vstr, 1);
    std::memmove(vstr->buf + byte_pos + 1, vstr->buf + byte_pos, vstr->len - byte_pos);
    vstr->buf[byte_pos] = static_cast<char>(b);
    vstr->len++;
}

void vstr_ins_char(vstr_t *vstr, size_t char_pos, uint32_t chr) {
    vstr_ins_byte(vstr, char_pos, static_cast<uint8_t>(chr & 0xFF));
}

void vstr_cut_head_bytes(vstr_t *vstr, size_t bytes_to_cut) {
    if (bytes_to_cut >= vstr->len) {
        vstr->len = 0;
        return;
    }
    // len is lowered first so that it is also the number of bytes to move: cutting 3 of 10 moves 7
    // bytes to the front.
    vstr->len -= bytes_to_cut;
    std::memmove(vstr->buf, vstr->buf + bytes_to_cut, vstr->len);
}

void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut) {
    vstr->len = bytes_to_cut >= vstr->len ? 0 : vstr->len - bytes_to_cut;
}

void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut) {
    if (byte_pos >= vstr->len) {
        return;
    }
    // Comparing the cut with the bytes after byte_pos avoids computing byte_pos + bytes_to_cut,
    // which could wrap. With len 10, position 3 and a cut of 4, after is 7, the last 3 bytes move
    // down to position 3 and len becomes 6.
    size_t after = vstr->len - byte_pos;
    if (bytes_to_cut >= after) {
        vstr->len = byte_pos;
        return;
    }
    std::memmove(vstr->buf + byte_pos, vstr->buf + byte_pos + bytes_to_cut, after - bytes_to_cut);
    vstr->len -= bytes_to_cut;
}

// Formatted pieces arrive through vstr_print_strn, so they are appended to the existing text and
// the buffer grows as they come.
void vstr_printf(vstr_t *vstr, const char *fmt, ...) {
    ox_print_t print = {vstr, vstr_print_strn};
    va_list args;
    va_start(args, fmt);
    ox_vprintf(&print, fmt, args);
    va_end(args);
}
