// The str and bytes types: creation, access, hashing, comparison, printing
// and the read-only buffer.
//
// A str value is either an interned-string word or an ox_obj_str_t record;
// every function here accepts both. Text that already exists as an
// interned string is returned as the interned word, so equal short strings
// usually share one word and compare in one instruction.

#include "py/objstr.h"

#include "py/args.h"
#include "py/misc.h"
#include "py/objarray.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/unicode.h"
#include "py/vstr.h"

// The one empty bytes object that the constructors below share for length zero. It is constant, so
// no code may store into it, not even a hash: its hash field stays 0, which means unknown. Its
// data pointer is never null, so the memory routines can be handed it with a length of zero.
const ox_obj_str_t ox_const_empty_bytes_obj = {{&ox_type_bytes}, 0, 0,
                                               reinterpret_cast<const uint8_t *>("")};

// Control leaves through nlr_raise, and callers rely on that: they go straight on to use the text
// after a failed UTF-8 check, with no return of their own.
void ox_raise_str_unicode_error() {
    nlr_raise(ox_obj_new_exception(&ox_type_UnicodeError));
}

// ---------------------------------------------------------------------------
// Access.

static bool is_str_or_bytes_record(ox_const_obj_t o) {
    return ox_obj_is_type(o, &ox_type_str) || ox_obj_is_type(o, &ox_type_bytes);
}

bool ox_obj_is_str_or_bytes(ox_const_obj_t o) {
    return ox_obj_is_qstr(o) || is_str_or_bytes_record(o);
}

// Unchecked access: whatever is not an interned word is read as a string record, so the caller
// must already know the kind of o. For a record the result points into the object itself, not at a
// copy, and may be used only while that object is alive.
const uint8_t *ox_obj_str_data(ox_const_obj_t o, size_t *len) {
    if (ox_obj_is_qstr(o)) {
        return qstr_data(OX_OBJ_QSTR_VALUE(o), len);
    }
    auto *s = OX_OBJ_TO_PTR<const ox_obj_str_t>(o);
    *len = s->len;
    return s->data;
}

// The hash if it is known without reading the text, else 0.
static size_t str_known_hash(ox_const_obj_t o) {
    if (ox_obj_is_qstr(o)) {
        return qstr_hash(OX_OBJ_QSTR_VALUE(o));
    }
    return OX_OBJ_TO_PTR<const ox_obj_str_t>(o)->hash;
}

// A hash of 0 stands for "not known yet". The value worked out here is not stored back, so a
// record created without a hash pays for the full scan on each request. In return, a record whose
// bytes are filled in after creation can never carry an outdated hash.
size_t ox_obj_str_hash(ox_obj_t self_in) {
    size_t hash = str_known_hash(self_in);
    if (hash == 0) {
        size_t len;
        const uint8_t *data = ox_obj_str_data(self_in, &len);
        hash = qstr_compute_hash(data, len);
    }
    return hash;
}

// The first name in the message is the type that was given, the second the type that was wanted.
void ox_raise_str_implicit_conversion(ox_const_obj_t o, qstr target) {
    ox_raise_TypeError_varg(OX_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                            ox_obj_get_type(o)->name, target);
}

// The checked way in: anything that is neither str nor bytes raises TypeError before its memory is
// read as a record. The message names str as the target although bytes pass as well.
const char *ox_obj_str_get_data(ox_obj_t self_in, size_t *len) {
    if (!ox_obj_is_qstr(self_in) && !is_str_or_bytes_record(self_in)) {
        ox_raise_str_implicit_conversion(self_in, OX_QSTR_str);
    }
    return reinterpret_cast<const char *>(ox_obj_str_data(self_in, len));
}

// The length is dropped here, so text with a zero byte inside looks shorter to a caller that stops
// at the first zero. Code that must handle such text needs ox_obj_str_get_data.
const char *ox_obj_str_get_str(ox_obj_t self_in) {
    size_t len;
    return ox_obj_str_get_data(self_in, &len);
}

