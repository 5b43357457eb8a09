// Exception objects: the built-in hierarchy, construction that survives an
// exhausted heap, attributes and the traceback record.
#include "py/objexcept.h"

#include <cassert>

#include "py/error_text.h"
#include "py/errno_text.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/ox_state.h"
#include "py/print.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------
// The hierarchy. Every built-in exception type shares the constructor,
// printer and attribute handler; only the name and the parent differ.

#define OX_EXCEPTION_SLOTS                                                                 \
    ox_slot_make_new(ox_obj_exception_make_new), ox_slot_print(ox_obj_exception_print),   \
        ox_slot_attr(ox_obj_exception_attr)
// The parent is pasted into the name of its type object, which gives each type its place in the
// tree. The semicolon sits inside the macro because the list below expands it again and again with
// nothing in between.
#define OX_DEFINE_EXCEPTION(name, name_qstr, parent)                                       \
    OX_DEFINE_CONST_OBJ_TYPE(ox_type_##name, name_qstr, OX_TYPE_FLAG_NONE, OX_EXCEPTION_SLOTS, \
                             ox_slot_parent(&ox_type_##parent));

// Written out by hand because it is the root and has no parent slot. The count of defined types
// below starts at 1 to include it.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_BaseException, OX_QSTR_BaseException, OX_TYPE_FLAG_NONE,
                         OX_EXCEPTION_SLOTS);

// X(name, interned name, parent); together with BaseException this is every
// entry of OX_FOR_EACH_EXCEPTION_TYPE (checked below).
#define OX_FOR_EACH_DERIVED_EXCEPTION(X)                                                   \
    X(SystemExit, OX_QSTR_SystemExit, BaseException)                                       \
    X(KeyboardInterrupt, OX_QSTR_KeyboardInterrupt, BaseException)                         \
    X(ReloadException, OX_QSTR_ReloadException, BaseException)                             \
    X(GeneratorExit, OX_QSTR_GeneratorExit, BaseException)                                 \
    X(Exception, OX_QSTR_Exception, BaseException)                                         \
    X(StopIteration, OX_QSTR_StopIteration, Exception)                                     \
    X(StopAsyncIteration, OX_QSTR_StopAsyncIteration, Exception)                           \
    X(ArithmeticError, OX_QSTR_ArithmeticError, Exception)                                 \
    X(AssertionError, OX_QSTR_AssertionError, Exception)                                   \
    X(AttributeError, OX_QSTR_AttributeError, Exception)                                   \
    X(EOFError, OX_QSTR_EOFError, Exception)                                               \
    X(ImportError, OX_QSTR_ImportError, Exception)                                         \
    X(LookupError, OX_QSTR_LookupError, Exception)                                         \
    X(MemoryError, OX_QSTR_MemoryError, Exception)                                         \
    X(NameError, OX_QSTR_NameError, Exception)                                             \
    X(OSError, OX_QSTR_OSError, Exception)                                                 \
    X(RuntimeError, OX_QSTR_RuntimeError, Exception)                                       \
    X(SyntaxError, OX_QSTR_SyntaxError, Exception)                                         \
    X(TypeError, OX_QSTR_TypeError, Exception)                                             \
    X(ValueError, OX_QSTR_ValueError, Exception)                                           \
    X(Warning, OX_QSTR_Warning, Exception)                                                 \
    X(OverflowError, OX_QSTR_OverflowError, ArithmeticError)                               \
    X(ZeroDivisionError, OX_QSTR_ZeroDivisionError, ArithmeticError)                       \
    X(IndexError, OX_QSTR_IndexError, LookupError)                                         \
    X(KeyError, OX_QSTR_KeyError, LookupError)                                             \
    X(ConnectionError, OX_QSTR_ConnectionError, OSError)                                   \
    X(TimeoutError, OX_QSTR_TimeoutError, OSError)                                         \
    X(BrokenPipeError, OX_QSTR_BrokenPipeError, ConnectionError)                           \
    X(NotImplementedError, OX_QSTR_NotImplementedError, RuntimeError)                      \
    X(IndentationError, OX_QSTR_IndentationError, SyntaxError)                             \
    X(UnicodeError, OX_QSTR_UnicodeError, ValueError)                                      \
    X(FutureWarning, OX_QSTR_FutureWarning, Warning)

OX_FOR_EACH_DERIVED_EXCEPTION(OX_DEFINE_EXCEPTION)

namespace {
// Each list entry becomes "+1", so a whole list turns into a sum the compiler can evaluate. It is
// variadic so that the arguments an entry passes do not matter.
#define OX_COUNT_ONE(...) +1
constexpr size_t declared_exception_types = 0 OX_FOR_EACH_EXCEPTION_TYPE(OX_COUNT_ONE);
constexpr size_t defined_exception_types = 1 OX_FOR_EACH_DERIVED_EXCEPTION(OX_COUNT_ONE);
#undef OX_COUNT_ONE
// Only the totals are compared: the 32 derived entries plus BaseException make 33. Adding a type
// to one list and not the other stops the build here.
static_assert(declared_exception_types == defined_exception_types,
              "every declared exception type needs a definition with its parent");
}  // namespace

// ---------------------------------------------------------------------------
// The traceback record.

namespace {

void traceback_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t) {
    ox_cprintf(print, OX_ERROR_TEXT("<%q object at %p>"), static_cast<qstr>(OX_QSTR_traceback), o);
}

// alloc and len are 16-bit fields: the data can never hold more words.
constexpr size_t traceback_max_words = (size_t(1) << (4 * sizeof(size_t))) - 1;
// Entries are three words long. With a 4-byte size_t the limit is 65535 words, which is 21845
// entries with nothing left over.
static_assert(traceback_max_words % 3 == 0, "a full record must end on a whole entry");

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(ox_type_traceback, OX_QSTR_traceback, OX_TYPE_FLAG_NONE,
                         ox_slot_print(traceback_print));

// Stands for "no entries yet" and is recognised by its address, not by its length. It is const and
// shared by many exceptions, so code must replace the pointer to it and not write through it.
const ox_obj_traceback_t ox_const_empty_traceback_obj = {{&ox_type_traceback}, 0, 0, nullptr};

// ---------------------------------------------------------------------------
// Construction.

namespace {

// Exceptions without arguments share this tuple, so the args field is not null and its length can
// be read without a test.
ox_obj_tuple_t *empty_args() { return OX_OBJ_TO_PTR<ox_obj_tuple_t>(ox_const_empty_tuple); }

// The cast only lets the constant sit in the non-const traceback field. Adding an entry goes
// through own_traceback, which swaps in a writable record first.
ox_obj_traceback_t *empty_traceback() {
    return const_cast<ox_obj_traceback_t *>(&ox_const_empty_traceback_obj);
}

// Asking an uninitialised heap for memory resets the board, and a locked one
// cannot answer, so every allocation below checks first.
bool heap_usable() { return gc_alloc_possible() && !gc_is_locked(); }

// Gives null both when the heap may not be used now and when it is full, so callers need a single
// test for failure.
void *alloc_scanned_maybe(size_t n_bytes) {
    return heap_usable() ? m_malloc_maybe(n_bytes) : nullptr;
}

// A failed allocation yields the empty tuple: the exception loses its
// arguments rather than raising a second error.
ox_obj_tuple_t *new_args_maybe(size_t n_args, const ox_obj_t *args) {
    // The division keeps the size computed below from wrapping. A wrapped size would allocate a
    // small block and let the copy run past its end.
    if (n_args == 0 || n_args > (SIZE_MAX - sizeof(ox_obj_tuple_t)) / sizeof(ox_obj_t)) {
        return empty_args();
    }
    auto *tuple = static_cast<ox_obj_tuple_t *>(
        alloc_scanned_maybe(sizeof(ox_obj_tuple_t) + n_args * sizeof(ox_obj_t)));
    if (tuple == nullptr) {
        return empty_args();
    }
    // The tuple is filled in by hand because its memory came from an allocation that is allowed to
    // fail.
    tuple->base.type = &ox_type_tuple;
    tuple->len = n_args;
    std::memcpy(tuple->items, args, n_args * sizeof(ox_obj_t));
    return tuple;
}

// Sets every field without touching the heap. That matters for the static emergency object, which
// may still hold the arguments, cause and traceback of an earlier exception.
void reset_record(ox_obj_exception_t *exc, const ox_obj_type_t *type) {
    exc->base.type = type;
    exc->args = empty_args();
    exc->traceback = empty_traceback();
    exc->cause = OX_OBJ_NULL;
    exc->context = OX_OBJ_NULL;
    exc->suppress_context = false;
    exc->marked = false;
}

// Recognises a native exception type by the address of its constructor, which the shared slots
// macro puts into each built-in type. The slot must be known to exist before it is read.
bool has_exception_constructor(const ox_obj_type_t *type) {
    return OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_MAKE_NEW) &&
           OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_MAKE_NEW).make_new == ox_obj_exception_make_new;
}

}  // namespace

