// bytearray and array: construction, storage growth, append and extend,
// printing, length, iteration and the buffer they export.
//
// Storage comes from m_malloc_without_collect: elements are never pointers,
// so the collector need not scan them.

#include "py/objarray.h"

#include <cstring>

#include "py/args.h"
#include "py/binary.h"
#include "py/misc.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------
// Storage.

size_t ox_obj_array_itemsize(const ox_obj_array_t *o) {
    return ox_binary_get_size('@', ox_obj_array_typecode(o), nullptr);
}

static const ox_obj_type_t *type_for_code(char typecode) {
    return typecode == OX_BYTEARRAY_TYPECODE ? &ox_type_bytearray : &ox_type_array;
}

ox_obj_array_t *ox_obj_array_new(char typecode, size_t n) {
    size_t bytes = m_array_bytes(n, ox_binary_get_size('@', typecode, nullptr));
    auto *o = ox_obj_malloc<ox_obj_array_t>(type_for_code(typecode));
    o->typecode = static_cast<uint8_t>(typecode);
    o->free = 0;
    o->len = 0;
    o->items = nullptr;
    // o stays on the machine stack while its storage is allocated.
    o->items = m_malloc_without_collect(bytes);
    o->len = n;
    return o;
}

void ox_obj_array_resize_storage(ox_obj_array_t *o, size_t n_elems) {
    size_t size = ox_obj_array_itemsize(o);
    size_t bytes = m_array_bytes(n_elems, size);
    size_t old_bytes = (o->len + o->free) * size;
    void *p;
    if (o->items != nullptr && !(o->typecode & OX_ARRAY_STORAGE_SHARED)) {
        p = m_realloc_maybe(o->items, bytes, true);
    } else {
        // Storage a view may point at (or that belongs to someone else) stays
        // as it is: the collector frees it once nothing refers to it.
        p = m_malloc_maybe_without_collect(bytes);
        if (p != nullptr && o->items != nullptr) {
            ox_array_move_bytes(p, o->items, old_bytes < bytes ? old_bytes : bytes);
        }
    }
    if (p == nullptr && bytes != 0) {
        m_malloc_fail(bytes);
    }
    o->items = p;
    o->typecode &= OX_ARRAY_TYPECODE_MASK;
}

uint8_t *ox_obj_array_grow(ox_obj_array_t *o, size_t n) {
    size_t size = ox_obj_array_itemsize(o);
    if (n > o->free) {
        if (n > SIZE_MAX - o->len) {
            m_malloc_fail(SIZE_MAX);
        }
        ox_obj_array_resize_storage(o, o->len + n);
        o->free = 0;
    } else {
        o->free -= n;
    }
    uint8_t *first = static_cast<uint8_t *>(o->items) + o->len * size;
    o->len += n;
    return first;
}

// Room for one more element: grows by 8 when no spare element is left, the
// new spare ones zeroed.
static void array_append_item(ox_obj_array_t *o, ox_obj_t item) {
    size_t size = ox_obj_array_itemsize(o);
    // Converting the value may run Python code (__int__, __float__) that
    // changes this very array, so it is converted first and stored after.
    uint8_t element[8];
    ox_binary_set_val_array(ox_obj_array_typecode(o), element, 0, item);
    if (o->free == 0) {
        ox_obj_array_resize_storage(o, o->len + 8);
        o->free = 8;
        std::memset(static_cast<uint8_t *>(o->items) + o->len * size, 0, 8 * size);
    }
    ox_array_move_bytes(static_cast<uint8_t *>(o->items) + o->len * size, element, size);
    o->len++;
    o->free--;
}

static ox_obj_t array_append(ox_obj_t self_in, ox_obj_t item) {
    array_append_item(OX_OBJ_TO_PTR<ox_obj_array_t>(self_in), item);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(ox_obj_array_append_obj, array_append);

void ox_obj_array_extend_from(ox_obj_array_t *o, ox_obj_t arg) {
    ox_buffer_info_t info;
    if (!ox_get_buffer(arg, &info, OX_BUFFER_READ)) {
        ox_obj_iter_buf_t iter_buf;
        ox_obj_t iter = ox_getiter(arg, &iter_buf);
        for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
            array_append_item(o, item);
        }
        return;
    }
    size_t size = ox_obj_array_itemsize(o);
    size_t n = info.len / size;
    bool from_self = OX_OBJ_TO_PTR<ox_obj_array_t>(arg) == o;
    uint8_t *dest = ox_obj_array_grow(o, n);
    // Growing may have moved the array's own storage: read it again.
    const void *src = from_self ? o->items : info.buf;
    ox_array_move_bytes(dest, src, n * size);
}