// An interned word is unwrapped at once. Other text, bytes included, passes the type check of
// ox_obj_str_get_data and is then interned.
qstr ox_obj_str_get_qstr(ox_obj_t self_in) {
    if (ox_obj_is_qstr(self_in)) {
        return OX_OBJ_QSTR_VALUE(self_in);
    }
    size_t len;
    const char *data = ox_obj_str_get_data(self_in, &len);
    return qstr_from_strn(data, len);
}

// Only the bytes are compared, not the types: a str and a bytes object with the same content are
// equal here. ox_obj_str_binary_op therefore makes sure both operands are of one kind before it
// calls this.
bool ox_obj_str_equal(ox_obj_t s1, ox_obj_t s2) {
    // Interned texts are unique, so two interned words differ in text too.
    if (ox_obj_is_qstr(s1) && ox_obj_is_qstr(s2)) {
        return s1 == s2;
    }
    size_t h1 = str_known_hash(s1);
    size_t h2 = str_known_hash(s2);
    // Two known hashes that differ settle the matter without reading the text. A 0 proves nothing,
    // and equal hashes may be a collision, so both cases go on to the bytes. The shortcut holds
    // only while a stored hash matches the current text; a stale one would make equal strings
    // differ.
    if (h1 != 0 && h2 != 0 && h1 != h2) {
        return false;
    }
    size_t len1, len2;
    const uint8_t *d1 = ox_obj_str_data(s1, &len1);
    const uint8_t *d2 = ox_obj_str_data(s2, &len2);
    // The lengths must be compared first, as memcmp reads len1 bytes from both sides and would run
    // past a shorter second text.
    return len1 == len2 && std::memcmp(d1, d2, len1) == 0;
}

// Answers 0 when the buffer is granted and 1 when it is refused. A request that includes writing
// is refused before info is touched, which keeps str and bytes immutable.
ox_int_t ox_obj_str_get_buffer(ox_obj_t self_in, ox_buffer_info_t *info, ox_uint_t flags) {
    if (flags & OX_BUFFER_WRITE) {
        return 1;
    }
    size_t len;
    const uint8_t *data = ox_obj_str_data(self_in, &len);
    // Granted for reading only, so handing out the constant data is safe.
    info->buf = const_cast<uint8_t *>(data);
    info->len = len;
    info->typecode = 'B';
    return 0;
}

// ---------------------------------------------------------------------------
// Creation.

// A record of `len` bytes (plus the terminating zero) whose data the caller
// fills through *data_out; the hash is left unknown.
static ox_obj_str_t *str_new_uninit(const ox_obj_type_t *type, size_t len, uint8_t **data_out) {
    // With this length, len + 1 would wrap around to 0 and the data block would be far too small
    // for its text.
    if (len == SIZE_MAX) {
        m_malloc_fail(len);
    }
    auto *o = ox_obj_malloc<ox_obj_str_t>(type);
    // The record is on the machine stack while its data block is allocated.
    auto *data = static_cast<uint8_t *>(m_malloc_without_collect(len + 1));
    o->len = len;
    o->data = data;
    *data_out = data;
    return o;
}

// With a null data pointer the bytes are left for the caller to fill and no hash is computed,
// since there is no text yet to take it from.
ox_obj_t ox_obj_new_str_copy(const ox_obj_type_t *type, const uint8_t *data, size_t len) {
    uint8_t *dest;
    ox_obj_str_t *o = str_new_uninit(type, len, &dest);
    if (data != nullptr) {
        std::memcpy(dest, data, len);
        o->hash = qstr_compute_hash(dest, len);
    }
    return OX_OBJ_FROM_PTR(o);
}

// Interned strings hold at most 255 bytes, so longer texts are never looked up.
static qstr str_find_interned(const char *data, size_t len) {
    return len <= 255 ? qstr_find_strn(data, len) : OX_QSTR_NULL;
}

// The text is checked before anything is created or looked up, so invalid UTF-8 raises and yields
// no object. Valid text is only looked up among the interned strings, not added to them; when it
// is not found, the bytes are copied and the caller keeps its own buffer.
ox_obj_t ox_obj_new_str(const char *data, size_t len) {
    if (!utf8_check(reinterpret_cast<const uint8_t *>(data), len)) {
        ox_raise_str_unicode_error();
    }
    qstr q = str_find_interned(data, len);
    if (q != OX_QSTR_NULL) {
        return OX_OBJ_NEW_QSTR(q);
    }
    return ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const uint8_t *>(data), len);
}

