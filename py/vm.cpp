// The bytecode interpreter.
//
// One call of ox_execute_bytecode runs one frame. Its outer loop pushes a
// non-local-return handler and runs the dispatch loop (vm_run) under it;
// every exception raised while an instruction runs lands back in the outer
// loop, which either resumes the frame at a handler block (a fresh handler
// is pushed for that) or stores the exception in state[0] and returns.
//
// What must survive a raise lives in the frame record, never in the dispatch
// loop's locals: the address of the failing instruction (ip is stored before
// every instruction), the value-stack pointer where an instruction needs it
// back (FOR_ITER, YIELD_FROM) and the handler-stack depth (exc_sp_idx is kept
// current by every push and pop of a block).
#include "py/vm.h"

#include <cassert>

#include "py/bc.h"
#include "py/bc0.h"
#include "py/emitglue.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objcell.h"
#include "py/objexcept.h"
#include "py/objfun_bc.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/ox_hooks.h"
#include "py/ox_state.h"
#include "py/runtime.h"

namespace {

// ---------------------------------------------------------------------------
// Operands.

// Most operands fit in one byte; only longer ones pay for the general decoder.
inline size_t read_uint(const uint8_t **ip) {
    uint8_t first = **ip;
    if ((first & 0x80) == 0) {
        (*ip)++;
        return first;
    }
    return ox_decode_uint(ip);
}

// The target of the label operand at *ip; *ip moves past the operand. The
// same two forms ox_bc_decode_jump reads, decoded here without a call.
inline const uint8_t *read_label(const uint8_t **ip, bool is_signed) {
    const uint8_t *p = *ip;
    if ((p[0] & 0x80) == 0) {
        *ip = p + 1;
        return p + 1 + static_cast<ptrdiff_t>(p[0]) + (is_signed ? OX_BC_JUMP_SHORT_SIGNED_MIN : 0);
    }
    *ip = p + 2;
    ptrdiff_t v = static_cast<ptrdiff_t>((p[0] & 0x7F) | (static_cast<size_t>(p[1]) << 7));
    return p + 2 + v + (is_signed ? OX_BC_JUMP_LONG_SIGNED_MIN : 0);
}

// ---------------------------------------------------------------------------
// Handler blocks.

inline ox_exc_stack_t *exc_base(ox_code_state_t *cs) { return ox_code_state_exc_stack(cs); }
inline ox_exc_stack_t *exc_top(ox_code_state_t *cs) { return exc_base(cs) + cs->exc_sp_idx - 1; }

void push_block(ox_code_state_t *cs, const uint8_t *handler, ox_obj_t *sp, bool is_finally) {
    ox_exc_stack_t *e = exc_base(cs) + cs->exc_sp_idx;
    cs->exc_sp_idx++;
    e->handler = handler;
    e->val_sp = reinterpret_cast<ox_obj_t *>(reinterpret_cast<uintptr_t>(sp) |
                                             (is_finally ? OX_EXC_STACK_FINALLY_BIT : 0));
    e->prev_exc = OX_OBJ_NULL;
}

// The frame stays on the Python stack, which the collector scans whole: the
// exception a popped block was handling must not stay reachable from it.
void pop_block(ox_code_state_t *cs) {
    assert(cs->exc_sp_idx > 0);
    exc_top(cs)->prev_exc = OX_OBJ_NULL;
    cs->exc_sp_idx--;
}

// The exception being handled by the innermost block that handles one, or null.
ox_obj_t innermost_handled_exception(ox_code_state_t *cs) {
    for (size_t i = cs->exc_sp_idx; i > 0; i--) {
        ox_obj_t prev = exc_base(cs)[i - 1].prev_exc;
        if (prev != OX_OBJ_NULL) {
            return prev;
        }
    }
    return OX_OBJ_NULL;
}

// __context__ is written on the native record, which is what the attribute
// store does for an exception value; this path runs outside any handler, so
// it must not be able to raise.
void set_context(ox_obj_t exc, ox_obj_t context) {
    ox_obj_exception_get_native(exc)->context = context;
}

// ---------------------------------------------------------------------------
// Where the dispatch loop goes on after an unwinding step.

struct vm_pos_t {
    const uint8_t *ip;
    ox_obj_t *sp;
};

// A `return` (the value on top) leaves the frame's blocks, innermost first.
// A `with` or `finally` block whose cleanup has not started gets the value
// just above its saved level and the marker -1, and its cleanup runs (it
// resumes this walk at END_FINALLY); one whose cleanup is already running is
// abandoned together with whatever it was unwinding. Answers true when no
// block is left, so that the frame returns.
bool unwind_return(ox_code_state_t *cs, vm_pos_t *pos) {
    ox_obj_t value = *pos->sp;
    while (cs->exc_sp_idx > 0) {
        ox_exc_stack_t *e = exc_top(cs);
        if (ox_exc_stack_is_finally(e)) {
            ox_obj_t *level = ox_exc_stack_val_sp(e);
            level[1] = value;
            pos->sp = level + 1;
            if (e->handler > cs->ip) {
                *++pos->sp = OX_OBJ_NEW_SMALL_INT(-1);
                pos->ip = e->handler;
                return false;
            }
        }
        pop_block(cs);
    }
    return true;
}

// A break or continue that leaves `n & 0x7f` blocks, and a for loop's
// iterator when bit 7 is set. A cleanup on the way gets the destination as a
// raw bytecode address with the remaining count as marker, and resumes this
// walk at END_FINALLY. Answers true when the jump is done.
bool unwind_jump(ox_code_state_t *cs, vm_pos_t *pos, const uint8_t *dest, ox_int_t n) {
    while ((n & 0x7f) != 0) {
        n--;
        ox_exc_stack_t *e = exc_top(cs);
        if (ox_exc_stack_is_finally(e)) {
            ox_obj_t *level = ox_exc_stack_val_sp(e);
            pos->sp = level;
            if (e->handler > cs->ip) {
                level[1] = OX_OBJ_FROM_PTR(dest);
                level[2] = OX_OBJ_NEW_SMALL_INT(n);
                pos->sp = level + 2;
                pos->ip = e->handler;
                return false;
            }
        }
        pop_block(cs);
    }
    if ((n & OX_BC_UNWIND_FROM_FOR) != 0) {
        pos->sp -= 4;
    }
    pos->ip = dest;
    return true;
}

// ---------------------------------------------------------------------------
// Pending work: background callbacks, then a pending exception (raised as
// if the current instruction had raised it).

inline void pending_check() {
    ox_hook_background_work();
    if (OX_STATE_THREAD(ox_pending_exception).load(std::memory_order_relaxed) != OX_OBJ_NULL) {
        ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
}

// ---------------------------------------------------------------------------
// Instructions with more than a line or two of work.

[[noreturn]] void raise_unbound_local() {
    ox_raise_msg(&ox_type_NameError, OX_ERROR_TEXT("local variable referenced before assignment"));
}

inline ox_obj_t checked_local(ox_obj_t v) {
    if (v == OX_OBJ_NULL) {
        raise_unbound_local();
    }
    return v;
}

// Floats (on the left, with a float or small integer on the right) for the
// operators that are one machine operation in single precision, computed as
// the float type computes them; the rest goes to the runtime.
ox_obj_t float_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    ox_float_t a = ox_obj_float_get(lhs);
    ox_float_t b = ox_obj_is_float(rhs) ? ox_obj_float_get(rhs) : static_cast<ox_float_t>(OX_OBJ_SMALL_INT_VALUE(rhs));
    switch (op) {
        case OX_BINARY_OP_ADD:
        case OX_BINARY_OP_INPLACE_ADD: return ox_obj_new_float(a + b);
        case OX_BINARY_OP_SUBTRACT:
        case OX_BINARY_OP_INPLACE_SUBTRACT: return ox_obj_new_float(a - b);
        case OX_BINARY_OP_MULTIPLY:
        case OX_BINARY_OP_INPLACE_MULTIPLY: return ox_obj_new_float(a * b);
        case OX_BINARY_OP_TRUE_DIVIDE:
        case OX_BINARY_OP_INPLACE_TRUE_DIVIDE:
            if (b != 0) {
                return ox_obj_new_float(a / b);
            }
            break;
        case OX_BINARY_OP_LESS: return ox_obj_new_bool(a < b);
        case OX_BINARY_OP_MORE: return ox_obj_new_bool(a > b);
        case OX_BINARY_OP_LESS_EQUAL: return ox_obj_new_bool(a <= b);
        case OX_BINARY_OP_MORE_EQUAL: return ox_obj_new_bool(a >= b);
        default: break;
    }
    return ox_binary_op(op, lhs, rhs);
}

// Small integers never leave the word for the commonest operators; every
// other case, overflow included, goes to the runtime.
constexpr ox_int_t SMALL_INT_MIN = -(ox_int_t(1) << 30);
constexpr ox_int_t SMALL_INT_MAX = (ox_int_t(1) << 30) - 1;

inline ox_obj_t binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    if (ox_obj_is_small_int(lhs) && ox_obj_is_small_int(rhs)) {
        ox_int_t a = OX_OBJ_SMALL_INT_VALUE(lhs);
        ox_int_t b = OX_OBJ_SMALL_INT_VALUE(rhs);
        switch (op) {
            case OX_BINARY_OP_ADD:
            case OX_BINARY_OP_INPLACE_ADD:
                if (OX_SMALL_INT_FITS(a + b)) {
                    return OX_OBJ_NEW_SMALL_INT(a + b);
                }
                break;
            case OX_BINARY_OP_SUBTRACT:
            case OX_BINARY_OP_INPLACE_SUBTRACT:
                if (OX_SMALL_INT_FITS(a - b)) {
                    return OX_OBJ_NEW_SMALL_INT(a - b);
                }
                break;
            case OX_BINARY_OP_MULTIPLY:
            case OX_BINARY_OP_INPLACE_MULTIPLY: {
                int64_t product = static_cast<int64_t>(a) * b;
                if (product >= SMALL_INT_MIN && product <= SMALL_INT_MAX) {
                    return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(product));
                }
                break;
            }
            case OX_BINARY_OP_FLOOR_DIVIDE:
            case OX_BINARY_OP_INPLACE_FLOOR_DIVIDE:
                // Division by zero and the one overflowing quotient go to the runtime.
                if (b > 0 || (b < 0 && a != SMALL_INT_MIN)) {
                    ox_int_t q = a / b;
                    if ((a % b != 0) && ((a < 0) != (b < 0))) {
                        q--;
                    }
                    return OX_OBJ_NEW_SMALL_INT(q);
                }
                break;
            case OX_BINARY_OP_MODULO:
            case OX_BINARY_OP_INPLACE_MODULO:
                if (b != 0) {
                    ox_int_t r = a % b;
                    if (r != 0 && ((r < 0) != (b < 0))) {
                        r += b;
                    }
                    return OX_OBJ_NEW_SMALL_INT(r);
                }
                break;
            case OX_BINARY_OP_AND:
            case OX_BINARY_OP_INPLACE_AND: return OX_OBJ_NEW_SMALL_INT(a & b);
            case OX_BINARY_OP_OR:
            case OX_BINARY_OP_INPLACE_OR: return OX_OBJ_NEW_SMALL_INT(a | b);
            case OX_BINARY_OP_XOR:
            case OX_BINARY_OP_INPLACE_XOR: return OX_OBJ_NEW_SMALL_INT(a ^ b);
            case OX_BINARY_OP_EQUAL: return ox_obj_new_bool(a == b);
            case OX_BINARY_OP_NOT_EQUAL: return ox_obj_new_bool(a != b);
            case OX_BINARY_OP_LESS: return ox_obj_new_bool(a < b);
            case OX_BINARY_OP_MORE: return ox_obj_new_bool(a > b);
            case OX_BINARY_OP_LESS_EQUAL: return ox_obj_new_bool(a <= b);
            case OX_BINARY_OP_MORE_EQUAL: return ox_obj_new_bool(a >= b);
            default: break;
        }
    } else if (ox_obj_is_float(lhs) && (ox_obj_is_float(rhs) || ox_obj_is_small_int(rhs))) {
        return float_binary_op(op, lhs, rhs);
    }
    return ox_binary_op(op, lhs, rhs);
}

