// io.StringIO and io.BytesIO: the stream primitives over an in-memory
// buffer, construction, getvalue and printing. Everything else (read,
// readline, write, seek, tell, iteration by lines) is the generic stream
// layer over these primitives.

#include "py/objstringio.h"

#include "py/args.h"
#include "py/errno_text.h"
#include "py/misc.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"

namespace {

// A write whose end would pass the largest position.
constexpr int STRINGIO_EFBIG = 27;
constexpr size_t STRINGIO_DEFAULT_ALLOC = 16;

// The stream inside o: a class derived from StringIO or BytesIO inherits
// the stream primitives, which then receive the instance itself.
ox_obj_stringio_t *stringio_self(ox_obj_t o) {
    ox_obj_t native = ox_obj_cast_to_native_base(o, &ox_type_stringio);
    if (native == OX_OBJ_NULL) {
        native = ox_obj_cast_to_native_base(o, &ox_type_bytesio);
    }
    return OX_OBJ_TO_PTR<ox_obj_stringio_t>(native);
}

// The buffer of an open stream; a closed one raises.
vstr_t *open_buffer(ox_obj_t self_in) {
    vstr_t *vstr = stringio_self(self_in)->vstr;
    if (vstr == nullptr) {
        ox_raise_ValueError(OX_ERROR_TEXT("I/O operation on closed file"));
    }
    return vstr;
}

// Ends the borrowing of a string's bytes: the stream gets its own copy
// before it changes anything.
void own_buffer(ox_obj_stringio_t *self) {
    if (self->ref_obj == OX_OBJ_NULL) {
        return;
    }
    vstr_t *vstr = self->vstr;
    const char *borrowed = vstr->buf;
    size_t len = vstr->len;
    vstr_init(vstr, len + STRINGIO_DEFAULT_ALLOC);
    std::memcpy(vstr->buf, borrowed, len);
    vstr->len = len;
    self->ref_obj = OX_OBJ_NULL;
}

ox_uint_t stringio_read(ox_obj_t self_in, void *buf, ox_uint_t size, int *errcode) {
    (void)errcode;
    ox_obj_stringio_t *self = stringio_self(self_in);
    const vstr_t *vstr = open_buffer(self_in);
    if (self->pos >= vstr->len) {
        return 0;
    }
    size_t n = vstr->len - self->pos;
    if (n > size) {
        n = size;
    }
    std::memcpy(buf, vstr->buf + self->pos, n);
    self->pos += n;
    return n;
}

ox_uint_t stringio_write(ox_obj_t self_in, const void *buf, ox_uint_t size, int *errcode) {
    ox_obj_stringio_t *self = stringio_self(self_in);
    vstr_t *vstr = open_buffer(self_in);
    if (size == 0) {
        return 0;  // nothing to place, so no gap to fill either
    }
    if (size > SIZE_MAX - self->pos) {
        *errcode = STRINGIO_EFBIG;
        return OX_STREAM_ERROR;
    }
    own_buffer(self);
    size_t end = self->pos + size;
    size_t old_len = vstr->len;
    if (end > old_len) {
        vstr_add_len(vstr, end - old_len);
        if (self->pos > old_len) {
            std::memset(vstr->buf + old_len, 0, self->pos - old_len);
        }
    }
    std::memcpy(vstr->buf + self->pos, buf, size);
    self->pos = end;
    return size;
}

// The reference (start, position or end) plus the offset; a negative
// result is 0, a result past the largest position is refused.
ox_uint_t stringio_seek(ox_obj_stringio_t *self, ox_stream_seek_t *seek, int *errcode) {
    size_t ref;
    switch (seek->whence) {
        case 0: ref = 0; break;
        case 1: ref = self->pos; break;
        case 2: ref = self->vstr->len; break;
        default: *errcode = OX_EINVAL; return OX_STREAM_ERROR;
    }
    size_t new_pos;
    if (seek->offset < 0) {
        size_t back = static_cast<size_t>(-(seek->offset + 1)) + 1;
        new_pos = back > ref ? 0 : ref - back;
    } else if (__builtin_add_overflow(ref, static_cast<size_t>(seek->offset), &new_pos) ||
               new_pos > static_cast<size_t>(INTPTR_MAX)) {
        *errcode = OX_EINVAL;
        return OX_STREAM_ERROR;
    }
    self->pos = new_pos;
    seek->offset = static_cast<ox_int_t>(new_pos);
    return 0;
}

// close frees the buffer (a borrowed one stays with its owner); closing
// twice is harmless. Every other request needs an open stream.
ox_uint_t stringio_ioctl(ox_obj_t self_in, ox_uint_t request, uintptr_t arg, int *errcode) {
    ox_obj_stringio_t *self = stringio_self(self_in);
    if (request == OX_STREAM_CLOSE) {
        vstr_free(self->vstr);
        self->vstr = nullptr;
        self->ref_obj = OX_OBJ_NULL;
        return 0;
    }
    open_buffer(self_in);
    switch (request) {
        case OX_STREAM_SEEK:
            return stringio_seek(self, reinterpret_cast<ox_stream_seek_t *>(arg), errcode);
        case OX_STREAM_FLUSH:
            return 0;
        default:
            *errcode = OX_EINVAL;
            return OX_STREAM_ERROR;
    }
}

// ---------------------------------------------------------------------------
// Construction, getvalue, printing.

// A fixed buffer over the string's bytes: vstr_clear leaves them alone.
void borrow_string(ox_obj_stringio_t *self, ox_obj_t str) {
    size_t len;
    const uint8_t *data = ox_obj_str_data(str, &len);
    vstr_init_fixed_buf(self->vstr, len, const_cast<char *>(reinterpret_cast<const char *>(data)));
    self->vstr->len = len;
    self->ref_obj = str;
}

void copy_buffer(ox_obj_stringio_t *self, ox_obj_t obj) {
    ox_buffer_info_t info;
    ox_get_buffer_raise(obj, &info, OX_BUFFER_READ);
    vstr_init(self->vstr, info.len);
    std::memcpy(self->vstr->buf, info.buf, info.len);
    self->vstr->len = info.len;
}

// StringIO() / BytesIO(), an initial size, a string (borrowed) or any
// other buffer (copied). The position starts at 0.
ox_obj_t stringio_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(0, 1, false));
    auto *self = ox_obj_malloc<ox_obj_stringio_t>(type);
    self->vstr = nullptr;
    self->pos = 0;
    self->ref_obj = OX_OBJ_NULL;
    vstr_t *vstr = static_cast<vstr_t *>(m_malloc(sizeof(vstr_t)));
    *vstr = {0, 0, nullptr, true};
    self->vstr = vstr;
    if (n_args == 0) {
        vstr_init(vstr, STRINGIO_DEFAULT_ALLOC);
    } else if (ox_obj_is_int(args[0])) {
        ox_int_t size = ox_arg_validate_int_min(ox_obj_get_int(args[0]), 0, OX_QSTR_size);
        vstr_init(vstr, static_cast<size_t>(size));
    } else if (ox_obj_is_str_or_bytes(args[0])) {
        borrow_string(self, args[0]);
    } else {
        copy_buffer(self, args[0]);
    }
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t stringio_getvalue(ox_obj_t self_in) {
    const vstr_t *vstr = open_buffer(self_in);
    if (stringio_self(self_in)->base.type == &ox_type_stringio) {
        return ox_obj_new_str(vstr->buf, vstr->len);
    }
    return ox_obj_new_bytes(reinterpret_cast<const uint8_t *>(vstr->buf), vstr->len);
}
OX_DEFINE_CONST_FUN_OBJ_1(stringio_getvalue_obj, stringio_getvalue);