ox_obj_t ox_obj_new_str_from_cstr(const char *str) {
    return ox_obj_new_str(str, std::strlen(str));
}

// Unlike ox_obj_new_str, which merely looks for an existing interned string, this interns the
// text, so the result is always an interned word and never a record.
ox_obj_t ox_obj_new_str_via_qstr(const char *data, size_t len) {
    return OX_OBJ_NEW_QSTR(qstr_from_strn(data, len));
}

// The caller writes the content through *data after this returns, so no hash is computed here: it
// would describe the zeros and make later comparisons fail. Clearing the block means that bytes
// the caller leaves out read as zero.
ox_obj_t ox_obj_new_bytes_to_fill(size_t len, uint8_t **data) {
    if (len == 0) {
        // Nothing can be written into no bytes, so the shared object will do.
        *data = const_cast<uint8_t *>(ox_const_empty_bytes_obj.data);
        return OX_OBJ_FROM_PTR(&ox_const_empty_bytes_obj);
    }
    ox_obj_str_t *o = str_new_uninit(&ox_type_bytes, len, data);
    std::memset(*data, 0, len + 1);
    return OX_OBJ_FROM_PTR(o);
}

ox_obj_t ox_obj_new_bytes_of_zeros(size_t len) {
    uint8_t *dest;
    ox_obj_t o = ox_obj_new_bytes_to_fill(len, &dest);
    // The zeros are the final content, so the hash can be stored at once. For length 0 the object
    // is the shared constant one, which must not be written to.
    if (len != 0) {
        OX_OBJ_TO_PTR<ox_obj_str_t>(o)->hash = qstr_compute_hash(dest, len);
    }
    return o;
}

// For length 0 the data pointer is not looked at, so it may be null.
ox_obj_t ox_obj_new_bytes(const uint8_t *data, size_t len) {
    if (len == 0) {
        return OX_OBJ_FROM_PTR(&ox_const_empty_bytes_obj);
    }
    return ox_obj_new_str_copy(&ox_type_bytes, data, len);
}

// Turns the vstr's text into an object, avoiding a copy where it can. A str that is already
// interned needs no record, so the buffer is given up. A fixed buffer does not belong to the vstr
// and has to be copied. Otherwise the buffer itself becomes the string's data. The text is taken
// as it is; ox_obj_new_str_from_vstr adds the UTF-8 check.
ox_obj_t ox_obj_new_str_type_from_vstr(const ox_obj_type_t *type, vstr_t *vstr) {
    if (type == &ox_type_str) {
        qstr q = str_find_interned(vstr->buf, vstr->len);
        if (q != OX_QSTR_NULL) {
            vstr_clear(vstr);
            vstr->alloc = 0;
            vstr->len = 0;
            return OX_OBJ_NEW_QSTR(q);
        }
    }
    if (vstr->fixed_buf) {
        return ox_obj_new_str_copy(type, reinterpret_cast<const uint8_t *>(vstr->buf), vstr->len);
    }
    size_t len = vstr->len;
    // The buffer is cut to the text plus one zero byte: 5 bytes of text in a 16-byte buffer leave
    // a 6-byte block with data[5] = 0. Resizing may move the block, so only the returned pointer
    // is valid from here on.
    auto *data = reinterpret_cast<uint8_t *>(m_renew<char>(vstr->buf, len + 1));
    data[len] = 0;
    // The buffer now belongs to the string; the caller's vstr is left empty.
    vstr->buf = nullptr;
    vstr->alloc = 0;
    vstr->len = 0;
    auto *o = ox_obj_malloc<ox_obj_str_t>(type);
    o->len = len;
    o->data = data;
    o->hash = qstr_compute_hash(data, len);
    return OX_OBJ_FROM_PTR(o);
}

ox_obj_t ox_obj_new_str_from_vstr(vstr_t *vstr) {
    // The check has to come first, because the next step may take the buffer away from the vstr.
    // When it raises, the vstr is still as the caller passed it.
    if (!utf8_check(reinterpret_cast<const uint8_t *>(vstr->buf), vstr->len)) {
        ox_raise_str_unicode_error();
    }
    return ox_obj_new_str_type_from_vstr(&ox_type_str, vstr);
}