// Truth of the words that need no call.
inline bool is_true(ox_obj_t v) {
    if (v == ox_const_true) {
        return true;
    }
    if (v == ox_const_false || v == ox_const_none) {
        return false;
    }
    if (ox_obj_is_small_int(v)) {
        return OX_OBJ_SMALL_INT_VALUE(v) != 0;
    }
    return ox_obj_is_true(v);
}

// Indexing of exact lists and tuples by a small integer inside their length;
// everything else (negative indexes count from the end) goes to the type.
inline ox_obj_t *fast_item(ox_obj_t seq, ox_obj_t index) {
    if (!ox_obj_is_small_int(index) || !ox_obj_is_obj(seq)) {
        return nullptr;
    }
    const ox_obj_type_t *type = OX_OBJ_TO_PTR<const ox_obj_base_t>(seq)->type;
    size_t len;
    ox_obj_t *items;
    if (type == &ox_type_list) {
        auto *list = OX_OBJ_TO_PTR<ox_obj_list_t>(seq);
        len = list->len;
        items = list->items;
    } else if (type == &ox_type_tuple) {
        auto *tuple = OX_OBJ_TO_PTR<ox_obj_tuple_t>(seq);
        len = tuple->len;
        items = tuple->items;
    } else {
        return nullptr;
    }
    ox_int_t i = OX_OBJ_SMALL_INT_VALUE(index);
    if (i < 0) {
        i += static_cast<ox_int_t>(len);
    }
    return i >= 0 && static_cast<size_t>(i) < len ? &items[i] : nullptr;
}

