// The settings file reader: one pass over the file per lookup, one byte at a
// time, keeping nothing but the value being read.
//
// The reader needs no buffer of its own because the firmware's own lookups
// run before the interpreter's heap exists (the memory sizes) and give
// fixed buffers of their own.
#include "supervisor/settings.h"

#include <cstring>

#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

const settings_source_t *settings_source = nullptr;

// The open file. Once the end has been seen every further read is the end,
// which is also how a table header ends the search.
struct reader_t {
    const settings_source_t *source;
    bool at_end;
};

uint8_t next_byte(reader_t *r) {
    if (r->at_end) {
        return 0;
    }
    const uint8_t c = r->source->read_byte(r->source->context);
    if (c == 0) {
        r->at_end = true;
    }
    return c;
}

bool is_blank(uint8_t c) { return c == ' ' || c == '\t'; }

// Reads up to and including the line feed (or to the end).
void skip_line(reader_t *r) {
    uint8_t c;
    do {
        c = next_byte(r);
    } while (c != '\n' && c != 0);
}

// ---- Appending to the value ---------------------------------------------------------

// A fixed buffer takes bytes while there is room and counts the rest.
void append_byte(vstr_t *vstr, uint8_t c) {
    if (!vstr->fixed_buf) {
        vstr_add_byte(vstr, c);
    } else {
        if (vstr->len < vstr->alloc) {
            vstr->buf[vstr->len] = char(c);
        }
        vstr->len++;
    }
}

