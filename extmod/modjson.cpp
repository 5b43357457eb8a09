// The json module: dumps/dump print objects in the JSON print kind; loads and
// load parse JSON text one byte at a time without recursion.
//
// The parser keeps its open containers in a list rather than on the machine
// stack, so nesting depth is bounded only by the heap. Printing recurses
// through containers, and the printer's machine-stack check turns a too
// deep (or self-containing) object into RuntimeError.
//
// Input rules beyond plain JSON: separators (comma, colon) are skipped and
// not checked, any scalar may be a dictionary key, and which bracket closes
// which container is not checked. Every text the parser builds is valid
// UTF-8: a \u escape must have four hexadecimal digits, a surrogate pair
// becomes one character, a lone surrogate or an invalid UTF-8 sequence is a
// syntax error. A NUL byte is a syntax error anywhere, never the end.

#include <cstring>

#include "py/args.h"
#include "py/builtin.h"
#include "py/misc.h"
#include "py/objarray.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/unicode.h"
#include "py/vstr.h"

namespace {

// ---------------------------------------------------------------------------
// Output.

// separators=(item, key) or None for ", " and ": ".
void set_separators(ox_print_ext_t *print, ox_obj_t separators) {
    print->item_separator = ", ";
    print->key_separator = ": ";
    if (separators != ox_const_none) {
        ox_obj_t *items;
        ox_obj_get_array_fixed_n(separators, 2, &items);
        print->item_separator = ox_obj_str_get_str(items[0]);
        print->key_separator = ox_obj_str_get_str(items[1]);
    }
}

const ox_arg_t dump_args[] = {
    {OX_QSTR_separators, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_rom_obj = ox_const_none}},
};

ox_obj_t json_dumps(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    ox_arg_val_t vals[1];
    ox_arg_parse_all(n_args - 1, pos + 1, kw, 1, dump_args, vals);
    vstr_t vstr;
    ox_print_ext_t print;
    vstr_init_print(&vstr, 8, &print.base);
    set_separators(&print, vals[0].u_obj);
    ox_obj_print_helper(&print.base, pos[0], PRINT_JSON);
    return ox_obj_new_str_from_vstr(&vstr);
}
OX_DEFINE_CONST_FUN_OBJ_KW(json_dumps_obj, 1, json_dumps);

