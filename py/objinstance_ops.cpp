// The special methods of run-time class instances: printing, operators,
// subscripts, iteration and buffers. Each slot looks one method name up in
// the class and its bases, with the matching slot of a built-in base
// standing in for it; a native hit hands the operation to the instance's
// native object.
#include "py/objexcept.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

ox_obj_instance_t *as_instance(ox_obj_t o) { return OX_OBJ_TO_PTR<ox_obj_instance_t>(o); }

void special_lookup(ox_obj_t self_in, qstr attr, ox_type_slot_id_t native_slot, ox_obj_t *member) {
    ox_class_lookup_data_t lookup = {self_in, attr, ox_class_lookup_slot(native_slot), false, member};
    ox_obj_class_lookup(&lookup, ox_obj_get_type(self_in));
}

// Only reached after a lookup answered "native", so the instance has a
// native word; built-in code is never handed the marker.
ox_obj_t native_of(ox_obj_t self_in) {
    ox_obj_t native = as_instance(self_in)->subobj[0];
    ox_obj_assert_native_inited(native);
    return native;
}

// Calls a found member (function and self, or a plain callable) with up to
// two arguments.
ox_obj_t call_member(const ox_obj_t *member, size_t n_args, const ox_obj_t *args) {
    ox_obj_t call[4] = {member[0], member[1], OX_OBJ_NULL, OX_OBJ_NULL};
    for (size_t i = 0; i < n_args; i++) {
        call[2 + i] = args[i];
    }
    return ox_call_method_n_kw(n_args, 0, call);
}

// The native object's own slot, or null when it is an immediate word or its
// type inherits the operation from a built-in parent; those take the
// generic operation instead.
const ox_slot_t *native_slot(ox_obj_t native, ox_type_slot_id_t slot) {
    if (!ox_obj_is_obj(native)) {
        return nullptr;
    }
    const ox_obj_type_t *type = ox_obj_get_type(native);
    return OX_OBJ_TYPE_HAS_SLOT(type, slot) ? &OX_OBJ_TYPE_GET_SLOT(type, slot) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Printing.

namespace {

// A native exception is shown under the subclass's name: the name first
// (not in str form), then the exception marked as printed for a subclass.
void print_native(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    ox_obj_t native = native_of(self_in);
    if (!ox_obj_is_native_exception_instance(native)) {
        ox_obj_print_helper(print, native, kind);
        return;
    }
    if (kind != PRINT_STR) {
        ox_print_str(print, qstr_str(ox_obj_get_type(self_in)->name));
    }
    ox_obj_print_helper(print, native, static_cast<ox_print_kind_t>(kind | PRINT_EXC_SUBCLASS));
}

}  // namespace

void instance_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    ox_obj_t member[2];
    special_lookup(self_in, kind == PRINT_STR ? OX_QSTR___str__ : OX_QSTR___repr__, OX_SLOT_PRINT, member);
    if (member[0] == OX_OBJ_NULL && kind == PRINT_STR) {
        special_lookup(self_in, OX_QSTR___repr__, OX_SLOT_PRINT, member);
    }
    if (member[0] == OX_OBJ_SENTINEL) {
        print_native(print, self_in, kind);
    } else if (member[0] != OX_OBJ_NULL) {
        ox_obj_print_helper(print, call_member(member, 0, nullptr), PRINT_STR);
    } else {
        ox_cprintf(print, OX_ERROR_TEXT("<%q object at %p>"), static_cast<qstr>(ox_obj_get_type(self_in)->name),
                   self_in);
    }
}

// ---------------------------------------------------------------------------
// Operators.

namespace {

// A unary operation of the native object. Truth, length and hash take the
// generic routes (the runtime owns the hashes of strings and the length
// rule of bytes); the rest asks the native type's slot, so that an
// unsupported operator is reported under the subclass's name.
ox_obj_t native_unary_op(ox_unary_op_t op, ox_obj_t native) {
    switch (op) {
        case OX_UNARY_OP_BOOL: return ox_obj_new_bool(ox_obj_is_true(native));
        case OX_UNARY_OP_LEN: return ox_obj_len_maybe(native);
        case OX_UNARY_OP_HASH: return ox_unary_op(op, native);
        default: break;
    }
    const ox_slot_t *slot = native_slot(native, OX_SLOT_UNARY_OP);
    return slot != nullptr ? slot->unary_op(op, native) : ox_unary_op(op, native);
}

// Brings a method's answer into the form the operator promises.
ox_obj_t unary_result(ox_unary_op_t op, ox_obj_t result) {
    switch (op) {
        case OX_UNARY_OP_BOOL: return ox_obj_new_bool(ox_obj_is_true(result));
        case OX_UNARY_OP_LEN:
            return ox_obj_is_small_int(result) ? result : OX_OBJ_NEW_SMALL_INT(ox_obj_get_int(result));
        case OX_UNARY_OP_HASH: return OX_OBJ_NEW_SMALL_INT(ox_obj_get_int_truncated(result));
        case OX_UNARY_OP_INT_MAYBE:
            if (!ox_obj_is_int(result)) {
                ox_raise_msg(&ox_type_TypeError, nullptr);
            }
            return result;
        default: return result;
    }
}

// Without __hash__ an object hashes by identity, unless its class defines
// __eq__: equal objects must hash alike, so it is then unhashable.
ox_obj_t default_hash(ox_obj_t self_in) {
    ox_obj_t eq[2];
    ox_class_lookup_data_t lookup = {self_in, OX_QSTR___eq__, 0, false, eq};
    ox_obj_class_lookup(&lookup, ox_obj_get_type(self_in));
    if (eq[0] != OX_OBJ_NULL) {
        return OX_OBJ_NULL;
    }
    return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(ox_obj_word(self_in)));
}

