// bytes(...): the constructor forms of the bytes type.
//
// Text is always UTF-8 and the encoding argument is not examined; a bytes
// object made from a str shares the string's data, which is safe because
// both are immutable.

#include "py/args.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vstr.h"

// Tries the constructor forms in a fixed order: no argument, str, integer, `__bytes__` method,
// readable buffer, then iterable. The first form that fits wins, so an integer is a count of zeros
// and an object offering a buffer is not iterated. A non-empty str yields a new record that points
// at the string's own bytes and carries its hash.
static ox_obj_t bytes_from_str(ox_obj_t str) {
    size_t len;
    const uint8_t *data = ox_obj_str_data(str, &len);
    if (len == 0) {
        return ox_obj_new_bytes(nullptr, 0);
    }
    auto *o = ox_obj_malloc<ox_obj_str_t>(&ox_type_bytes);
    o->hash = ox_obj_str_hash(str);
    o->len = len;
    o->data = data;
    return OX_OBJ_FROM_PTR(o);
}

static ox_obj_t bytes_of_count(ox_obj_t count) {
    // bytes(3) gives three zero bytes; the sign test must precede the cast, which would turn -1
    // into a huge size.
    ox_int_t n = ox_obj_get_int(count);
    if (n < 0) {
        nlr_raise(ox_obj_new_exception(&ox_type_ValueError));
    }
    return ox_obj_new_bytes_of_zeros(static_cast<size_t>(n));
}

static ox_obj_t bytes_from_iterable(ox_obj_t iterable) {
    vstr_t vstr;
    vstr_init(&vstr, 16);
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(iterable, &iter_buf);
    for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        ox_int_t v = ox_obj_get_int(item);
        // Checked before narrowing, since 256 would otherwise be stored as 0.
        if (v < 0 || v > 255) {
            ox_raise_ValueError(OX_ERROR_TEXT("bytes value out of range"));
        }
        vstr_add_byte(&vstr, static_cast<uint8_t>(v));
    }
    return ox_obj_new_str_type_from_vstr(&ox_type_bytes, &vstr);
}

ox_obj_t ox_obj_bytes_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                               const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(0, 3, false));
    if (n_args == 0) {
        return ox_obj_new_bytes(nullptr, 0);
    }
    ox_obj_t arg = args[0];
    if (ox_obj_is_str(arg)) {
        // The encoding only has to be present; its value goes unread.
        if (n_args < 2) {
            ox_raise_TypeError(OX_ERROR_TEXT("string argument without an encoding"));
        }
        return bytes_from_str(arg);
    }
    // The signature admits three arguments for str alone.
    if (n_args > 1) {
        ox_raise_TypeError(OX_ERROR_TEXT("wrong number of arguments"));
    }
    if (ox_obj_is_small_int(arg) || ox_obj_is_type(arg, &ox_type_int)) {
        return bytes_of_count(arg);
    }
    ox_obj_t method[2];
    ox_load_method_maybe(arg, OX_QSTR___bytes__, method);
    if (method[0] != OX_OBJ_NULL) {
        return ox_call_method_n_kw(0, 0, method);
    }
    ox_buffer_info_t info;
    if (ox_get_buffer(arg, &info, OX_BUFFER_READ)) {
        return ox_obj_new_bytes(static_cast<const uint8_t *>(info.buf), info.len);
    }
    return bytes_from_iterable(arg);
}
