// Generic operations on object words: type lookup, printing, truth,
// equality, number extraction, sequence helpers, identity and protocols.
//
// Everything here must work for every word kind. Immediate words (small
// integers, interned strings, floats, the constants) are told apart by mask
// tests before any memory is touched, so the common cases never load a type
// record.

#include "py/obj.h"

#include <cassert>

#include "py/misc.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/ox_hooks.h"
#include "py/ox_state.h"
#include "py/print.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------
// Type of a word.

const ox_obj_type_t *ox_obj_get_type(ox_const_obj_t o) {
    // Bits 4..3 of an immediate word that is not a float: an interned string
    // has bit 3 clear (either value of bit 4), None is 0x0E, False/True are
    // 0x1E/0x3E.
    static constexpr const ox_obj_type_t *immediate_types[4] = {
        &ox_type_str, &ox_type_NoneType, &ox_type_str, &ox_type_bool};
    uintptr_t w = ox_obj_word(o);
    if (w & 1) {
        return &ox_type_int;
    }
    if ((w & 3) == 0) {
        return OX_OBJ_TO_PTR<const ox_obj_base_t>(o)->type;
    }
    if ((w & 0xFF800007u) != 0x06) {
        return &ox_type_float;
    }
    return immediate_types[(w >> 3) & 3];
}

const char *ox_obj_get_type_str(ox_const_obj_t o) {
    return qstr_str(ox_obj_get_type(o)->name);
}

// ---------------------------------------------------------------------------
// Allocation of object records.

void *ox_obj_malloc_helper(size_t num_bytes, const ox_obj_type_t *type) {
    auto *base = static_cast<ox_obj_base_t *>(m_malloc_helper(
        num_bytes, M_MALLOC_ENSURE_ZEROED | M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT));
    base->type = type;
    return base;
}

void *ox_obj_malloc_with_finaliser_helper(size_t num_bytes, const ox_obj_type_t *type) {
    // The collector skips the finaliser of a block whose type word is still
    // zero, so the record is safe to collect until the type is stored.
    auto *base = static_cast<ox_obj_base_t *>(
        m_malloc_helper(num_bytes, M_MALLOC_ENSURE_ZEROED | M_MALLOC_RAISE_ERROR |
                                       M_MALLOC_COLLECT | M_MALLOC_WITH_FINALISER));
    base->type = type;
    return base;
}

// ---------------------------------------------------------------------------
// Printing.

void ox_obj_print_helper(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind) {
    // Printing recurses through containers, so it is guarded like a call.
    ox_cstack_check();
    // Long outputs keep USB and the display serviced while they are produced.
    ox_hook_background_work();
    // A pending keyboard interrupt or reload silences output; the
    // interpreter raises it at its next check.
    if (OX_STATE_THREAD(ox_pending_exception).load(std::memory_order_relaxed) != OX_OBJ_NULL) {
        return;
    }
    if (o == OX_OBJ_NULL) {
        ox_print_str(print, "(nil)");
        return;
    }
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (kind == PRINT_JSON && !(type->flags & OX_TYPE_FLAG_JSON)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("can't convert %q to %q"), type->name, OX_QSTR_json);
    }
    if (OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_PRINT)) {
        OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_PRINT).print(print, o, kind);
    } else {
        ox_printf(print, "<%q>", type->name);
    }
}

void ox_obj_print(ox_obj_t o, ox_print_kind_t kind) {
    ox_obj_print_helper(&ox_sys_stdout_print, o, kind);
}

// ---------------------------------------------------------------------------
// Truth and callability.

bool ox_obj_is_true(ox_obj_t o) {
    if (o == ox_const_false || o == ox_const_none) {
        return false;
    }
    if (o == ox_const_true) {
        return true;
    }
    if (ox_obj_is_small_int(o)) {
        return OX_OBJ_SMALL_INT_VALUE(o) != 0;
    }
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_UNARY_OP)) {
        ox_obj_t result = OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_UNARY_OP).unary_op(OX_UNARY_OP_BOOL, o);
        if (result != OX_OBJ_NULL) {
            return result == ox_const_true;
        }
    }
    ox_obj_t len = ox_obj_len_maybe(o);
    return len == OX_OBJ_NULL || OX_OBJ_SMALL_INT_VALUE(len) != 0;
}

