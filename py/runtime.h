// The runtime core: instance set-up, operators, attributes, calls, raising.
//
// Every function here that fails raises a Python exception by non-local
// return and does not return; "msg" and "fmt" arguments are message texts
// made with OX_ERROR_TEXT.
#pragma once

#include <cstdarg>

#include "py/error_text.h"
#include "py/nlr.h"
#include "py/obj.h"

// Instance life cycle.
void ox_init();
void ox_deinit();

// Pending exception (keyboard interrupt, reload request): raised at the
// interpreter's next check.
void ox_sched_keyboard_interrupt();
void ox_sched_exception(ox_obj_t exc);
void ox_handle_pending(bool raise_exc);
// What a pending-work check does with a pending exception: nothing, raise
// it, or discard it. The slot is read and cleared in one atomic step.
enum ox_handle_pending_behaviour_t : uint8_t {
    OX_HANDLE_PENDING_CALLBACKS_ONLY = 0,
    OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS = 1,
    OX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS = 2,
};
void ox_handle_pending_internal(ox_handle_pending_behaviour_t behavior);
// The check of a backward jump: background work, then a pending exception
// raised. Every native loop whose length the program chooses makes it once
// per step (ox_iternext does), so Ctrl-C and a reload stop such loops too.
void ox_pending_check();

// Operators and attributes.
ox_obj_t ox_unary_op(ox_unary_op_t op, ox_obj_t arg);
ox_obj_t ox_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs);
ox_obj_t ox_load_attr(ox_obj_t base, qstr attr);
void ox_load_method(ox_obj_t base, qstr attr, ox_obj_t *dest);
void ox_load_method_maybe(ox_obj_t base, qstr attr, ox_obj_t *dest);
void ox_store_attr(ox_obj_t base, qstr attr, ox_obj_t value);
// ox_load_method_maybe under a handler: an AttributeError (any exception
// when catch_all_exc) leaves dest as "not found"; others propagate.
void ox_load_method_protected(ox_obj_t obj, qstr attr, ox_obj_t *dest, bool catch_all_exc);
// Turns a member found in `type`'s method table into dest's (function, self)
// or (value, null) form; self is null for a lookup through the class.
void ox_convert_member_lookup(ox_obj_t self, const ox_obj_type_t *type, ox_obj_t member,
                              ox_obj_t *dest);

// Method names of the operators, for messages and run-time classes; 0 where
// an operator has none.
extern const uint8_t ox_unary_op_method_name[];
extern const uint8_t ox_binary_op_method_name[];

// Iteration. iter_buf is optional caller storage for a small iterator.
ox_obj_t ox_getiter(ox_obj_t obj, ox_obj_iter_buf_t *iter_buf);
ox_obj_t ox_iternext(ox_obj_t it);             // item or OX_OBJ_STOP_ITERATION
ox_obj_t ox_iternext_allow_raise(ox_obj_t it); // the same; __next__ may raise StopIteration

// Calls.
ox_obj_t ox_call_function_0(ox_obj_t fun);
ox_obj_t ox_call_function_1(ox_obj_t fun, ox_obj_t arg);
ox_obj_t ox_call_function_2(ox_obj_t fun, ox_obj_t arg1, ox_obj_t arg2);
ox_obj_t ox_call_function_n_kw(ox_obj_t fun, size_t n_args, size_t n_kw, const ox_obj_t *args);
ox_obj_t ox_call_method_n_kw(size_t n_args, size_t n_kw, const ox_obj_t *args);
// Calls fun(arg), printing any exception to the console instead of raising
// (the answer is then OX_OBJ_NULL).
ox_obj_t ox_call_function_1_protected(ox_obj_t fun, ox_obj_t arg);
// The star-argument call of the bytecode: args[0] the function, with
// have_self args[1] self or null, then the low byte of n_args_n_kw
// positional values, the next byte's count of (name, value) pairs (a null
// name marks a ** mapping) and a small integer whose bit i marks positional
// value i as a * argument.
ox_obj_t ox_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const ox_obj_t *args);