// A code point in UTF-8. In a fixed buffer a code point that would leave no
// room for a terminating zero is only counted.
void append_code_point(vstr_t *vstr, uint32_t cp) {
    char bytes[4];
    size_t n;
    if (cp < 0x80) {
        bytes[0] = char(cp);
        n = 1;
    } else if (cp < 0x800) {
        bytes[0] = char(0xC0 | (cp >> 6));
        bytes[1] = char(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        bytes[0] = char(0xE0 | (cp >> 12));
        bytes[1] = char(0x80 | ((cp >> 6) & 0x3F));
        bytes[2] = char(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        bytes[0] = char(0xF0 | (cp >> 18));
        bytes[1] = char(0x80 | ((cp >> 12) & 0x3F));
        bytes[2] = char(0x80 | ((cp >> 6) & 0x3F));
        bytes[3] = char(0x80 | (cp & 0x3F));
        n = 4;
    }
    if (!vstr->fixed_buf) {
        vstr_add_strn(vstr, bytes, n);
    } else {
        if (vstr->len + n < vstr->alloc) {
            memcpy(vstr->buf + vstr->len, bytes, n);
        }
        vstr->len += n;
    }
}

// ---- Values ------------------------------------------------------------------------

int hex_digit(uint8_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The `digits` hexadecimal digits of a \u or \U escape.
settings_err_t read_unicode_escape(reader_t *r, int digits, vstr_t *vstr) {
    uint32_t cp = 0;
    bool all_hex = true;
    for (int i = 0; i < digits; ++i) {
        const int d = hex_digit(next_byte(r));
        if (d < 0) {
            all_hex = false;  // the rest of the digits are still consumed
        } else {
            cp = (cp << 4) | uint32_t(d);
        }
    }
    if (!all_hex) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    if (cp >= 0x110000) {
        return SETTINGS_ERR_UNICODE;
    }
    append_code_point(vstr, cp);
    return SETTINGS_OK;
}

// The character after a backslash.
settings_err_t read_escape(reader_t *r, vstr_t *vstr) {
    const uint8_t c = next_byte(r);
    switch (c) {
        case 'b': append_byte(vstr, 0x08); return SETTINGS_OK;
        case 'f': append_byte(vstr, 0x0C); return SETTINGS_OK;
        case 'n': append_byte(vstr, 0x0A); return SETTINGS_OK;
        case 'r': append_byte(vstr, 0x0D); return SETTINGS_OK;
        case 't': append_byte(vstr, 0x09); return SETTINGS_OK;
        case 'v': append_byte(vstr, 0x0B); return SETTINGS_OK;
        case 'u': return read_unicode_escape(r, 4, vstr);
        case 'U': return read_unicode_escape(r, 8, vstr);
        case '\n':
        case 0: return SETTINGS_ERR_BAD_VALUE;  // no continued lines
        default: append_byte(vstr, c); return SETTINGS_OK;
    }
}

// After the opening quote: the string, then only blanks or a comment.
settings_err_t read_quoted(reader_t *r, vstr_t *vstr) {
    for (;;) {
        const uint8_t c = next_byte(r);
        if (c == '\n' || c == 0) {
            return SETTINGS_ERR_BAD_VALUE;
        }
        if (c == '"') {
            break;
        }
        if (c == '\\') {
            const settings_err_t err = read_escape(r, vstr);
            if (err != SETTINGS_OK) {
                return err;
            }
        } else {
            append_byte(vstr, c);
        }
    }
    uint8_t c;
    do {
        c = next_byte(r);
    } while (is_blank(c) || c == '\r');
    if (c == '#') {
        skip_line(r);
        return SETTINGS_OK;
    }
    return c == '\n' || c == 0 ? SETTINGS_OK : SETTINGS_ERR_BAD_VALUE;
}

// From the value's first byte `c` to the end of the line or a comment,
// without the trailing blanks.
settings_err_t read_unquoted(reader_t *r, uint8_t c, vstr_t *vstr) {
    size_t trailing = 0;
    while (c != '\n' && c != 0 && c != '#') {
        append_byte(vstr, c);
        trailing = is_blank(c) || c == '\r' ? trailing + 1 : 0;
        c = next_byte(r);
    }
    vstr->len -= trailing;
    if (c == '#') {
        skip_line(r);
    }
    return SETTINGS_OK;
}

settings_err_t read_value(reader_t *r, vstr_t *vstr, bool *quoted) {
    uint8_t c;
    do {
        c = next_byte(r);
    } while (is_blank(c) || c == '\r');
    if (c == '\n' || c == 0) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    *quoted = c == '"';
    return *quoted ? read_quoted(r, vstr) : read_unquoted(r, c, vstr);
}

// ---- Finding the key -------------------------------------------------------------

// At the start of a line: whether this line is `key` = ...; on a match the
// reader stands after the "=", otherwise at the start of the next line.
bool line_has_key(reader_t *r, const char *key, uint8_t c) {
    const char *k = key;
    while (*k != '\0' && c == uint8_t(*k)) {
        ++k;
        c = next_byte(r);
    }
    if (*k == '\0') {
        while (is_blank(c)) {
            c = next_byte(r);
        }
        if (c == '=') {
            return true;
        }
    }
    if (c != '\n') {
        skip_line(r);
    }
    return false;
}

settings_err_t find_and_read(reader_t *r, const char *key, vstr_t *vstr, bool *quoted) {
    for (;;) {
        uint8_t c;
        do {
            c = next_byte(r);
        } while (is_blank(c) || c == '\r');
        // A table header ends the part of the file that is searched.
        if (c == 0 || c == '[') {
            return SETTINGS_ERR_NOT_FOUND;
        }
        if (c != '\n' && line_has_key(r, key, c)) {
            return read_value(r, vstr, quoted);
        }
    }
}

// ---- Typed readers -----------------------------------------------------------------

settings_err_t get_unquoted(const char *key, char *buffer, size_t size) {
    bool quoted = false;
    const settings_err_t err = settings_get_buf_terminated(key, buffer, size, &quoted);
    if (err != SETTINGS_OK) {
        return err;
    }
    return quoted ? SETTINGS_ERR_BAD_VALUE : SETTINGS_OK;
}

settings_err_t get_bool(const char *key, bool *value) {
    char buffer[16];
    const settings_err_t err = get_unquoted(key, buffer, sizeof buffer);
    if (err != SETTINGS_OK) {
        return err;
    }
    if (strcmp(buffer, "true") == 0 || strcmp(buffer, "false") == 0) {
        *value = buffer[0] == 't';
        return SETTINGS_OK;
    }
    return SETTINGS_ERR_BAD_VALUE;
}

int digit_value(char c, int base) {
    const int d = hex_digit(uint8_t(c));
    return d >= 0 && d < base ? d : -1;
}

// An optional sign, then 0x/0X hexadecimal, 0-led octal or decimal digits,
// then nothing but blanks; clamped to the signed 32-bit range.
bool parse_int(const char *text, int32_t *value) {
    const char *p = text;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') {
        ++p;
    }
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    int64_t magnitude = 0;
    const char *digits = p;
    for (int d; (d = digit_value(*p, base)) >= 0; ++p) {
        magnitude = magnitude * base + d;
        if (magnitude > int64_t(INT32_MAX) + 1) {
            magnitude = int64_t(INT32_MAX) + 1;
        }
    }
    if (p == digits) {
        return false;
    }
    while (*p == ' ' || *p == '\t' || *p == '\r') {
        ++p;
    }
    if (*p != '\0') {
        return false;
    }
    const int64_t signed_value = negative ? -magnitude : magnitude;
    *value = signed_value > INT32_MAX ? INT32_MAX : int32_t(signed_value);
    return true;
}

settings_err_t get_int(const char *key, int32_t *value) {
    char buffer[16];
    const settings_err_t err = get_unquoted(key, buffer, sizeof buffer);
    if (err != SETTINGS_OK) {
        return err;
    }
    return parse_int(buffer, value) ? SETTINGS_OK : SETTINGS_ERR_BAD_VALUE;
}

ox_float_t flip_sign(ox_float_t f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    bits ^= 0x80000000u;
    memcpy(&f, &bits, sizeof bits);
    return f;
}

// An optional sign, then "inf", "nan" or a number the float parser reads
// whole. Digit-group underscores, which the parser would skip, are refused.
bool parse_float(const char *text, ox_float_t *value) {
    const char *p = text;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') {
        ++p;
    }
    const size_t len = strlen(p);
    ox_float_t f;
    if (strcmp(p, "inf") == 0) {
        f = __builtin_inff();
    } else if (strcmp(p, "nan") == 0) {
        f = __builtin_nanf("");
    } else {
        if (len == 0 || strchr(p, '_') != nullptr) {
            return false;
        }
        const char *end = ox_parse_float_internal(p, p + len, &f);
        if (end != p + len) {
            return false;
        }
    }
    *value = negative ? flip_sign(f) : f;
    return true;
}

settings_err_t get_float(const char *key, ox_float_t *value) {
    char buffer[48];
    const settings_err_t err = get_unquoted(key, buffer, sizeof buffer);
    if (err != SETTINGS_OK) {
        return err;
    }
    return parse_float(buffer, value) ? SETTINGS_OK : SETTINGS_ERR_BAD_VALUE;
}

// The console report of the firmware's own lookups; a missing file or key
// is normal and says nothing.
void report_error(const char *key, settings_err_t err) {
    ox_rom_error_text_t what;
    switch (err) {
        case SETTINGS_ERR_UNICODE: what = OX_ERROR_TEXT("Invalid unicode escape"); break;
        case SETTINGS_ERR_BAD_VALUE: what = OX_ERROR_TEXT("Invalid format"); break;
        case SETTINGS_ERR_LENGTH: what = OX_ERROR_TEXT("Internal error"); break;
        default: return;
    }
    ox_cprintf(&ox_plat_print, OX_ERROR_TEXT("An error occurred while retrieving '%s':\r\n"), key);
    ox_cprintf(&ox_plat_print, what);
    ox_print_str(&ox_plat_print, "\n");
}

}  // namespace