inline ox_obj_t load_subscr(ox_obj_t seq, ox_obj_t index) {
    ox_obj_t *item = fast_item(seq, index);
    return item != nullptr ? *item : ox_obj_subscr(seq, index, OX_OBJ_SENTINEL);
}

// Tuples are immutable: only a list item is stored in place. A null value
// (`del seq[i]`) takes the full path.
inline void store_subscr(ox_obj_t seq, ox_obj_t index, ox_obj_t value) {
    if (value != OX_OBJ_NULL && ox_obj_is_type(seq, &ox_type_list)) {
        ox_obj_t *item = fast_item(seq, index);
        if (item != nullptr) {
            *item = value;
            return;
        }
    }
    ox_obj_subscr(seq, index, value);
}

// ---------------------------------------------------------------------------
// Attributes of instances of Python classes.
//
// Instances of one class usually get their attributes in the same order, so
// an attribute sits at the same slot of every instance's member table. Each
// attribute instruction keeps that slot as a hint (in a small array hashed
// by the instruction's address). A hint is used only when the slot holds the
// very name, which makes it the attribute's live entry; anything else takes
// the full lookup. NO_MEMBER marks an instruction whose attribute was not
// among the members (a method, mostly), so it skips straight to the full
// lookup.

constexpr size_t MEMBER_HINTS = 256;
constexpr uint16_t NO_MEMBER = 0xFFFF;
uint16_t member_hints[MEMBER_HINTS];

inline uint16_t &member_hint(const uint8_t *instr) {
    uintptr_t a = reinterpret_cast<uintptr_t>(instr);
    return member_hints[(a ^ (a >> 8)) % MEMBER_HINTS];
}

// The member table of obj when obj is an instance of a Python class whose
// attributes are looked up members first; null otherwise. `__class__` and
// `__next__` are answered before the members, so they never come here.
inline ox_map_t *instance_members(ox_obj_t obj, qstr q) {
    if (!ox_obj_is_obj(obj) || q == OX_QSTR___class__ || q == OX_QSTR___next__) {
        return nullptr;
    }
    const ox_obj_type_t *type = OX_OBJ_TO_PTR<const ox_obj_base_t>(obj)->type;
    if (!OX_OBJ_TYPE_HAS_SLOT(type, OX_SLOT_ATTR) ||
        OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_ATTR).attr != ox_obj_instance_attr) {
        return nullptr;
    }
    return &OX_OBJ_TO_PTR<ox_obj_instance_t>(obj)->members;
}

// The member entry named q, found through the hint or by a lookup that
// refreshes it; null when q is not a member.
ox_map_elem_t *find_member(ox_map_t *members, qstr q, uint16_t &hint) {
    ox_obj_t key = OX_OBJ_NEW_QSTR(q);
    if (hint < members->alloc && members->table[hint].key == key) {
        return &members->table[hint];
    }
    ox_map_elem_t *elem = ox_map_lookup(members, key, OX_MAP_LOOKUP);
    hint = elem != nullptr ? static_cast<uint16_t>(elem - members->table) : NO_MEMBER;
    return elem;
}