bool ox_obj_is_callable(ox_obj_t o) {
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (!OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_CALL)) {
        return false;
    }
    // Every run-time class has the instance call handler in its call slot;
    // whether an instance can be called depends on what the class defines.
    if (type->flags & OX_TYPE_FLAG_USER_CLASS) {
        return ox_obj_instance_is_callable(o);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Equality.

// One pass of the equality test: lhs's type answers if it has a binary
// operation and either accepts any other type or meets its own. Answers
// null when the type is not asked or declines.
static ox_obj_t equality_pass(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs, ox_obj_t answer_true,
                              ox_obj_t answer_false) {
    const ox_obj_type_t *type = ox_obj_get_type(lhs);
    if (!OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_BINARY_OP)) {
        return OX_OBJ_NULL;
    }
    if (!(type->flags & OX_TYPE_FLAG_EQ_ANY_TYPE) && ox_obj_get_type(rhs) != type) {
        return OX_OBJ_NULL;
    }
    ox_binary_op_fun_t binary_op = OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_BINARY_OP).binary_op;
    if (op == OX_BINARY_OP_NOT_EQUAL && (type->flags & OX_TYPE_FLAG_EQ_OWN_NE)) {
        ox_obj_t r = binary_op(OX_BINARY_OP_NOT_EQUAL, lhs, rhs);
        if (r != OX_OBJ_NULL) {
            return r;
        }
    }
    ox_obj_t r = binary_op(OX_BINARY_OP_EQUAL, lhs, rhs);
    if (r == OX_OBJ_NULL || op == OX_BINARY_OP_EQUAL) {
        return r;
    }
    return ox_obj_is_true(r) ? answer_true : answer_false;
}

ox_obj_t ox_obj_equal_not_equal(ox_binary_op_t op, ox_obj_t o1, ox_obj_t o2) {
    ox_obj_t answer_true = op == OX_BINARY_OP_NOT_EQUAL ? ox_const_false : ox_const_true;
    ox_obj_t answer_false = op == OX_BINARY_OP_NOT_EQUAL ? ox_const_true : ox_const_false;

    if (o1 == o2 && (ox_obj_is_small_int(o1) ||
                     !(ox_obj_get_type(o1)->flags & OX_TYPE_FLAG_EQ_IRREFLEXIVE))) {
        return answer_true;
    }

    // Strings and small integers are settled without a slot call when both
    // sides have the same kind; otherwise only the other operand's type may
    // know how to compare them, so the first pass is skipped.
    bool skip_first_pass = false;
    if (ox_obj_is_str(o1)) {
        if (ox_obj_is_str(o2)) {
            return ox_obj_str_equal(o1, o2) ? answer_true : answer_false;
        }
        skip_first_pass = true;
    } else if (ox_obj_is_small_int(o1)) {
        if (ox_obj_is_small_int(o2)) {
            return answer_false;
        }
        skip_first_pass = true;
    }

    // Containers compare their items through here, so nesting recurses.
    ox_cstack_check();
    ox_obj_t r = skip_first_pass ? OX_OBJ_NULL : equality_pass(op, o1, o2, answer_true, answer_false);
    if (r == OX_OBJ_NULL) {
        r = equality_pass(op, o2, o1, answer_true, answer_false);
    }
    if (r != OX_OBJ_NULL) {
        return r;
    }
    return o1 == o2 ? answer_true : answer_false;
}

bool ox_obj_equal(ox_obj_t o1, ox_obj_t o2) {
    return ox_obj_is_true(ox_obj_equal_not_equal(OX_BINARY_OP_EQUAL, o1, o2));
}

// ---------------------------------------------------------------------------
// Numbers out of objects.

bool ox_obj_get_int_maybe(ox_const_obj_t arg, ox_int_t *value) {
    ox_obj_t o = const_cast<ox_obj_t>(arg);
    if (o == ox_const_false) {
        *value = 0;
    } else if (o == ox_const_true) {
        *value = 1;
    } else if (ox_obj_is_small_int(o)) {
        *value = OX_OBJ_SMALL_INT_VALUE(o);
    } else if (ox_obj_is_type(o, &ox_type_int)) {
        *value = ox_obj_int_get_checked(o);
    } else {
        ox_obj_t as_int = ox_unary_op(OX_UNARY_OP_INT_MAYBE, o);
        if (as_int == OX_OBJ_NULL || !ox_obj_is_int(as_int)) {
            return false;
        }
        *value = ox_obj_is_small_int(as_int) ? OX_OBJ_SMALL_INT_VALUE(as_int)
                                              : ox_obj_int_get_checked(as_int);
    }
    return true;
}

ox_int_t ox_obj_get_int(ox_const_obj_t arg) {
    ox_int_t value;
    if (!ox_obj_get_int_maybe(arg, &value)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("can't convert %s to int"), ox_obj_get_type_str(arg));
    }
    return value;
}

ox_int_t ox_obj_get_int_truncated(ox_const_obj_t arg) {
    if (ox_obj_is_int(arg)) {
        return ox_obj_int_get_truncated(arg);
    }
    return ox_obj_get_int(arg);
}

