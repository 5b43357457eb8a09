// Formatting: the `%` operator and str.format with its mini-language.
//
// Both write through one print sink into a text buffer and produce a value
// of the format's own kind. Widths and precisions from the format or from
// `*` arguments are checked before any padding is produced, so a huge width
// fails with OverflowError instead of a wrapped size.

#include <climits>

#include "py/args.h"
#include "py/misc.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "py/vstr.h"

// Widths above this are refused: no board holds text that wide.
static constexpr int MAX_FORMAT_WIDTH = 0x7FFFFF;

// Shared by literal digits and `*` arguments, so both report an oversized width alike.
[[noreturn]] static void raise_width_overflow() {
    ox_raise_OverflowError_varg(OX_ERROR_TEXT("small int overflow"));
}

// The accepted range is symmetric, so pct_parse_spec can negate a negative width without overflow.
// Precisions given by `*` pass through here too.
static int checked_width(ox_int_t w) {
    if (w > MAX_FORMAT_WIDTH || w < -MAX_FORMAT_WIDTH) {
        raise_width_overflow();
    }
    return static_cast<int>(w);
}

// Reads decimal digits at *p (before end) into a checked width.
static int parse_digits(const uint8_t **p, const uint8_t *end) {
    ox_int_t n = 0;
    for (; *p < end && unichar_isdigit(**p); (*p)++) {
        n = n * 10 + (**p - '0');
        // Testing after each digit keeps n small enough for the next multiplication by ten. With
        // "12d", n goes 1, 12 and *p stops at "d"; with no digits the result is 0 and *p does not
        // move.
        if (n > MAX_FORMAT_WIDTH) {
            raise_width_overflow();
        }
    }
    return static_cast<int>(n);
}

// The printed form of o (str or repr) as a new string.
static ox_obj_t printed_form(ox_obj_t o, ox_print_kind_t kind) {
    // The print sink writes into this vstr, and the new string then takes over its buffer, so
    // there is nothing to free here.
    vstr_t vstr;
    ox_print_t print;
    vstr_init_print(&vstr, 16, &print);
    ox_obj_print_helper(&print, o, kind);
    return ox_obj_new_str_from_vstr(&vstr);
}

// Prints len bytes of text cut to prec characters (prec < 0: no cut), padded.
static void print_text_cut(const ox_print_t *print, const uint8_t *data, size_t len, bool is_str,
                           int prec, unsigned flags, char fill, int width) {
    // For str the cut steps over whole UTF-8 characters, never through the middle of one: "éa" at
    // precision 1 keeps the two bytes of "é". A precision beyond the end keeps the full text.
    if (prec >= 0) {
        const uint8_t *p = data;
        const uint8_t *end = data + len;
        for (int i = 0; i < prec && p < end; i++) {
            p = is_str ? utf8_next_char(p, end) : p + 1;
        }
        len = static_cast<size_t>(p - data);
    }
    // For "é" at width 5, len is 2 and the character count 1, so the printer is given width 6 and
    // adds four pads.
    if (is_str) {
        // The width counts characters; the printer counts bytes.
        width += static_cast<int>(len - utf8_charlen(data, len));
    }
    ox_print_strn(print, reinterpret_cast<const char *>(data), len, flags, fill, width);
}

// ---------------------------------------------------------------------------
// The % operator.

namespace {
// Cursor over the right operand of `%`. Values and `*` arguments are drawn through the same next
// index, in the order the format mentions them; "(key)" lookups leave it alone.
struct pct_state_t {
    const ox_obj_t *args;
    size_t n_args;
    size_t next;
    ox_obj_t dict;  // OX_OBJ_NULL without one
};

// One parsed conversion. After pct_parse_spec the width is not negative, a left-aligned spec is
// filled with spaces, and a negative prec means that none was given.
struct pct_spec_t {
    unsigned flags;
    char fill;
    int width;
    int prec;
};
}  // namespace