// ---------------------------------------------------------------------------
// Printing.

static void print_bytes(const ox_print_t *print, const void *data, size_t len) {
    // Empty pieces are dropped here, so the escaping loops can flush a run without testing whether
    // it holds anything.
    if (len > 0) {
        print->print_strn(print->data, static_cast<const char *>(data), len);
    }
}

// Writes exactly `digits` lowercase hex digits, last one first, with leading zeros and no
// terminator: 0x1b with 4 digits gives "001b". Higher bits that do not fit are lost, so the caller
// must choose enough digits.
static size_t put_hex(char *out, uint32_t value, int digits) {
    static constexpr char hex[] = "0123456789abcdef";
    for (int i = digits - 1; i >= 0; i--) {
        out[i] = hex[value & 0xF];
        value >>= 4;
    }
    return static_cast<size_t>(digits);
}

// Writes the escape for character c into out and answers its length, or 0
// when c is printed as it is.
static size_t repr_escape(uint32_t c, char quote, bool is_bytes, char *out) {
    // This test has to precede the range check below: the quote and the backslash are printable
    // themselves and would otherwise go out unescaped.
    if (c == static_cast<uint8_t>(quote) || c == '\\') {
        out[0] = '\\';
        out[1] = static_cast<char>(c);
        return 2;
    }
    if (c >= 0x20 && c <= 0x7E) {
        return 0;
    }
    // The backslash is stored before it is known whether an escape is needed. When the answer is
    // 0, out holds a stray character, so callers must go by the length alone.
    out[0] = '\\';
    switch (c) {
        case '\n': out[1] = 'n'; return 2;
        case '\r': out[1] = 'r'; return 2;
        case '\t': out[1] = 't'; return 2;
        default: break;
    }
    // For bytes, every value still undecided ends here. For str these are control characters, the
    // no-break space 0xA0 and the soft hyphen 0xAD. Both groups stay below 0x100, so two digits
    // are enough: 0xAD becomes \xad.
    if (is_bytes || c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) {
        out[1] = 'x';
        return 2 + put_hex(out + 2, c, 2);
    }
    if ((c >= 0x2000 && c <= 0x200F) || c == 0x2028 || c == 0x2029 || c == 0xFFFF) {
        out[1] = 'u';
        return 2 + put_hex(out + 2, c, 4);
    }
    if (c == 0x1FFFF) {
        out[1] = 'U';
        return 2 + put_hex(out + 2, c, 8);
    }
    return 0;
}

void ox_str_print_quoted(const ox_print_t *print, const uint8_t *str_data, size_t str_len,
                         bool is_bytes) {
    // An empty buffer may have no data pointer at all, which memchr must not see.
    bool has_single = str_len != 0 && std::memchr(str_data, '\'', str_len) != nullptr;
    bool has_double = str_len != 0 && std::memchr(str_data, '"', str_len) != nullptr;
    // Single quotes are the default. Double quotes are used only when the text has a single quote
    // and no double one, so it's prints as "it's" without an escape. With both present, single
    // quotes enclose the text and the inner single quotes are escaped.
    char quote = has_single && !has_double ? '"' : '\'';
    print_bytes(print, &quote, 1);
    // Characters that need no escape are sent in runs.
    const uint8_t *end = str_data + str_len;
    // Everything from run up to the current character has been read but not yet sent. For the text
    // a, newline, b, the newline first sends "a", then its two-character escape, and moves run on
    // to b, which the flush after the loop sends.
    const uint8_t *run = str_data;
    const uint8_t *p = str_data;
    while (p < end) {
        const uint8_t *char_start = p;
        uint32_t c = is_bytes ? *p++ : utf8_get_char(p, end);
        p = is_bytes ? p : utf8_next_char(p, end);
        // The longest escape is \U with eight digits, which fills these 10 bytes exactly; there is
        // no room for a terminator, and none is needed.
        char esc[10];
        size_t n = repr_escape(c, quote, is_bytes, esc);
        if (n > 0) {
            print_bytes(print, run, static_cast<size_t>(char_start - run));
            print_bytes(print, esc, n);
            run = p;
        }
    }
    print_bytes(print, run, static_cast<size_t>(end - run));
    print_bytes(print, &quote, 1);
}

