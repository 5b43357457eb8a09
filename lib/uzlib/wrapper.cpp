// The zlib and gzip wrappers around a DEFLATE stream: headers, trailers and
// their checksums.
#include "lib/uzlib/uzlib.h"
#include "lib/uzlib/uzlib_internal.h"

namespace {

constexpr uint8_t GZIP_FHCRC = 0x02;
constexpr uint8_t GZIP_FEXTRA = 0x04;
constexpr uint8_t GZIP_FNAME = 0x08;
constexpr uint8_t GZIP_FCOMMENT = 0x10;

size_t input_left(const uzlib_uncomp *d) {
    return static_cast<size_t>(d->source_limit - d->source);
}

bool skip(uzlib_uncomp *d, size_t n) {
    if (input_left(d) < n) {
        return false;
    }
    d->source += n;
    return true;
}

bool skip_text(uzlib_uncomp *d) {
    while (d->source != d->source_limit) {
        if (*d->source++ == 0) {
            return true;
        }
    }
    return false;
}

uint32_t read_be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint32_t read_le32(const uint8_t *p) {
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

// The CRC-32 table (reflected polynomial 0xEDB88320), made at compile time.
constexpr auto make_crc_table() {
    struct table_t {
        uint32_t entry[256];
    } table{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) {
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table.entry[n] = c;
    }
    return table;
}
constexpr auto crc_table = make_crc_table();
static_assert(crc_table.entry[1] == 0x77073096u);

}  // namespace

uint32_t uzlib_adler32(const uint8_t *data, size_t len) {
    // 5552 bytes is the most that can be summed before the 32-bit sums must
    // be reduced modulo 65521.
    constexpr uint32_t BASE = 65521;
    uint32_t a = 1;
    uint32_t b = 0;
    while (len != 0) {
        size_t n = len < 5552 ? len : 5552;
        len -= n;
        for (; n >= 4; n -= 4, data += 4) {
            a += data[0];
            b += a;
            a += data[1];
            b += a;
            a += data[2];
            b += a;
            a += data[3];
            b += a;
        }
        for (; n != 0; n--) {
            a += *data++;
            b += a;
        }
        a %= BASE;
        b %= BASE;
    }
    return (b << 16) | a;
}

uint32_t uzlib_crc32(const uint8_t *data, size_t len) {
    uint32_t c = 0xFFFFFFFFu;
    while (len-- != 0) {
        c = crc_table.entry[(c ^ *data++) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

int uzlib_zlib_parse_header(uzlib_uncomp *d) {
    if (input_left(d) < 2) {
        return UZLIB_DATA_ERROR;
    }
    unsigned cmf = d->source[0];
    unsigned flg = d->source[1];
    bool checked = (cmf * 256 + flg) % 31 == 0;
    bool deflate = (cmf & 0x0F) == 8 && (cmf >> 4) <= 7;
    bool no_dictionary = (flg & 0x20) == 0;
    if (!checked || !deflate || !no_dictionary) {
        return UZLIB_DATA_ERROR;
    }
    d->source += 2;
    d->wrapper = UZLIB_WRAPPER_ZLIB;
    return static_cast<int>(cmf >> 4);
}

int uzlib_gzip_parse_header(uzlib_uncomp *d) {
    if (input_left(d) < 10 || d->source[0] != 0x1F || d->source[1] != 0x8B || d->source[2] != 0x08) {
        return UZLIB_DATA_ERROR;
    }
    uint8_t flags = d->source[3];
    if (flags > 31) {
        return UZLIB_DATA_ERROR;
    }
    // Flags, modification time, extra flags and system.
    d->source += 10;
    if (flags & GZIP_FEXTRA) {
        if (input_left(d) < 2) {
            return UZLIB_DATA_ERROR;
        }
        size_t extra = d->source[0] | (d->source[1] << 8);
        if (!skip(d, 2 + extra)) {
            return UZLIB_DATA_ERROR;
        }
    }
    if ((flags & GZIP_FNAME) && !skip_text(d)) {
        return UZLIB_DATA_ERROR;
    }
    if ((flags & GZIP_FCOMMENT) && !skip_text(d)) {
        return UZLIB_DATA_ERROR;
    }
    if ((flags & GZIP_FHCRC) && !skip(d, 2)) {
        return UZLIB_DATA_ERROR;
    }
    d->wrapper = UZLIB_WRAPPER_GZIP;
    return 0;
}

int uzlib_check_trailer(uzlib_uncomp *d) {
    uzlib_drop_to_byte(d);
    size_t out_len = static_cast<size_t>(d->dest - d->dest_start);
    if (d->wrapper == UZLIB_WRAPPER_ZLIB) {
        if (input_left(d) < 4) {
            return UZLIB_DATA_ERROR;
        }
        uint32_t expected = read_be32(d->source);
        d->source += 4;
        return uzlib_adler32(d->dest_start, out_len) == expected ? UZLIB_OK : UZLIB_CHKSUM_ERROR;
    }
    if (d->wrapper == UZLIB_WRAPPER_GZIP) {
        // The length field that follows the CRC is read and not compared.
        if (input_left(d) < 8) {
            return UZLIB_DATA_ERROR;
        }
        uint32_t expected = read_le32(d->source);
        d->source += 8;
        return uzlib_crc32(d->dest_start, out_len) == expected ? UZLIB_OK : UZLIB_CHKSUM_ERROR;
    }
    return UZLIB_OK;
}
