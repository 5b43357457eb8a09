// Padding, the printf-style formatter, and the number printers behind
// str.format and the % operator.
//
// Padding is sent in runs from constant strings: no temporary buffer is
// built, so printing works when the heap is exhausted. Compressed formats and
// %S texts are decoded onto the stack for the same reason.
#include "py/print.h"

#include <cassert>
#include <cstring>

#include "py/formatfloat.h"
#include "py/misc.h"
#include "py/objint.h"
#include "py/qstr.h"

namespace {

constexpr char PAD_SPACES[] = "                ";
constexpr char PAD_ZEROS[] = "0000000000000000";
constexpr int PAD_RUN = 16;
static_assert(sizeof(PAD_SPACES) == PAD_RUN + 1 && sizeof(PAD_ZEROS) == PAD_RUN + 1);

// One part of a text padded as a whole: `len` bytes at `str`, or `len` '0'
// characters when `zeros` is set.
struct piece_t {
    const char *str;
    size_t len;
    bool zeros;
};

// What the padding is made of: `unit` repeated, entered at `offset`.
struct pad_material_t {
    const char *unit;
    int unit_len;
    int offset;
};

// Storage for a separator unit: up to four zeros and the separator.
struct pad_unit_t {
    char bytes[5];
};

void send(const ox_print_t *print, const char *str, size_t len) {
    print->print_strn(print->data, str, len);
}

void send_pad(const ox_print_t *print, const pad_material_t &material, int count) {
    int offset = material.offset;
    while (count > 0) {
        int n = material.unit_len - offset;
        if (n > count) {
            n = count;
        }
        send(print, material.unit + offset, static_cast<size_t>(n));
        count -= n;
        offset = 0;
    }
}

void send_zeros(const ox_print_t *print, size_t count) {
    while (count > 0) {
        size_t n = count < size_t(PAD_RUN) ? count : size_t(PAD_RUN);
        send(print, PAD_ZEROS, n);
        count -= n;
    }
}

char separator_of(unsigned flags) {
    return static_cast<char>((flags & FMT_SEPARATOR_MASK) >> FMT_SEPARATOR_SHIFT);
}

// Chooses the padding material for `*pad` characters. Zeros in front of
// grouped digits continue the grouping (`group` digits, then the separator):
// the unit is entered where the separators line up with the digits', and a
// width that would start the padding on a separator gets one more zero.
// Padding after or around a text never carries separators.
pad_material_t choose_pad(unsigned flags, const char *fill, int group, int *pad, int width,
                          pad_unit_t *unit) {
    char sep = separator_of(flags);
    if (*fill == '0' && sep != 0 && *pad > 0 && (flags & (FMT_LEFT | FMT_CENTER)) == 0) {
        int unit_len = group + 1;
        std::memset(unit->bytes, '0', static_cast<size_t>(group));
        unit->bytes[group] = sep;
        if (width % unit_len == 0) {
            ++*pad;
            ++width;
        }
        return {unit->bytes, unit_len, (unit_len - 1) - width % unit_len};
    }
    if (*fill == '0') {
        return {PAD_ZEROS, PAD_RUN, 0};
    }
    if (*fill == ' ' || *fill == '\0') {
        return {PAD_SPACES, PAD_RUN, 0};
    }
    return {fill, 1, 0};
}

// Sends the pieces as one text padded to `width`; returns the characters sent.
int print_padded(const ox_print_t *print, const piece_t *pieces, size_t count, unsigned flags,
                 char fill, int width, int group) {
    size_t len = 0;
    for (size_t i = 0; i < count; i++) {
        len += pieces[i].len;
    }
    int pad = width > 0 && len < size_t(width) ? width - static_cast<int>(len) : 0;
    pad_unit_t unit;
    pad_material_t material = choose_pad(flags, &fill, group, &pad, width, &unit);
    int left = pad;
    if (flags & FMT_CENTER) {
        left = pad / 2;
    } else if (flags & FMT_LEFT) {
        left = 0;
    }
    send_pad(print, material, left);
    for (size_t i = 0; i < count; i++) {
        if (pieces[i].zeros) {
            send_zeros(print, pieces[i].len);
        } else if (pieces[i].len > 0) {
            send(print, pieces[i].str, pieces[i].len);
        }
    }
    send_pad(print, material, pad - left);
    return pad + static_cast<int>(len);
}

// Digits per separator group when only the separator is known: "_" groups
// four (hexadecimal and binary), "," three (decimal).
int group_of_separator(unsigned flags) { return separator_of(flags) == '_' ? 4 : 3; }

int print_text(const ox_print_t *print, const char *str, size_t len, unsigned flags, char fill,
               int width, int group) {
    piece_t piece = {str, len, false};
    return print_padded(print, &piece, 1, flags, fill, width, group);
}

size_t clamp_size(size_t v, size_t low, size_t high) { return v < low ? low : v > high ? high : v; }

int print_spaces(const ox_print_t *print, int count) {
    return ox_print_strn(print, "", 0, 0, ' ', count);
}

}  // namespace