// Going byte by byte is enough for UTF-8: all bytes of a multi-byte character are 0x80 or above,
// so none can be mistaken for a quote, a backslash or a control character, and they pass through
// unchanged.
void ox_str_print_json(const ox_print_t *print, const uint8_t *str_data, size_t str_len) {
    print_bytes(print, "\"", 1);
    const uint8_t *run = str_data;
    for (size_t i = 0; i < str_len; i++) {
        uint8_t c = str_data[i];
        char esc[6] = {'\\', 0, 0, 0, 0, 0};
        size_t n = 2;
        if (c == '"' || c == '\\') {
            esc[1] = static_cast<char>(c);
        } else if (c == '\n') {
            esc[1] = 'n';
        } else if (c == '\r') {
            esc[1] = 'r';
        } else if (c == '\t') {
            esc[1] = 't';
        } else if (c < 0x20) {
            esc[1] = 'u';
            n = 2 + put_hex(esc + 2, c, 4);
        } else {
            // Nothing to escape: the byte stays part of the open run and is sent with it later.
            continue;
        }
        print_bytes(print, run, static_cast<size_t>(str_data + i - run));
        print_bytes(print, esc, n);
        run = str_data + i + 1;
    }
    print_bytes(print, run, static_cast<size_t>(str_data + str_len - run));
    print_bytes(print, "\"", 1);
}

// Serves both types. Bytes appear in b'...' form for every kind except PRINT_RAW, JSON included. A
// str is quoted for PRINT_REPR, escaped for PRINT_JSON and written plainly for the other kinds.
static void str_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    size_t len;
    const uint8_t *data = ox_obj_str_data(self_in, &len);
    if (ox_obj_get_type(self_in) == &ox_type_bytes) {
        if (kind == PRINT_RAW) {
            print_bytes(print, data, len);
        } else {
            print_bytes(print, "b", 1);
            ox_str_print_quoted(print, data, len, true);
        }
    } else if (kind == PRINT_REPR) {
        ox_str_print_quoted(print, data, len, false);
    } else if (kind == PRINT_JSON) {
        ox_str_print_json(print, data, len);
    } else {
        print_bytes(print, data, len);
    }
}

// ---------------------------------------------------------------------------
// Construction from Python: str(), str(x), str(buffer, encoding[, errors]).

static ox_obj_t str_from_printed(ox_obj_t o) {
    // The object prints itself into a growing buffer, which then becomes the data of the new
    // string unless the same text is already interned.
    vstr_t vstr;
    ox_print_t print;
    vstr_init_print(&vstr, 16, &print);
    ox_obj_print_helper(&print, o, PRINT_STR);
    return ox_obj_new_str_type_from_vstr(&ox_type_str, &vstr);
}

// The encoding is not examined: text is always UTF-8.
static ox_obj_t str_decode(ox_obj_t o) {
    ox_buffer_info_t info;
    ox_get_buffer_raise(o, &info, OX_BUFFER_READ);
    const char *data = static_cast<const char *>(info.buf);
    if (!utf8_check(static_cast<const uint8_t *>(info.buf), info.len)) {
        ox_raise_str_unicode_error();
    }
    qstr q = str_find_interned(data, info.len);
    if (q != OX_QSTR_NULL) {
        return OX_OBJ_NEW_QSTR(q);
    }
    // The hash is shared along with the data, as it was taken from the same bytes; if it is still
    // unknown, the 0 is carried over.
    if (ox_obj_is_type(o, &ox_type_bytes)) {
        // Both are immutable, so the new str may share the bytes' data.
        auto *b = OX_OBJ_TO_PTR<const ox_obj_str_t>(o);
        auto *s = ox_obj_malloc<ox_obj_str_t>(&ox_type_str);
        s->hash = b->hash;
        s->len = b->len;
        s->data = b->data;
        return OX_OBJ_FROM_PTR(s);
    }
    // Any other buffer, such as a bytearray, may change after this call, so the immutable str
    // needs its own copy.
    return ox_obj_new_str_copy(&ox_type_str, static_cast<const uint8_t *>(info.buf), info.len);
}