// Names in the current namespaces (locals, then globals, then built-ins).
ox_obj_t ox_load_name(qstr q);
ox_obj_t ox_load_global(qstr q);
void ox_store_name(qstr q, ox_obj_t value);
void ox_store_global(qstr q, ox_obj_t value);
void ox_delete_name(qstr q);
void ox_delete_global(qstr q);
ox_obj_t ox_load_build_class();

// Unpacking into the value stack: items[n-1] is the first value.
void ox_unpack_sequence(ox_obj_t seq, size_t n, ox_obj_t *items);
// n_in: low byte values before the starred target, next byte values after it.
void ox_unpack_ex(ox_obj_t seq, size_t n_in, ox_obj_t *items);

// Import entry points of the bytecode.
ox_obj_t ox_import_name(qstr name, ox_obj_t fromlist, ox_obj_t level);
ox_obj_t ox_import_from(ox_obj_t module, qstr name);
void ox_import_all(ox_obj_t module);

// One step of `yield from` on any iterator; exactly one of send_value and
// throw_value is non-null. Answers an ox_vm_return_kind_t (py/vm.h).
enum ox_vm_return_kind_t : uint8_t;
ox_vm_return_kind_t ox_resume(ox_obj_t gen, ox_obj_t send_value, ox_obj_t throw_value, ox_obj_t *ret);

// Parses lex (taken over, freed also on a raise) as input_kind and compiles
// it (in prompt mode for single input). With non-null globals, runs the
// module function with globals and locals installed and answers its result;
// with null globals answers the module function itself. The previous
// namespaces are back in force afterwards, also when an exception leaves.
struct ox_lexer_t;
enum ox_parse_input_kind_t : uint8_t;
ox_obj_t ox_parse_compile_execute(ox_lexer_t *lex, ox_parse_input_kind_t input_kind,
                                  struct _ox_obj_dict_t *globals, struct _ox_obj_dict_t *locals);

// Ready-made jump callbacks; each node record starts with its callback node.
// Restores the saved namespaces when an exception passes.
struct nlr_jump_callback_node_globals_locals_t {
    nlr_jump_callback_node_t callback;
    struct _ox_obj_dict_t *globals;
    struct _ox_obj_dict_t *locals;
};
void ox_globals_locals_set_from_nlr_jump_callback(void *ctx);
// Calls a native clean-up function with its argument.
struct nlr_jump_callback_node_call_function_1_t {
    nlr_jump_callback_node_t callback;
    void (*func)(void *);
    void *arg;
};
void ox_call_function_1_from_nlr_jump_callback(void *ctx);

// Exceptions.
ox_obj_t ox_obj_new_exception(const ox_obj_type_t *exc_type);
ox_obj_t ox_obj_new_exception_args(const ox_obj_type_t *exc_type, size_t n_args,
                                   const ox_obj_t *args);
ox_obj_t ox_obj_new_exception_msg(const ox_obj_type_t *exc_type, ox_rom_error_text_t msg);
ox_obj_t ox_obj_new_exception_msg_varg(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, ...);
ox_obj_t ox_obj_new_exception_msg_vlist(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt,
                                        va_list args);
void ox_obj_exception_initialize0(struct ox_obj_exception_t *exc, const ox_obj_type_t *type);
void ox_obj_exception_clear_traceback(ox_obj_t self_in);
void ox_obj_exception_add_traceback(ox_obj_t self_in, qstr file, size_t line, qstr block);
void ox_obj_exception_get_traceback(ox_obj_t self_in, size_t *n, size_t **values);
ox_obj_t ox_obj_exception_get_value(ox_obj_t self_in);
struct ox_obj_exception_t *ox_obj_exception_get_native(ox_obj_t self_in);
bool ox_obj_is_exception_type(ox_obj_t self_in);
bool ox_obj_is_exception_instance(ox_obj_t self_in);
bool ox_obj_is_native_exception_instance(ox_obj_t self_in);
bool ox_obj_exception_match(ox_obj_t exc, ox_const_obj_t exc_type);
// True for the exceptions that a catch-and-continue path (the _protected
// calls and loads) must pass on instead of swallowing: KeyboardInterrupt and
// ReloadException (the user's or the supervisor's request to stop) and
// MemoryError (the program must learn that the heap ran out).
bool ox_obj_exception_must_propagate(ox_obj_t exc);
// One of those, as a preallocated exception of the same kind: what a
// collection may keep (it cannot keep a heap object that it is sweeping).
ox_obj_t ox_obj_exception_preallocated_for(ox_obj_t exc);
ox_obj_t ox_obj_exception_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const ox_obj_t *args);

