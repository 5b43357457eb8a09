// The struct module: packing values into bytes and back by a format text.
//
// A format is an optional byte-order mark ('@' native and aligned, '<' or
// '=' little endian, '>' or '!' big endian) followed by items, each an
// optional decimal count and a code; white space between items is ignored.
// "Ns" is one bytes value of N bytes, "Nx" N pad bytes that take no value,
// any other code N values. The element codec is py/binary.cpp.

#include <cassert>
#include <cstring>

#include "py/args.h"
#include "py/binary.h"
#include "py/builtin.h"
#include "py/misc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/unicode.h"

namespace {

// A format being walked item by item.
struct format_t {
    char struct_type;
    const char *p;
    const char *end;
};

format_t format_of(ox_obj_t fmt_in) {
    size_t len;
    const char *p = ox_obj_str_get_data(fmt_in, &len);
    format_t f = {'@', p, p + len};
    if (len > 0) {
        char c = p[0];
        if (c == '!') {
            f.struct_type = '>';
            f.p++;
        } else if (c == '<' || c == '=' || c == '>' || c == '@') {
            f.struct_type = c;
            f.p++;
        }
    }
    return f;
}

[[noreturn]] void raise_size_overflow() {
    ox_raise_OverflowError_varg(OX_ERROR_TEXT("small int overflow"));
}

// The next item's count and code; false at the end of the format.
bool next_item(format_t *f, size_t *count, char *code) {
    while (f->p < f->end && unichar_isspace(static_cast<uint8_t>(*f->p))) {
        f->p++;
    }
    if (f->p == f->end) {
        return false;
    }
    size_t n = 1;
    if (unichar_isdigit(static_cast<uint8_t>(*f->p))) {
        n = 0;
        while (f->p < f->end && unichar_isdigit(static_cast<uint8_t>(*f->p))) {
            if (__builtin_mul_overflow(n, size_t(10), &n) ||
                __builtin_add_overflow(n, static_cast<size_t>(*f->p - '0'), &n)) {
                raise_size_overflow();
            }
            f->p++;
        }
    }
    *count = n;
    *code = f->p < f->end ? *f->p++ : '\0';
    return true;
}

size_t mul_size(size_t a, size_t b) {
    size_t r;
    if (__builtin_mul_overflow(a, b, &r)) {
        raise_size_overflow();
    }
    return r;
}

size_t add_size(size_t a, size_t b) {
    size_t r;
    if (__builtin_add_overflow(a, b, &r)) {
        raise_size_overflow();
    }
    return r;
}

// The packed size, and the number of values the format takes.
size_t format_size(ox_obj_t fmt_in, size_t *n_values) {
    format_t f = format_of(fmt_in);
    size_t total = 0;
    size_t values = 0;
    size_t count;
    char code;
    while (next_item(&f, &count, &code)) {
        if (code == 's') {
            total = add_size(total, count);
            values++;
            continue;
        }
        size_t align;
        size_t size = ox_binary_get_size(f.struct_type, code, &align);
        // Every size is a multiple of its alignment, so only the first of
        // the count items is padded: the size follows from the count
        // without a step per item, whatever count the format gives.
        assert(size % align == 0);
        if (count != 0) {
            total = add_size(total, (align - total % align) % align);
            total = add_size(total, mul_size(count, size));
        }
        if (code != 'x') {
            values = add_size(values, count);
        }
    }
    *n_values = values;
    return total;
}

ox_obj_t struct_calcsize(ox_obj_t fmt_in) {
    size_t n_values;
    return ox_obj_new_int_from_uint(format_size(fmt_in, &n_values));
}
OX_DEFINE_CONST_FUN_OBJ_1(struct_calcsize_obj, struct_calcsize);

// Writes the values into p (room for the format's size, zeroed).
void pack_values(ox_obj_t fmt_in, uint8_t *p, size_t n_args, const ox_obj_t *args) {
    format_t f = format_of(fmt_in);
    uint8_t *base = p;
    size_t i = 0;
    size_t count;
    char code;
    while (next_item(&f, &count, &code)) {
        if (code == 's') {
            ox_buffer_info_t info;
            ox_get_buffer_raise(args[i++], &info, OX_BUFFER_READ);
            size_t n = info.len < count ? info.len : count;
            if (n != 0) {
                std::memcpy(p, info.buf, n);
            }
            p += count;
            continue;
        }
        if (code == 'x') {
            p += count;  // pad bytes are already zero
            continue;
        }
        for (size_t k = 0; k < count; k++) {
            ox_binary_set_val(f.struct_type, code, args[i++], base, &p);
        }
    }
    (void)n_args;
}

// The values given must be exactly the values the format takes.
size_t checked_size(ox_obj_t fmt_in, size_t n_values_given) {
    size_t n_values;
    size_t size = format_size(fmt_in, &n_values);
    if (n_values != n_values_given) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q length must be %d"), OX_QSTR_values,
                                 static_cast<int>(n_values));
    }
    return size;
}

ox_obj_t struct_pack(size_t n_args, const ox_obj_t *args) {
    size_t size = checked_size(args[0], n_args - 1);
    uint8_t *data;
    ox_obj_t bytes = ox_obj_new_bytes_to_fill(size, &data);
    pack_values(args[0], data, n_args - 1, args + 1);
    return bytes;
}
OX_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_obj, 1, struct_pack);