static ox_obj_t pct_next_arg(pct_state_t *st) {
    // A dict operand still counts as one positional argument, so "%s" % {} prints the dict itself.
    if (st->next >= st->n_args) {
        ox_raise_TypeError(OX_ERROR_TEXT("format string needs more arguments"));
    }
    return st->args[st->next++];
}

[[noreturn]] static void raise_incomplete_format() {
    ox_raise_ValueError(OX_ERROR_TEXT("incomplete format"));
}

// The argument named by "(key)" at *p.
static ox_obj_t pct_named_arg(pct_state_t *st, const uint8_t **p, const uint8_t *end) {
    if (st->dict == OX_OBJ_NULL) {
        ox_raise_TypeError(OX_ERROR_TEXT("format needs a dict"));
    }
    // On entry *p is at "(", and on return it is just past ")". For "(name)s" the key is "name"
    // and *p ends at "s". The first ")" closes the key, so a key cannot contain one.
    const uint8_t *key = ++(*p);
    while (*p < end && **p != ')') {
        (*p)++;
    }
    if (*p == end) {
        ox_raise_ValueError(OX_ERROR_TEXT("incomplete format key"));
    }
    ox_obj_t k = ox_obj_new_str(reinterpret_cast<const char *>(key), static_cast<size_t>(*p - key));
    (*p)++;
    return ox_obj_subscr(st->dict, k, OX_OBJ_SENTINEL);
}

// Flags may come in any order and may repeat. A leading "0" is taken here, not as a width digit:
// "05d" sets the zero flag and leaves "5" for the width.
static void pct_parse_flags(pct_spec_t *spec, const uint8_t **p, const uint8_t *end) {
    for (; *p < end; (*p)++) {
        switch (**p) {
            case ' ': spec->flags |= FMT_SIGN_SPACE; break;
            case '#': spec->flags |= FMT_PREFIX; break;
            case '+': spec->flags |= FMT_SIGN_PLUS; break;
            case '-': spec->flags |= FMT_LEFT; break;
            case '0': spec->flags |= FMT_ZERO_AFTER_SIGN; spec->fill = '0'; break;
            default: return;
        }
    }
}

// A width or precision: digits, or "*" for the next argument.
static int pct_parse_number(pct_state_t *st, const uint8_t **p, const uint8_t *end) {
    // The `*` draws from the same arguments as the values, so "%*d" needs the width first and the
    // number second. A negative result is returned as it is, for the caller to interpret.
    if (*p < end && **p == '*') {
        (*p)++;
        return checked_width(ox_obj_get_int(pct_next_arg(st)));
    }
    return parse_digits(p, end);
}

// Fills every field of spec and leaves *p at the conversion character, which the caller then
// reads. The steps follow the order of the text, because `*` consumes arguments as it is met.
static void pct_parse_spec(pct_state_t *st, pct_spec_t *spec, const uint8_t **p,
                           const uint8_t *end) {
    spec->flags = 0;
    spec->fill = ' ';
    spec->prec = -1;
    pct_parse_flags(spec, p, end);
    spec->width = pct_parse_number(st, p, end);
    // A negative `*` width means left alignment: "%*d" with (-5, 42) becomes width 5 plus
    // FMT_LEFT.
    if (spec->width < 0) {
        spec->flags |= FMT_LEFT;
        spec->width = -spec->width;
    }
    if (*p < end && **p == '.') {
        (*p)++;
        // A dot without digits gives precision 0, so "%.s" prints no text.
        spec->prec = pct_parse_number(st, p, end);
    }
    // Done after the width is known, as a negative `*` width also sets FMT_LEFT. Zeros to the
    // right of a number would change its value, so "%-05d" pads with spaces.
    if (spec->flags & FMT_LEFT) {
        spec->flags &= ~FMT_ZERO_AFTER_SIGN;
        spec->fill = ' ';
    }
    if (*p == end) {
        raise_incomplete_format();
    }
}