void settings_set_source(const settings_source_t *source) { settings_source = source; }

settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted) {
    const settings_source_t *source = settings_source;
    if (source == nullptr || !source->open(source->context)) {
        return SETTINGS_ERR_OPEN;
    }
    reader_t reader = {source, false};
    bool value_quoted = false;
    const size_t start_len = vstr->len;
    const settings_err_t err = find_and_read(&reader, key, vstr, &value_quoted);
    source->close(source->context);
    if (err != SETTINGS_OK) {
        vstr->len = start_len;
        return err;
    }
    *quoted = value_quoted;
    return SETTINGS_OK;
}

settings_err_t settings_get_buf_terminated(const char *key, char *buffer, size_t size, bool *quoted) {
    if (size == 0) {
        return SETTINGS_ERR_LENGTH;
    }
    // The text goes straight into the caller's buffer; it is terminated only
    // when the lookup succeeds.
    vstr_t vstr;
    vstr_init_fixed_buf(&vstr, size, buffer);
    bool value_quoted = false;
    settings_err_t err = settings_get_vstr(key, &vstr, &value_quoted);
    if (err == SETTINGS_OK && vstr.len + 1 > size) {
        err = SETTINGS_ERR_LENGTH;
    }
    if (err != SETTINGS_OK) {
        return err;
    }
    buffer[vstr.len] = '\0';
    *quoted = value_quoted;
    return SETTINGS_OK;
}

