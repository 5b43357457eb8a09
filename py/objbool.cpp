// The type bool, a subclass of int. False and True exist only as the
// immediate words 0x1E and 0x3E; arithmetic treats them as the integers 0 and 1.

#include "py/args.h"
#include "py/obj.h"
#include "py/objfun.h"
#include "py/print.h"
#include "py/runtime.h"

static ox_obj_t bool_as_int(ox_obj_t o) {
    return OX_OBJ_NEW_SMALL_INT(o == ox_const_true ? 1 : 0);
}

static void bool_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    bool value = self_in == ox_const_true;
    if (kind == PRINT_JSON) {
        ox_print_str(print, value ? "true" : "false");
    } else {
        ox_print_str(print, value ? "True" : "False");
    }
}

static ox_obj_t bool_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                              const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(0, 1, false));
    return ox_obj_new_bool(n_args == 1 && ox_obj_is_true(args[0]));
}

static ox_obj_t bool_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return self_in;
        case OX_UNARY_OP_POSITIVE:
        case OX_UNARY_OP_NEGATIVE:
        case OX_UNARY_OP_INVERT:
        case OX_UNARY_OP_HASH:
        case OX_UNARY_OP_ABS:
        case OX_UNARY_OP_INT_MAYBE:
            return ox_unary_op(op, bool_as_int(self_in));
        default:
            return OX_OBJ_NULL;
    }
}

static bool is_bitwise(ox_binary_op_t op) {
    return op == OX_BINARY_OP_AND || op == OX_BINARY_OP_OR || op == OX_BINARY_OP_XOR ||
           op == OX_BINARY_OP_INPLACE_AND || op == OX_BINARY_OP_INPLACE_OR ||
           op == OX_BINARY_OP_INPLACE_XOR;
}

// Integer semantics on 0 and 1; the bitwise operators keep the result a bool
// when both operands are bools.
static ox_obj_t bool_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    bool both_bool = ox_obj_is_bool(rhs);
    ox_obj_t a = bool_as_int(lhs);
    ox_obj_t b = both_bool ? bool_as_int(rhs) : rhs;
    if (op >= OX_BINARY_OP_REVERSE_OR && op <= OX_BINARY_OP_REVERSE_POWER) {
        // A reflected call means `rhs op self` with self on the right.
        auto plain = static_cast<ox_binary_op_t>(op - (OX_BINARY_OP_REVERSE_OR - OX_BINARY_OP_OR));
        return ox_binary_op(plain, b, a);
    }
    ox_obj_t result = ox_binary_op(op, a, b);
    if (both_bool && is_bitwise(op)) {
        return ox_obj_new_bool(result != OX_OBJ_NEW_SMALL_INT(0));
    }
    return result;
}

// bool is a subclass of int: isinstance(True, int) holds, and the int
// methods (bit_length, to_bytes) apply to False and True as 0 and 1.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_bool, OX_QSTR_bool, OX_TYPE_FLAG_JSON | OX_TYPE_FLAG_EQ_ANY_TYPE,
                         ox_slot_make_new(bool_make_new), ox_slot_print(bool_print),
                         ox_slot_unary_op(bool_unary_op), ox_slot_binary_op(bool_binary_op),
                         ox_slot_parent(&ox_type_int));