[[noreturn]] void raise_buffer_too_small() {
    ox_raise_RuntimeError(OX_ERROR_TEXT("Buffer too small"));
}

// A negative offset counts from the end and must stay inside the buffer.
size_t resolve_offset(ox_int_t offset, size_t len) {
    if (offset < 0) {
        offset += static_cast<ox_int_t>(len);
        if (offset < 0) {
            raise_buffer_too_small();
        }
    }
    return static_cast<size_t>(offset);
}

// The offset of `size` bytes at offset_in within a buffer of len bytes;
// "Buffer too small" when they do not fit.
size_t fits_at(ox_int_t offset_in, size_t size, size_t len) {
    size_t offset = resolve_offset(offset_in, len);
    if (offset > len || size > len - offset) {
        raise_buffer_too_small();
    }
    return offset;
}

// The values are converted (which may run Python code that resizes the
// destination) into a scratch block first; the destination is looked up
// and checked only when the bytes are copied in.
ox_obj_t struct_pack_into(size_t n_args, const ox_obj_t *args) {
    ox_buffer_info_t info;
    ox_get_buffer_raise(args[1], &info, OX_BUFFER_WRITE);
    ox_int_t offset_in = ox_obj_get_int(args[2]);
    size_t size = checked_size(args[0], n_args - 3);
    fits_at(offset_in, size, info.len);
    auto *scratch = static_cast<uint8_t *>(m_malloc_without_collect(size));
    pack_values(args[0], scratch, n_args - 3, args + 3);
    ox_get_buffer_raise(args[1], &info, OX_BUFFER_WRITE);
    size_t offset = fits_at(offset_in, size, info.len);
    if (size != 0) {
        std::memcpy(static_cast<uint8_t *>(info.buf) + offset, scratch, size);
    }
    m_free(scratch);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_into_obj, 3, struct_pack_into);

ox_obj_t unpack_at(ox_obj_t fmt_in, const uint8_t *p, size_t n_values) {
    ox_obj_t result = ox_obj_new_tuple(n_values, nullptr);
    ox_obj_t *items;
    size_t n;
    ox_obj_tuple_get(result, &n, &items);
    format_t f = format_of(fmt_in);
    const uint8_t *base = p;
    size_t i = 0;
    size_t count;
    char code;
    while (next_item(&f, &count, &code)) {
        if (code == 's') {
            items[i++] = ox_obj_new_bytes(p, count);
            p += count;
            continue;
        }
        if (code == 'x') {
            p += count;
            continue;
        }
        for (size_t k = 0; k < count; k++) {
            items[i++] = ox_binary_get_val(f.struct_type, code, base, &p);
        }
    }
    return result;
}

ox_obj_t struct_unpack(ox_obj_t fmt_in, ox_obj_t data_in) {
    ox_buffer_info_t info;
    ox_get_buffer_raise(data_in, &info, OX_BUFFER_READ);
    size_t n_values;
    size_t size = format_size(fmt_in, &n_values);
    if (size != info.len) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("buffer size must match format"));
    }
    return unpack_at(fmt_in, static_cast<const uint8_t *>(info.buf), n_values);
}
OX_DEFINE_CONST_FUN_OBJ_2(struct_unpack_obj, struct_unpack);

ox_obj_t struct_unpack_from(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    enum { ARG_format, ARG_buffer, ARG_offset };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_format, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_offset, OX_ARG_INT, {.u_int = 0}},
    };
    ox_arg_val_t vals[3];
    ox_arg_parse_all(n_args, pos, kw, 3, allowed, vals);
    ox_buffer_info_t info;
    ox_get_buffer_raise(vals[ARG_buffer].u_obj, &info, OX_BUFFER_READ);
    size_t offset = resolve_offset(vals[ARG_offset].u_int, info.len);
    size_t n_values;
    size_t size = format_size(vals[ARG_format].u_obj, &n_values);
    if (offset > info.len || size > info.len - offset) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("buffer too small"));
    }
    return unpack_at(vals[ARG_format].u_obj, static_cast<const uint8_t *>(info.buf) + offset, n_values);
}
OX_DEFINE_CONST_FUN_OBJ_KW(struct_unpack_from_obj, 1, struct_unpack_from);

const ox_rom_map_elem_t struct_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_struct)},
    {OX_ROM_QSTR(OX_QSTR_calcsize), OX_ROM_PTR(&struct_calcsize_obj)},
    {OX_ROM_QSTR(OX_QSTR_pack), OX_ROM_PTR(&struct_pack_obj)},
    {OX_ROM_QSTR(OX_QSTR_pack_into), OX_ROM_PTR(&struct_pack_into_obj)},
    {OX_ROM_QSTR(OX_QSTR_unpack), OX_ROM_PTR(&struct_unpack_obj)},
    {OX_ROM_QSTR(OX_QSTR_unpack_from), OX_ROM_PTR(&struct_unpack_from_obj)},
};
OX_DEFINE_CONST_DICT(struct_globals, struct_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_struct, struct_globals);