static ox_obj_t array_extend(ox_obj_t self_in, ox_obj_t arg) {
    ox_obj_array_extend_from(OX_OBJ_TO_PTR<ox_obj_array_t>(self_in), arg);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(ox_obj_array_extend_obj, array_extend);

// ---------------------------------------------------------------------------
// Native constructors.

ox_obj_t ox_obj_new_bytearray(size_t n, const void *items) {
    ox_obj_array_t *o = ox_obj_array_new(OX_BYTEARRAY_TYPECODE, n);
    if (n != 0) {
        ox_array_move_bytes(o->items, items, n);
    }
    return OX_OBJ_FROM_PTR(o);
}

ox_obj_t ox_obj_new_bytearray_of_zeros(size_t n) {
    return OX_OBJ_FROM_PTR(ox_obj_array_new(OX_BYTEARRAY_TYPECODE, n));
}

ox_obj_t ox_obj_new_bytearray_by_ref(size_t n, void *items) {
    auto *o = ox_obj_malloc<ox_obj_array_t>(&ox_type_bytearray);
    // The storage is not ours: growing copies it instead of reallocating.
    o->typecode = OX_BYTEARRAY_TYPECODE | OX_ARRAY_STORAGE_SHARED;
    o->free = 0;
    o->len = n;
    o->items = items;
    return OX_OBJ_FROM_PTR(o);
}

// ---------------------------------------------------------------------------
// Construction from Python.

// array(code, init) and bytearray(init): a buffer is copied, anything else
// iterated (with room reserved when its length is known).
static ox_obj_t array_from_init(char typecode, ox_obj_t init) {
    ox_buffer_info_t info;
    bool copy = (typecode == OX_BYTEARRAY_TYPECODE || ox_obj_is_type(init, &ox_type_bytes) ||
                 ox_obj_is_type(init, &ox_type_bytearray)) &&
                ox_get_buffer(init, &info, OX_BUFFER_READ);
    if (copy) {
        size_t size = ox_binary_get_size('@', typecode, nullptr);
        if (info.len % size != 0) {
            ox_raise_ValueError(OX_ERROR_TEXT("bytes length not a multiple of item size"));
        }
        ox_obj_array_t *o = ox_obj_array_new(typecode, info.len / size);
        if (info.len != 0) {
            ox_array_move_bytes(o->items, info.buf, info.len);
        }
        return OX_OBJ_FROM_PTR(o);
    }
    ox_obj_t len_in = ox_obj_len_maybe(init);
    size_t reserve = len_in != OX_OBJ_NULL && ox_obj_is_small_int(len_in)
                         ? static_cast<size_t>(OX_OBJ_SMALL_INT_VALUE(len_in))
                         : 0;
    ox_obj_array_t *o = ox_obj_array_new(typecode, reserve);
    // Reserved elements become spare room, so an iterable longer or shorter
    // than its reported length is still stored correctly.
    o->len = 0;
    o->free = reserve <= OX_MEMORYVIEW_MAX_OFFSET ? reserve : 0;
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(init, &iter_buf);
    for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        array_append_item(o, item);
    }
    return OX_OBJ_FROM_PTR(o);
}

static bool is_array_code(char c) {
    return c != '\0' && std::strchr("bBhHiIlLqQefd", c) != nullptr;
}

static ox_obj_t array_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                               const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(1, 2, false));
    size_t len;
    const char *code = ox_obj_str_get_data(args[0], &len);
    if (len != 1 || !is_array_code(code[0])) {
        ox_raise_ValueError(OX_ERROR_TEXT("bad typecode"));
    }
    if (n_args == 1) {
        return OX_OBJ_FROM_PTR(ox_obj_array_new(code[0], 0));
    }
    return array_from_init(code[0], args[1]);
}

static ox_obj_t bytearray_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(0, 3, false));
    if (n_args == 0) {
        return ox_obj_new_bytearray_of_zeros(0);
    }
    ox_obj_t arg = args[0];
    if (ox_obj_is_str(arg)) {
        if (n_args == 1) {
            ox_raise_TypeError(OX_ERROR_TEXT("string argument without an encoding"));
        }
        size_t len;
        const char *data = ox_obj_str_get_data(arg, &len);
        return ox_obj_new_bytearray(len, data);
    }
    if (n_args > 1) {
        ox_raise_TypeError(OX_ERROR_TEXT("wrong number of arguments"));
    }
    if (ox_obj_is_int(arg)) {
        ox_int_t n = ox_obj_get_int(arg);
        if (n < 0) {
            ox_raise_ValueError(OX_ERROR_TEXT("negative count"));
        }
        return ox_obj_new_bytearray_of_zeros(static_cast<size_t>(n));
    }
    return array_from_init(OX_BYTEARRAY_TYPECODE, arg);
}

// ---------------------------------------------------------------------------
// Printing, length, iteration, buffer.

// An empty array may have no storage; callers of the buffer get a valid
// pointer all the same (they may hand it to memcpy with a zero length).
static uint8_t empty_storage[1];

static uint8_t *items_or_empty(const ox_obj_array_t *o) {
    return o->items != nullptr ? static_cast<uint8_t *>(o->items) : empty_storage;
}