[[noreturn]] void ox_raise_msg(const ox_obj_type_t *exc_type, ox_rom_error_text_t msg);
[[noreturn]] void ox_raise_msg_varg(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, ...);
[[noreturn]] void ox_raise_msg_vlist(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt,
                                     va_list args);
[[noreturn]] void ox_raise_msg_str(const ox_obj_type_t *exc_type, const char *msg);
[[noreturn]] void ox_raise_ValueError(ox_rom_error_text_t msg);
[[noreturn]] void ox_raise_TypeError(ox_rom_error_text_t msg);
[[noreturn]] void ox_raise_AttributeError(ox_rom_error_text_t msg);
[[noreturn]] void ox_raise_RuntimeError(ox_rom_error_text_t msg);
[[noreturn]] void ox_raise_IndexError(ox_rom_error_text_t msg);
[[noreturn]] void ox_raise_NotImplementedError(ox_rom_error_text_t msg);
[[noreturn]] void ox_raise_OSError_msg(ox_rom_error_text_t msg);
[[noreturn]] void ox_raise_ValueError_varg(ox_rom_error_text_t fmt, ...);
[[noreturn]] void ox_raise_TypeError_varg(ox_rom_error_text_t fmt, ...);
[[noreturn]] void ox_raise_RuntimeError_varg(ox_rom_error_text_t fmt, ...);
[[noreturn]] void ox_raise_IndexError_varg(ox_rom_error_text_t fmt, ...);
[[noreturn]] void ox_raise_NotImplementedError_varg(ox_rom_error_text_t fmt, ...);
[[noreturn]] void ox_raise_OverflowError_varg(ox_rom_error_text_t fmt, ...);
[[noreturn]] void ox_raise_type_arg(const ox_obj_type_t *exc_type, ox_obj_t arg);
[[noreturn]] void ox_raise_OSError(int errno_);
[[noreturn]] void ox_raise_OSError_errno_str(int errno_, ox_obj_t str);
[[noreturn]] void ox_raise_StopIteration(ox_obj_t arg);
[[noreturn]] void ox_raise_TypeError_int_conversion(ox_const_obj_t arg);
[[noreturn]] void ox_raise_ZeroDivisionError();
[[noreturn]] void ox_raise_recursion_depth();
// What `raise o` raises: an exception class is called without arguments, an
// exception instance is itself, anything else gives TypeError.
ox_obj_t ox_make_raise_obj(ox_obj_t o);

// Built-in exception types, ox_type_<Name>.
#define OX_FOR_EACH_EXCEPTION_TYPE(X)                                                      \
    X(BaseException) X(SystemExit) X(KeyboardInterrupt) X(ReloadException)                 \
    X(GeneratorExit) X(Exception) X(StopIteration) X(StopAsyncIteration)                   \
    X(ArithmeticError) X(AssertionError) X(AttributeError) X(EOFError) X(ImportError)      \
    X(LookupError) X(MemoryError) X(NameError) X(OSError) X(RuntimeError) X(SyntaxError)   \
    X(TypeError) X(ValueError) X(Warning) X(OverflowError) X(ZeroDivisionError)            \
    X(IndexError) X(KeyError) X(ConnectionError) X(TimeoutError) X(BrokenPipeError)        \
    X(NotImplementedError) X(IndentationError) X(UnicodeError) X(FutureWarning)
#define OX_DECLARE_EXCEPTION_TYPE(name) extern "C" const ox_obj_type_t ox_type_##name;
OX_FOR_EACH_EXCEPTION_TYPE(OX_DECLARE_EXCEPTION_TYPE)
#undef OX_DECLARE_EXCEPTION_TYPE
