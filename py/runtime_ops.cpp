// Unary and binary operators: the generic rules in front of the type slots.
#include <utility>

#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/misc.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------
// Operator method names. Every name here lies in the static interned-string
// pool, whose ids fit a byte.

const uint8_t ox_unary_op_method_name[] = {
    OX_QSTR___pos__,   OX_QSTR___neg__, OX_QSTR___invert__, OX_QSTR_NULL,
    OX_QSTR___bool__,  OX_QSTR___len__, OX_QSTR___hash__,   OX_QSTR___abs__,
    OX_QSTR___int__,   OX_QSTR___float__, OX_QSTR___complex__, OX_QSTR_NULL,
};
static_assert(sizeof(ox_unary_op_method_name) == OX_UNARY_OP_SIZEOF + 1);

const uint8_t ox_binary_op_method_name[] = {
    // Comparisons and tests.
    OX_QSTR___lt__, OX_QSTR___gt__, OX_QSTR___eq__, OX_QSTR___le__, OX_QSTR___ge__, OX_QSTR___ne__,
    OX_QSTR_NULL, OX_QSTR_NULL, OX_QSTR_NULL,
    // In-place forms: only += and -= have names of their own.
    OX_QSTR_NULL, OX_QSTR_NULL, OX_QSTR_NULL, OX_QSTR_NULL, OX_QSTR_NULL, OX_QSTR___iadd__,
    OX_QSTR___isub__, OX_QSTR_NULL, OX_QSTR_NULL, OX_QSTR_NULL, OX_QSTR_NULL, OX_QSTR_NULL,
    OX_QSTR_NULL,
    // Plain forms.
    OX_QSTR___or__, OX_QSTR___xor__, OX_QSTR___and__, OX_QSTR___lshift__, OX_QSTR___rshift__,
    OX_QSTR___add__, OX_QSTR___sub__, OX_QSTR___mul__, OX_QSTR___matmul__, OX_QSTR___floordiv__,
    OX_QSTR___truediv__, OX_QSTR___mod__, OX_QSTR___pow__, OX_QSTR___divmod__,
    OX_QSTR___contains__,
    // Reflected forms.
    OX_QSTR___ror__, OX_QSTR___rxor__, OX_QSTR___rand__, OX_QSTR___rlshift__, OX_QSTR___rrshift__,
    OX_QSTR___radd__, OX_QSTR___rsub__, OX_QSTR___rmul__, OX_QSTR___rmatmul__,
    OX_QSTR___rfloordiv__, OX_QSTR___rtruediv__, OX_QSTR___rmod__, OX_QSTR___rpow__,
};
static_assert(sizeof(ox_binary_op_method_name) == OX_BINARY_OP_NUM_BYTECODE);
static_assert(OX_QSTR___rtruediv__ <= 0xFF && OX_QSTR___contains__ <= 0xFF &&
              OX_QSTR___complex__ <= 0xFF && OX_QSTR___matmul__ <= 0xFF);