// Accepts a one-character string of the format's own kind or an integer code. Strings of another
// length or kind end at the TypeError below.
static void pct_print_char(const ox_print_t *print, ox_obj_t arg, bool is_bytes,
                           const pct_spec_t &spec) {
    // Only the alignment is kept, so "%05c" pads with spaces.
    unsigned flags = spec.flags & FMT_LEFT;
    if (ox_obj_str_kind(arg) == (is_bytes ? &ox_type_bytes : &ox_type_str)) {
        size_t len;
        const uint8_t *data = ox_obj_str_data(arg, &len);
        size_t n = is_bytes ? len : utf8_charlen(data, len);
        if (n == 1) {
            // The printer counts bytes, so the bytes beyond the first are added to the width: "é"
            // at width 3 is passed as 4.
            ox_print_strn(print, reinterpret_cast<const char *>(data), len, flags, ' ',
                          spec.width + static_cast<int>(len - 1));
            return;
        }
    } else if (ox_obj_is_int(arg)) {
        ox_int_t c = ox_obj_get_int(arg);
        uint8_t buf[4];
        size_t n = 1;
        // The bound depends on the output: one byte for a bytes format, the Unicode range for str.
        // The check comes before the casts, which would otherwise drop high bits. Four bytes of
        // buf are enough for any code point in UTF-8.
        if (c >= 0 && (is_bytes ? c < 256 : c < 0x110000)) {
            n = is_bytes ? (buf[0] = static_cast<uint8_t>(c), 1) : utf8_encode(static_cast<unichar>(c), buf);
            ox_print_strn(print, reinterpret_cast<const char *>(buf), n, flags, ' ',
                          spec.width + static_cast<int>(n - 1));
            return;
        }
    }
    ox_raise_TypeError_varg(OX_ERROR_TEXT("%%c needs int or char"));
}

// spec is taken by value, so the flag added for octal does not reach the caller's copy.
static void pct_print_int(const ox_print_t *print, ox_obj_t arg, int base, char base_char,
                          pct_spec_t spec) {
    if (ox_obj_is_float(arg)) {
        arg = ox_obj_new_int_from_float(ox_obj_get_float(arg));
    }
    if (base == 8) {
        spec.flags |= FMT_OCTAL_LETTER;
    }
    ox_print_ox_int(print, arg, base, base_char, spec.flags, spec.fill, spec.width, spec.prec);
}

static void pct_print_text(const ox_print_t *print, ox_obj_t arg, bool is_bytes, bool repr,
                           const pct_spec_t &spec) {
    unsigned flags = spec.flags & FMT_LEFT;
    // Bytes in a bytes format are copied raw, with precision and width counted in bytes. Going
    // through printed_form would insert their printed form instead. Other arguments do take that
    // route and are counted in characters.
    if (!repr && is_bytes && ox_obj_str_kind(arg) == &ox_type_bytes) {
        size_t len;
        const uint8_t *data = ox_obj_str_data(arg, &len);
        print_text_cut(print, data, len, false, spec.prec, flags, ' ', spec.width);
        return;
    }
    ox_obj_t text = printed_form(arg, repr ? PRINT_REPR : PRINT_STR);
    size_t len;
    const uint8_t *data = ox_obj_str_data(text, &len);
    print_text_cut(print, data, len, true, spec.prec, flags, ' ', spec.width);
}

// One conversion; c is the conversion character at index `at` of the format.
static void pct_convert(const ox_print_t *print, ox_obj_t arg, uint8_t c, size_t at,
                        bool is_bytes, const pct_spec_t &spec) {
    switch (c) {
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
            // The conversion character doubles as the printer's format code, so upper and lower
            // case reach it unchanged.
            ox_print_float(print, ox_obj_get_float(arg), static_cast<char>(c), spec.flags,
                           spec.fill, spec.width, spec.prec);
            return;
        case 'd': case 'i': case 'u':
            pct_print_int(print, arg, 10, 'a', spec);
            return;
        case 'x': pct_print_int(print, arg, 16, 'a', spec); return;
        case 'X': pct_print_int(print, arg, 16, 'A', spec); return;
        case 'o': pct_print_int(print, arg, 8, 'a', spec); return;
        case 'c': pct_print_char(print, arg, is_bytes, spec); return;
        case 'r': pct_print_text(print, arg, is_bytes, true, spec); return;
        case 's': pct_print_text(print, arg, is_bytes, false, spec); return;
        default:
            // The index counts bytes from the start of the format: for "ab%5y" it is 4, the
            // position of "y" and not of the percent sign.
            ox_raise_ValueError_varg(
                OX_ERROR_TEXT("unsupported format character '%c' (0x%x) at index %d"), c, c,
                static_cast<int>(at));
    }
}