static void array_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;
    auto *o = OX_OBJ_TO_PTR<ox_obj_array_t>(self_in);
    char code = ox_obj_array_typecode(o);
    if (code == OX_BYTEARRAY_TYPECODE) {
        ox_print_str(print, "bytearray(b");
        ox_str_print_quoted(print, items_or_empty(o), o->len, true);
        ox_print_str(print, ")");
        return;
    }
    ox_printf(print, "array('%c'", code);
    // Printing an element may run no Python code, but len is re-read anyway
    // so that nothing is assumed about the storage between elements.
    for (size_t i = 0; i < o->len; i++) {
        ox_print_str(print, i == 0 ? ", [" : ", ");
        ox_obj_print_helper(print, ox_binary_get_val_array(code, o->items, i), PRINT_REPR);
    }
    ox_print_str(print, o->len > 0 ? "])" : ")");
}

static ox_obj_t array_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    auto *o = OX_OBJ_TO_PTR<ox_obj_array_t>(self_in);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(o->len != 0);
        case OX_UNARY_OP_LEN:
            return ox_obj_new_int_from_uint(o->len);
        default:
            return OX_OBJ_NULL;
    }
}

namespace {
// Fills the caller's four-word iteration buffer.
struct array_it_t {
    ox_obj_base_t base;
    ox_fun_1_t iternext;
    ox_obj_array_t *array;
    size_t cur;
};
static_assert(sizeof(array_it_t) <= sizeof(ox_obj_iter_buf_t));
}  // namespace

// The array is re-read at every step: it may have grown or shrunk since.
static ox_obj_t array_it_iternext(ox_obj_t self_in) {
    auto *it = OX_OBJ_TO_PTR<array_it_t>(self_in);
    ox_obj_array_t *o = it->array;
    if (it->cur >= o->len) {
        return OX_OBJ_STOP_ITERATION;
    }
    size_t offset = ox_obj_is_type(o, &ox_type_memoryview) ? o->free : 0;
    return ox_binary_get_val_array(ox_obj_array_typecode(o), o->items, offset + it->cur++);
}

static ox_obj_t array_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    if (iter_buf == nullptr) {
        iter_buf = ox_obj_malloc<ox_obj_iter_buf_t>(&ox_type_polymorph_iter);
    }
    auto *it = reinterpret_cast<array_it_t *>(iter_buf);
    it->base.type = &ox_type_polymorph_iter;
    it->iternext = array_it_iternext;
    it->array = OX_OBJ_TO_PTR<ox_obj_array_t>(self_in);
    it->cur = 0;
    return OX_OBJ_FROM_PTR(it);
}

static ox_int_t array_get_buffer(ox_obj_t self_in, ox_buffer_info_t *info, ox_uint_t flags) {
    auto *o = OX_OBJ_TO_PTR<ox_obj_array_t>(self_in);
    size_t size = ox_obj_array_itemsize(o);
    size_t offset = 0;
    if (ox_obj_is_type(self_in, &ox_type_memoryview)) {
        if ((flags & OX_BUFFER_WRITE) && !(o->typecode & OX_MEMORYVIEW_WRITABLE)) {
            return 1;
        }
        offset = o->free;
    }
    info->buf = items_or_empty(o) + offset * size;
    info->len = o->len * size;
    info->typecode = ox_obj_array_typecode(o);
    return 0;
}

// ---------------------------------------------------------------------------
// Type records. bytearray and memoryview take slices built on the machine
// stack; none of their slots keeps the slice.

OX_DEFINE_CONST_OBJ_TYPE(ox_type_bytearray, OX_QSTR_bytearray,
                         OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | OX_TYPE_FLAG_STACK_SLICE,
                         ox_slot_make_new(bytearray_make_new), ox_slot_print(array_print),
                         ox_slot_unary_op(array_unary_op), ox_slot_binary_op(ox_obj_array_binary_op),
                         ox_slot_subscr(ox_obj_array_subscr), ox_slot_getiter(array_getiter),
                         ox_slot_buffer(array_get_buffer),
                         ox_slot_locals_dict(&ox_bytearray_locals_dict));

OX_DEFINE_CONST_OBJ_TYPE(ox_type_array, OX_QSTR_array, OX_TYPE_FLAG_NONE,
                         ox_slot_make_new(array_make_new), ox_slot_print(array_print),
                         ox_slot_unary_op(array_unary_op), ox_slot_binary_op(ox_obj_array_binary_op),
                         ox_slot_subscr(ox_obj_array_subscr), ox_slot_getiter(array_getiter),
                         ox_slot_buffer(array_get_buffer), ox_slot_locals_dict(&ox_array_locals_dict));

OX_DEFINE_CONST_OBJ_TYPE(ox_type_memoryview, OX_QSTR_memoryview,
                         OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | OX_TYPE_FLAG_STACK_SLICE,
                         ox_slot_make_new(ox_obj_memoryview_make_new),
                         ox_slot_unary_op(array_unary_op), ox_slot_binary_op(ox_obj_array_binary_op),
                         ox_slot_subscr(ox_obj_array_subscr), ox_slot_getiter(array_getiter),
                         ox_slot_buffer(array_get_buffer),
                         ox_slot_locals_dict(&ox_memoryview_locals_dict));