namespace {

// The name shown in messages: the empty string for an operator without one.
qstr method_name_for_message(uint8_t name) { return name == OX_QSTR_NULL ? qstr(OX_QSTR_) : qstr(name); }

qstr binary_op_name(ox_binary_op_t op) {
    return op < OX_BINARY_OP_NUM_BYTECODE ? method_name_for_message(ox_binary_op_method_name[op])
                                          : qstr(OX_QSTR_);
}

// ---------------------------------------------------------------------------
// Unary operators.

ox_obj_t small_int_unary_op(ox_unary_op_t op, ox_obj_t arg, bool *handled) {
    ox_int_t v = OX_OBJ_SMALL_INT_VALUE(arg);
    *handled = true;
    switch (op) {
        case OX_UNARY_OP_POSITIVE:
        case OX_UNARY_OP_HASH:
        case OX_UNARY_OP_INT_MAYBE: return arg;
        case OX_UNARY_OP_INVERT: return OX_OBJ_NEW_SMALL_INT(~v);
        case OX_UNARY_OP_BOOL: return ox_obj_new_bool(v != 0);
        // -(-2**30) leaves the small range and becomes a long integer.
        case OX_UNARY_OP_NEGATIVE: return ox_obj_new_int(-v);
        case OX_UNARY_OP_ABS: return v >= 0 ? arg : ox_obj_new_int(-v);
        default: *handled = false; return OX_OBJ_NULL;
    }
}

// The hash of a str or bytes record: cached, or computed from its bytes.
bool string_hash(ox_obj_t arg, ox_obj_t *hash) {
    if (ox_obj_is_qstr(arg)) {
        *hash = OX_OBJ_NEW_SMALL_INT(qstr_hash(OX_OBJ_QSTR_VALUE(arg)));
        return true;
    }
    if (!ox_obj_is_type(arg, &ox_type_str) && !ox_obj_is_type(arg, &ox_type_bytes)) {
        return false;
    }
    const auto *str = OX_OBJ_TO_PTR<const ox_obj_str_t>(arg);
    size_t h = str->hash != 0 ? str->hash : qstr_compute_hash(str->data, str->len);
    *hash = OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(h));
    return true;
}

ox_obj_t unary_op_not_handled(ox_unary_op_t op, ox_obj_t arg) {
    switch (op) {
        case OX_UNARY_OP_BOOL: return ox_const_true;
        case OX_UNARY_OP_INT_MAYBE:
        case OX_UNARY_OP_FLOAT_MAYBE:
        case OX_UNARY_OP_COMPLEX_MAYBE: return OX_OBJ_NULL;
        default:
            ox_raise_TypeError_varg(OX_ERROR_TEXT("unsupported type for %q: '%s'"),
                                    method_name_for_message(ox_unary_op_method_name[op]),
                                    ox_obj_get_type_str(arg));
    }
}

}  // namespace

ox_obj_t ox_unary_op(ox_unary_op_t op, ox_obj_t arg) {
    if (op == OX_UNARY_OP_NOT) {
        return ox_obj_new_bool(!ox_obj_is_true(arg));
    }
    if (ox_obj_is_small_int(arg)) {
        bool handled;
        ox_obj_t result = small_int_unary_op(op, arg, &handled);
        if (handled) {
            return result;
        }
    }
    ox_obj_t hash;
    if (op == OX_UNARY_OP_HASH && string_hash(arg, &hash)) {
        return hash;
    }
    const ox_obj_type_t *type = ox_obj_get_type(arg);
    if (OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_UNARY_OP)) {
        // A tuple's hash recurses into its items.
        ox_cstack_check();
        ox_obj_t result = OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_UNARY_OP).unary_op(op, arg);
        if (result != OX_OBJ_NULL) {
            return result;
        }
    } else if (op == OX_UNARY_OP_HASH) {
        // Objects of a type without operators hash by identity.
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(ox_obj_word(arg)));
    }
    return unary_op_not_handled(op, arg);
}

// ---------------------------------------------------------------------------
// Binary operators.