bool ox_obj_get_float_maybe(ox_obj_t o, ox_float_t *value) {
    if (o == ox_const_false) {
        *value = 0;
    } else if (o == ox_const_true) {
        *value = 1;
    } else if (ox_obj_is_small_int(o)) {
        *value = static_cast<ox_float_t>(OX_OBJ_SMALL_INT_VALUE(o));
    } else if (ox_obj_is_type(o, &ox_type_int)) {
        *value = ox_obj_int_as_float(o);
    } else if (ox_obj_is_float(o)) {
        *value = ox_obj_float_get(o);
    } else {
        ox_obj_t as_float = ox_unary_op(OX_UNARY_OP_FLOAT_MAYBE, o);
        if (as_float == OX_OBJ_NULL || !ox_obj_is_float(as_float)) {
            return false;
        }
        *value = ox_obj_float_get(as_float);
    }
    return true;
}

ox_float_t ox_obj_get_float(ox_obj_t o) {
    ox_float_t value;
    if (!ox_obj_get_float_maybe(o, &value)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("can't convert %s to float"), ox_obj_get_type_str(o));
    }
    return value;
}

bool ox_obj_get_complex_maybe(ox_obj_t o, ox_float_t *real, ox_float_t *imag) {
    if (ox_obj_get_float_maybe(o, real)) {
        *imag = 0;
        return true;
    }
    if (ox_obj_is_type(o, &ox_type_complex)) {
        ox_obj_complex_get(o, real, imag);
        return true;
    }
    ox_obj_t as_complex = ox_unary_op(OX_UNARY_OP_COMPLEX_MAYBE, o);
    if (as_complex == OX_OBJ_NULL || !ox_obj_is_type(as_complex, &ox_type_complex)) {
        return false;
    }
    ox_obj_complex_get(as_complex, real, imag);
    return true;
}

void ox_obj_get_complex(ox_obj_t o, ox_float_t *real, ox_float_t *imag) {
    if (!ox_obj_get_complex_maybe(o, real, imag)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("can't convert %s to complex"), ox_obj_get_type_str(o));
    }
}

// ---------------------------------------------------------------------------
// Sequences.

void ox_obj_get_array(ox_obj_t o, size_t *len, ox_obj_t **items) {
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (ox_obj_is_tuple_compatible(o)) {
        ox_obj_tuple_get(o, len, items);
    } else if (type == &ox_type_list) {
        ox_obj_list_get(o, len, items);
    } else {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("object '%s' isn't a tuple or list"),
                                ox_obj_get_type_str(o));
    }
}

void ox_obj_get_array_fixed_n(ox_obj_t o, size_t n, ox_obj_t **items) {
    size_t len;
    ox_obj_get_array(o, &len, items);
    if (len != n) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("requested length %d but object has length %d"),
                                 static_cast<int>(n), static_cast<int>(len));
    }
}

size_t ox_get_index(const ox_obj_type_t *type, size_t len, ox_obj_t index, bool is_slice) {
    ox_int_t i;
    if (ox_obj_is_small_int(index)) {
        i = OX_OBJ_SMALL_INT_VALUE(index);
    } else if (!ox_obj_get_int_maybe(index, &i)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q indices must be integers, not %s"), type->name,
                                ox_obj_get_type_str(index));
    }
    // Lengths are bounded by the heap, far below the signed word's range.
    ox_int_t n = static_cast<ox_int_t>(len);
    if (i < 0) {
        i += n;
    }
    if (is_slice) {
        if (i < 0) {
            i = 0;
        } else if (i > n) {
            i = n;
        }
    } else if (i < 0 || i >= n) {
        ox_raise_IndexError_varg(OX_ERROR_TEXT("%q out of range"), OX_QSTR_index);
    }
    return static_cast<size_t>(i);
}

ox_obj_t ox_obj_len_maybe(ox_obj_t o) {
    if (ox_obj_is_type(o, &ox_type_bytes)) {
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(OX_OBJ_TO_PTR<ox_obj_str_t>(o)->len));
    }
    if (ox_obj_is_small_int(o)) {
        return OX_OBJ_NULL;  // integers have no length; keeps int's slot off small words
    }
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_UNARY_OP)) {
        return OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_UNARY_OP).unary_op(OX_UNARY_OP_LEN, o);
    }
    return OX_OBJ_NULL;
}

ox_obj_t ox_obj_len(ox_obj_t o) {
    ox_obj_t len = ox_obj_len_maybe(o);
    if (len == OX_OBJ_NULL) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("object of type '%s' has no len()"),
                                ox_obj_get_type_str(o));
    }
    return len;
}