// Copies literal runs and converted arguments into one buffer in format order. fmt must be a str
// or bytes value, since its kind picks both the conversion rules and the type of the result.
ox_obj_t ox_obj_str_modulo(ox_obj_t fmt, ox_obj_t args_in) {
    const ox_obj_type_t *kind = ox_obj_str_kind(fmt);
    bool is_bytes = kind != &ox_type_str;
    // An operand that is not a tuple is treated as an array of one, pointing at the local args_in.
    // A tuple replaces this with its own items, so to print a tuple it must be wrapped in another.
    pct_state_t st = {&args_in, 1, 0, OX_OBJ_NULL};
    if (ox_obj_is_type(args_in, &ox_type_tuple)) {
        ox_obj_get_array(args_in, &st.n_args, const_cast<ox_obj_t **>(&st.args));
    } else if (ox_obj_is_dict_or_ordereddict(args_in)) {
        st.dict = args_in;
    }
    size_t len;
    const uint8_t *start = ox_obj_str_data(fmt, &len);
    const uint8_t *end = start + len;
    vstr_t vstr;
    ox_print_t print;
    vstr_init_print(&vstr, len + 16, &print);
    for (const uint8_t *p = start; p < end;) {
        const uint8_t *run = p;
        while (p < end && *p != '%') {
            p++;
        }
        vstr_add_strn(&vstr, reinterpret_cast<const char *>(run), static_cast<size_t>(p - run));
        if (p == end) {
            break;
        }
        if (++p == end) {
            raise_incomplete_format();
        }
        // Handled before any parsing of a spec, so "%%" consumes no argument.
        if (*p == '%') {
            vstr_add_byte(&vstr, '%');
            p++;
            continue;
        }
        // The key stands before the flags, so it has to be read first; OX_OBJ_NULL records that
        // the value is still to be drawn.
        ox_obj_t arg = *p == '(' ? pct_named_arg(&st, &p, end) : OX_OBJ_NULL;
        pct_spec_t spec;
        pct_parse_spec(&st, &spec, &p, end);
        // Drawn only after the spec is parsed, because `*` arguments precede the value: in "%*d"
        // with (6, 42), 6 is the width and 42 the number.
        if (arg == OX_OBJ_NULL) {
            arg = pct_next_arg(&st);
        }
        pct_convert(&print, arg, *p, static_cast<size_t>(p - start), is_bytes, spec);
        p++;
    }
    // Leftover positional arguments are an error, so "a" % 5 raises. A dict is exempt, as named
    // lookups do not advance next and unused keys are allowed.
    if (st.dict == OX_OBJ_NULL && st.next < st.n_args) {
        ox_raise_TypeError(OX_ERROR_TEXT("format string didn't convert all arguments"));
    }
    return ox_obj_new_str_type_from_vstr(kind, &vstr);
}

// ---------------------------------------------------------------------------
// str.format.

namespace {
// Starts as NONE and is settled by the first "{}" or "{0}" field; keyword fields do not touch it.
enum class numbering_t : uint8_t { NONE, AUTOMATIC, MANUAL };

// One instance serves a whole format call, nested specs included, so automatic numbering runs on
// through them.
struct fmt_state_t {
    const ox_obj_t *args;  // positional arguments after the format string
    size_t n_args;
    ox_map_t *kwargs;
    size_t next_auto;
    numbering_t numbering;
};

// Parsed form of the text after ":". align may also hold '0', a marker for zero padding that
// spec_flags resolves once it knows whether the value is a number. separator is already shifted
// into its place among the printer flags.
struct fmt_spec_t {
    char fill;
    char align;  // 0 for the default
    char sign;   // 0 for none
    bool alt;
    int width;
    unsigned separator;
    int prec;  // -1 for none
    char type;  // 0 for none
};

// A borrowed slice: it owns nothing, so the buffer it points into must outlive it.
struct text_t {
    const uint8_t *data;
    size_t len;
};
}  // namespace