ox_obj_t ox_obj_exception_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const ox_obj_t *args) {
    if (n_kw != 0) {
        ox_raise_TypeError(OX_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    auto *exc = static_cast<ox_obj_exception_t *>(alloc_scanned_maybe(sizeof(ox_obj_exception_t)));
    if (exc == nullptr) {
        // With no memory for a new record, the one static object is used instead. It is
        // overwritten each time, so an exception built here earlier loses its contents.
        exc = &OX_STATE_VM(ox_emergency_exception_obj);
    }
    // The record is complete before the tuple is allocated, so a collection
    // during that allocation sees valid fields.
    reset_record(exc, type);
    exc->args = new_args_maybe(n_args, args);
    return OX_OBJ_FROM_PTR(exc);
}

// Prepares a record the caller already owns, with no arguments and no allocation.
// ox_obj_exception_preallocated_for relies on this when the heap may be unusable.
void ox_obj_exception_initialize0(ox_obj_exception_t *exc, const ox_obj_type_t *type) {
    reset_record(exc, type);
}

ox_obj_t ox_obj_new_exception(const ox_obj_type_t *exc_type) {
    return ox_obj_new_exception_args(exc_type, 0, nullptr);
}

ox_obj_t ox_obj_new_exception_args(const ox_obj_type_t *exc_type, size_t n_args,
                                   const ox_obj_t *args) {
    // Only types with the native constructor are accepted, since the code below builds a plain
    // native record. A class written in Python does not pass this check.
    assert(has_exception_constructor(exc_type));
    return ox_obj_exception_make_new(exc_type, n_args, 0, args);
}

// ---------------------------------------------------------------------------
// Exceptions with a message text. The text is built in a heap buffer that
// grows while it can; when it cannot, the text is cut short rather than
// raising a second error.

namespace {

// Output state for the formatted printer. Between calls len stays at or below alloc - 1, so the
// room computed as alloc - 1 - len cannot wrap below zero.
struct text_sink_t {
    char *buf;
    size_t len;
    size_t alloc;  // always >= 1: the last byte is kept for the terminating zero
    bool can_grow;
};

void text_sink_grow(text_sink_t *sink, size_t more) {
    // Refuses a request whose new size would overflow size_t. Clearing can_grow makes this final,
    // and the text is cut at the present capacity.
    if (more > SIZE_MAX - 16 - sink->alloc) {
        sink->can_grow = false;
        return;
    }
    // Adding the whole piece to the old capacity makes sure it fits, whatever is already used. The
    // 16 spare bytes save some reallocations when many short pieces follow.
    size_t want = sink->alloc + more + 16;
    char *grown = heap_usable() ? static_cast<char *>(m_realloc_maybe(sink->buf, want, true)) : nullptr;
    if (grown == nullptr) {
        // The old buffer and its size are left as they were, so the text collected so far stays
        // usable. Later pieces do not try to grow again.
        sink->can_grow = false;
        return;
    }
    sink->buf = grown;
    sink->alloc = want;
}

void text_sink_strn(void *data, const char *str, size_t len) {
    auto *sink = static_cast<text_sink_t *>(data);
    // With alloc 10 and len 6 there is room for 3 bytes. A piece of 8 asks for 10 + 8 + 16 = 34
    // bytes, which leaves room for 27; if that fails, 3 bytes are copied and the rest is dropped.
    if (len > sink->alloc - 1 - sink->len && sink->can_grow) {
        text_sink_grow(sink, len);
    }
    size_t room = sink->alloc - 1 - sink->len;
    // After a cut the buffer is full, so later pieces copy zero bytes. The result is therefore a
    // clean prefix of the text, without gaps in the middle.
    if (len > room) {
        len = room;
    }
    std::memcpy(sink->buf + sink->len, str, len);
    sink->len += len;
}

char *alloc_text_maybe(size_t n_bytes) {
    // One byte is added for the terminating zero, and SIZE_MAX + 1 would wrap to a request for
    // zero bytes.
    if (n_bytes == SIZE_MAX || !heap_usable()) {
        return nullptr;
    }
    return static_cast<char *>(m_malloc_maybe_without_collect(n_bytes + 1));
}

// Fills `str` with the text (or the empty string when there is no buffer)
// and builds the exception with it as the one argument.
ox_obj_t exception_with_text(const ox_obj_type_t *type, ox_obj_str_t *str, const char *text,
                             size_t len) {
    // The length is reset as well, because a caller whose buffer allocation failed may still pass
    // the length of the text it wanted to store.
    if (text == nullptr) {
        text = "";
        len = 0;
    }
    str->base.type = &ox_type_str;
    str->len = len;
    str->data = reinterpret_cast<const uint8_t *>(text);
    // The string object is assembled by hand, so its hash has to be set here to match the bytes
    // and length just stored.
    str->hash = qstr_compute_hash(str->data, len);
    ox_obj_t arg = OX_OBJ_FROM_PTR(str);
    // Passing the address of a local is fine because the constructor copies the argument into its
    // own tuple. If that tuple cannot be allocated, the exception has no arguments.
    return ox_obj_exception_make_new(type, 1, 0, &arg);
}

}  // namespace

ox_obj_t ox_obj_new_exception_msg(const ox_obj_type_t *exc_type, ox_rom_error_text_t msg) {
    assert(has_exception_constructor(exc_type));
    if (msg == nullptr) {
        return ox_obj_new_exception(exc_type);
    }
    auto *str = static_cast<ox_obj_str_t *>(alloc_scanned_maybe(sizeof(ox_obj_str_t)));
    // Without a string object there is nowhere to put the text, so the exception keeps its type
    // and has no arguments. A failed text buffer is milder: it leaves one empty string as the
    // argument.
    if (str == nullptr) {
        return ox_obj_new_exception(exc_type);
    }
    size_t len = ox_decompress_rom_string_length(msg);
    char *buf = alloc_text_maybe(len);
    if (buf != nullptr) {
        ox_decompress_rom_string(buf, msg);
    }
    return exception_with_text(exc_type, str, buf, len);
}

ox_obj_t ox_obj_new_exception_msg_varg(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // Does the work in the va_list form, so both entry points cut the text and handle failed
    // allocations alike.
    ox_obj_t exc = ox_obj_new_exception_msg_vlist(exc_type, fmt, args);
    va_end(args);
    return exc;
}

ox_obj_t ox_obj_new_exception_msg_vlist(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt,
                                        va_list args) {
    assert(fmt != nullptr);
    auto *str = static_cast<ox_obj_str_t *>(alloc_scanned_maybe(sizeof(ox_obj_str_t)));
    if (str == nullptr) {
        return ox_obj_new_exception(exc_type);
    }
    size_t fmt_len = ox_decompress_rom_string_length(fmt);
    // The format's own length is the first guess at the size. A format of 40 characters starts
    // with 41 bytes, and the sink grows once the inserted values push the text past 40.
    text_sink_t sink = {alloc_text_maybe(fmt_len), 0, fmt_len + 1, true};
    if (sink.buf != nullptr) {
        ox_print_t print = {&sink, text_sink_strn};
        ox_vcprintf(&print, fmt, args);
        // The sink stops at alloc - 1, so this byte is always inside the buffer, even when the
        // text was cut.
        sink.buf[sink.len] = '\0';
    }
    return exception_with_text(exc_type, str, sink.buf, sink.len);
}

// ---------------------------------------------------------------------------
// Identity tests.

bool ox_obj_is_exception_type(ox_obj_t self_in) {
    // An instance is rejected here: the question is whether the object is itself an exception
    // class, as an except clause needs.
    if (!ox_obj_is_type(self_in, &ox_type_type)) {
        return false;
    }
    const auto *type = OX_OBJ_TO_PTR<const ox_obj_type_t>(self_in);
    // Built-in types are settled by one comparison. Only classes written in Python go on to the
    // walk up their parents, and other native types end as false.
    if (has_exception_constructor(type)) {
        return true;
    }
    return (type->flags & OX_TYPE_FLAG_USER_CLASS) != 0 &&
           ox_obj_is_subclass_fast(self_in, &ox_type_BaseException);
}

bool ox_obj_is_exception_instance(ox_obj_t self_in) {
    // Asks the type test about the object's class, so instances of Python subclasses count too,
    // unlike in the native test below.
    return ox_obj_is_exception_type(OX_OBJ_FROM_PTR(ox_obj_get_type(self_in)));
}

bool ox_obj_is_native_exception_instance(ox_obj_t self_in) {
    // The order matters: small values that are not pointers, and null, are ruled out before the
    // type is read from the object.
    return ox_obj_is_obj(self_in) && self_in != OX_OBJ_NULL &&
           has_exception_constructor(ox_obj_get_type(self_in));
}

bool ox_obj_exception_match(ox_obj_t exc, ox_const_obj_t exc_type) {
    // Both an instance and a class are accepted. An instance is replaced by its class, and a class
    // goes to the subclass test as it is.
    if (ox_obj_is_exception_instance(exc)) {
        exc = OX_OBJ_FROM_PTR(ox_obj_get_type(exc));
    }
    return ox_obj_is_subclass_fast(exc, exc_type);
}

bool ox_obj_exception_must_propagate(ox_obj_t exc) {
    // Subclasses of these three types match as well, since each test goes through the subclass
    // check.
    return ox_obj_exception_match(exc, &ox_type_KeyboardInterrupt) ||
           ox_obj_exception_match(exc, &ox_type_ReloadException) ||
           ox_obj_exception_match(exc, &ox_type_MemoryError);
}

ox_obj_t ox_obj_exception_preallocated_for(ox_obj_t exc) {
    if (!gc_ptr_on_heap(OX_OBJ_TO_PTR<void>(exc))) {
        return exc;
    }
    if (ox_obj_exception_match(exc, &ox_type_KeyboardInterrupt)) {
        return OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_kbd_exception));
    }
    if (ox_obj_exception_match(exc, &ox_type_ReloadException)) {
        return OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_reload_exception));
    }
    // Whatever is neither a keyboard interrupt nor a reload comes out as a MemoryError without
    // arguments. The original type, message and traceback are not carried over, and the emergency
    // record loses what it held.
    ox_obj_exception_t *emergency = &OX_STATE_VM(ox_emergency_exception_obj);
    ox_obj_exception_initialize0(emergency, &ox_type_MemoryError);
    return OX_OBJ_FROM_PTR(emergency);
}