static ox_obj_t str_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                             const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(0, 3, false));
    if (n_args == 0) {
        return OX_OBJ_NEW_QSTR(OX_QSTR_);
    }
    if (n_args == 1) {
        // An existing str is returned itself, not copied. Bytes given alone are printed rather
        // than decoded; decoding takes at least a second argument.
        return ox_obj_is_str(args[0]) ? args[0] : str_from_printed(args[0]);
    }
    return str_decode(args[0]);
}

// ---------------------------------------------------------------------------
// Operators.

static ox_obj_t str_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    size_t len;
    const uint8_t *data = ox_obj_str_data(self_in, &len);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(len != 0);
        case OX_UNARY_OP_LEN:
            // The length of bytes is the byte count, while that of a str is its number of
            // characters: "é" takes two bytes in UTF-8 but has length 1.
            if (ox_obj_get_type(self_in) == &ox_type_bytes) {
                return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(len));
            }
            return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(utf8_charlen(data, len)));
        case OX_UNARY_OP_HASH:
            return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(ox_obj_str_hash(self_in)));
        default:
            // OX_OBJ_NULL tells the caller that the operator is not supported; it is not a Python
            // value.
            return OX_OBJ_NULL;
    }
}

// Byte-wise comparison; a proper prefix sorts first.
static int str_compare(ox_obj_t lhs, ox_obj_t rhs) {
    size_t len1, len2;
    const uint8_t *d1 = ox_obj_str_data(lhs, &len1);
    const uint8_t *d2 = ox_obj_str_data(rhs, &len2);
    // Only the common length is compared, so neither text is read past its end. Comparing UTF-8 as
    // unsigned bytes gives the same order as comparing code points.
    int c = std::memcmp(d1, d2, len1 < len2 ? len1 : len2);
    if (c != 0) {
        return c;
    }
    return len1 < len2 ? -1 : len1 > len2 ? 1 : 0;
}

static ox_obj_t str_concat(const ox_obj_type_t *type, ox_obj_t lhs, ox_obj_t rhs) {
    size_t len1, len2;
    const uint8_t *d1 = ox_obj_str_data(lhs, &len1);
    const uint8_t *d2 = ox_obj_str_data(rhs, &len2);
    // An empty operand lets the other one be returned unchanged. That is correct only because both
    // are immutable and of the same type, which ox_obj_str_binary_op has checked before.
    if (len1 == 0) {
        return rhs;
    }
    if (len2 == 0) {
        return lhs;
    }
    // The sum is tested before it is formed: wrapped around, it would give a block smaller than
    // the two copies below need.
    if (len1 > SIZE_MAX - len2) {
        m_malloc_fail(SIZE_MAX);
    }
    uint8_t *dest;
    ox_obj_str_t *o = str_new_uninit(type, len1 + len2, &dest);
    // Both operands stay reachable through the caller's arguments.
    std::memcpy(dest, d1, len1);
    std::memcpy(dest + len1, d2, len2);
    o->hash = qstr_compute_hash(dest, len1 + len2);
    return OX_OBJ_FROM_PTR(o);
}

static ox_obj_t str_repeat(ox_obj_t self_in, ox_obj_t count) {
    size_t times;
    // A right operand that cannot serve as a count makes the operator unsupported rather than
    // raising here.
    if (!ox_seq_repeat_count(count, &times)) {
        return OX_OBJ_NULL;
    }
    const ox_obj_type_t *type = ox_obj_get_type(self_in);
    size_t len;
    const uint8_t *data = ox_obj_str_data(self_in, &len);
    if (times == 1) {
        return self_in;
    }
    // An empty result needs no new record, but it must keep the type: the shared empty object for
    // bytes, the interned empty string for str.
    if (times == 0 || len == 0) {
        return type == &ox_type_bytes ? OX_OBJ_FROM_PTR(&ox_const_empty_bytes_obj)
                                      : OX_OBJ_NEW_QSTR(OX_QSTR_);
    }
    uint8_t *dest;
    ox_obj_str_t *o = str_new_uninit(type, ox_seq_multiply_len(len, times), &dest);
    // `data` stays valid: self_in is the caller's argument and text never moves.
    ox_seq_multiply(data, 1, len, times, dest);
    o->hash = qstr_compute_hash(dest, o->len);
    return OX_OBJ_FROM_PTR(o);
}