[[noreturn]] static void raise_unmatched(char brace) {
    ox_raise_ValueError_varg(OX_ERROR_TEXT("unmatched '%c' in format"), brace);
}

// Repeating the current mode is fine; only a change between automatic and manual raises. "{}{1}"
// fails at its second field.
static void set_numbering(fmt_state_t *st, numbering_t mode) {
    if (st->numbering == numbering_t::AUTOMATIC && mode == numbering_t::MANUAL) {
        ox_raise_ValueError(OX_ERROR_TEXT("can't switch from automatic field numbering to manual field speci"
                                          "fication"));
    }
    if (st->numbering == numbering_t::MANUAL && mode == numbering_t::AUTOMATIC) {
        ox_raise_ValueError(OX_ERROR_TEXT("can't switch from manual field speci"
                                          "fication to automatic field numbering"));
    }
    st->numbering = mode;
}

static ox_obj_t positional_arg(fmt_state_t *st, size_t index) {
    if (index >= st->n_args) {
        ox_raise_IndexError_varg(OX_ERROR_TEXT("%q index out of range"), OX_QSTR_tuple);
    }
    return st->args[index];
}

static bool all_digits(text_t t) {
    for (size_t i = 0; i < t.len; i++) {
        if (!unichar_isdigit(t.data[i])) {
            return false;
        }
    }
    // Empty text is not a number.
    return t.len > 0;
}

// The argument a field name selects.
static ox_obj_t field_arg(fmt_state_t *st, text_t name) {
    if (name.len == 0) {
        set_numbering(st, numbering_t::AUTOMATIC);
        return positional_arg(st, st->next_auto++);
    }
    // The digits go through parse_digits, so an index above the width limit raises OverflowError
    // before the bounds check in positional_arg.
    if (all_digits(name)) {
        set_numbering(st, numbering_t::MANUAL);
        const uint8_t *p = name.data;
        return positional_arg(st, static_cast<size_t>(parse_digits(&p, name.data + name.len)));
    }
    // Tested before the keyword lookup, which would otherwise report "a.b" as a missing key.
    if (std::memchr(name.data, '.', name.len) != nullptr ||
        std::memchr(name.data, '[', name.len) != nullptr) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("attributes not supported"));
    }
    ox_obj_t key = ox_obj_new_str(reinterpret_cast<const char *>(name.data), name.len);
    ox_map_elem_t *elem = st->kwargs != nullptr
                              ? ox_map_lookup(st->kwargs, key, OX_MAP_LOOKUP)
                              : nullptr;
    // Both a missing map and a missing name arrive here, and the KeyError carries the name.
    if (elem == nullptr) {
        nlr_raise(ox_obj_new_exception_args(&ox_type_KeyError, 1, &key));
    }
    return elem->value;
}

static bool is_align(uint8_t c) {
    return c == '<' || c == '>' || c == '=' || c == '^';
}