// LOAD_ATTR: obj.q.
inline ox_obj_t load_attr(ox_obj_t obj, qstr q, uint16_t &hint) {
    ox_map_t *members = hint == NO_MEMBER ? nullptr : instance_members(obj, q);
    if (members != nullptr) {
        ox_map_elem_t *elem = find_member(members, q, hint);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return ox_load_attr(obj, q);
}

// LOAD_METHOD: a member is a plain value (no self); methods come from the
// class through the full lookup.
inline void load_method(ox_obj_t *sp, qstr q, uint16_t &hint) {
    ox_map_t *members = hint == NO_MEMBER ? nullptr : instance_members(*sp, q);
    if (members != nullptr) {
        ox_map_elem_t *elem = find_member(members, q, hint);
        if (elem != nullptr) {
            sp[0] = elem->value;
            sp[1] = OX_OBJ_NULL;
            return;
        }
    }
    ox_load_method(*sp, q, sp);
}

// STORE_ATTR: without special accessors on the class an instance stores
// straight into its members, so an existing member is overwritten in place.
// A null value (`del obj.q`) takes the full path.
inline void store_attr(ox_obj_t obj, qstr q, ox_obj_t value, uint16_t &hint) {
    ox_map_t *members = value == OX_OBJ_NULL ? nullptr : instance_members(obj, q);
    if (members != nullptr &&
        (OX_OBJ_TO_PTR<const ox_obj_base_t>(obj)->type->flags & OX_TYPE_FLAG_SPECIAL_ACCESSORS) == 0) {
        ox_obj_t key = OX_OBJ_NEW_QSTR(q);
        if (hint < members->alloc && members->table[hint].key == key) {
            members->table[hint].value = value;
            return;
        }
        ox_map_elem_t *elem = ox_map_lookup(members, key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        elem->value = value;
        hint = static_cast<uint16_t>(elem - members->table);
        return;
    }
    ox_store_attr(obj, q, value);
}

// GET_ITER_STACK: the iterator is built in the four slots from *sp up, or,
// when its type cannot do that, the first slot is null and the second holds it.
ox_obj_t *get_iter_stack(ox_obj_t *sp) {
    auto *buf = reinterpret_cast<ox_obj_iter_buf_t *>(sp);
    ox_obj_t iter = ox_getiter(*sp, buf);
    if (iter != OX_OBJ_FROM_PTR(buf)) {
        sp[0] = OX_OBJ_NULL;
        sp[1] = iter;
    }
    return sp + 3;
}

inline ox_obj_t stack_iterator(ox_obj_t *slots) {
    return slots[0] == OX_OBJ_NULL ? slots[1] : OX_OBJ_FROM_PTR(slots);
}

// x[a:b] and x[a:b] = v on a type that takes a slice it does not keep
// (bytearray, memoryview): BUILD_SLICE directly followed by the subscript
// uses a slice record on the machine stack and performs the subscript.
bool stack_slice_applies(const ox_obj_t *sp, size_t n, uint8_t next_op) {
    if (next_op != OX_BC_LOAD_SUBSCR && next_op != OX_BC_STORE_SUBSCR) {
        return false;
    }
    ox_obj_t seq = sp[-static_cast<ptrdiff_t>(n)];
    return ox_obj_is_obj(seq) && (ox_obj_get_type(seq)->flags & OX_TYPE_FLAG_STACK_SLICE) != 0;
}

[[gnu::noinline]] ox_obj_t *subscr_with_stack_slice(ox_obj_t *sp, size_t n, uint8_t subscr_op) {
    ox_obj_slice_t slice = {{&ox_type_slice}, OX_OBJ_NULL, OX_OBJ_NULL, ox_const_none};
    if (n == 3) {
        slice.step = *sp--;
    }
    slice.stop = *sp--;
    slice.start = *sp--;
    ox_obj_t seq = *sp;
    if (subscr_op == OX_BC_LOAD_SUBSCR) {
        *sp = ox_obj_subscr(seq, OX_OBJ_FROM_PTR(&slice), OX_OBJ_SENTINEL);
        return sp;
    }
    ox_obj_subscr(seq, OX_OBJ_FROM_PTR(&slice), sp[-1]);
    return sp - 2;
}

// SETUP_WITH: exit method and self stay in two slots, the block's level is
// the slot of self, and __enter__'s result goes on top.
[[gnu::noinline]] ox_obj_t *setup_with(ox_code_state_t *cs, ox_obj_t *sp, const uint8_t *handler) {
    ox_obj_t cm = *sp;
    ox_load_method(cm, OX_QSTR___exit__, sp);
    ox_obj_t enter[2];
    ox_load_method(cm, OX_QSTR___enter__, enter);
    ox_obj_t result = ox_call_method_n_kw(0, 0, enter);
    sp++;
    push_block(cs, handler, sp, true);
    *++sp = result;
    return sp;
}

// WITH_CLEANUP: calls __exit__ for the marker on top and leaves the marker
// (None when the exit swallowed an exception), with its data item for a
// return or jump, where the method and self were.
[[gnu::noinline]] ox_obj_t *with_cleanup(ox_obj_t *sp) {
    ox_obj_t marker = *sp;
    ox_obj_t call[5] = {OX_OBJ_NULL, OX_OBJ_NULL, ox_const_none, ox_const_none, ox_const_none};
    if (ox_obj_is_small_int(marker)) {
        call[0] = sp[-3];
        call[1] = sp[-2];
        ox_call_method_n_kw(3, 0, call);
        sp[-3] = sp[-1];
        sp[-2] = marker;
        return sp - 2;
    }
    call[0] = sp[-2];
    call[1] = sp[-1];
    if (marker != ox_const_none) {
        assert(ox_obj_is_exception_instance(marker));
        call[2] = OX_OBJ_FROM_PTR(ox_obj_get_type(marker));
        call[3] = marker;
        if (ox_obj_is_true(ox_call_method_n_kw(3, 0, call))) {
            marker = ox_const_none;
        }
    } else {
        ox_call_method_n_kw(3, 0, call);
    }
    sp -= 2;
    *sp = marker;
    // The vacated slots held self and perhaps a swallowed exception.
    sp[1] = OX_OBJ_NULL;
    sp[2] = OX_OBJ_NULL;
    return sp;
}

// RAISE_OBJ and RAISE_FROM: the exception being handled becomes the new
// one's context.
[[noreturn]] void raise_obj(ox_code_state_t *cs, ox_obj_t obj, ox_obj_t cause) {
    ox_obj_t exc = ox_make_raise_obj(obj);
    ox_obj_t handled = innermost_handled_exception(cs);
    if (handled != OX_OBJ_NULL && handled != exc) {
        set_context(exc, handled);
    }
    if (cause != OX_OBJ_NULL) {
        // `raise X from Y` with a class Y makes an instance of it, as the
        // raise of X itself does; any other value that is not an exception
        // is refused by the attribute store with its TypeError.
        if (ox_obj_is_exception_type(cause)) {
            cause = ox_make_raise_obj(cause);
        }
        ox_store_attr(exc, OX_QSTR___cause__, cause);
    }
    nlr_raise(exc);
}

[[noreturn]] void raise_last(ox_code_state_t *cs) {
    ox_obj_t handled = innermost_handled_exception(cs);
    if (handled == OX_OBJ_NULL) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("no active exception to reraise"));
    }
    nlr_raise(handled);
}

ox_vm_return_kind_t invalid_opcode(ox_code_state_t *cs) {
    cs->state[0] = ox_obj_new_exception_msg(&ox_type_NotImplementedError, OX_ERROR_TEXT("opcode"));
    return OX_VM_RETURN_EXCEPTION;
}