settings_err_t settings_get_str(const char *key, char *buffer, size_t size) {
    bool quoted = false;
    settings_err_t err = settings_get_buf_terminated(key, buffer, size, &quoted);
    if (err == SETTINGS_OK && !quoted) {
        err = SETTINGS_ERR_BAD_VALUE;
    }
    report_error(key, err);
    return err;
}

settings_err_t settings_get_int(const char *key, int32_t *value) {
    const settings_err_t err = get_int(key, value);
    report_error(key, err);
    return err;
}

settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr) {
    bool quoted = false;
    return settings_get_vstr(key, vstr, &quoted);
}

settings_err_t settings_get_obj(const char *key, ox_obj_t *value) {
    vstr_t vstr;
    vstr_init(&vstr, 32);
    bool quoted = false;
    const settings_err_t err = settings_get_vstr(key, &vstr, &quoted);
    if (err != SETTINGS_OK || quoted) {
        if (err == SETTINGS_OK) {
            *value = ox_obj_new_str(vstr.buf, vstr.len);
        }
        vstr_clear(&vstr);
        return err;
    }
    vstr_clear(&vstr);
    bool b;
    int32_t i;
    ox_float_t f;
    if (get_bool(key, &b) == SETTINGS_OK) {
        *value = ox_obj_new_bool(b);
    } else if (get_int(key, &i) == SETTINGS_OK) {
        *value = ox_obj_new_int(i);
    } else if (get_float(key, &f) == SETTINGS_OK) {
        *value = ox_obj_new_float(f);
    } else {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return SETTINGS_OK;
}

ox_obj_t settings_getenv(const char *key, ox_obj_t default_value) {
    vstr_t vstr;
    vstr_init(&vstr, 32);
    if (settings_get_raw_vstr(key, &vstr) != SETTINGS_OK) {
        vstr_clear(&vstr);
        return default_value;
    }
    const ox_obj_t text = ox_obj_new_str(vstr.buf, vstr.len);
    vstr_clear(&vstr);
    return text;
}

ox_obj_t settings_get_setting(const char *key, ox_obj_t default_value) {
    ox_obj_t value = OX_OBJ_NULL;
    switch (settings_get_obj(key, &value)) {
        case SETTINGS_OK: return value;
        case SETTINGS_ERR_OPEN:
        case SETTINGS_ERR_NOT_FOUND: return default_value;
        default: ox_raise_ValueError_varg(OX_ERROR_TEXT("Invalid %q"), OX_QSTR_value);
    }
}