ox_obj_exception_t *ox_obj_exception_get_native(ox_obj_t self_in) {
    // A native exception is its own record, so no lookup is needed. Callers can pass either kind
    // of instance and work on the same fields.
    if (ox_obj_is_native_exception_instance(self_in)) {
        return OX_OBJ_TO_PTR<ox_obj_exception_t>(self_in);
    }
    // An instance of a Python subclass holds its native exception in its
    // native-base word; the class constructor creates it before returning.
    assert(ox_obj_is_exception_instance(self_in));
    ox_obj_t native = OX_OBJ_TO_PTR<ox_obj_instance_t>(self_in)->subobj[0];
    assert(ox_obj_is_native_exception_instance(native));
    return OX_OBJ_TO_PTR<ox_obj_exception_t>(native);
}

ox_obj_t ox_obj_exception_get_value(ox_obj_t self_in) {
    const ox_obj_exception_t *exc = ox_obj_exception_get_native(self_in);
    // Only the first argument counts as the value: StopIteration(7, 8) gives 7, and an exception
    // without arguments gives None.
    return exc->args->len == 0 ? ox_const_none : exc->args->items[0];
}

// ---------------------------------------------------------------------------
// Traceback entries.

void ox_obj_exception_clear_traceback(ox_obj_t self_in) {
    ox_obj_exception_t *exc = ox_obj_exception_get_native(self_in);
    // The pointer is replaced and the old record is not emptied, because __traceback__ may have
    // handed that record to other code. Type and arguments stay; cause, context and both flags go
    // back to their initial state.
    exc->traceback = empty_traceback();
    exc->cause = OX_OBJ_NULL;
    exc->context = OX_OBJ_NULL;
    exc->suppress_context = false;
    exc->marked = false;
}