static bool str_contains(ox_obj_t haystack, ox_obj_t needle) {
    size_t hlen, nlen;
    const uint8_t *h = ox_obj_str_data(haystack, &hlen);
    const uint8_t *n = ox_obj_str_data(needle, &nlen);
    if (nlen > hlen) {
        return false;
    }
    // An empty needle is found at i = 0, even in an empty haystack, as 0 + 0 <= 0 lets the loop
    // run once. Searching bytes is correct for UTF-8 text too, because a valid character never
    // matches from the middle of another.
    for (size_t i = 0; i + nlen <= hlen; i++) {
        if (std::memcmp(h + i, n, nlen) == 0) {
            return true;
        }
    }
    return false;
}

// bytes + buffer and buffer in bytes, for a right operand that is not a
// string record (a bytearray, array or memoryview).
static ox_obj_t bytes_buffer_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    bool ordering = op == OX_BINARY_OP_LESS || op == OX_BINARY_OP_LESS_EQUAL ||
                    op == OX_BINARY_OP_MORE || op == OX_BINARY_OP_MORE_EQUAL;
    // Only a bytearray is ordered against bytes, as bytes are among themselves.
    if (ordering && !ox_obj_is_type(rhs, &ox_type_bytearray)) {
        return OX_OBJ_NULL;
    }
    // Equality ends here as well, so comparing bytes with some other buffer object is reported as
    // unsupported.
    if (!ordering && op != OX_BINARY_OP_ADD && op != OX_BINARY_OP_INPLACE_ADD &&
        op != OX_BINARY_OP_CONTAINS) {
        return OX_OBJ_NULL;
    }
    size_t len;
    const uint8_t *data = ox_obj_str_data(lhs, &len);
    // The integer case has to come before the buffer request below, which is meant for objects
    // that expose memory.
    if (op == OX_BINARY_OP_CONTAINS && ox_obj_is_int(rhs)) {
        // An integer is looked for as one byte value, as iterating yields them.
        ox_int_t v = ox_obj_get_int(rhs);
        if (v < 0 || v > 255) {
            ox_raise_ValueError(OX_ERROR_TEXT("bytes value out of range"));
        }
        return ox_obj_new_bool(len != 0 && std::memchr(data, static_cast<int>(v), len) != nullptr);
    }
    ox_buffer_info_t info;
    if (!ox_get_buffer(rhs, &info, OX_BUFFER_READ)) {
        return OX_OBJ_NULL;
    }
    const auto *other = static_cast<const uint8_t *>(info.buf);
    if (ordering) {
        return ox_obj_new_bool(ox_seq_cmp_bytes(op, data, len, other, info.len));
    }
    if (op == OX_BINARY_OP_CONTAINS) {
        // The first condition stops a buffer longer than the bytes at once. An empty buffer is
        // found at the first position without calling memcmp, since its pointer may be null.
        for (size_t i = 0; info.len <= len && i + info.len <= len; i++) {
            if (info.len == 0 || std::memcmp(data + i, other, info.len) == 0) {
                return ox_const_true;
            }
        }
        return ox_const_false;
    }
    if (len > SIZE_MAX - info.len) {
        m_malloc_fail(SIZE_MAX);
    }
    uint8_t *dest;
    // The result is bytes whatever type the right operand has; the left operand decides.
    ox_obj_str_t *o = str_new_uninit(&ox_type_bytes, len + info.len, &dest);
    std::memcpy(dest, data, len);
    if (info.len != 0) {
        std::memcpy(dest + len, other, info.len);
    }
    o->hash = qstr_compute_hash(dest, len + info.len);
    return OX_OBJ_FROM_PTR(o);
}

// Gives the type to compare by pointer, or null for anything that is not a string, so one call
// tells both whether and which.
const ox_obj_type_t *ox_obj_str_kind(ox_const_obj_t o) {
    if (ox_obj_is_qstr(o)) {
        return &ox_type_str;
    }
    return is_str_or_bytes_record(o) ? ox_obj_get_type(o) : nullptr;
}