void ox_print_counter_strn(void *data, const char *str, size_t len) {
    (void)str;
    *static_cast<size_t *>(data) += len;
}

int ox_print_str(const ox_print_t *print, const char *str) {
    size_t len = std::strlen(str);
    if (len > 0) {
        send(print, str, len);
    }
    return static_cast<int>(len);
}

int ox_print_strn(const ox_print_t *print, const char *str, size_t len, unsigned flags, char fill,
                  int width) {
    return print_text(print, str, len, flags, fill, width, group_of_separator(flags));
}

// ---------------------------------------------------------------------------
// The formatter.

namespace {

struct conv_spec_t {
    unsigned flags;
    char fill;
    int width;
    int prec;  // -1: none
};

const char *parse_spec(const char *fmt, va_list *args, conv_spec_t *spec) {
    spec->flags = 0;
    spec->fill = ' ';
    for (;; fmt++) {
        if (*fmt == '-') {
            spec->flags |= FMT_LEFT;
        } else if (*fmt == '+') {
            spec->flags |= FMT_SIGN_PLUS;
        } else if (*fmt == ' ') {
            spec->flags |= FMT_SIGN_SPACE;
        } else if (*fmt == '0') {
            spec->flags |= FMT_ZERO_AFTER_SIGN;
            spec->fill = '0';
        } else {
            break;
        }
    }
    // Left adjustment wins over zero fill: zeros after the digits would
    // change the number.
    if (spec->flags & FMT_LEFT) {
        spec->flags &= ~FMT_ZERO_AFTER_SIGN;
        spec->fill = ' ';
    }
    spec->width = 0;
    for (; *fmt >= '0' && *fmt <= '9'; fmt++) {
        spec->width = spec->width * 10 + (*fmt - '0');
    }
    spec->prec = -1;
    if (*fmt == '.') {
        fmt++;
        spec->prec = 0;
        if (*fmt == '*') {
            fmt++;
            int prec = va_arg(*args, int);
            spec->prec = prec < 0 ? 0 : prec;
        } else {
            for (; *fmt >= '0' && *fmt <= '9'; fmt++) {
                spec->prec = spec->prec * 10 + (*fmt - '0');
            }
        }
    }
    if (*fmt == 'l') {
        fmt++;  // every integer argument is one machine word
    }
    return fmt;
}

// An unsigned word in `base` led by `lead` ("-", "+", " " or "0x"); with zero
// fill the zeros go between the lead and the digits.
int print_word(const ox_print_t *print, uint32_t value, unsigned base, char base_char,
               const char *lead, const conv_spec_t &spec) {
    char buf[12];
    char *p = buf + sizeof(buf);
    do {
        unsigned digit = value % base;
        value /= base;
        *--p = static_cast<char>(digit < 10 ? '0' + digit : base_char + (digit - 10));
    } while (value != 0);
    size_t lead_len = std::strlen(lead);
    int width = spec.width;
    int chrs = 0;
    if (spec.flags & FMT_ZERO_AFTER_SIGN) {
        if (lead_len > 0) {
            send(print, lead, lead_len);
        }
        chrs = static_cast<int>(lead_len);
        width -= chrs;
    } else {
        p -= lead_len;
        std::memcpy(p, lead, lead_len);
    }
    return chrs + ox_print_strn(print, p, size_t(buf + sizeof(buf) - p), spec.flags, spec.fill,
                                width);
}

int print_signed(const ox_print_t *print, int value, const conv_spec_t &spec) {
    const char *lead = "";
    if (value < 0) {
        lead = "-";
    } else if (spec.flags & FMT_SIGN_PLUS) {
        lead = "+";
    } else if (spec.flags & FMT_SIGN_SPACE) {
        lead = " ";
    }
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    return print_word(print, magnitude, 10, 'a', lead, spec);
}

size_t bounded_len(size_t len, int prec) {
    return prec >= 0 && size_t(prec) < len ? size_t(prec) : len;
}

int print_cstr(const ox_print_t *print, const char *str, const conv_spec_t &spec) {
    if (str == nullptr) {
        str = "(null)";
    }
    size_t len = 0;
    // With a precision the text need not be terminated within it.
    while ((spec.prec < 0 || len < size_t(spec.prec)) && str[len] != '\0') {
        len++;
    }
    return ox_print_strn(print, str, len, spec.flags, spec.fill, spec.width);
}

int print_message(const ox_print_t *print, ox_rom_error_text_t msg, const conv_spec_t &spec) {
    if (msg == nullptr) {
        return print_cstr(print, nullptr, spec);
    }
    size_t len = ox_decompress_rom_string_length(msg);
    char text[(len + 8) & ~size_t(7)];
    ox_decompress_rom_string(text, msg);
    return ox_print_strn(print, text, bounded_len(len, spec.prec), spec.flags, spec.fill,
                         spec.width);
}

int print_conversion(const ox_print_t *print, char conv, va_list *args, const conv_spec_t &spec) {
    switch (conv) {
        case 'd':
            return print_signed(print, va_arg(*args, int), spec);
        case 'u':
            return print_word(print, va_arg(*args, unsigned), 10, 'a', "", spec);
        case 'x':
        case 'X':
            return print_word(print, va_arg(*args, unsigned), 16, conv == 'x' ? 'a' : 'A', "", spec);
        case 'p':
        case 'P': {
            uintptr_t value = reinterpret_cast<uintptr_t>(va_arg(*args, void *));
            return print_word(print, value, 16, conv == 'p' ? 'a' : 'A', "0x", spec);
        }
        case 'c': {
            char c = static_cast<char>(va_arg(*args, int));
            return ox_print_strn(print, &c, 1, spec.flags, spec.fill, spec.width);
        }
        case 's':
            return print_cstr(print, va_arg(*args, const char *), spec);
        case 'q': {
            size_t len;
            const char *text = reinterpret_cast<const char *>(qstr_data(va_arg(*args, qstr), &len));
            return ox_print_strn(print, text, bounded_len(len, spec.prec), spec.flags,
                                 spec.fill, spec.width);
        }
        case 'S':
            return print_message(print, va_arg(*args, ox_rom_error_text_t), spec);
        case 'b': {
            bool b = va_arg(*args, int) != 0;
            return ox_print_strn(print, b ? "true" : "false", b ? 4 : 5, spec.flags, spec.fill,
                                 spec.width);
        }
        case 'e':
        case 'f':
        case 'g':
        case 'E':
        case 'F':
        case 'G': {
            ox_float_t f = static_cast<ox_float_t>(va_arg(*args, double));
            return ox_print_float(print, f, conv, spec.flags, spec.fill, spec.width, spec.prec);
        }
        case '%':
            send(print, "%", 1);
            return 1;
        default:
            // Formats are the firmware's own; any other conversion is a bug.
            assert(!"unknown conversion in a format");
            return 0;
    }
}

}  // namespace