ox_obj_t native_binary_op(ox_binary_op_t op, ox_obj_t native, ox_obj_t rhs) {
    const ox_slot_t *slot = native_slot(native, OX_SLOT_BINARY_OP);
    return slot != nullptr ? slot->binary_op(op, native, rhs) : ox_binary_op(op, native, rhs);
}

}  // namespace

ox_obj_t instance_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    qstr name = ox_unary_op_method_name[op];
    if (name == OX_QSTR_NULL) {
        return OX_OBJ_NULL;
    }
    ox_obj_t member[2];
    special_lookup(self_in, name, OX_SLOT_UNARY_OP, member);
    if (member[0] == OX_OBJ_SENTINEL) {
        return native_unary_op(op, native_of(self_in));
    }
    if (member[0] != OX_OBJ_NULL) {
        return unary_result(op, call_member(member, 0, nullptr));
    }
    return op == OX_UNARY_OP_HASH ? default_hash(self_in) : OX_OBJ_NULL;
}

// A NotImplemented answer declines, so the runtime tries the fallbacks
// (the plain form of an in-place operator, the reflected form).
ox_obj_t instance_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    qstr name = op < OX_BINARY_OP_NUM_BYTECODE ? qstr(ox_binary_op_method_name[op]) : qstr(OX_QSTR_NULL);
    if (name == OX_QSTR_NULL) {
        return OX_OBJ_NULL;
    }
    ox_obj_t member[2];
    special_lookup(lhs_in, name, OX_SLOT_BINARY_OP, member);
    if (member[0] == OX_OBJ_SENTINEL) {
        return native_binary_op(op, native_of(lhs_in), rhs_in);
    }
    if (member[0] == OX_OBJ_NULL) {
        return OX_OBJ_NULL;
    }
    ox_obj_t result = call_member(member, 1, &rhs_in);
    if (result == ox_const_notimplemented) {
        return OX_OBJ_NULL;
    }
    return op == OX_BINARY_OP_CONTAINS ? ox_obj_new_bool(ox_obj_is_true(result)) : result;
}

// ---------------------------------------------------------------------------
// Subscripts, iteration, buffers.

ox_obj_t instance_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    qstr name = value == OX_OBJ_SENTINEL ? OX_QSTR___getitem__
              : value == OX_OBJ_NULL     ? OX_QSTR___delitem__
                                         : OX_QSTR___setitem__;
    ox_obj_t member[2];
    special_lookup(self_in, name, OX_SLOT_SUBSCR, member);
    if (member[0] == OX_OBJ_SENTINEL) {
        ox_obj_t native = native_of(self_in);
        const ox_slot_t *slot = native_slot(native, OX_SLOT_SUBSCR);
        return slot != nullptr ? slot->subscr(native, index, value) : ox_obj_subscr(native, index, value);
    }
    if (member[0] == OX_OBJ_NULL) {
        return OX_OBJ_NULL;
    }
    if (value == OX_OBJ_SENTINEL) {
        return call_member(member, 1, &index);
    }
    const ox_obj_t args[2] = {index, value};
    call_member(member, value == OX_OBJ_NULL ? 1 : 2, args);
    return ox_const_none;
}

ox_obj_t ox_obj_instance_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    ox_obj_t member[2];
    special_lookup(self_in, OX_QSTR___iter__, OX_SLOT_ITER, member);
    if (member[0] == OX_OBJ_SENTINEL) {
        // The native object may be its own iterator, or build one in the
        // caller's buffer (the runtime allocates one when none was offered).
        return ox_getiter(native_of(self_in), iter_buf);
    }
    if (member[0] == OX_OBJ_NULL) {
        return OX_OBJ_NULL;
    }
    return call_member(member, 0, nullptr);
}

ox_int_t instance_get_buffer(ox_obj_t self_in, ox_buffer_info_t *bufinfo, ox_uint_t flags) {
    const ox_obj_type_t *native = ox_obj_instance_native_base(ox_obj_get_type(self_in));
    if (native == nullptr || !OX_OBJ_TYPE_HAS_SLOT(native, OX_SLOT_BUFFER)) {
        return 1;
    }
    return ox_get_buffer(native_of(self_in), bufinfo, flags & OX_BUFFER_RW) ? 0 : 1;
}