// The parts are optional but their order is fixed, and each step consumes only its own part.
// Whatever remains at the end is an error.
static void parse_format_spec(text_t t, fmt_spec_t *spec) {
    const uint8_t *p = t.data;
    const uint8_t *end = t.data + t.len;
    *spec = {' ', 0, 0, false, 0, 0, -1, 0};
    bool fill_given = false;
    // The second byte is examined first, because the fill may itself be an alignment character:
    // "<>5" means fill "<" and align ">", not align "<" followed by rubbish.
    if (end - p >= 2 && is_align(p[1])) {
        spec->fill = static_cast<char>(p[0]);
        spec->align = static_cast<char>(p[1]);
        fill_given = true;
        p += 2;
    } else if (p < end && is_align(*p)) {
        spec->align = static_cast<char>(*p++);
    }
    if (p < end && (*p == '+' || *p == '-' || *p == ' ')) {
        spec->sign = static_cast<char>(*p++);
    }
    if (p < end && *p == '#') {
        spec->alt = true;
        p++;
    }
    // An explicit fill or alignment takes precedence over the zero. "05" gives fill '0' and the
    // '0' marker, "<05" keeps "<" with fill '0', and "*<05" keeps both of its own.
    if (p < end && *p == '0') {
        if (!fill_given) {
            spec->fill = '0';
        }
        if (spec->align == 0) {
            spec->align = '0';  // "=" for numbers, the default otherwise
        }
        p++;
    }
    spec->width = parse_digits(&p, end);
    if (p < end && (*p == ',' || *p == '_')) {
        // The separator character itself is packed above the flag bits, so spec_flags can start
        // from it and OR the rest in.
        spec->separator = static_cast<unsigned>(*p++) << FMT_SEPARATOR_SHIFT;
    }
    if (p < end && *p == '.') {
        p++;
        spec->prec = parse_digits(&p, end);
    }
    if (p < end && std::strchr("bcdeEfFgGnosxX%", *p) != nullptr) {
        spec->type = static_cast<char>(*p++);
    }
    // Catches parts out of order: "5+" reads width 5 and then stops at the sign.
    if (p != end) {
        ox_raise_ValueError(OX_ERROR_TEXT("invalid format specifier"));
    }
}

static unsigned spec_flags(const fmt_spec_t &spec, bool number) {
    unsigned flags = spec.separator;
    // The '0' marker becomes "=" for numbers and the default for text. So "{:05}" turns -42 into
    // "-0042" but "ab" into "ab000".
    char align = spec.align == '0' ? (number ? '=' : 0) : spec.align;
    // Numbers default to the right and text to the left. Right alignment has no flag of its own;
    // it is what remains when none of the three below is set.
    if (align == 0) {
        align = number ? '>' : '<';
    }
    if (align == '<') {
        flags |= FMT_LEFT;
    } else if (align == '^') {
        flags |= FMT_CENTER;
    } else if (align == '=') {
        flags |= FMT_ZERO_AFTER_SIGN;
    }
    if (spec.sign == '+') {
        flags |= FMT_SIGN_PLUS;
    } else if (spec.sign == ' ') {
        flags |= FMT_SIGN_SPACE;
    }
    if (spec.alt) {
        flags |= FMT_PREFIX;
    }
    return flags;
}

[[noreturn]] static void raise_unknown_code(char type, ox_obj_t arg) {
    ox_raise_ValueError_varg(OX_ERROR_TEXT("unknown format code '%c' for object of type '%q'"),
                             type, ox_obj_get_type(arg)->name);
}

// Also serves integers given a float type such as "f", which ox_obj_get_float converts.
static void format_float(const ox_print_t *print, ox_obj_t arg, const fmt_spec_t &spec) {
    ox_float_t f = ox_obj_get_float(arg);
    unsigned flags = spec_flags(spec, true);
    char type = spec.type;
    if (type != 0 && std::strchr("neEfFgG%", type) == nullptr) {
        raise_unknown_code(type, arg);
    }
    if (type == 0 || type == 'n') {
        type = 'g';
    } else if (type == '%') {
        flags |= FMT_PERCENT;
        f *= 100;
        type = 'f';
    }
    ox_print_float(print, f, type, flags, spec.fill, spec.width, spec.prec);
}

