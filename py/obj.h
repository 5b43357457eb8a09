// The object word and type records.
//
// Invariant: every Python value is one 32-bit word `ox_obj_t`:
//   ...vvv1  small integer (31-bit signed, word = value * 2 + 1)
//   0000 0000 0qqq ... qqqq 0110  interned string (id = word >> 4)
//   0000 ... vvvv 1110  immediate: None 0x0E, False 0x1E, True 0x3E
//   ...xx10 (not one of the two above)  30-bit float
//   ...pp00  pointer to a record whose first word is its type record.
// A type record stores only the slots it has: slot_index_<slot> is 0 when the
// type lacks the slot, else 1 + the slot's position in `slots`.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "py/ox_config.h"
#include "py/qstr.h"

typedef void *ox_obj_t;
typedef const void *ox_const_obj_t;
typedef intptr_t ox_int_t;
typedef uintptr_t ox_uint_t;
typedef float ox_float_t;

struct ox_obj_type_t;
struct ox_print_t;
struct _ox_obj_dict_t;

struct ox_obj_base_t {
    const ox_obj_type_t *type;
};

// ---------------------------------------------------------------------------
// Special words (never Python values).

#define OX_OBJ_NULL (static_cast<ox_obj_t>(nullptr))
#define OX_OBJ_STOP_ITERATION (static_cast<ox_obj_t>(nullptr))
#define OX_OBJ_SENTINEL (reinterpret_cast<ox_obj_t>(uintptr_t(4)))

inline constexpr uintptr_t OX_WORD_NONE = 0x0E;
inline constexpr uintptr_t OX_WORD_FALSE = 0x1E;
inline constexpr uintptr_t OX_WORD_TRUE = 0x3E;

#define ox_const_none (reinterpret_cast<ox_obj_t>(OX_WORD_NONE))
#define ox_const_false (reinterpret_cast<ox_obj_t>(OX_WORD_FALSE))
#define ox_const_true (reinterpret_cast<ox_obj_t>(OX_WORD_TRUE))

inline uintptr_t ox_obj_word(ox_const_obj_t o) { return reinterpret_cast<uintptr_t>(o); }
inline ox_obj_t ox_obj_from_word(uintptr_t w) { return reinterpret_cast<ox_obj_t>(w); }
inline ox_obj_t OX_OBJ_FROM_PTR(const void *p) { return const_cast<void *>(p); }
template <typename T = void> inline T *OX_OBJ_TO_PTR(ox_const_obj_t o) {
    return static_cast<T *>(const_cast<void *>(o));
}

// ---------------------------------------------------------------------------
// Immediate encodings.

inline bool ox_obj_is_small_int(ox_const_obj_t o) { return (ox_obj_word(o) & 1) != 0; }
inline ox_int_t OX_OBJ_SMALL_INT_VALUE(ox_const_obj_t o) {
    return static_cast<ox_int_t>(ox_obj_word(o)) >> 1;
}
inline ox_obj_t OX_OBJ_NEW_SMALL_INT(ox_int_t v) {
    return ox_obj_from_word((static_cast<uintptr_t>(v) << 1) | 1);
}
// A signed value fits when bits 31 and 30 agree.
inline bool OX_SMALL_INT_FITS(ox_int_t v) {
    return static_cast<ox_int_t>(static_cast<uintptr_t>(v) ^ (static_cast<uintptr_t>(v) << 1)) >= 0;
}
inline bool OX_SMALL_INT_FITS_UNSIGNED(ox_uint_t v) { return v < 0x40000000u; }

inline bool ox_obj_is_qstr(ox_const_obj_t o) { return (ox_obj_word(o) & 0xFF80000Fu) == 0x06; }
inline qstr OX_OBJ_QSTR_VALUE(ox_const_obj_t o) { return ox_obj_word(o) >> 4; }
inline ox_obj_t OX_OBJ_NEW_QSTR(qstr q) { return ox_obj_from_word((static_cast<uintptr_t>(q) << 4) | 6); }