void store_comp(ox_obj_t *sp, size_t operand) {
    ox_obj_t collection = sp[-static_cast<ptrdiff_t>(operand >> 2)];
    switch (operand & 3) {
        case OX_BC_STORE_COMP_LIST: ox_obj_list_append(collection, sp[0]); break;
        case OX_BC_STORE_COMP_SET: ox_obj_set_store(collection, sp[0]); break;
        default: ox_obj_dict_store(collection, sp[0], sp[-1]); break;
    }
}

// ---------------------------------------------------------------------------
// The dispatch loop. Its locals do not survive a raise; see the file comment.

struct vm_frame_t {
    ox_code_state_t *cs;
    const ox_obj_fun_bc_t *fun;
    const uint16_t *qstr_table;
    ox_obj_t *fastn;  // local slot i is fastn[-i]
};

enum vm_step_t : uint8_t { VM_STEP_NEXT, VM_STEP_RETURN, VM_STEP_YIELD };

// YIELD_FROM (sub-iterator, value to send on top). A yield of the
// sub-iterator is passed out with ip left on this instruction, so that the
// resumption runs it again with the sent value in place of the yielded one.
[[gnu::noinline]] vm_step_t yield_from(ox_code_state_t *cs, vm_pos_t *pos, const uint8_t *this_ip, ox_obj_t volatile *inject) {
    ox_obj_t send = *pos->sp--;
    cs->sp = pos->sp;
    ox_obj_t thrown = *inject;
    *inject = OX_OBJ_NULL;
    ox_obj_t ret;
    ox_vm_return_kind_t kind = thrown != OX_OBJ_NULL ? ox_resume(*pos->sp, OX_OBJ_NULL, thrown, &ret)
                                                     : ox_resume(*pos->sp, send, OX_OBJ_NULL, &ret);
    if (kind == OX_VM_RETURN_YIELD) {
        *++pos->sp = ret;
        cs->ip = this_ip;
        cs->sp = pos->sp;
        return VM_STEP_YIELD;
    }
    if (kind == OX_VM_RETURN_EXCEPTION) {
        nlr_raise(ret);
    }
    *pos->sp = ret;
    // A close() must end the generator even when the delegate swallowed the
    // GeneratorExit.
    if (thrown != OX_OBJ_NULL && ox_obj_exception_match(thrown, &ox_type_GeneratorExit)) {
        nlr_raise(ox_make_raise_obj(thrown));
    }
    return VM_STEP_NEXT;
}

// END_FINALLY: the block is done; the marker says how to go on.
[[gnu::noinline]] vm_step_t end_finally(ox_code_state_t *cs, vm_pos_t *pos) {
    pop_block(cs);
    ox_obj_t marker = *pos->sp;
    *pos->sp-- = OX_OBJ_NULL;
    if (marker == ox_const_none) {
        return VM_STEP_NEXT;
    }
    if (!ox_obj_is_small_int(marker)) {
        assert(ox_obj_is_exception_instance(marker));
        nlr_raise(marker);
    }
    ox_int_t n = OX_OBJ_SMALL_INT_VALUE(marker);
    if (n < 0) {
        return unwind_return(cs, pos) ? VM_STEP_RETURN : VM_STEP_NEXT;
    }
    const uint8_t *dest = OX_OBJ_TO_PTR<const uint8_t>(*pos->sp--);
    if (unwind_jump(cs, pos, dest, n)) {
        pending_check();
    }
    return VM_STEP_NEXT;
}

ox_obj_t *make_closure(const ox_obj_fun_bc_t *fun, ox_obj_t *sp, const uint8_t **ip, bool with_defaults) {
    ox_proto_fun_t child = fun->child_table[read_uint(ip)];
    ox_uint_t n_closed = *(*ip)++;
    sp -= n_closed + (with_defaults ? 2 : 0) - 1;
    *sp = ox_make_closure_from_proto_fun(child, fun->context, n_closed | (with_defaults ? 0x100 : 0), sp);
    return sp;
}