static void format_int(const ox_print_t *print, ox_obj_t arg, const fmt_spec_t &spec) {
    unsigned flags = spec_flags(spec, true);
    int base = 10;
    char base_char = 'a';
    switch (spec.type) {
        case 0: case 'd': case 'n': break;
        case 'x': base = 16; break;
        case 'X': base = 16; base_char = 'A'; break;
        case 'b': base = 2; break;
        case 'o': base = 8; flags |= FMT_OCTAL_LETTER; break;
        case 'c': {
            // The "c" type prints a character, so a sign has no meaning for it, not even "-".
            if (spec.sign != 0) {
                ox_raise_ValueError(
                    OX_ERROR_TEXT("sign not allowed with integer format specifier 'c'"));
            }
            uint8_t buf[4];
            ox_int_t c = ox_obj_get_int(arg);
            // Must come before utf8_encode, as the cast to unichar would hide a negative or
            // oversized code.
            ox_arg_validate_int_range(c, 0, 0x10FFFF, OX_QSTR_c);
            size_t n = utf8_encode(static_cast<unichar>(c), buf);
            // Only the placement flags are passed on, and the width grows by the extra UTF-8
            // bytes, as in pct_print_char.
            ox_print_strn(print, reinterpret_cast<const char *>(buf), n,
                          flags & (FMT_LEFT | FMT_CENTER), spec.fill,
                          spec.width + static_cast<int>(n - 1));
            return;
        }
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case '%':
            // Passes the original argument and spec, so flags are worked out afresh there.
            format_float(print, arg, spec);
            return;
        default:
            raise_unknown_code(spec.type, arg);
    }
    ox_print_ox_int(print, arg, base, base_char, flags, spec.fill, spec.width, 0);
}

static void format_text(const ox_print_t *print, ox_obj_t arg, const fmt_spec_t &spec) {
    if (spec.type != 0 && spec.type != 's') {
        raise_unknown_code(spec.type, arg);
    }
    if (spec.sign != 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("sign not allowed in string format specifier"));
    }
    // Only an explicit "=" is refused. The '0' marker passes, which is why "{:05}" works on text.
    if (spec.align == '=') {
        ox_raise_ValueError(OX_ERROR_TEXT("'=' alignment not allowed in string format specifier"));
    }
    // A str is used directly; other objects, such as None or a list, are padded and cut in their
    // printed form.
    ox_obj_t text = ox_obj_is_str(arg) ? arg : printed_form(arg, PRINT_STR);
    size_t len;
    const uint8_t *data = ox_obj_str_data(text, &len);
    print_text_cut(print, data, len, true, spec.prec, spec_flags(spec, false), spec.fill,
                   spec.width);
}

static void format_with_spec(const ox_print_t *print, ox_obj_t arg, text_t spec_text) {
    fmt_spec_t spec;
    parse_format_spec(spec_text, &spec);
    // Booleans are formatted as integers as soon as a spec is present, while a plain "{}" never
    // gets here and prints them as objects.
    if (ox_obj_is_int(arg) || ox_obj_is_bool(arg)) {
        format_int(print, arg, spec);
    } else if (ox_obj_is_float(arg)) {
        format_float(print, arg, spec);
    } else {
        format_text(print, arg, spec);
    }
}

// Declared ahead because format_field and format_into call each other for nested specs.
static void format_into(vstr_t *out, text_t fmt, fmt_state_t *st);

// Adapts vstr_add_strn to the printer's callback; data is the output vstr that format_field puts
// in its ox_print_t.
static void vstr_sink(void *data, const char *str, size_t len) {
    vstr_add_strn(static_cast<vstr_t *>(data), str, len);
}

// Splits a field's text at "!" and ":" into name, conversion and spec.
static void split_field(text_t field, text_t *name, uint8_t *conversion, text_t *spec) {
    const uint8_t *end = field.data + field.len;
    const uint8_t *p = field.data;
    // For "0!r:>5" the name is "0", the conversion "r" and the spec ">5". The first "!" or ":"
    // ends the name, so later colons belong to the spec.
    while (p < end && *p != '!' && *p != ':') {
        p++;
    }
    *name = {field.data, static_cast<size_t>(p - field.data)};
    *conversion = 0;
    if (p < end && *p == '!') {
        p++;
        if (p == end || (*p != 'r' && *p != 's')) {
            ox_raise_ValueError(OX_ERROR_TEXT("bad conversion specifier"));
        }
        *conversion = *p++;
        if (p < end && *p != ':') {
            ox_raise_ValueError(OX_ERROR_TEXT("expected ':' after format specifier"));
        }
    }
    *spec = {nullptr, 0};
    // Here *p can only be ":", which is skipped. "{x:}" therefore yields an empty spec, treated
    // like "{x}".
    if (p < end) {
        *spec = {p + 1, static_cast<size_t>(end - p - 1)};
    }
}