inline bool ox_obj_is_immediate_obj(ox_const_obj_t o) { return (ox_obj_word(o) & 0xFF80000Fu) == 0x0E; }
inline ox_obj_t ox_obj_new_bool(bool b) { return b ? ox_const_true : ox_const_false; }
inline bool ox_obj_is_bool(ox_const_obj_t o) {
    return ox_obj_word(o) == OX_WORD_FALSE || ox_obj_word(o) == OX_WORD_TRUE;
}

inline bool ox_obj_is_float(ox_const_obj_t o) {
    return (ox_obj_word(o) & 3) == 2 && (ox_obj_word(o) & 0xFF800007u) != 0x06;
}
inline bool ox_obj_is_obj(ox_const_obj_t o) { return (ox_obj_word(o) & 3) == 0; }

// Floats drop the two lowest mantissa bits; every NaN becomes 0x00400002.
inline ox_obj_t ox_obj_new_float(ox_float_t f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    if ((bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0) {
        return ox_obj_from_word(0x00400002u);
    }
    return ox_obj_from_word(((bits & ~3u) | 2u) + 0x80800000u);
}
inline ox_float_t ox_obj_float_get(ox_const_obj_t o) {
    uint32_t t = static_cast<uint32_t>(ox_obj_word(o)) + 0x7F800000u;
    uint32_t bits = (t & ~3u) | ((t >> 2) & 3u);
    ox_float_t f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// ---------------------------------------------------------------------------
// Operators shared by the compiler, the bytecode and the runtime.

enum ox_unary_op_t : uint8_t {
    OX_UNARY_OP_POSITIVE = 0,
    OX_UNARY_OP_NEGATIVE = 1,
    OX_UNARY_OP_INVERT = 2,
    OX_UNARY_OP_NOT = 3,
    OX_UNARY_OP_BOOL = 4,
    OX_UNARY_OP_LEN = 5,
    OX_UNARY_OP_HASH = 6,
    OX_UNARY_OP_ABS = 7,
    OX_UNARY_OP_INT_MAYBE = 8,
    OX_UNARY_OP_FLOAT_MAYBE = 9,
    OX_UNARY_OP_COMPLEX_MAYBE = 10,
    OX_UNARY_OP_SIZEOF = 11,
};

enum ox_binary_op_t : uint8_t {
    OX_BINARY_OP_LESS = 0,
    OX_BINARY_OP_MORE,
    OX_BINARY_OP_EQUAL,
    OX_BINARY_OP_LESS_EQUAL,
    OX_BINARY_OP_MORE_EQUAL,
    OX_BINARY_OP_NOT_EQUAL,
    OX_BINARY_OP_IN,
    OX_BINARY_OP_IS,
    OX_BINARY_OP_EXCEPTION_MATCH,

    OX_BINARY_OP_INPLACE_OR = 9,
    OX_BINARY_OP_INPLACE_XOR,
    OX_BINARY_OP_INPLACE_AND,
    OX_BINARY_OP_INPLACE_LSHIFT,
    OX_BINARY_OP_INPLACE_RSHIFT,
    OX_BINARY_OP_INPLACE_ADD,
    OX_BINARY_OP_INPLACE_SUBTRACT,
    OX_BINARY_OP_INPLACE_MULTIPLY,
    OX_BINARY_OP_INPLACE_MAT_MULTIPLY,
    OX_BINARY_OP_INPLACE_FLOOR_DIVIDE,
    OX_BINARY_OP_INPLACE_TRUE_DIVIDE,
    OX_BINARY_OP_INPLACE_MODULO,
    OX_BINARY_OP_INPLACE_POWER,

    OX_BINARY_OP_OR = 22,
    OX_BINARY_OP_XOR,
    OX_BINARY_OP_AND,
    OX_BINARY_OP_LSHIFT,
    OX_BINARY_OP_RSHIFT,
    OX_BINARY_OP_ADD,
    OX_BINARY_OP_SUBTRACT,
    OX_BINARY_OP_MULTIPLY,
    OX_BINARY_OP_MAT_MULTIPLY,
    OX_BINARY_OP_FLOOR_DIVIDE,
    OX_BINARY_OP_TRUE_DIVIDE,
    OX_BINARY_OP_MODULO,
    OX_BINARY_OP_POWER,
    OX_BINARY_OP_DIVMOD,
    OX_BINARY_OP_CONTAINS,

    OX_BINARY_OP_REVERSE_OR = 37,
    OX_BINARY_OP_REVERSE_XOR,
    OX_BINARY_OP_REVERSE_AND,
    OX_BINARY_OP_REVERSE_LSHIFT,
    OX_BINARY_OP_REVERSE_RSHIFT,
    OX_BINARY_OP_REVERSE_ADD,
    OX_BINARY_OP_REVERSE_SUBTRACT,
    OX_BINARY_OP_REVERSE_MULTIPLY,
    OX_BINARY_OP_REVERSE_MAT_MULTIPLY,
    OX_BINARY_OP_REVERSE_FLOOR_DIVIDE,
    OX_BINARY_OP_REVERSE_TRUE_DIVIDE,
    OX_BINARY_OP_REVERSE_MODULO,
    OX_BINARY_OP_REVERSE_POWER,

    OX_BINARY_OP_NOT_IN = 50,
    OX_BINARY_OP_IS_NOT = 51,
    OX_BINARY_OP_NUM_BYTECODE = OX_BINARY_OP_NOT_IN,
};

static_assert(OX_BINARY_OP_OR == OX_BINARY_OP_INPLACE_OR + 13);
static_assert(OX_BINARY_OP_POWER == OX_BINARY_OP_INPLACE_POWER + 13);
static_assert(OX_BINARY_OP_REVERSE_OR == OX_BINARY_OP_OR + 15);
static_assert(OX_BINARY_OP_REVERSE_POWER == OX_BINARY_OP_POWER + 15);
static_assert(OX_BINARY_OP_CONTAINS == 36 && OX_BINARY_OP_IS_NOT == 51);

// ---------------------------------------------------------------------------
// Print kinds, buffers, iteration buffers.

enum ox_print_kind_t : uint8_t {
    PRINT_STR = 0,
    PRINT_REPR = 1,
    PRINT_EXC = 2,
    PRINT_JSON = 3,
    PRINT_RAW = 4,
    PRINT_EXC_SUBCLASS = 0x80,
};

struct ox_buffer_info_t {
    void *buf;
    size_t len;
    ox_int_t typecode;
};
inline constexpr unsigned OX_BUFFER_READ = 1;
inline constexpr unsigned OX_BUFFER_WRITE = 2;
inline constexpr unsigned OX_BUFFER_RW = 3;
inline constexpr unsigned OX_BUFFER_RAISE_IF_UNSUPPORTED = 4;

// Four words a caller may offer so that a small iterator needs no heap block.
struct ox_obj_iter_buf_t {
    ox_obj_base_t base;
    ox_obj_t buf[3];
};

// ---------------------------------------------------------------------------
// Slot signatures.

typedef ox_obj_t (*ox_make_new_fun_t)(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                                      const ox_obj_t *args);
typedef void (*ox_print_fun_t)(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind);
typedef ox_obj_t (*ox_call_fun_t)(ox_obj_t fun, size_t n_args, size_t n_kw, const ox_obj_t *args);
typedef ox_obj_t (*ox_unary_op_fun_t)(ox_unary_op_t op, ox_obj_t o);
typedef ox_obj_t (*ox_binary_op_fun_t)(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs);
typedef void (*ox_attr_fun_t)(ox_obj_t self, qstr attr, ox_obj_t *dest);
typedef ox_obj_t (*ox_subscr_fun_t)(ox_obj_t self, ox_obj_t index, ox_obj_t value);
typedef ox_obj_t (*ox_getiter_fun_t)(ox_obj_t self, ox_obj_iter_buf_t *iter_buf);
typedef ox_obj_t (*ox_fun_1_t)(ox_obj_t);
typedef ox_int_t (*ox_buffer_fun_t)(ox_obj_t obj, ox_buffer_info_t *bufinfo, ox_uint_t flags);

struct ox_getiter_iternext_custom_t {
    ox_getiter_fun_t getiter;
    ox_fun_1_t iternext;
};

// One slot of a type record; which member is live is given by the slot index.
union ox_slot_t {
    ox_make_new_fun_t make_new;
    ox_print_fun_t print;
    ox_call_fun_t call;
    ox_unary_op_fun_t unary_op;
    ox_binary_op_fun_t binary_op;
    ox_attr_fun_t attr;
    ox_subscr_fun_t subscr;
    ox_getiter_fun_t getiter;
    ox_fun_1_t iternext;
    const ox_getiter_iternext_custom_t *iter_pair;
    ox_buffer_fun_t buffer;
    const void *protocol;
    const void *parent;  // a type record, or a tuple of type records
    const _ox_obj_dict_t *locals_dict;
};

enum ox_type_slot_id_t : uint8_t {
    OX_SLOT_MAKE_NEW,
    OX_SLOT_PRINT,
    OX_SLOT_CALL,
    OX_SLOT_UNARY_OP,
    OX_SLOT_BINARY_OP,
    OX_SLOT_ATTR,
    OX_SLOT_SUBSCR,
    OX_SLOT_ITER,
    OX_SLOT_BUFFER,
    OX_SLOT_PROTOCOL,
    OX_SLOT_PARENT,
    OX_SLOT_LOCALS_DICT,
    OX_SLOT_COUNT,
};

// Type flags.
inline constexpr uint16_t OX_TYPE_FLAG_NONE = 0x0000;
inline constexpr uint16_t OX_TYPE_FLAG_HAS_SUBCLASS = 0x0001;
inline constexpr uint16_t OX_TYPE_FLAG_SPECIAL_ACCESSORS = 0x0002;
inline constexpr uint16_t OX_TYPE_FLAG_EQ_IRREFLEXIVE = 0x0004;
inline constexpr uint16_t OX_TYPE_FLAG_EQ_ANY_TYPE = 0x0008;
inline constexpr uint16_t OX_TYPE_FLAG_EQ_OWN_NE = 0x0010;
inline constexpr uint16_t OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE = OX_TYPE_FLAG_EQ_ANY_TYPE;
inline constexpr uint16_t OX_TYPE_FLAG_METHOD_BINDS = 0x0020;
inline constexpr uint16_t OX_TYPE_FLAG_NATIVE_FUN = 0x0040;
inline constexpr uint16_t OX_TYPE_FLAG_SELF_ITER = 0x0080;
inline constexpr uint16_t OX_TYPE_FLAG_ITER_PAIR = 0x0100;
inline constexpr uint16_t OX_TYPE_FLAG_ITER_STREAM = 0x0180;
inline constexpr uint16_t OX_TYPE_FLAG_USER_CLASS = 0x0200;
inline constexpr uint16_t OX_TYPE_FLAG_STACK_SLICE = 0x0400;
inline constexpr uint16_t OX_TYPE_FLAG_JSON = 0x0800;

struct ox_obj_type_t {
    ox_obj_base_t base;  // always the type `type`
    uint16_t flags;
    uint16_t name;       // interned-string id
    uint8_t slot_index[OX_SLOT_COUNT];
    ox_slot_t slots[];   // as many as the type uses
};

// Slot access: a byte load to test, a second load to read.
inline bool OX_OBJ_TYPE_HAS_SLOT(const ox_obj_type_t *t, ox_type_slot_id_t s) {
    return t->slot_index[s] != 0;
}
inline const ox_slot_t &OX_OBJ_TYPE_GET_SLOT(const ox_obj_type_t *t, ox_type_slot_id_t s) {
    return t->slots[t->slot_index[s] - 1];
}

// Constant type records are built at compile time from a list of slot
// entries and stored as read-only data under the record's own name.
template <size_t N> struct ox_obj_type_storage_t {
    ox_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    uint8_t slot_index[OX_SLOT_COUNT];
    ox_slot_t slots[N ? N : 1];
};
struct ox_slot_entry_t {
    ox_type_slot_id_t which;
    ox_slot_t value;
};
// These builders accept exactly the slot's signature, so a wrong function is
// a compile error rather than a crash.
constexpr ox_slot_entry_t ox_slot_make_new(ox_make_new_fun_t f) { return {OX_SLOT_MAKE_NEW, {.make_new = f}}; }
constexpr ox_slot_entry_t ox_slot_print(ox_print_fun_t f) { return {OX_SLOT_PRINT, {.print = f}}; }
constexpr ox_slot_entry_t ox_slot_call(ox_call_fun_t f) { return {OX_SLOT_CALL, {.call = f}}; }
constexpr ox_slot_entry_t ox_slot_unary_op(ox_unary_op_fun_t f) { return {OX_SLOT_UNARY_OP, {.unary_op = f}}; }
constexpr ox_slot_entry_t ox_slot_binary_op(ox_binary_op_fun_t f) { return {OX_SLOT_BINARY_OP, {.binary_op = f}}; }
constexpr ox_slot_entry_t ox_slot_attr(ox_attr_fun_t f) { return {OX_SLOT_ATTR, {.attr = f}}; }
constexpr ox_slot_entry_t ox_slot_subscr(ox_subscr_fun_t f) { return {OX_SLOT_SUBSCR, {.subscr = f}}; }
constexpr ox_slot_entry_t ox_slot_getiter(ox_getiter_fun_t f) { return {OX_SLOT_ITER, {.getiter = f}}; }
constexpr ox_slot_entry_t ox_slot_iternext(ox_fun_1_t f) { return {OX_SLOT_ITER, {.iternext = f}}; }
constexpr ox_slot_entry_t ox_slot_iter_pair(const ox_getiter_iternext_custom_t *p) { return {OX_SLOT_ITER, {.iter_pair = p}}; }
constexpr ox_slot_entry_t ox_slot_buffer(ox_buffer_fun_t f) { return {OX_SLOT_BUFFER, {.buffer = f}}; }
constexpr ox_slot_entry_t ox_slot_protocol(const void *p) { return {OX_SLOT_PROTOCOL, {.protocol = p}}; }
constexpr ox_slot_entry_t ox_slot_parent(const void *p) { return {OX_SLOT_PARENT, {.parent = p}}; }
constexpr ox_slot_entry_t ox_slot_locals_dict(const _ox_obj_dict_t *d) { return {OX_SLOT_LOCALS_DICT, {.locals_dict = d}}; }

extern "C" const ox_obj_type_t ox_type_type;

template <typename... E>
constexpr ox_obj_type_storage_t<sizeof...(E)> ox_type_record(qstr name, uint16_t flags, E... entries) {
    ox_obj_type_storage_t<sizeof...(E)> t{{&ox_type_type}, flags, static_cast<uint16_t>(name), {}, {}};
    const ox_slot_entry_t list[] = {entries..., {OX_SLOT_COUNT, {}}};
    for (size_t i = 0; i < sizeof...(E); i++) {
        t.slot_index[list[i].which] = static_cast<uint8_t>(i + 1);
        t.slots[i] = list[i].value;
    }
    return t;
}

// OX_DEFINE_CONST_OBJ_TYPE(ox_type_<name>, <name id>, flags, ox_slot_print(<printer>), ...)
// defines the read-only record `ox_type_<name>` with exactly the listed slots.
// The records share one read-only section. Besides grouping them in flash,
// this keeps AddressSanitizer from padding them: it would otherwise size the
// alias by ox_obj_type_t, whose slot array is empty, and report every slot
// read through it as an overflow.
#define OX_DEFINE_CONST_OBJ_TYPE(sym, ...)                                                 \
    extern "C" constinit const auto sym##_storage                                          \
        __attribute__((section(".rodata.ox_type_records"))) = ox_type_record(__VA_ARGS__); \
    extern "C" const ox_obj_type_t sym __attribute__((alias(#sym "_storage")))

// ---------------------------------------------------------------------------
// Protocol records: the first member is the protocol's interned-string name.

struct ox_obj_protocol_base_t {
    uint16_t name;
};

// Stream primitives (name 0, reached directly through the slot). A read or
// write returns OX_STREAM_ERROR with the error number stored through errcode.
inline constexpr ox_uint_t OX_STREAM_ERROR = static_cast<ox_uint_t>(-1);
struct ox_stream_p_t {
    uint16_t name;
    ox_uint_t (*read)(ox_obj_t obj, void *buf, ox_uint_t size, int *errcode);
    ox_uint_t (*write)(ox_obj_t obj, const void *buf, ox_uint_t size, int *errcode);
    ox_uint_t (*ioctl)(ox_obj_t obj, ox_uint_t request, uintptr_t arg, int *errcode);
    uint8_t is_text : 1;
    uint8_t pyserial_readinto_compatibility : 1;
    uint8_t pyserial_read_compatibility : 1;
    uint8_t pyserial_dont_return_none_compatibility : 1;
};

// ---------------------------------------------------------------------------
// Constant objects.

struct ox_obj_singleton_t {
    ox_obj_base_t base;
    qstr name;
};
extern const ox_obj_singleton_t ox_const_ellipsis_obj;
extern const ox_obj_singleton_t ox_const_notimplemented_obj;
#define ox_const_ellipsis (OX_OBJ_FROM_PTR(&ox_const_ellipsis_obj))
#define ox_const_notimplemented (OX_OBJ_FROM_PTR(&ox_const_notimplemented_obj))

// The polymorphic iterator of built-in containers: type, next-item function,
// then the container's own state, all inside an ox_obj_iter_buf_t.
struct ox_obj_polymorph_iter_t {
    ox_obj_base_t base;
    ox_fun_1_t iternext;
};
// The same with a finaliser that releases what the iterator holds; such a
// record is allocated with ox_obj_malloc_with_finaliser.
struct ox_obj_polymorph_iter_with_finaliser_t {
    ox_obj_base_t base;
    ox_fun_1_t iternext;
    ox_fun_1_t finaliser;
};

// ---------------------------------------------------------------------------
// Built-in types known to the object core.

extern "C" const ox_obj_type_t ox_type_object;
extern "C" const ox_obj_type_t ox_type_NoneType;
extern "C" const ox_obj_type_t ox_type_bool;
extern "C" const ox_obj_type_t ox_type_int;
extern "C" const ox_obj_type_t ox_type_float;
extern "C" const ox_obj_type_t ox_type_complex;
extern "C" const ox_obj_type_t ox_type_str;
extern "C" const ox_obj_type_t ox_type_bytes;
extern "C" const ox_obj_type_t ox_type_tuple;
extern "C" const ox_obj_type_t ox_type_list;
extern "C" const ox_obj_type_t ox_type_range;
extern "C" const ox_obj_type_t ox_type_slice;
extern "C" const ox_obj_type_t ox_type_dict;
extern "C" const ox_obj_type_t ox_type_ordereddict;
extern "C" const ox_obj_type_t ox_type_singleton;
extern "C" const ox_obj_type_t ox_type_polymorph_iter;
extern "C" const ox_obj_type_t ox_type_polymorph_iter_with_finaliser;

// ---------------------------------------------------------------------------
// Generic operations on object words. Failing operations raise by non-local
// return; the _maybe forms answer false or OX_OBJ_NULL instead.

const ox_obj_type_t *ox_obj_get_type(ox_const_obj_t o);
const char *ox_obj_get_type_str(ox_const_obj_t o);
inline bool ox_obj_is_type(ox_const_obj_t o, const ox_obj_type_t *t) {
    return ox_obj_is_obj(o) && OX_OBJ_TO_PTR<const ox_obj_base_t>(o)->type == t;
}
inline bool ox_obj_is_int(ox_const_obj_t o) {
    return ox_obj_is_small_int(o) || ox_obj_is_type(o, &ox_type_int);
}
inline bool ox_obj_is_str(ox_const_obj_t o) { return ox_obj_is_qstr(o) || ox_obj_is_type(o, &ox_type_str); }

void *ox_obj_malloc_helper(size_t num_bytes, const ox_obj_type_t *type);
void *ox_obj_malloc_with_finaliser_helper(size_t num_bytes, const ox_obj_type_t *type);
template <typename T> inline T *ox_obj_malloc(const ox_obj_type_t *type) {
    return static_cast<T *>(ox_obj_malloc_helper(sizeof(T), type));
}
template <typename T> inline T *ox_obj_malloc_var(size_t extra_bytes, const ox_obj_type_t *type) {
    return static_cast<T *>(ox_obj_malloc_helper(sizeof(T) + extra_bytes, type));
}
template <typename T> inline T *ox_obj_malloc_with_finaliser(const ox_obj_type_t *type) {
    return static_cast<T *>(ox_obj_malloc_with_finaliser_helper(sizeof(T), type));
}

void ox_obj_print_helper(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind);
void ox_obj_print(ox_obj_t o, ox_print_kind_t kind);
void ox_obj_print_exception(const ox_print_t *print, ox_obj_t exc);
void ox_obj_print_exception_with_limit(const ox_print_t *print, ox_obj_t exc, ox_int_t limit);
// The same without the chained exceptions: __context__ and __cause__ are not read.
void ox_obj_print_exception_unchained(const ox_print_t *print, ox_obj_t exc, ox_int_t limit);

bool ox_obj_is_true(ox_obj_t o);
bool ox_obj_is_callable(ox_obj_t o);
ox_obj_t ox_obj_equal_not_equal(ox_binary_op_t op, ox_obj_t o1, ox_obj_t o2);
bool ox_obj_equal(ox_obj_t o1, ox_obj_t o2);

bool ox_obj_get_int_maybe(ox_const_obj_t o, ox_int_t *value);
ox_int_t ox_obj_get_int(ox_const_obj_t o);
ox_int_t ox_obj_get_int_truncated(ox_const_obj_t o);
bool ox_obj_get_float_maybe(ox_obj_t o, ox_float_t *value);
ox_float_t ox_obj_get_float(ox_obj_t o);
bool ox_obj_get_complex_maybe(ox_obj_t o, ox_float_t *real, ox_float_t *imag);
void ox_obj_get_complex(ox_obj_t o, ox_float_t *real, ox_float_t *imag);

// Float and complex arithmetic (objfloat.cpp, objcomplex.cpp): the left
// operand is given by value; OX_OBJ_NULL when rhs is not a number.
ox_obj_t ox_obj_float_binary_op(ox_binary_op_t op, ox_float_t lhs_val, ox_obj_t rhs);
ox_obj_t ox_obj_complex_binary_op(ox_binary_op_t op, ox_float_t lhs_real, ox_float_t lhs_imag,
                                  ox_obj_t rhs);
ox_obj_t ox_obj_new_complex(ox_float_t real, ox_float_t imag);
void ox_obj_complex_get(ox_obj_t self_in, ox_float_t *real, ox_float_t *imag);
// Hash of a float value: the hash of the equal integer when f is integral
// (of trunc(f) otherwise), fixed values for infinities and NaN.
ox_int_t ox_float_hash(ox_float_t f);
void ox_obj_get_array(ox_obj_t o, size_t *len, ox_obj_t **items);
void ox_obj_get_array_fixed_n(ox_obj_t o, size_t n, ox_obj_t **items);
size_t ox_get_index(const ox_obj_type_t *type, size_t len, ox_obj_t index, bool is_slice);
ox_obj_t ox_obj_len_maybe(ox_obj_t o);
ox_obj_t ox_obj_len(ox_obj_t o);
ox_obj_t ox_obj_subscr(ox_obj_t o, ox_obj_t index, ox_obj_t value);
ox_obj_t ox_obj_generic_subscript_getiter(ox_obj_t o, ox_obj_iter_buf_t *iter_buf);
bool ox_get_buffer(ox_obj_t o, ox_buffer_info_t *info, ox_uint_t flags);
void ox_get_buffer_raise(ox_obj_t o, ox_buffer_info_t *info, ox_uint_t flags);
ox_obj_t ox_obj_id(ox_obj_t o);
ox_obj_t ox_identity(ox_obj_t o);
const void *ox_proto_get(qstr name, ox_const_obj_t o);
const void *ox_proto_get_or_throw(qstr name, ox_const_obj_t o);

// Small-integer division helpers; callers reject a zero divisor first.
ox_int_t ox_small_int_modulo(ox_int_t dividend, ox_int_t divisor);
ox_int_t ox_small_int_floor_divide(ox_int_t num, ox_int_t denom);

// Machine integers to objects: small when they fit, arbitrary precision otherwise.
ox_obj_t ox_obj_new_int(ox_int_t value);
ox_obj_t ox_obj_new_int_from_uint(ox_uint_t value);
ox_obj_t ox_obj_new_int_from_ll(long long value);
ox_obj_t ox_obj_new_int_from_ull(unsigned long long value);