int ox_printf(const ox_print_t *print, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int chrs = ox_vprintf(print, fmt, args);
    va_end(args);
    return chrs;
}

int ox_vprintf(const ox_print_t *print, const char *fmt, va_list args_in) {
    // A copy, so that helpers can take the argument list by address on every ABI.
    va_list args;
    va_copy(args, args_in);
    int chrs = 0;
    for (;;) {
        const char *literal = fmt;
        while (*fmt != '\0' && *fmt != '%') {
            fmt++;
        }
        if (fmt != literal) {
            send(print, literal, size_t(fmt - literal));
            chrs += static_cast<int>(fmt - literal);
        }
        if (*fmt == '\0') {
            break;
        }
        conv_spec_t spec;
        fmt = parse_spec(fmt + 1, &args, &spec);
        if (*fmt == '\0') {
            break;
        }
        chrs += print_conversion(print, *fmt++, &args, spec);
    }
    va_end(args);
    return chrs;
}

int ox_cprintf(const ox_print_t *print, ox_rom_error_text_t compressed_fmt, ...) {
    va_list args;
    va_start(args, compressed_fmt);
    int chrs = ox_vcprintf(print, compressed_fmt, args);
    va_end(args);
    return chrs;
}

int ox_vcprintf(const ox_print_t *print, ox_rom_error_text_t compressed_fmt, va_list args) {
    size_t len = ox_decompress_rom_string_length(compressed_fmt);
    char fmt[(len + 8) & ~size_t(7)];
    ox_decompress_rom_string(fmt, compressed_fmt);
    return ox_vprintf(print, fmt, args);
}