namespace {

ox_obj_traceback_t *own_traceback(ox_obj_exception_t *exc) {
    // A record that already belongs to the exception is kept, so entries pile up in it. The shared
    // empty one must be exchanged before anything is written.
    if (exc->traceback != nullptr && exc->traceback != empty_traceback()) {
        return exc->traceback;
    }
    auto *tb = static_cast<ox_obj_traceback_t *>(alloc_scanned_maybe(sizeof(ox_obj_traceback_t)));
    if (tb == nullptr) {
        // The fallback is a single static record. The lines below reset it, so entries that
        // another exception kept there are gone.
        tb = &OX_STATE_VM(ox_emergency_traceback_obj);
    }
    tb->base.type = &ox_type_traceback;
    tb->alloc = 0;
    tb->len = 0;
    tb->data = nullptr;
    exc->traceback = tb;
    return tb;
}

// Makes room for one more entry; false drops the entry.
bool traceback_reserve_entry(ox_obj_traceback_t *tb) {
    // Tested before anything else, so while the heap is locked an entry is dropped even if the
    // buffer has room.
    if (!heap_usable()) {
        return false;
    }
    if (tb->data == nullptr) {
        tb->data = static_cast<size_t *>(m_malloc_maybe_without_collect(3 * sizeof(size_t)));
        if (tb->data == nullptr) {
            return false;
        }
        tb->alloc = 3;
        tb->len = 0;
        return true;
    }
    // After the first entry len and alloc are both 3. The second needs 3 + 3 = 6 words, more than
    // 3, so the buffer grows to 6. The sum is taken in size_t so that it cannot wrap in the
    // narrower field.
    if (size_t(tb->len) + 3 <= tb->alloc) {
        return true;
    }
    if (tb->alloc > traceback_max_words - 3) {
        return false;  // the 16-bit count would wrap
    }
    size_t new_alloc = size_t(tb->alloc) + 3;
    auto *grown = static_cast<size_t *>(m_realloc_maybe(tb->data, new_alloc * sizeof(size_t), true));
    // The old buffer and its count are untouched, so entries recorded earlier survive and only the
    // new one is lost.
    if (grown == nullptr) {
        return false;
    }
    tb->data = grown;
    tb->alloc = new_alloc;
    return true;
}

}  // namespace

