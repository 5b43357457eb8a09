// Names in the FAT engine: UTF-8 paths to UTF-16 long names and 8.3 short
// names, case folding for lookups, short-name checksums and numbered tails.
//
// Short names hold only ASCII: any other character in a new name becomes "_"
// and makes the short name lossy (the long name keeps it). Bytes above 0x7F
// in short names written elsewhere are read as Latin-1.

#include "lib/oxfat/fat_internal.h"

namespace oxfat {

WCHAR wtoupper(WCHAR c) {
    if (c >= 'a' && c <= 'z') return static_cast<WCHAR>(c - 0x20);
    if (c < 0x80) return c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<WCHAR>(c - 0x20);  // Latin-1
    if (c == 0xFF) return 0x178;
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<WCHAR>(c - 0x20);  // Greek
    if (c >= 0x430 && c <= 0x44F) return static_cast<WCHAR>(c - 0x20);  // Cyrillic
    if (c >= 0x450 && c <= 0x45F) return static_cast<WCHAR>(c - 0x50);
    return c;
}

static bool is_sep(char c) { return c == '/' || c == '\\'; }

// One code point from UTF-8 text; 0xFFFFFFFF for a malformed sequence.
static DWORD utf8_next(const char **p) {
    const BYTE *s = reinterpret_cast<const BYTE *>(*p);
    DWORD c = *s++;
    UINT extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
    if (extra == 9) return UNKNOWN;
    if (extra) c &= 0x3F >> extra;
    for (UINT i = 0; i < extra; i++, s++) {
        if ((*s & 0xC0) != 0x80) return UNKNOWN;
        c = (c << 6) | (*s & 0x3F);
    }
    static constexpr DWORD min_for[] = {0, 0x80, 0x800, 0x10000};
    if (c < min_for[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return UNKNOWN;
    *p = reinterpret_cast<const char *>(s);
    return c;
}

static bool lfn_char_ok(DWORD c) {
    if (c < 0x20 || c == 0x7F) return false;
    for (const char *bad = "\"*:<>?|"; *bad; bad++) {
        if (c == static_cast<BYTE>(*bad)) return false;
    }
    return true;
}

// The long name of the next path segment into nb; *path ends up at the
// segment's separator or end.
static FRESULT parse_lfn(NameBuf *nb, const char **path) {
    const char *p = *path;
    UINT n = 0;
    while (*p && !is_sep(*p)) {
        DWORD c = utf8_next(&p);
        if (c == UNKNOWN || !lfn_char_ok(c)) return FR_INVALID_NAME;
        UINT units = c >= 0x10000 ? 2 : 1;
        if (n + units > FF_MAX_LFN) return FR_INVALID_NAME;
        if (units == 2) {
            c -= 0x10000;
            nb->lfn[n++] = static_cast<WCHAR>(0xD800 | (c >> 10));
            nb->lfn[n++] = static_cast<WCHAR>(0xDC00 | (c & 0x3FF));
        } else {
            nb->lfn[n++] = static_cast<WCHAR>(c);
        }
    }
    nb->len = n;
    nb->lfn[n] = 0;
    *path = p;
    return FR_OK;
}

static bool sfn_forbidden(WCHAR c) {
    for (const char *bad = "+,;=[]"; *bad; bad++) {
        if (c == static_cast<BYTE>(*bad)) return true;
    }
    return false;
}

// The 8.3 form of nb into fn; returns NS_ flags.
static BYTE make_sfn(BYTE *fn, const NameBuf *nb) {
    mem_set(fn, ' ', 11);
    UINT len = nb->len;
    UINT si = 0;
    BYTE flags = 0;
    while (si < len && (nb->lfn[si] == ' ' || nb->lfn[si] == '.')) si++;
    if (si) flags |= NS_LOSS;
    UINT dot = len;
    for (UINT i = len; i-- > si;) {
        if (nb->lfn[i] == '.') {
            dot = i;
            break;
        }
    }
    bool lower = false;
    UINT pos = 0, limit = 8;
    for (UINT i = si; i < len; i++) {
        WCHAR c = nb->lfn[i];
        if (i == dot) {
            pos = 8;
            limit = 11;
            continue;
        }
        if (c == ' ' || c == '.') {
            flags |= NS_LOSS;
            continue;
        }
        if (pos >= limit) {
            flags |= NS_LOSS;  // truncated
            if (limit == 11) break;
            continue;
        }
        if (c >= 0x80 || sfn_forbidden(c)) {
            c = '_';
            flags |= NS_LOSS;
        } else if (c >= 'a' && c <= 'z') {
            lower = true;
            c = static_cast<WCHAR>(c - 0x20);
        }
        fn[pos++] = static_cast<BYTE>(c);
    }
    if (fn[0] == ' ') {
        fn[0] = '_';
        flags |= NS_LOSS;
    }
    if (fn[0] == DDEM) fn[0] = RDDEM;
    // Any name that is not exactly an upper-case 8.3 name keeps its spelling
    // in long-name entries.
    if (flags & NS_LOSS) flags |= NS_LFN;
    if (lower) flags |= NS_LFN;
    return flags;
}

FRESULT create_name(FF_DIR *dp, NameBuf *nb, const char **path) {
    FRESULT res = parse_lfn(nb, path);
    if (res != FR_OK) return res;
    const char *p = *path;
    while (is_sep(*p)) p++;
    *path = p;
    BYTE last = *p ? 0 : NS_LAST;
    BYTE *fn = dp->fn;
    if ((nb->len == 1 && nb->lfn[0] == '.') || (nb->len == 2 && nb->lfn[0] == '.' && nb->lfn[1] == '.')) {
        mem_set(fn, ' ', 11);
        fn[0] = '.';
        if (nb->len == 2) fn[1] = '.';
        fn[NSFLAG] = NS_DOT | last;
        return FR_OK;
    }
    // Trailing spaces and dots are not part of a name.
    while (nb->len && (nb->lfn[nb->len - 1] == ' ' || nb->lfn[nb->len - 1] == '.')) nb->len--;
    nb->lfn[nb->len] = 0;
    if (!nb->len) return FR_INVALID_NAME;
    fn[NSFLAG] = static_cast<BYTE>(make_sfn(fn, nb) | last);
    return FR_OK;
}

BYTE sfn_checksum(const BYTE *sfn) {
    BYTE sum = 0;
    for (UINT i = 0; i < 11; i++) sum = static_cast<BYTE>(((sum & 1) << 7) + (sum >> 1) + sfn[i]);
    return sum;
}

void gen_numname(BYTE *dst, const BYTE *base, const WCHAR *lfn, DWORD seq) {
    mem_copy(dst, base, 11);
    // Past the first few tails the number comes from a hash of the long name,
    // so that many similar names do not each scan the directory many times.
    if (seq > 5) {
        DWORD h = 0;
        for (const WCHAR *w = lfn; *w; w++) h = h * 31 + *w;
        seq = 6 + (h + seq * 7919) % 999990;
    }
    char tail[8];
    UINT n = 0;
    do {
        tail[7 - n++] = static_cast<char>('0' + seq % 10);
        seq /= 10;
    } while (seq);
    tail[7 - n++] = '~';
    UINT body = 0;
    while (body < 8 && base[body] != ' ') body++;
    if (body > 8 - n) body = 8 - n;
    for (UINT i = 0; i < n; i++) dst[body + i] = static_cast<BYTE>(tail[8 - n + i]);
    for (UINT i = body + n; i < 8; i++) dst[i] = ' ';
}

static bool put_utf8(char *dst, UINT dsize, UINT *pos, DWORD c) {
    BYTE tmp[4];
    UINT n;
    if (c < 0x80) { tmp[0] = static_cast<BYTE>(c); n = 1; }
    else if (c < 0x800) { tmp[0] = static_cast<BYTE>(0xC0 | (c >> 6)); tmp[1] = static_cast<BYTE>(0x80 | (c & 0x3F)); n = 2; }
    else if (c < 0x10000) {
        tmp[0] = static_cast<BYTE>(0xE0 | (c >> 12)); tmp[1] = static_cast<BYTE>(0x80 | ((c >> 6) & 0x3F));
        tmp[2] = static_cast<BYTE>(0x80 | (c & 0x3F)); n = 3;
    } else {
        tmp[0] = static_cast<BYTE>(0xF0 | (c >> 18)); tmp[1] = static_cast<BYTE>(0x80 | ((c >> 12) & 0x3F));
        tmp[2] = static_cast<BYTE>(0x80 | ((c >> 6) & 0x3F)); tmp[3] = static_cast<BYTE>(0x80 | (c & 0x3F)); n = 4;
    }
    if (*pos + n >= dsize) return false;
    mem_copy(dst + *pos, tmp, n);
    *pos += n;
    return true;
}

bool utf16_to_utf8(char *dst, UINT dsize, const WCHAR *src, UINT len) {
    UINT pos = 0;
    for (UINT i = 0; i < len; i++) {
        DWORD c = src[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (src[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return false;
        }
        if (c == 0 || !put_utf8(dst, dsize, &pos, c)) return false;
    }
    dst[pos] = 0;
    return true;
}

void sfn_text(char *dst, UINT dsize, const BYTE *entry, bool with_case) {
    UINT pos = 0;
    BYTE nt = with_case ? entry[DIR_NTRES] : 0;
    for (UINT i = 0; i < 11; i++) {
        DWORD c = entry[i];
        if (c == ' ') continue;
        if (i == 8) {
            if (pos + 1 >= dsize) break;
            dst[pos++] = '.';
        }
        if (i == 0 && c == RDDEM) c = DDEM;
        if (c >= 'A' && c <= 'Z' && (nt & (i < 8 ? NTRES_LOWER_BODY : NTRES_LOWER_EXT))) c += 0x20;
        if (!put_utf8(dst, dsize, &pos, c)) break;
    }
    dst[pos] = 0;
}

}  // namespace oxfat