// Runs instructions from cs->ip until the frame returns or yields (or an
// invalid opcode ends it); raises for everything else. Every level of Python
// recursion carries this frame on the machine stack, so the helpers that
// hold records or argument arrays of their own (the stack slice, the
// __enter__/__exit__ calls, yield-from, END_FINALLY) are kept out of line.
[[gnu::noinline]] ox_vm_return_kind_t vm_run(ox_code_state_t *cs, ox_obj_t volatile *inject) {
    const vm_frame_t f = {cs, cs->fun_bc, cs->fun_bc->context->constants.qstr_table,
                          &cs->state[cs->n_state - 1]};
    const ox_obj_t *const obj_table = f.fun->context->constants.obj_table;
    const uint8_t *ip = cs->ip;
    ox_obj_t *sp = cs->sp;

    if (*inject != OX_OBJ_NULL && *ip != OX_BC_YIELD_FROM) {
        ox_obj_t exc = *inject;
        *inject = OX_OBJ_NULL;
        nlr_raise(ox_make_raise_obj(exc));
    }

    for (;;) {
        cs->ip = ip;
        const uint8_t op = *ip++;
        switch (op) {
            // Opcodes with the argument in the byte itself, as ranges of the
            // one jump table.
            case OX_BC_LOAD_CONST_SMALL_INT_MULTI ... OX_BC_LOAD_CONST_SMALL_INT_MULTI +
                OX_BC_LOAD_CONST_SMALL_INT_MULTI_COUNT - 1:
                *++sp = OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(op) - OX_BC_SMALL_INT_MULTI_ZERO);
                break;
            case OX_BC_LOAD_FAST_MULTI ... OX_BC_LOAD_FAST_MULTI + OX_BC_LOAD_FAST_MULTI_COUNT - 1: {
                ox_obj_t v = checked_local(f.fastn[-static_cast<ptrdiff_t>(op - OX_BC_LOAD_FAST_MULTI)]);
                *++sp = v;
                break;
            }
            case OX_BC_STORE_FAST_MULTI ... OX_BC_STORE_FAST_MULTI + OX_BC_STORE_FAST_MULTI_COUNT - 1:
                f.fastn[-static_cast<ptrdiff_t>(op - OX_BC_STORE_FAST_MULTI)] = *sp--;
                break;
            case OX_BC_UNARY_OP_MULTI ... OX_BC_UNARY_OP_MULTI + OX_BC_UNARY_OP_MULTI_COUNT - 1:
                *sp = ox_unary_op(static_cast<ox_unary_op_t>(op - OX_BC_UNARY_OP_MULTI), *sp);
                break;
            case OX_BC_BINARY_OP_MULTI ... OX_BC_BINARY_OP_MULTI + OX_BC_BINARY_OP_MULTI_COUNT - 1: {
                ox_obj_t rhs = *sp--;
                *sp = binary_op(static_cast<ox_binary_op_t>(op - OX_BC_BINARY_OP_MULTI), *sp, rhs);
                break;
            }

            case OX_BC_LOAD_CONST_FALSE: *++sp = ox_const_false; break;
            case OX_BC_LOAD_CONST_NONE: *++sp = ox_const_none; break;
            case OX_BC_LOAD_CONST_TRUE: *++sp = ox_const_true; break;
            case OX_BC_LOAD_NULL: *++sp = OX_OBJ_NULL; break;
            case OX_BC_LOAD_CONST_SMALL_INT: *++sp = OX_OBJ_NEW_SMALL_INT(ox_decode_sint(&ip)); break;
            case OX_BC_LOAD_CONST_STRING: *++sp = OX_OBJ_NEW_QSTR(f.qstr_table[read_uint(&ip)]); break;
            case OX_BC_LOAD_CONST_OBJ: *++sp = obj_table[read_uint(&ip)]; break;

            case OX_BC_LOAD_FAST_N: {
                ox_obj_t v = checked_local(f.fastn[-static_cast<ptrdiff_t>(read_uint(&ip))]);
                *++sp = v;
                break;
            }
            case OX_BC_STORE_FAST_N: f.fastn[-static_cast<ptrdiff_t>(read_uint(&ip))] = *sp--; break;
            case OX_BC_DELETE_FAST: {
                ox_obj_t *slot = &f.fastn[-static_cast<ptrdiff_t>(read_uint(&ip))];
                checked_local(*slot);
                *slot = OX_OBJ_NULL;
                break;
            }
            case OX_BC_LOAD_DEREF: {
                ox_obj_t v = checked_local(ox_obj_cell_get(f.fastn[-static_cast<ptrdiff_t>(read_uint(&ip))]));
                *++sp = v;
                break;
            }
            case OX_BC_STORE_DEREF:
                ox_obj_cell_set(f.fastn[-static_cast<ptrdiff_t>(read_uint(&ip))], *sp--);
                break;
            case OX_BC_DELETE_DEREF: {
                ox_obj_t cell = f.fastn[-static_cast<ptrdiff_t>(read_uint(&ip))];
                checked_local(ox_obj_cell_get(cell));
                ox_obj_cell_set(cell, OX_OBJ_NULL);
                break;
            }

            case OX_BC_LOAD_NAME: {
                ox_obj_t v = ox_load_name(f.qstr_table[read_uint(&ip)]);
                *++sp = v;
                break;
            }
            case OX_BC_LOAD_GLOBAL: {
                ox_obj_t v = ox_load_global(f.qstr_table[read_uint(&ip)]);
                *++sp = v;
                break;
            }
            case OX_BC_STORE_NAME: ox_store_name(f.qstr_table[read_uint(&ip)], *sp--); break;
            case OX_BC_STORE_GLOBAL: ox_store_global(f.qstr_table[read_uint(&ip)], *sp--); break;
            case OX_BC_DELETE_NAME: ox_delete_name(f.qstr_table[read_uint(&ip)]); break;
            case OX_BC_DELETE_GLOBAL: ox_delete_global(f.qstr_table[read_uint(&ip)]); break;

            case OX_BC_LOAD_ATTR: {
                uint16_t &hint = member_hint(ip);
                *sp = load_attr(*sp, f.qstr_table[read_uint(&ip)], hint);
                break;
            }
            case OX_BC_LOAD_METHOD: {
                uint16_t &hint = member_hint(ip);
                qstr q = f.qstr_table[read_uint(&ip)];
                load_method(sp, q, hint);
                sp++;
                break;
            }
            case OX_BC_LOAD_SUPER_METHOD: {
                qstr q = f.qstr_table[read_uint(&ip)];
                sp -= 2;
                ox_load_super_method(q, sp);
                sp++;
                break;
            }
            case OX_BC_STORE_ATTR: {
                uint16_t &hint = member_hint(ip);
                store_attr(sp[0], f.qstr_table[read_uint(&ip)], sp[-1], hint);
                sp -= 2;
                break;
            }
            case OX_BC_LOAD_SUBSCR: {
                ox_obj_t index = *sp--;
                *sp = load_subscr(*sp, index);
                break;
            }
            case OX_BC_STORE_SUBSCR:
                store_subscr(sp[-1], sp[0], sp[-2]);
                sp -= 3;
                break;
            case OX_BC_LOAD_BUILD_CLASS: {
                ox_obj_t v = ox_load_build_class();
                *++sp = v;
                break;
            }

            case OX_BC_IMPORT_NAME: {
                qstr q = f.qstr_table[read_uint(&ip)];
                ox_obj_t fromlist = *sp--;
                *sp = ox_import_name(q, fromlist, *sp);
                break;
            }
            case OX_BC_IMPORT_FROM: {
                ox_obj_t v = ox_import_from(*sp, f.qstr_table[read_uint(&ip)]);
                *++sp = v;
                break;
            }
            case OX_BC_IMPORT_STAR: ox_import_all(*sp--); break;

            case OX_BC_DUP_TOP: sp[1] = sp[0]; sp++; break;
            case OX_BC_DUP_TOP_TWO:
                sp[1] = sp[-1];
                sp[2] = sp[0];
                sp += 2;
                break;
            case OX_BC_POP_TOP: sp--; break;
            case OX_BC_ROT_TWO: {
                ox_obj_t top = sp[0];
                sp[0] = sp[-1];
                sp[-1] = top;
                break;
            }
            case OX_BC_ROT_THREE: {
                ox_obj_t top = sp[0];
                sp[0] = sp[-1];
                sp[-1] = sp[-2];
                sp[-2] = top;
                break;
            }

            case OX_BC_BUILD_TUPLE: {
                size_t n = read_uint(&ip);
                sp = sp - n + 1;
                *sp = ox_obj_new_tuple(n, sp);
                break;
            }
            case OX_BC_BUILD_LIST: {
                size_t n = read_uint(&ip);
                sp = sp - n + 1;
                *sp = ox_obj_new_list(n, sp);
                break;
            }
            case OX_BC_BUILD_SET: {
                size_t n = read_uint(&ip);
                sp = sp - n + 1;
                *sp = ox_obj_new_set(n, sp);
                break;
            }
            case OX_BC_BUILD_SLICE: {
                // start, stop and, with an operand of 3, step.
                size_t n = read_uint(&ip);
                if (stack_slice_applies(sp, n, *ip)) {
                    sp = subscr_with_stack_slice(sp, n, *ip++);
                    break;
                }
                ox_obj_t step = n == 3 ? *sp-- : ox_const_none;
                ox_obj_t stop = *sp--;
                *sp = ox_obj_new_slice(*sp, stop, step);
                break;
            }
            case OX_BC_BUILD_MAP: {
                ox_obj_t d = ox_obj_new_dict(read_uint(&ip));
                *++sp = d;
                break;
            }
            case OX_BC_STORE_MAP: {
                ox_obj_t key = *sp--;
                ox_obj_t value = *sp--;
                ox_obj_dict_store(*sp, key, value);
                break;
            }
            case OX_BC_STORE_COMP: {
                size_t operand = read_uint(&ip);
                store_comp(sp, operand);
                sp -= (operand & 3) == OX_BC_STORE_COMP_DICT ? 2 : 1;
                break;
            }
            case OX_BC_UNPACK_SEQUENCE: {
                size_t n = read_uint(&ip);
                ox_unpack_sequence(*sp, n, sp);
                sp += n - 1;
                break;
            }
            case OX_BC_UNPACK_EX: {
                size_t operand = read_uint(&ip);
                ox_unpack_ex(*sp, operand, sp);
                sp += (operand & 0xff) + ((operand >> 8) & 0xff);
                break;
            }

            case OX_BC_MAKE_FUNCTION: {
                ox_obj_t fun = ox_make_function_from_proto_fun(f.fun->child_table[read_uint(&ip)],
                                                               f.fun->context, nullptr);
                *++sp = fun;
                break;
            }
            case OX_BC_MAKE_FUNCTION_DEFARGS: {
                ox_proto_fun_t child = f.fun->child_table[read_uint(&ip)];
                sp--;
                *sp = ox_make_function_from_proto_fun(child, f.fun->context, sp);
                break;
            }
            case OX_BC_MAKE_CLOSURE: sp = make_closure(f.fun, sp, &ip, false); break;
            case OX_BC_MAKE_CLOSURE_DEFARGS: sp = make_closure(f.fun, sp, &ip, true); break;

            case OX_BC_CALL_FUNCTION: {
                size_t operand = read_uint(&ip);
                size_t n_pos = operand & 0xff;
                size_t n_kw = (operand >> 8) & 0xff;
                cs->sp = sp;  // the operands' top, for handle_exception
                sp -= n_pos + 2 * n_kw;
                *sp = ox_call_function_n_kw(*sp, n_pos, n_kw, sp + 1);
                break;
            }
            case OX_BC_CALL_FUNCTION_VAR_KW: {
                size_t operand = read_uint(&ip);
                cs->sp = sp;  // the operands' top, for handle_exception
                sp -= (operand & 0xff) + 2 * ((operand >> 8) & 0xff) + 1;
                *sp = ox_call_method_n_kw_var(false, operand, sp);
                break;
            }
            case OX_BC_CALL_METHOD: {
                size_t operand = read_uint(&ip);
                size_t n_pos = operand & 0xff;
                size_t n_kw = (operand >> 8) & 0xff;
                cs->sp = sp;  // the operands' top, for handle_exception
                sp -= n_pos + 2 * n_kw + 1;
                *sp = ox_call_method_n_kw(n_pos, n_kw, sp);
                pending_check();
                break;
            }
            case OX_BC_CALL_METHOD_VAR_KW: {
                size_t operand = read_uint(&ip);
                cs->sp = sp;  // the operands' top, for handle_exception
                sp -= (operand & 0xff) + 2 * ((operand >> 8) & 0xff) + 2;
                *sp = ox_call_method_n_kw_var(true, operand, sp);
                break;
            }

            case OX_BC_JUMP: {
                ip = read_label(&ip, true);
                pending_check();
                break;
            }
            case OX_BC_POP_JUMP_IF_TRUE:
            case OX_BC_POP_JUMP_IF_FALSE: {
                const uint8_t *dest = read_label(&ip, true);
                if (is_true(*sp--) == (op == OX_BC_POP_JUMP_IF_TRUE)) {
                    ip = dest;
                }
                pending_check();
                break;
            }
            case OX_BC_JUMP_IF_TRUE_OR_POP:
            case OX_BC_JUMP_IF_FALSE_OR_POP: {
                const uint8_t *dest = read_label(&ip, false);
                if (is_true(*sp) == (op == OX_BC_JUMP_IF_TRUE_OR_POP)) {
                    ip = dest;
                } else {
                    sp--;
                }
                pending_check();
                break;
            }
            case OX_BC_UNWIND_JUMP: {
                const uint8_t *dest = read_label(&ip, true);
                ox_int_t n = *ip++;
                vm_pos_t pos = {ip, sp};
                bool done = unwind_jump(cs, &pos, dest, n);
                ip = pos.ip;
                sp = pos.sp;
                if (done) {
                    pending_check();
                }
                break;
            }

            case OX_BC_SETUP_EXCEPT:
            case OX_BC_SETUP_FINALLY: {
                const uint8_t *handler = read_label(&ip, false);
                push_block(cs, handler, sp, op == OX_BC_SETUP_FINALLY);
                break;
            }
            case OX_BC_SETUP_WITH: {
                const uint8_t *handler = read_label(&ip, false);
                sp = setup_with(cs, sp, handler);
                break;
            }
            case OX_BC_WITH_CLEANUP: sp = with_cleanup(sp); break;
            case OX_BC_POP_EXCEPT_JUMP: {
                ip = read_label(&ip, false);
                pop_block(cs);
                // The handler began with the exception just above this level.
                sp[1] = OX_OBJ_NULL;
                pending_check();
                break;
            }
            case OX_BC_END_FINALLY: {
                vm_pos_t pos = {ip, sp};
                vm_step_t step = end_finally(cs, &pos);
                ip = pos.ip;
                sp = pos.sp;
                if (step == VM_STEP_RETURN) {
                    cs->sp = sp;
                    return OX_VM_RETURN_NORMAL;
                }
                break;
            }

            case OX_BC_GET_ITER: *sp = ox_getiter(*sp, nullptr); break;
            case OX_BC_GET_ITER_STACK: sp = get_iter_stack(sp); break;
            case OX_BC_FOR_ITER: {
                const uint8_t *exit = read_label(&ip, false);
                cs->sp = sp;
                ox_obj_t v = ox_iternext_allow_raise(stack_iterator(sp - 3));
                if (v == OX_OBJ_STOP_ITERATION) {
                    sp -= 4;
                    ip = exit;
                } else {
                    *++sp = v;
                }
                break;
            }

            case OX_BC_RETURN_VALUE: {
                vm_pos_t pos = {ip, sp};
                if (unwind_return(cs, &pos)) {
                    cs->sp = pos.sp;
                    return OX_VM_RETURN_NORMAL;
                }
                ip = pos.ip;
                sp = pos.sp;
                break;
            }
            case OX_BC_RAISE_LAST: raise_last(cs);
            case OX_BC_RAISE_OBJ: raise_obj(cs, *sp, OX_OBJ_NULL);
            case OX_BC_RAISE_FROM: raise_obj(cs, sp[-1], sp[0]);

            case OX_BC_YIELD_VALUE:
                cs->ip = ip;
                cs->sp = sp;
                return OX_VM_RETURN_YIELD;
            case OX_BC_YIELD_FROM: {
                vm_pos_t pos = {ip, sp};
                vm_step_t step = yield_from(cs, &pos, cs->ip, inject);
                if (step == VM_STEP_YIELD) {
                    return OX_VM_RETURN_YIELD;
                }
                sp = pos.sp;
                break;
            }

            default: return invalid_opcode(cs);
        }
    }
}