void ox_obj_exception_add_traceback(ox_obj_t self_in, qstr file, size_t line, qstr block) {
    ox_obj_traceback_t *tb = own_traceback(ox_obj_exception_get_native(self_in));
    // An entry that does not fit is dropped silently. Raising here would put a second error on top
    // of the one being recorded.
    if (!traceback_reserve_entry(tb)) {
        return;
    }
    // Each entry is file, line and block in that order, and readers must step by three words. The
    // length moves on only after all three are written.
    size_t *entry = tb->data + tb->len;
    entry[0] = file;
    entry[1] = line;
    entry[2] = block;
    tb->len = tb->len + 3;
}

void ox_obj_exception_get_traceback(ox_obj_t self_in, size_t *n, size_t **values) {
    const ox_obj_exception_t *exc = ox_obj_exception_get_native(self_in);
    // With no entries only the count is set and the values pointer is left alone, so callers must
    // look at the count first. Otherwise the pointer leads straight into the record, and adding an
    // entry may move that buffer.
    if (exc->traceback == nullptr || exc->traceback == empty_traceback()) {
        *n = 0;
        return;
    }
    *n = exc->traceback->len;
    *values = exc->traceback->data;
}

// ---------------------------------------------------------------------------
// Attributes.

namespace {

// Lets the attribute rules name an argument by position without checking how many were passed.
ox_obj_t arg_or_none(const ox_obj_exception_t *exc, size_t i) {
    return exc->args->len > i ? exc->args->items[i] : ox_const_none;
}

// Cause and context are kept as null when unset, but Python code has to see None.
ox_obj_t null_to_none(ox_obj_t o) { return o == OX_OBJ_NULL ? ox_const_none : o; }

ox_obj_t os_error_strerror(const ox_obj_exception_t *exc) {
    // A text given by the caller wins over the lookup. With a single argument that argument is
    // taken as the error number, and a number with no known text gives None.
    if (exc->args->len >= 2) {
        return exc->args->items[1];
    }
    if (exc->args->len == 0) {
        return ox_const_none;
    }
    char buf[32];
    const char *text = ox_common_errno_to_str(exc->args->items[0], buf, sizeof(buf));
    return text == nullptr ? ox_const_none : ox_obj_new_str(text, std::strlen(text));
}

// The load rules of OSError and its subclasses; false when `attr` is none of them.
bool os_error_load(const ox_obj_exception_t *exc, qstr attr, ox_obj_t *dest) {
    switch (attr) {
        case OX_QSTR_errno: dest[0] = arg_or_none(exc, 0); return true;
        case OX_QSTR_strerror: dest[0] = os_error_strerror(exc); return true;
        case OX_QSTR_filename: dest[0] = arg_or_none(exc, 2); return true;
        // Index 4, not 3: in Python's OSError the fourth argument is the Windows error code.
        // OSError(2, "x", "a", None, "b") has "a" as filename and "b" as filename2.
        case OX_QSTR_filename2: dest[0] = arg_or_none(exc, 4); return true;
        default: return false;
    }
}

void exception_load(ox_obj_exception_t *exc, qstr attr, ox_obj_t *dest) {
    switch (attr) {
        case OX_QSTR_args: dest[0] = OX_OBJ_FROM_PTR(exc->args); return;
        case OX_QSTR___cause__: dest[0] = null_to_none(exc->cause); return;
        case OX_QSTR___context__: dest[0] = null_to_none(exc->context); return;
        case OX_QSTR___suppress_context__: dest[0] = ox_obj_new_bool(exc->suppress_context); return;
        case OX_QSTR___traceback__:
            dest[0] = exc->traceback == nullptr ? ox_const_none : OX_OBJ_FROM_PTR(exc->traceback);
            return;
        case OX_QSTR_value:
            // Only StopIteration itself carries `value`; subclasses do not.
            if (exc->base.type == &ox_type_StopIteration) {
                dest[0] = arg_or_none(exc, 0);
                return;
            }
            break;
        default: break;
    }
    // Checked last, and through the parents, so that TimeoutError or BrokenPipeError offer the
    // same attributes. On other exceptions the name errno is left to the generic lookup.
    if (ox_obj_is_subclass_fast(exc->base.type, &ox_type_OSError) && os_error_load(exc, attr, dest)) {
        return;
    }
    dest[1] = OX_OBJ_SENTINEL;  // not ours: let the generic lookup go on
}

// Does not return, so the callers' checks can run on into the store without an else branch.
[[noreturn]] void raise_wrong_type_or_none(qstr attr, qstr expected, ox_obj_t value) {
    ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q or %q, not %q"), attr, expected,
                            static_cast<qstr>(OX_QSTR_None), static_cast<qstr>(ox_obj_get_type(value)->name));
}

