// The ox_raise_* family: build an exception and leave by non-local return.
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/runtime.h"

// Turns an exception type plus a message, a format or argument objects into an exception object
// and hands it to nlr_raise, which jumps away instead of returning. Fixed per-type messages come
// through this function, formatted ones through the va_list form, and argument objects through
// ox_obj_new_exception_args. No state is kept here between calls.
void ox_raise_msg(const ox_obj_type_t *exc_type, ox_rom_error_text_t msg) {
    nlr_raise(ox_obj_new_exception_msg(exc_type, msg));
}

void ox_raise_msg_varg(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    ox_raise_msg_vlist(exc_type, fmt, args);
}

// Takes a list the caller has already started, which lets every variadic raiser share this one
// formatting path.
void ox_raise_msg_vlist(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, va_list args) {
    nlr_raise(ox_obj_new_exception_msg_vlist(exc_type, fmt, args));
}

void ox_raise_msg_str(const ox_obj_type_t *exc_type, const char *msg) {
    // A null msg gives an exception with no message; nlr_raise does not come back, so null never
    // reaches the "%s" below.
    if (msg == nullptr) {
        nlr_raise(ox_obj_new_exception(exc_type));
    }
    // Passing msg as data for "%s" keeps a percent sign inside it from being read as a conversion.
    nlr_raise(ox_obj_new_exception_msg_varg(exc_type, OX_ERROR_TEXT("%s"), msg));
}

void ox_raise_ValueError(ox_rom_error_text_t msg) { ox_raise_msg(&ox_type_ValueError, msg); }
void ox_raise_TypeError(ox_rom_error_text_t msg) { ox_raise_msg(&ox_type_TypeError, msg); }
void ox_raise_AttributeError(ox_rom_error_text_t msg) { ox_raise_msg(&ox_type_AttributeError, msg); }
void ox_raise_RuntimeError(ox_rom_error_text_t msg) { ox_raise_msg(&ox_type_RuntimeError, msg); }
void ox_raise_IndexError(ox_rom_error_text_t msg) { ox_raise_msg(&ox_type_IndexError, msg); }
void ox_raise_NotImplementedError(ox_rom_error_text_t msg) {
    ox_raise_msg(&ox_type_NotImplementedError, msg);
}
void ox_raise_OSError_msg(ox_rom_error_text_t msg) { ox_raise_msg(&ox_type_OSError, msg); }

// va_list cannot be forwarded through "...", so each formatted raiser opens
// its own list.
#define OX_DEFINE_RAISE_VARG(name)                                                         \
    void ox_raise_##name##_varg(ox_rom_error_text_t fmt, ...) {                            \
        va_list args;                                                                      \
        va_start(args, fmt);                                                               \
        ox_raise_msg_vlist(&ox_type_##name, fmt, args);                                    \
    }
// The name is pasted twice: ValueError yields ox_raise_ValueError_varg, raising
// ox_type_ValueError.
OX_DEFINE_RAISE_VARG(ValueError)
OX_DEFINE_RAISE_VARG(TypeError)
OX_DEFINE_RAISE_VARG(RuntimeError)
OX_DEFINE_RAISE_VARG(IndexError)
OX_DEFINE_RAISE_VARG(NotImplementedError)
OX_DEFINE_RAISE_VARG(OverflowError)
#undef OX_DEFINE_RAISE_VARG

void ox_raise_type_arg(const ox_obj_type_t *exc_type, ox_obj_t arg) {
    // The address of the single parameter serves as an argument array of length 1.
    nlr_raise(ox_obj_new_exception_args(exc_type, 1, &arg));
}

void ox_raise_OSError(int errno_) { ox_raise_type_arg(&ox_type_OSError, OX_OBJ_NEW_SMALL_INT(errno_)); }

void ox_raise_OSError_errno_str(int errno_, ox_obj_t str) {
    // The number goes first and the text second, so the error number is argument 0, as in
    // ox_raise_OSError.
    ox_obj_t args[2] = {OX_OBJ_NEW_SMALL_INT(errno_), str};
    nlr_raise(ox_obj_new_exception_args(&ox_type_OSError, 2, args));
}

void ox_raise_StopIteration(ox_obj_t arg) {
    // OX_OBJ_NULL means no value, giving an exception without arguments; any other object becomes
    // its sole argument.
    if (arg == OX_OBJ_NULL) {
        nlr_raise(ox_obj_new_exception(&ox_type_StopIteration));
    }
    ox_raise_type_arg(&ox_type_StopIteration, arg);
}

void ox_raise_TypeError_int_conversion(ox_const_obj_t arg) {
    ox_raise_TypeError_varg(OX_ERROR_TEXT("can't convert %s to int"), ox_obj_get_type_str(arg));
}

void ox_raise_ZeroDivisionError() {
    ox_raise_msg(&ox_type_ZeroDivisionError, OX_ERROR_TEXT("division by zero"));
}

void ox_raise_recursion_depth() {
    ox_raise_RuntimeError(OX_ERROR_TEXT("maximum recursion depth exceeded"));
}