// ---------------------------------------------------------------------------
// Exceptions that reach the frame.

void add_traceback_entry(ox_code_state_t *cs, ox_obj_t exc) {
    const ox_obj_fun_bc_t *fun = cs->fun_bc;
    ox_bytecode_prelude_t prelude;
    ox_bytecode_prelude_decode(fun->bytecode, &prelude);
    const uint16_t *qstr_table = fun->context->constants.qstr_table;
    size_t line = ox_bytecode_get_source_line(prelude.line_info, prelude.line_info_top,
                                              static_cast<size_t>(cs->ip - prelude.opcodes));
    ox_obj_exception_add_traceback(exc, qstr_table[0], line, ox_bytecode_simple_name(&prelude, qstr_table));
}

// A StopIteration raised inside FOR_ITER ends the loop, one raised inside
// YIELD_FROM gives the delegation's value; neither is an error of this frame.
bool catch_stop_iteration(ox_code_state_t *cs, ox_obj_t exc) {
    const uint8_t *ip = cs->ip;
    if (*ip == OX_BC_FOR_ITER) {
        ip++;
        cs->ip = read_label(&ip, false);
        cs->sp -= 4;
        return true;
    }
    if (*ip == OX_BC_YIELD_FROM) {
        *cs->sp = ox_obj_exception_get_value(exc);
        cs->ip = ip + 1;
        return true;
    }
    return false;
}