// ---------------------------------------------------------------------------
// Floats.

int ox_print_float(const ox_print_t *print, ox_float_t f, char fmt, unsigned flags, char fill,
                   int width, int prec) {
    char sign = '\0';
    if (flags & FMT_SIGN_PLUS) {
        sign = '+';
    } else if (flags & FMT_SIGN_SPACE) {
        sign = ' ';
    }
    // Digit groups are an integer matter.
    flags &= ~FMT_SEPARATOR_MASK;
    char buf[33];
    ox_float_zeros_t zeros;
    size_t len = size_t(ox_format_float_split(f, buf, sizeof(buf), fmt, prec, sign, &zeros));
    char suffix[3];
    size_t suffix_len = 0;
    if ((flags & FMT_FORCE_POINT) && std::strpbrk(buf, ".eEnN") == nullptr) {
        suffix[suffix_len++] = '.';
        suffix[suffix_len++] = '0';
    }
    if (flags & FMT_PERCENT) {
        suffix[suffix_len++] = '%';
    }
    int chrs = 0;
    size_t start = 0;
    if ((flags & FMT_ZERO_AFTER_SIGN) && len > 0 && buf[0] < '0') {
        send(print, buf, 1);
        chrs = 1;
        width--;
        start = 1;
    }
    size_t at0 = clamp_size(zeros.at[0], start, len);
    size_t at1 = clamp_size(zeros.at[1], at0, len);
    const piece_t pieces[] = {
        {buf + start, at0 - start, false}, {nullptr, zeros.count[0], true},
        {buf + at0, at1 - at0, false},     {nullptr, zeros.count[1], true},
        {buf + at1, len - at1, false},     {suffix, suffix_len, false},
    };
    return chrs + print_padded(print, pieces, OX_ARRAY_SIZE(pieces), flags, fill, width, 3);
}

// ---------------------------------------------------------------------------
// Integer objects.

namespace {

// Room for a 32-bit value in binary with separators, a prefix and a sign.
constexpr size_t SMALL_INT_TEXT_BYTES = 48;

// The text of a machine word, built from the end of buf (the rules of big
// integers: digits with separators, then the prefix, then "-").
char *format_small_int(char *buf, size_t size, ox_int_t value, int base, const char *prefix,
                       char base_char, char sep, size_t *len) {
    char *end = buf + size;
    char *p = end;
    uint32_t v = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    int group = base == 10 ? 3 : 4;
    int in_group = 0;
    do {
        if (sep != '\0' && in_group == group) {
            *--p = sep;
            in_group = 0;
        }
        unsigned digit = v % unsigned(base);
        v /= unsigned(base);
        *--p = static_cast<char>(digit < 10 ? '0' + digit : base_char + (digit - 10));
        in_group++;
    } while (v != 0);
    if (prefix != nullptr) {
        size_t prefix_len = std::strlen(prefix);
        p -= prefix_len;
        std::memcpy(p, prefix, prefix_len);
    }
    if (value < 0) {
        *--p = '-';
    }
    *len = size_t(end - p);
    return p;
}

// The base prefix of FMT_PREFIX; its letter follows base_char's case.
size_t base_prefix(char *out, int base, char base_char, unsigned flags) {
    size_t n = 0;
    if (!(flags & FMT_PREFIX) || base == 10) {
        return 0;
    }
    out[n++] = '0';
    if (base == 2) {
        out[n++] = static_cast<char>(base_char + ('b' - 'a'));
    } else if (base == 16) {
        out[n++] = static_cast<char>(base_char + ('x' - 'a'));
    } else if (flags & FMT_OCTAL_LETTER) {
        out[n++] = static_cast<char>(base_char + ('o' - 'a'));
    }
    return n;
}

struct int_text_t {
    char stack_buf[SMALL_INT_TEXT_BYTES];
    char *buf;  // stack_buf, or a heap buffer for a long number
    size_t buf_size;
    const char *str;
    size_t len;
};

void int_text_make(int_text_t *t, ox_obj_t x, ox_int_t small, int base, const char *prefix,
                   char base_char, char sep) {
    t->buf = t->stack_buf;
    t->buf_size = sizeof(t->stack_buf);
    if (x != OX_OBJ_NULL) {
        t->str = ox_obj_int_formatted(&t->buf, &t->buf_size, &t->len, x, base, prefix, base_char,
                                      sep);
    } else {
        t->str = format_small_int(t->buf, t->buf_size, small, base, prefix, base_char, sep, &t->len);
    }
}

void int_text_release(int_text_t *t) {
    if (t->buf != t->stack_buf) {
        m_free(t->buf);
    }
}

// Sign and prefix apart from the digits: spaces around a precision field,
// then sign, prefix, and the digits padded with zeros (to the precision) or
// with the fill (to the rest of the width).
int print_int_apart(const ox_print_t *print, const char *digits, size_t len, char sign,
                    const char *prefix, size_t prefix_len, unsigned flags, char fill, int width,
                    int prec, int group) {
    int spaces_before = 0;
    int spaces_after = 0;
    if (prec > 1) {
        int field = (len > size_t(prec) ? static_cast<int>(len) : prec) + (sign ? 1 : 0) +
                    static_cast<int>(prefix_len);
        if (field < width) {
            (flags & FMT_LEFT ? spaces_after : spaces_before) = width - field;
        }
    }
    int chrs = print_spaces(print, spaces_before);
    if (sign != '\0') {
        send(print, &sign, 1);
        chrs++;
        width--;
    }
    if (prefix_len > 0) {
        send(print, prefix, prefix_len);
        chrs += static_cast<int>(prefix_len);
        width -= static_cast<int>(prefix_len);
    }
    if (prec > 1) {
        chrs += print_text(print, digits, len, flags & ~(FMT_LEFT | FMT_CENTER), '0', prec, group);
    } else {
        chrs += print_text(print, digits, len, flags, fill, width, group);
    }
    return chrs + print_spaces(print, spaces_after);
}

}  // namespace