ox_obj_t ox_obj_subscr(ox_obj_t o, ox_obj_t index, ox_obj_t value) {
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_SUBSCR)) {
        ox_obj_t result = OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_SUBSCR).subscr(o, index, value);
        if (result != OX_OBJ_NULL) {
            return result;
        }
    }
    if (value == OX_OBJ_NULL) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("'%s' object doesn't support item deletion"),
                                ox_obj_get_type_str(o));
    } else if (value == OX_OBJ_SENTINEL) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("'%s' object isn't subscriptable"),
                                ox_obj_get_type_str(o));
    } else {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("'%s' object doesn't support item assignment"),
                                ox_obj_get_type_str(o));
    }
}

// The generic subscript iterator: a polymorphic iterator that re-reads the
// length at every step, so items added or removed meanwhile are seen.
namespace {
struct generic_subscript_it_t {
    ox_obj_base_t base;
    ox_fun_1_t iternext;
    ox_obj_t obj;
    size_t cur;
};
static_assert(sizeof(generic_subscript_it_t) <= sizeof(ox_obj_iter_buf_t));
}  // namespace

static ox_obj_t generic_subscript_it_iternext(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<generic_subscript_it_t>(self_in);
    const ox_obj_type_t *type = ox_obj_get_type(self->obj);
    ox_obj_t len = OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_UNARY_OP).unary_op(OX_UNARY_OP_LEN, self->obj);
    if (self->cur >= static_cast<size_t>(OX_OBJ_SMALL_INT_VALUE(len))) {
        return OX_OBJ_STOP_ITERATION;
    }
    ox_obj_t index = OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(self->cur));
    ox_obj_t item = OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_SUBSCR).subscr(self->obj, index, OX_OBJ_SENTINEL);
    self->cur += 1;
    return item;
}

ox_obj_t ox_obj_generic_subscript_getiter(ox_obj_t o, ox_obj_iter_buf_t *iter_buf) {
    assert(OX_OBJ_TYPE_HAS_SLOT(ox_obj_get_type(o), OX_SLOT_UNARY_OP) &&
           OX_OBJ_TYPE_HAS_SLOT(ox_obj_get_type(o), OX_SLOT_SUBSCR));
    auto *it = reinterpret_cast<generic_subscript_it_t *>(iter_buf);
    it->base.type = &ox_type_polymorph_iter;
    it->iternext = generic_subscript_it_iternext;
    it->obj = o;
    it->cur = 0;
    return OX_OBJ_FROM_PTR(it);
}

// ---------------------------------------------------------------------------
// Buffers, identity, protocols.

bool ox_get_buffer(ox_obj_t o, ox_buffer_info_t *info, ox_uint_t flags) {
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_BUFFER) &&
        OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_BUFFER).buffer(o, info, flags & OX_BUFFER_RW) == 0) {
        return true;
    }
    if (flags & OX_BUFFER_RAISE_IF_UNSUPPORTED) {
        ox_raise_TypeError(OX_ERROR_TEXT("object with buffer protocol required"));
    }
    return false;
}

void ox_get_buffer_raise(ox_obj_t o, ox_buffer_info_t *info, ox_uint_t flags) {
    ox_get_buffer(o, info, flags | OX_BUFFER_RAISE_IF_UNSUPPORTED);
}

ox_obj_t ox_obj_id(ox_obj_t o) {
    if (!ox_obj_is_obj(o)) {
        return ox_obj_new_int(static_cast<ox_int_t>(ox_obj_word(o)));
    }
    // On the chip every record lies below 2^30 and this is a small integer;
    // any higher address still gets a distinct, non-negative id.
    return ox_obj_new_int_from_uint(ox_obj_word(o));
}

ox_obj_t ox_identity(ox_obj_t o) {
    return o;
}

const void *ox_proto_get(qstr name, ox_const_obj_t o) {
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (!OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_PROTOCOL)) {
        return nullptr;
    }
    const void *proto = OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_PROTOCOL).protocol;
    if (proto == nullptr || static_cast<const ox_obj_protocol_base_t *>(proto)->name != name) {
        return nullptr;
    }
    return proto;
}

const void *ox_proto_get_or_throw(qstr name, ox_const_obj_t o) {
    const void *proto = ox_proto_get(name, o);
    if (proto == nullptr) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("'%q' object does not support '%q'"),
                                ox_obj_get_type(o)->name, name);
    }
    return proto;
}

// ---------------------------------------------------------------------------
// Small-integer division with Python's floor semantics.

ox_int_t ox_small_int_modulo(ox_int_t dividend, ox_int_t divisor) {
    ox_int_t r = dividend % divisor;
    if (r != 0 && ((r < 0) != (divisor < 0))) {
        r += divisor;
    }
    return r;
}

ox_int_t ox_small_int_floor_divide(ox_int_t num, ox_int_t denom) {
    if (num >= 0 && denom < 0) {
        num += -denom - 1;
    } else if (num < 0 && denom >= 0) {
        num += 1 - denom;
    }
    return num / denom;
}