ox_obj_t stringio_enter(ox_obj_t self_in) { return self_in; }
OX_DEFINE_CONST_FUN_OBJ_1(stringio_enter_obj, stringio_enter);

void stringio_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;
    ox_printf(print, "<io.%s 0x%x>", ox_obj_get_type_str(self_in),
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(OX_OBJ_TO_PTR(self_in))));
}

const ox_rom_map_elem_t stringio_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_read), OX_ROM_PTR(&ox_stream_read_obj)},
    {OX_ROM_QSTR(OX_QSTR_readinto), OX_ROM_PTR(&ox_stream_readinto_obj)},
    {OX_ROM_QSTR(OX_QSTR_readline), OX_ROM_PTR(&ox_stream_unbuffered_readline_obj)},
    {OX_ROM_QSTR(OX_QSTR_readlines), OX_ROM_PTR(&ox_stream_unbuffered_readlines_obj)},
    {OX_ROM_QSTR(OX_QSTR_write), OX_ROM_PTR(&ox_stream_write_obj)},
    {OX_ROM_QSTR(OX_QSTR_seek), OX_ROM_PTR(&ox_stream_seek_obj)},
    {OX_ROM_QSTR(OX_QSTR_tell), OX_ROM_PTR(&ox_stream_tell_obj)},
    {OX_ROM_QSTR(OX_QSTR_flush), OX_ROM_PTR(&ox_stream_flush_obj)},
    {OX_ROM_QSTR(OX_QSTR_close), OX_ROM_PTR(&ox_stream_close_obj)},
    {OX_ROM_QSTR(OX_QSTR_getvalue), OX_ROM_PTR(&stringio_getvalue_obj)},
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&stringio_enter_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&ox_stream___exit___obj)},
};
OX_DEFINE_CONST_DICT(stringio_locals_dict, stringio_locals_table);

const ox_stream_p_t stringio_stream_p = {0, stringio_read, stringio_write, stringio_ioctl, 1, 0, 0, 0};
const ox_stream_p_t bytesio_stream_p = {0, stringio_read, stringio_write, stringio_ioctl, 0, 0, 0, 0};

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(ox_type_stringio, OX_QSTR_StringIO, OX_TYPE_FLAG_ITER_STREAM,
                         ox_slot_make_new(stringio_make_new), ox_slot_print(stringio_print),
                         ox_slot_protocol(&stringio_stream_p), ox_slot_locals_dict(&stringio_locals_dict));

OX_DEFINE_CONST_OBJ_TYPE(ox_type_bytesio, OX_QSTR_BytesIO, OX_TYPE_FLAG_ITER_STREAM,
                         ox_slot_make_new(stringio_make_new), ox_slot_print(stringio_print),
                         ox_slot_protocol(&bytesio_stream_p),
                         ox_slot_locals_dict(&stringio_locals_dict));