// Answers true when the frame goes on at a handler (cs->ip and cs->sp set),
// false when the exception leaves the frame (it is then in state[0]). Runs
// outside any handler: nothing here may raise. Kept out of line so that its
// locals do not weigh on the machine stack of every call.
[[gnu::noinline]] bool handle_exception(ox_code_state_t *cs, ox_obj_t exc) {
    if (ox_obj_exception_match(exc, &ox_type_StopIteration) && catch_stop_iteration(cs, exc)) {
        return true;
    }
    uint8_t op = *cs->ip;
    if (op != OX_BC_END_FINALLY && op != OX_BC_RAISE_LAST) {
        add_traceback_entry(cs, exc);
    }
    // The exception being handled where this one arose is its context, also
    // when the handler that held it is left now.
    ox_obj_t handled = innermost_handled_exception(cs);
    if (handled != OX_OBJ_NULL && handled != exc && ox_obj_exception_get_native(exc)->context == OX_OBJ_NULL) {
        set_context(exc, handled);
    }
    // Handlers already running (at or before the failing instruction) are left.
    while (cs->exc_sp_idx > 0 && exc_top(cs)->handler <= cs->ip) {
        pop_block(cs);
    }
    if (cs->exc_sp_idx == 0) {
        cs->state[0] = exc;
        return false;
    }
    ox_exc_stack_t *e = exc_top(cs);
    e->prev_exc = exc;
    // What the protected code left above the handler's level (the operands
    // of a failing call, the exception of an inner handler) is dead, and the
    // collector scans the frame whole. cs->sp is the level of the latest
    // call: always a slot of the value stack, so nothing beyond it is
    // touched.
    ox_obj_t *level = ox_exc_stack_val_sp(e);
    for (ox_obj_t *slot = level + 2; slot <= cs->sp; slot++) {
        *slot = OX_OBJ_NULL;
    }
    cs->sp = level;
    *++cs->sp = exc;
    cs->ip = e->handler;
    return true;
}

}  // namespace

ox_vm_return_kind_t ox_execute_bytecode(ox_code_state_t *code_state, ox_obj_t inject_exc) {
    // Read again after every raise, so it must not sit in a register.
    ox_obj_t volatile inject = inject_exc;
    for (;;) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ox_vm_return_kind_t kind = vm_run(code_state, &inject);
            nlr_pop();
            if (kind == OX_VM_RETURN_NORMAL) {
                ox_hook_background_work();
            }
            return kind;
        }
        if (!handle_exception(code_state, nlr.ret_val)) {
            return OX_VM_RETURN_EXCEPTION;
        }
        // The frames the exception left, and the earlier run of vm_run whose
        // slots the next run would inherit, hold no more roots.
        ox_stack_clear_dead();
    }
}