namespace {

[[noreturn]] void raise_unsupported_types(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    ox_raise_TypeError_varg(OX_ERROR_TEXT("unsupported types for %q: '%q', '%q'"), binary_op_name(op),
                            static_cast<qstr>(ox_obj_get_type(lhs)->name),
                            static_cast<qstr>(ox_obj_get_type(rhs)->name));
}

// The test of an `except` clause: rhs is an exception class or a tuple of them.
ox_obj_t exception_match_op(ox_obj_t lhs, ox_obj_t rhs) {
    if (ox_obj_is_exception_type(rhs)) {
        return ox_obj_new_bool(ox_obj_exception_match(lhs, rhs));
    }
    if (!ox_obj_is_type(rhs, &ox_type_tuple)) {
        raise_unsupported_types(OX_BINARY_OP_EXCEPTION_MATCH, lhs, rhs);
    }
    const auto *classes = OX_OBJ_TO_PTR<const ox_obj_tuple_t>(rhs);
    for (size_t i = 0; i < classes->len; i++) {
        if (!ox_obj_is_exception_type(classes->items[i])) {
            raise_unsupported_types(OX_BINARY_OP_EXCEPTION_MATCH, lhs, classes->items[i]);
        }
        if (ox_obj_exception_match(lhs, classes->items[i])) {
            return ox_const_true;
        }
    }
    return ox_const_false;
}

bool is_inplace(ox_binary_op_t op) { return op >= OX_BINARY_OP_INPLACE_OR && op <= OX_BINARY_OP_INPLACE_POWER; }
bool is_reflectable(ox_binary_op_t op) { return op >= OX_BINARY_OP_OR && op <= OX_BINARY_OP_POWER; }
bool is_reflected(ox_binary_op_t op) {
    return op >= OX_BINARY_OP_REVERSE_OR && op <= OX_BINARY_OP_REVERSE_POWER;
}

ox_obj_t try_slot(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    const ox_obj_type_t *type = ox_obj_get_type(lhs);
    if (!OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_BINARY_OP)) {
        return OX_OBJ_NULL;
    }
    return OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_BINARY_OP).binary_op(op, lhs, rhs);
}

// A container whose type does not answer CONTAINS is searched by iterating
// it. The search can be long (a range of a billion items) and runs in native
// code, so it lets a pending interrupt through at every item.
ox_obj_t contains_by_iteration(ox_obj_t container, ox_obj_t needle) {
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(container, &iter_buf);
    for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        ox_handle_pending(true);
        if (ox_obj_equal(item, needle)) {
            return ox_const_true;
        }
    }
    return ox_const_false;
}

// Asks lhs's type, then falls back: an in-place operator to its plain form,
// a plain operator to its reflected form on the swapped operands.
ox_obj_t generic_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    // Containers compare and combine their items through here: nested
    // sequences recurse without a call the interpreter would guard.
    ox_cstack_check();
    if (op == OX_BINARY_OP_IN) {
        op = OX_BINARY_OP_CONTAINS;
        ox_obj_t container = rhs;
        rhs = lhs;
        lhs = container;
    }
    for (;;) {
        ox_obj_t result = try_slot(op, lhs, rhs);
        if (result != OX_OBJ_NULL) {
            return result;
        }
        if (is_inplace(op)) {
            op = static_cast<ox_binary_op_t>(op + (OX_BINARY_OP_OR - OX_BINARY_OP_INPLACE_OR));
        } else if (is_reflectable(op)) {
            op = static_cast<ox_binary_op_t>(op + (OX_BINARY_OP_REVERSE_OR - OX_BINARY_OP_OR));
            std::swap(lhs, rhs);
        } else {
            if (is_reflected(op)) {
                // Report the operator as written, with its operands in order.
                op = static_cast<ox_binary_op_t>(op - (OX_BINARY_OP_REVERSE_OR - OX_BINARY_OP_OR));
                std::swap(lhs, rhs);
            }
            break;
        }
    }
    if (op == OX_BINARY_OP_CONTAINS) {
        return contains_by_iteration(lhs, rhs);
    }
    raise_unsupported_types(op, lhs, rhs);
}

}  // namespace

ox_obj_t ox_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    switch (op) {
        case OX_BINARY_OP_IS: return ox_obj_new_bool(lhs == rhs);
        case OX_BINARY_OP_IS_NOT: return ox_obj_new_bool(lhs != rhs);
        case OX_BINARY_OP_EQUAL:
        case OX_BINARY_OP_NOT_EQUAL: return ox_obj_equal_not_equal(op, lhs, rhs);
        case OX_BINARY_OP_EXCEPTION_MATCH: return exception_match_op(lhs, rhs);
        case OX_BINARY_OP_NOT_IN:
            return ox_obj_new_bool(!ox_obj_is_true(generic_binary_op(OX_BINARY_OP_IN, lhs, rhs)));
        default:
            // Small integers reach the int type's operation like any other
            // operand; it owns their fast paths and the switch to long form.
            return generic_binary_op(op, lhs, rhs);
    }
}