// Stores an exception-or-None attribute; None is kept as null.
ox_obj_t checked_exception_or_null(qstr attr, ox_obj_t value) {
    // None and "never set" share one stored form, which exception_load turns back into None.
    if (value == ox_const_none) {
        return OX_OBJ_NULL;
    }
    if (!ox_obj_is_exception_instance(value)) {
        raise_wrong_type_or_none(attr, OX_QSTR_BaseException, value);
    }
    return value;
}

// Returns true when the store was handled.
bool exception_store(ox_obj_exception_t *exc, qstr attr, ox_obj_t value) {
    switch (attr) {
        case OX_QSTR___cause__:
            // The check raises on a wrong type before either field changes, so a failed assignment
            // leaves the exception as it was.
            exc->cause = checked_exception_or_null(attr, value);
            // Setting a cause hides the context, even when the cause is None. This is what "raise
            // X from None" relies on in Python.
            exc->suppress_context = true;
            return true;
        case OX_QSTR___context__:
            exc->context = checked_exception_or_null(attr, value);
            return true;
        case OX_QSTR___suppress_context__:
            exc->suppress_context = ox_obj_is_true(value);
            return true;
        case OX_QSTR___traceback__:
            if (value == ox_const_none) {
                // Uses the shared empty record, not null, so the next added entry starts a fresh
                // record.
                exc->traceback = empty_traceback();
            } else if (ox_obj_is_type(value, &ox_type_traceback)) {
                // The record is shared, not copied: entries added later through this exception
                // also appear wherever else the same record is held.
                exc->traceback = OX_OBJ_TO_PTR<ox_obj_traceback_t>(value);
            } else {
                raise_wrong_type_or_none(attr, OX_QSTR_traceback, value);
            }
            return true;
        default: return false;
    }
}

}  // namespace

void ox_obj_exception_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    ox_obj_exception_t *exc = OX_OBJ_TO_PTR<ox_obj_exception_t>(self_in);
    // dest tells the operations apart: a null dest[0] asks for a load, otherwise dest[1] holds the
    // value to store, or null for a delete.
    if (dest[0] == OX_OBJ_NULL) {
        exception_load(exc, attr, dest);
        return;
    }
    // Deleting these attributes is not supported: it falls through to the
    // caller's "can't set attribute".
    if (dest[1] != OX_OBJ_NULL && exception_store(exc, attr, dest[1])) {
        // A null dest[0] reports the store as done. When the name is not handled here it keeps its
        // value, and the caller sees that nothing was stored.
        dest[0] = OX_OBJ_NULL;
    }
}