static void format_field(vstr_t *out, text_t field, fmt_state_t *st) {
    text_t name, spec;
    uint8_t conversion;
    split_field(field, &name, &conversion, &spec);
    // The value is chosen before any nested field is expanded, which fixes the automatic numbers:
    // in "{:{}}" the value is argument 0 and the width argument 1.
    ox_obj_t arg = field_arg(st, name);
    ox_print_t print = {out, vstr_sink};
    if (spec.len == 0 && conversion == 0) {
        ox_obj_print_helper(&print, arg, PRINT_STR);
        return;
    }
    if (conversion != 0) {
        // The value is a str from here on, so number types no longer apply: "{!r:d}" raises for
        // any argument.
        arg = printed_form(arg, conversion == 'r' ? PRINT_REPR : PRINT_STR);
    }
    // The length test comes first because an absent spec has a null data pointer, which must not
    // reach memchr.
    if (spec.len == 0 || std::memchr(spec.data, '{', spec.len) == nullptr) {
        format_with_spec(&print, arg, spec);
        return;
    }
    // Nested fields first: the format spec is itself formatted with the same
    // arguments. A spec may nest without limit, so each level checks the
    // machine stack before going deeper.
    ox_cstack_check();
    vstr_t nested;
    vstr_init(&nested, 16);
    // Passing the same st lets the inner fields continue the numbering and see the same keywords.
    // With ("ab", 5), "{:{}}" builds the spec "5".
    format_into(&nested, spec, st);
    format_with_spec(&print, arg, {reinterpret_cast<const uint8_t *>(nested.buf), nested.len});
    // Freed only now, since the spec text just used points into this buffer. Unlike the output
    // vstr, it is not handed to a new string.
    vstr_clear(&nested);
}

// The end of the field opened at p[-1], counting nested braces.
static const uint8_t *field_end(const uint8_t *p, const uint8_t *end) {
    // Starts at 1 for the brace already consumed. In "{:{}}" the depth goes 2, 1, 0, so the last
    // brace closes the field and the inner pair stays in the spec.
    int depth = 1;
    for (; p < end; p++) {
        if (*p == '{') {
            depth++;
        } else if (*p == '}' && --depth == 0) {
            return p;
        }
    }
    raise_unmatched('{');
}

static void format_into(vstr_t *out, text_t fmt, fmt_state_t *st) {
    const uint8_t *end = fmt.data + fmt.len;
    for (const uint8_t *p = fmt.data; p < end;) {
        uint8_t c = *p++;
        if (c != '{' && c != '}') {
            vstr_add_byte(out, c);
            continue;
        }
        // Doubled braces are tested before a field is opened, so "{{}}" yields "{}" and uses no
        // argument.
        if (p < end && *p == c) {
            vstr_add_byte(out, c);
            p++;
            continue;
        }
        if (c == '}') {
            raise_unmatched('}');
        }
        const uint8_t *close = field_end(p, end);
        // The slice excludes both outer braces, and scanning resumes just after the closing one.
        format_field(out, {p, static_cast<size_t>(close - p)}, st);
        p = close + 1;
    }
}

ox_obj_t ox_obj_str_format(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs) {
    ox_obj_t self = args[0];
    const ox_obj_type_t *kind = ox_obj_str_kind(self);
    // args must hold at least the format string, or n_args - 1 would wrap. Positional index 0 is
    // thus args[1].
    fmt_state_t st = {args + 1, n_args - 1, kwargs, 0, numbering_t::NONE};
    size_t len;
    const uint8_t *data = ox_obj_str_data(self, &len);
    vstr_t vstr;
    vstr_init(&vstr, len + 16);
    format_into(&vstr, {data, len}, &st);
    // The result has the kind of the format, and the buffer passes to it, so no clear follows.
    return ox_obj_new_str_type_from_vstr(kind, &vstr);
}