// The order of the tests matters. Repetition and formatting come first because their right operand
// need not be a string. Next, bytes with a non-string operand go to bytes_buffer_op. What remains
// must be two strings of one kind. The left operand must itself be a str or bytes; for CONTAINS it
// is the container, and the right one is what is searched for.
ox_obj_t ox_obj_str_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    if (op == OX_BINARY_OP_MULTIPLY || op == OX_BINARY_OP_INPLACE_MULTIPLY ||
        op == OX_BINARY_OP_REVERSE_MULTIPLY) {
        return str_repeat(lhs, rhs);
    }
    if (op == OX_BINARY_OP_MODULO || op == OX_BINARY_OP_INPLACE_MODULO) {
        return ox_obj_str_modulo(lhs, rhs);
    }
    const ox_obj_type_t *kind = ox_obj_str_kind(lhs);
    if (kind == &ox_type_bytes && ox_obj_str_kind(rhs) == nullptr) {
        return bytes_buffer_op(op, lhs, rhs);
    }
    if (ox_obj_str_kind(rhs) != kind) {
        // A membership test that mixes str with something else raises TypeError: looking for 5 in
        // "abc" names int and str in the message. Other operators on mixed kinds, equality
        // included, answer OX_OBJ_NULL and leave the outcome to the caller.
        if (op == OX_BINARY_OP_CONTAINS && (kind == &ox_type_str || ox_obj_str_kind(rhs) == &ox_type_str)) {
            ox_raise_str_implicit_conversion(rhs, kind->name);
        }
        return OX_OBJ_NULL;
    }
    switch (op) {
        case OX_BINARY_OP_EQUAL:
            return ox_obj_new_bool(ox_obj_str_equal(lhs, rhs));
        case OX_BINARY_OP_NOT_EQUAL:
            return ox_obj_new_bool(!ox_obj_str_equal(lhs, rhs));
        case OX_BINARY_OP_LESS:
            return ox_obj_new_bool(str_compare(lhs, rhs) < 0);
        case OX_BINARY_OP_LESS_EQUAL:
            return ox_obj_new_bool(str_compare(lhs, rhs) <= 0);
        case OX_BINARY_OP_MORE:
            return ox_obj_new_bool(str_compare(lhs, rhs) > 0);
        case OX_BINARY_OP_MORE_EQUAL:
            return ox_obj_new_bool(str_compare(lhs, rhs) >= 0);
        case OX_BINARY_OP_ADD:
        case OX_BINARY_OP_INPLACE_ADD:
            return str_concat(kind, lhs, rhs);
        case OX_BINARY_OP_CONTAINS:
            return ox_obj_new_bool(str_contains(lhs, rhs));
        default:
            return OX_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------
// Type records.

OX_DEFINE_CONST_OBJ_TYPE(ox_type_str, OX_QSTR_str, OX_TYPE_FLAG_JSON,
                         ox_slot_make_new(str_make_new), ox_slot_print(str_print),
                         ox_slot_unary_op(str_unary_op), ox_slot_binary_op(ox_obj_str_binary_op),
                         ox_slot_subscr(ox_obj_str_subscr), ox_slot_getiter(ox_obj_str_getiter),
                         ox_slot_buffer(ox_obj_str_get_buffer),
                         ox_slot_locals_dict(&ox_str_locals_dict));

// Apart from its constructor and its methods table, bytes uses the same handlers as str. A change
// to one of them affects both types, and where the two must differ, as in printing and length, the
// handler has to ask for the type itself.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_bytes, OX_QSTR_bytes, OX_TYPE_FLAG_NONE,
                         ox_slot_make_new(ox_obj_bytes_make_new), ox_slot_print(str_print), ox_slot_unary_op(str_unary_op),
                         ox_slot_binary_op(ox_obj_str_binary_op),
                         ox_slot_subscr(ox_obj_str_subscr), ox_slot_getiter(ox_obj_str_getiter),
                         ox_slot_buffer(ox_obj_str_get_buffer),
                         ox_slot_locals_dict(&ox_bytes_locals_dict));