int ox_print_ox_int(const ox_print_t *print, ox_obj_t x, int base, int base_char, unsigned flags,
                    char fill, int width, int prec) {
    assert(base == 2 || base == 8 || base == 10 || base == 16);
    // Small values are formatted here; only big integers need the int type.
    ox_int_t small = 0;
    if (ox_obj_is_small_int(x)) {
        small = OX_OBJ_SMALL_INT_VALUE(x);
        x = OX_OBJ_NULL;
    } else if (!ox_obj_is_type(x, &ox_type_int)) {
        small = ox_obj_get_int(x);
        x = OX_OBJ_NULL;
    }
    if ((flags & (FMT_LEFT | FMT_CENTER)) == 0 && fill == '0') {
        // Zero fill behaves like a precision.
        if (prec > width) {
            width = prec;
        }
        prec = 0;
    }
    bool negative = x != OX_OBJ_NULL ? ox_obj_int_sign(x) < 0 : small < 0;
    char sign = '\0';
    if (!negative && (flags & FMT_SIGN_PLUS)) {
        sign = '+';
    } else if (!negative && (flags & FMT_SIGN_SPACE)) {
        sign = ' ';
    }
    // lead = sign (for non-negative numbers) and base prefix.
    char lead[4] = {sign};
    size_t lead_len = sign != '\0' ? 1 : 0;
    size_t prefix_len = base_prefix(lead + lead_len, base, static_cast<char>(base_char), flags);
    lead[lead_len + prefix_len] = '\0';
    char sep = separator_of(flags);
    int group = base == 10 ? 3 : 4;
    int_text_t text;
    int chrs;
    if (prec <= 1 && !(flags & FMT_ZERO_AFTER_SIGN)) {
        int_text_make(&text, x, small, base, lead, static_cast<char>(base_char), sep);
        chrs = print_text(print, text.str, text.len, flags, fill, width, group);
    } else {
        int_text_make(&text, x, small, base, nullptr, static_cast<char>(base_char), sep);
        const char *digits = text.str;
        size_t len = text.len;
        if (len > 0 && digits[0] == '-') {
            sign = '-';
            digits++;
            len--;
        }
        chrs = print_int_apart(print, digits, len, sign, lead + lead_len, prefix_len, flags, fill,
                               width, prec, group);
    }
    int_text_release(&text);
    return chrs;
}