ox_obj_t json_dump(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    ox_arg_check_num_sig(n_args, 0, OX_FUN_SIG(2, 2, false));
    ox_arg_val_t vals[1];
    ox_arg_parse_all(0, nullptr, kw, 1, dump_args, vals);
    ox_get_stream_raise(pos[1], OX_STREAM_OP_WRITE);
    ox_print_ext_t print;
    print.base.data = pos[1];
    print.base.print_strn = ox_stream_write_adaptor;
    set_separators(&print, vals[0].u_obj);
    ox_obj_print_helper(&print.base, pos[0], PRINT_JSON);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(json_dump_obj, 2, json_dump);

// ---------------------------------------------------------------------------
// Input: a buffer, a stream read one byte at a time, or an object with
// readinto filling a 64-byte bytearray.

constexpr int END_OF_INPUT = -1;
constexpr size_t READINTO_CHUNK = 64;
constexpr int EAGAIN_ERRNO = 11;
constexpr int EINVAL_ERRNO = 22;

struct json_reader_t {
    // Exactly one source is set.
    const uint8_t *data;  // the text of loads
    size_t data_len;
    size_t pos;
    ox_obj_t stream;  // a stream object
    const ox_stream_p_t *stream_p;
    ox_obj_t readinto[3];  // method, self, buffer
    size_t fill;
    int cur;  // the current byte, or END_OF_INPUT
};

int read_from_readinto(json_reader_t *r) {
    if (r->pos == r->fill) {
        ox_obj_t n_in = ox_call_method_n_kw(1, 0, r->readinto);
        if (n_in == ox_const_none) {
            ox_raise_OSError(EAGAIN_ERRNO);
        }
        ox_int_t n = ox_obj_get_int(n_in);
        // A count beyond the buffer would read past it.
        if (n < 0 || static_cast<size_t>(n) > READINTO_CHUNK) {
            ox_raise_OSError(EINVAL_ERRNO);
        }
        if (n == 0) {
            return END_OF_INPUT;
        }
        r->fill = static_cast<size_t>(n);
        r->pos = 0;
    }
    ox_buffer_info_t info;
    ox_get_buffer_raise(r->readinto[2], &info, OX_BUFFER_READ);
    return static_cast<const uint8_t *>(info.buf)[r->pos++];
}

int read_byte(json_reader_t *r) {
    if (r->data != nullptr) {
        return r->pos < r->data_len ? r->data[r->pos++] : END_OF_INPUT;
    }
    if (r->stream_p != nullptr) {
        uint8_t c;
        int err = 0;
        ox_uint_t n = r->stream_p->read(r->stream, &c, 1, &err);
        if (n == OX_STREAM_ERROR) {
            ox_raise_OSError(err);
        }
        return n == 0 ? END_OF_INPUT : c;
    }
    return read_from_readinto(r);
}

void advance(json_reader_t *r) { r->cur = read_byte(r); }

[[noreturn]] void raise_syntax_error() {
    ox_raise_ValueError(OX_ERROR_TEXT("syntax error in JSON"));
}

// ---------------------------------------------------------------------------
// Scalars.

bool is_number_byte(int c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

ox_obj_t read_number(json_reader_t *r, vstr_t *text) {
    vstr_reset(text);
    bool is_float = false;
    while (is_number_byte(r->cur)) {
        is_float |= r->cur == '.' || r->cur == 'e' || r->cur == 'E';
        vstr_add_byte(text, static_cast<uint8_t>(r->cur));
        advance(r);
    }
    if (is_float) {
        return ox_parse_num_decimal(text->buf, text->len, false, false, nullptr);
    }
    return ox_parse_num_integer(text->buf, text->len, 10, nullptr);
}

// Four hexadecimal digits of a \u escape.
unsigned read_hex4(json_reader_t *r) {
    unsigned v = 0;
    for (int i = 0; i < 4; i++) {
        advance(r);
        if (r->cur < 0 || !unichar_isxdigit(static_cast<unichar>(r->cur))) {
            raise_syntax_error();
        }
        v = v * 16 + unichar_xdigit_value(static_cast<unichar>(r->cur));
    }
    return v;
}

bool is_high_surrogate(unsigned c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(unsigned c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code point of a \u escape (the "u" is current), combining a surrogate
// pair written as two escapes.
unsigned read_unicode_escape(json_reader_t *r) {
    unsigned c = read_hex4(r);
    if (is_low_surrogate(c)) {
        raise_syntax_error();
    }
    if (!is_high_surrogate(c)) {
        return c;
    }
    advance(r);
    if (r->cur != '\\') {
        raise_syntax_error();
    }
    advance(r);
    if (r->cur != 'u') {
        raise_syntax_error();
    }
    unsigned low = read_hex4(r);
    if (!is_low_surrogate(low)) {
        raise_syntax_error();
    }
    return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
}

void add_escape(json_reader_t *r, vstr_t *text) {
    switch (r->cur) {
        case 'b':
            vstr_add_byte(text, 0x08);
            break;
        case 'f':
            vstr_add_byte(text, 0x0C);
            break;
        case 'n':
            vstr_add_byte(text, 0x0A);
            break;
        case 'r':
            vstr_add_byte(text, 0x0D);
            break;
        case 't':
            vstr_add_byte(text, 0x09);
            break;
        case 'u':
            vstr_add_char(text, read_unicode_escape(r));
            break;
        default:
            vstr_add_byte(text, static_cast<uint8_t>(r->cur));
            break;
    }
}

// The opening quote is current; leaves the byte after the closing quote
// current.
ox_obj_t read_string(json_reader_t *r, vstr_t *text) {
    vstr_reset(text);
    for (advance(r); r->cur != '"'; advance(r)) {
        if (r->cur <= 0) {
            raise_syntax_error();  // the end of input, or a NUL byte
        }
        if (r->cur == '\\') {
            advance(r);
            if (r->cur <= 0) {
                raise_syntax_error();
            }
            add_escape(r, text);
        } else {
            vstr_add_byte(text, static_cast<uint8_t>(r->cur));
        }
    }
    advance(r);
    if (!utf8_check(reinterpret_cast<const uint8_t *>(text->buf), text->len)) {
        raise_syntax_error();
    }
    return ox_obj_new_str(text->buf, text->len);
}

// The first letter is current; the rest must follow.
ox_obj_t read_literal(json_reader_t *r, const char *rest, ox_obj_t value) {
    for (; *rest != '\0'; rest++) {
        advance(r);
        if (r->cur != static_cast<uint8_t>(*rest)) {
            raise_syntax_error();
        }
    }
    advance(r);
    return value;
}

// ---------------------------------------------------------------------------
// Containers.

struct json_state_t {
    ox_obj_t stack;    // list of enclosing containers, made on first nesting
    ox_obj_t current;  // the open container, or null at the top level
    ox_obj_t key;      // a dictionary's pending key, or null
};

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Stores a value in the open container (a key that opens a container is a
// syntax error) and makes a new container the open one.
void place_value(json_state_t *st, ox_obj_t value, bool opens) {
    if (ox_obj_is_type(st->current, &ox_type_list)) {
        ox_obj_list_append(st->current, value);
    } else if (st->key == OX_OBJ_NULL) {
        if (opens) {
            raise_syntax_error();
        }
        st->key = value;
    } else {
        ox_obj_dict_store(st->current, st->key, value);
        st->key = OX_OBJ_NULL;
    }
    if (opens) {
        if (st->stack == OX_OBJ_NULL) {
            st->stack = ox_obj_new_list(0, nullptr);
        }
        ox_obj_list_append(st->stack, st->current);
        st->current = value;
    }
}

// Closes the open container; answers it when it was the outermost one.
ox_obj_t close_container(json_state_t *st) {
    if (st->current == OX_OBJ_NULL || st->key != OX_OBJ_NULL) {
        raise_syntax_error();
    }
    ox_obj_t closed = st->current;
    size_t depth;
    ox_obj_t *items;
    if (st->stack != OX_OBJ_NULL) {
        ox_obj_list_get(st->stack, &depth, &items);
        if (depth > 0) {
            st->current = ox_obj_list_pop(st->stack, depth - 1);
            return OX_OBJ_NULL;
        }
    }
    return closed;
}

// The next value starting at the current byte: a scalar, or a new
// container (*opens set). Null for a byte that only separates.
ox_obj_t read_value(json_reader_t *r, vstr_t *text, bool *opens) {
    int c = r->cur;
    *opens = false;
    if (c == '-' || (c >= '0' && c <= '9')) {
        return read_number(r, text);
    }
    switch (c) {
        case '"':
            return read_string(r, text);
        case 't':
            return read_literal(r, "rue", ox_const_true);
        case 'f':
            return read_literal(r, "alse", ox_const_false);
        case 'n':
            return read_literal(r, "ull", ox_const_none);
        case '[':
        case '{':
            *opens = true;
            advance(r);
            return c == '[' ? ox_obj_new_list(0, nullptr) : ox_obj_new_dict(0);
        default:
            raise_syntax_error();
    }
}

ox_obj_t parse(json_reader_t *r, bool return_first_json) {
    vstr_t text;
    vstr_init(&text, 8);
    json_state_t st = {OX_OBJ_NULL, OX_OBJ_NULL, OX_OBJ_NULL};
    ox_obj_t result = OX_OBJ_NULL;
    advance(r);
    while (result == OX_OBJ_NULL) {
        int c = r->cur;
        if (c == END_OF_INPUT) {
            raise_syntax_error();
        }
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',' || c == ':') {
            advance(r);
        } else if (c == ']' || c == '}') {
            advance(r);
            result = close_container(&st);
        } else {
            bool opens;
            ox_obj_t value = read_value(r, &text, &opens);
            if (st.current != OX_OBJ_NULL) {
                place_value(&st, value, opens);
            } else if (opens) {
                st.current = value;
            } else {
                result = value;
            }
        }
    }
    vstr_clear(&text);
    if (!return_first_json) {
        while (is_space(r->cur)) {
            advance(r);
        }
        if (r->cur != END_OF_INPUT) {
            raise_syntax_error();
        }
    }
    return result;
}

ox_obj_t json_loads(ox_obj_t text) {
    ox_buffer_info_t info;
    ox_get_buffer_raise(text, &info, OX_BUFFER_READ);
    json_reader_t r = {};
    // Parsing runs no Python code, so the text stays where it is.
    r.data = info.len != 0 ? static_cast<const uint8_t *>(info.buf) : reinterpret_cast<const uint8_t *>("");
    r.data_len = info.len;
    return parse(&r, false);
}
OX_DEFINE_CONST_FUN_OBJ_1(json_loads_obj, json_loads);

ox_obj_t json_load(ox_obj_t stream) {
    json_reader_t r = {};
    const ox_stream_p_t *p = ox_get_stream(stream);
    if (p != nullptr && p->read != nullptr) {
        r.stream = stream;
        r.stream_p = p;
    } else {
        ox_load_method(stream, OX_QSTR_readinto, r.readinto);
        r.readinto[2] = ox_obj_new_bytearray_of_zeros(READINTO_CHUNK);
    }
    return parse(&r, true);
}
OX_DEFINE_CONST_FUN_OBJ_1(json_load_obj, json_load);

const ox_rom_map_elem_t json_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_json)},
    {OX_ROM_QSTR(OX_QSTR_dump), OX_ROM_PTR(&json_dump_obj)},
    {OX_ROM_QSTR(OX_QSTR_dumps), OX_ROM_PTR(&json_dumps_obj)},
    {OX_ROM_QSTR(OX_QSTR_load), OX_ROM_PTR(&json_load_obj)},
    {OX_ROM_QSTR(OX_QSTR_loads), OX_ROM_PTR(&json_loads_obj)},
};
OX_DEFINE_CONST_DICT(json_globals, json_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_json, json_globals);
