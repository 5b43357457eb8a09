// The runtime core: instance start-up, pending exceptions, operator dispatch
// and its fallbacks, attribute lookup, calls and iteration.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "py/map.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/ox_state.h"
#include "py/runtime.h"
#include "supervisor/boot_output.h"
#include "supervisor/console.h"
#include "vm_fixture.h"

namespace {

// The value is packed into the object word itself, so two calls with the same number give equal
// words. That is why results below can be compared with plain EXPECT_EQ instead of ox_obj_equal.
ox_obj_t num(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }

// ---------------------------------------------------------------------------
// Test types, built at run time so that their names are real interned strings.

template <size_t N> const ox_obj_type_t *as_type(const ox_obj_type_storage_t<N> &storage) {
    // The record is only viewed through the cast, not copied. Objects keep the resulting pointer
    // as their type, so the storage has to outlive each object made from it.
    return reinterpret_cast<const ox_obj_type_t *>(&storage);
}

// A probe records every operator its type is asked and answers only those
// listed in `answers`.
struct probe_t {
    // The header comes first because an object pointer is cast straight to probe_t and back.
    ox_obj_base_t base;
    // Borrowed from the test, which must keep the vector alive for as long as the probe is used.
    // Unary operators are listed as 100 + op, binary ones as the plain number.
    std::vector<int> *answers;
};

// One entry of the operator log. Operands are compared as words, so an equal entry means the very
// same objects in the same positions.
struct op_call {
    int op;
    ox_obj_t lhs, rhs;
    bool operator==(const op_call &o) const { return op == o.op && lhs == o.lhs && rhs == o.rhs; }
};
// Shared by all probes and appended to by both slot functions. SetUp clears it, and tests that
// check several cases clear it again before each one.
std::vector<op_call> probe_calls;
// No operand in these tests has this value, so getting it back shows that a probe produced the
// result and not a built-in type.
const ox_obj_t kProbeAnswer = OX_OBJ_NEW_SMALL_INT(4242);

// Expects an object whose layout is probe_t. In the slot functions that is the first argument,
// because the runtime passes the object whose type is being asked first, even for reflected
// operators.
bool probe_answers(ox_obj_t self, int op) {
    const auto *p = OX_OBJ_TO_PTR<const probe_t>(self);
    for (int a : *p->answers) {
        if (a == op) {
            return true;
        }
    }
    return false;
}

// The call is logged before the answer is decided, so declined requests show up as well. Returning
// OX_OBJ_NULL means "not supported" and lets the runtime go on to its next fallback; raising here
// would end the search.
ox_obj_t probe_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    probe_calls.push_back({op, lhs, rhs});
    return probe_answers(lhs, op) ? kProbeAnswer : OX_OBJ_NULL;
}

// The offset of 100 keeps unary operators apart from binary ones, since both share one log and one
// kind of answer list. The unused right operand is logged as null.
ox_obj_t probe_unary_op(ox_unary_op_t op, ox_obj_t arg) {
    probe_calls.push_back({100 + op, arg, OX_OBJ_NULL});
    return probe_answers(arg, 100 + op) ? kProbeAnswer : OX_OBJ_NULL;
}

// A sequence that can only be iterated (no CONTAINS of its own).
struct seq_t {
    ox_obj_base_t base;
    // Borrowed: the array must outlive the sequence and any iterator over it.
    const int *items;
    size_t len;
};
struct seq_iter_t {
    ox_obj_base_t base;
    // The iterator carries its own step function because ox_type_polymorph_iter is shared and
    // knows nothing about seq_t.
    ox_fun_1_t iternext;
    const seq_t *seq;
    size_t pos;
};
// seq_getiter builds the iterator inside the caller's buffer, so a larger struct would write past
// its end.
static_assert(sizeof(seq_iter_t) <= sizeof(ox_obj_iter_buf_t));

ox_obj_t seq_iternext(ox_obj_t self_in) {
    auto *it = OX_OBJ_TO_PTR<seq_iter_t>(self_in);
    // The position stays put at the end, so further calls keep reporting the stop. With three
    // items, pos goes 0, 1, 2, 3 and the fourth call stops.
    if (it->pos == it->seq->len) {
        return OX_OBJ_STOP_ITERATION;
    }
    return num(it->seq->items[it->pos++]);
}

// Nothing is allocated: the iterator lives in iter_buf and is valid only as long as that buffer
// is. The buffer must not be null, and each field is set because its old contents mean nothing.
ox_obj_t seq_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    auto *it = reinterpret_cast<seq_iter_t *>(iter_buf);
    it->base.type = &ox_type_polymorph_iter;
    it->iternext = seq_iternext;
    it->seq = OX_OBJ_TO_PTR<const seq_t>(self_in);
    it->pos = 0;
    return OX_OBJ_FROM_PTR(it);
}

// A countdown that is its own iterator.
struct countdown_t {
    ox_obj_base_t base;
    ox_int_t left;
};
ox_obj_t countdown_iternext(ox_obj_t self_in) {
    auto *c = OX_OBJ_TO_PTR<countdown_t>(self_in);
    // The old value is returned and then reduced, so left = 2 yields 2, then 1, then the stop. The
    // count lives in the object, so a finished countdown cannot be iterated again.
    return c->left == 0 ? OX_OBJ_STOP_ITERATION : num(c->left--);
}

// A thing with an attribute handler and a method table, derived from a base
// with a method table of its own.
ox_obj_t thing_get(ox_obj_t self, ox_obj_t arg) { return ox_obj_new_tuple(2, std::array<ox_obj_t, 2>{self, arg}.data()); }
// Handing the argument back lets a test see which object arrived as self.
ox_obj_t thing_index(ox_obj_t self) { return self; }
ox_obj_t thing_copy(ox_obj_t arg) { return arg; }
OX_DEFINE_CONST_FUN_OBJ_2(thing_get_obj, thing_get);
OX_DEFINE_CONST_FUN_OBJ_1(thing_index_obj, thing_index);
OX_DEFINE_CONST_FUN_OBJ_1(thing_copy_fun_obj, thing_copy);
// The static method and the class method below wrap the same function object. A lookup of either
// must therefore unwrap to the same function, and only the bound self tells them apart.
OX_DEFINE_CONST_STATICMETHOD_OBJ(thing_copy_obj, OX_ROM_PTR(&thing_copy_fun_obj));
OX_DEFINE_CONST_CLASSMETHOD_OBJ(thing_keys_obj, OX_ROM_PTR(&thing_copy_fun_obj));

// Each entry takes a different path through the lookup: a plain function, a static method, a class
// method and plain integers. `value` is left out on purpose of the lookup test, since it can then
// only come from thing_attr.
const ox_rom_map_elem_t thing_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_get), OX_ROM_PTR(&thing_get_obj)},
    {OX_ROM_QSTR(OX_QSTR_copy), OX_ROM_PTR(&thing_copy_obj)},
    {OX_ROM_QSTR(OX_QSTR_keys), OX_ROM_PTR(&thing_keys_obj)},
    {OX_ROM_QSTR(OX_QSTR_count), OX_ROM_INT(5)},
    {OX_ROM_QSTR(OX_QSTR_key), OX_ROM_INT(9)},
    {OX_ROM_QSTR(OX_QSTR_items), OX_ROM_INT(1)},
};
OX_DEFINE_CONST_DICT(thing_locals, thing_locals_table);
const ox_rom_map_elem_t base_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_index), OX_ROM_PTR(&thing_index_obj)},
};
// `index` exists only here, so finding it on a Thing proves that the search went on to the parent
// type.
OX_DEFINE_CONST_DICT(base_locals, base_locals_table);

// Set by thing_attr on an accepted store. Null means that no store has got through in the current
// test.
ox_obj_t thing_stored = OX_OBJ_NULL;

// Loads: value -> 42; key -> "go on with the generic lookup"; items -> "not
// found" although the table has it. Stores: only `value`.
void thing_attr(ox_obj_t, qstr attr, ox_obj_t *dest) {
    // A null dest[0] marks a load; on a store it is non-null and dest[1] holds the new value.
    if (dest[0] == OX_OBJ_NULL) {
        if (attr == OX_QSTR_value) {
            dest[0] = num(42);
        } else if (attr == OX_QSTR_key) {
            // The sentinel in dest[1] asks the runtime to continue with the method tables. Leaving
            // both entries alone, as happens for `items`, ends the lookup as not found.
            dest[1] = OX_OBJ_SENTINEL;
        } else if (attr != OX_QSTR_items) {
            dest[1] = OX_OBJ_SENTINEL;
        }
        return;
    }
    if (attr == OX_QSTR_value) {
        thing_stored = dest[1];
        // Clearing dest[0] reports the store as done. For other names it stays non-null, which the
        // runtime turns into "can't set attribute".
        dest[0] = OX_OBJ_NULL;
    }
}

// Never returns normally. The argument is there only so that it can be called through the
// one-argument protected call.
ox_obj_t raise_value_error(ox_obj_t) { ox_raise_ValueError(OX_ERROR_TEXT("bad")); }

// Fixture that rebuilds the test types for each test and owns the plain objects made from them.
// Since those objects are members, their addresses stay fixed during a test and can be compared
// for identity.
class RuntimeTest : public VmTest {
protected:
    void SetUp() override {
        // Must come first: the base class starts the instance, and qstr_from_str below needs it to
        // intern the type names.
        VmTest::SetUp();
        probe_calls.clear();
        thing_stored = OX_OBJ_NULL;
        left_storage = ox_type_record(qstr_from_str("Left"), OX_TYPE_FLAG_NONE);
        probe_storage = ox_type_record(qstr_from_str("Probe"), OX_TYPE_FLAG_NONE, ox_slot_binary_op(probe_binary_op),
                                       ox_slot_unary_op(probe_unary_op));
        seq_storage = ox_type_record(qstr_from_str("Seq"), OX_TYPE_FLAG_NONE, ox_slot_getiter(seq_getiter));
        countdown_storage = ox_type_record(qstr_from_str("Countdown"), OX_TYPE_FLAG_SELF_ITER,
                                           ox_slot_iternext(countdown_iternext));
        base_storage = ox_type_record(qstr_from_str("Base"), OX_TYPE_FLAG_NONE, ox_slot_locals_dict(&base_locals));
        // With a handler, a table of its own and a parent, Thing exercises the attribute handler,
        // its own table and the inherited table in one lookup.
        thing_storage = ox_type_record(qstr_from_str("Thing"), OX_TYPE_FLAG_NONE, ox_slot_attr(thing_attr),
                                       ox_slot_locals_dict(&thing_locals), ox_slot_parent(as_type(base_storage)));
        left = {{as_type(left_storage)}};
        thing = {{as_type(thing_storage)}};
    }
    ox_obj_t probe(std::vector<int> *answers) {
        // Probes come from a fixed array so that their addresses stay valid while the test holds
        // them. A fifth request in one test makes at() throw instead of running off the end.
        probe_t *p = &probes.at(n_probes++);
        *p = {{as_type(probe_storage)}, answers};
        return OX_OBJ_FROM_PTR(p);
    }
    ox_obj_t left_obj() { return OX_OBJ_FROM_PTR(&left); }
    ox_obj_t thing_obj() { return OX_OBJ_FROM_PTR(&thing); }

    // The template argument is the number of slots and has to match the ox_slot_ arguments passed
    // in SetUp: none for Left, three for Thing (attr, locals_dict, parent).
    static inline ox_obj_type_storage_t<0> left_storage;
    static inline ox_obj_type_storage_t<2> probe_storage;
    static inline ox_obj_type_storage_t<1> seq_storage;
    static inline ox_obj_type_storage_t<1> countdown_storage;
    static inline ox_obj_type_storage_t<1> base_storage;
    static inline ox_obj_type_storage_t<3> thing_storage;
    // Just a header without data. Its type has no slots at all, so any operator it seems to
    // support is answered by the runtime or by the other operand.
    ox_obj_base_t left;
    ox_obj_base_t thing;
    std::array<probe_t, 4> probes;
    size_t n_probes = 0;
};

// ---------------------------------------------------------------------------
// Start-up.

TEST_F(RuntimeTest, InitBuildsAFreshInstanceState) {
    ox_obj_t main_dict = OX_OBJ_FROM_PTR(&OX_STATE_VM(dict_main));
    EXPECT_EQ(ox_obj_dict_get(main_dict, OX_OBJ_NEW_QSTR(OX_QSTR___name__)), OX_OBJ_NEW_QSTR(OX_QSTR___main__));
    // At module level globals and locals are the same dict, so a name assigned there is at once
    // visible as a global.
    EXPECT_EQ(OX_STATE_THREAD(dict_globals), &OX_STATE_VM(dict_main));
    EXPECT_EQ(OX_STATE_THREAD(dict_locals), &OX_STATE_VM(dict_main));
    EXPECT_EQ(ox_obj_dict_len(OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_loaded_modules_dict))), 0u);
    EXPECT_EQ(OX_STATE_THREAD(ox_pending_exception).load(), OX_OBJ_NULL);
    EXPECT_EQ(OX_STATE_VM(builtins_override), OX_OBJ_NULL);
    EXPECT_EQ(OX_STATE_VM(ox_optimise_value), 0);
    EXPECT_EQ(OX_STATE_VM(ox_kbd_exception).base.type, &ox_type_KeyboardInterrupt);
    EXPECT_EQ(OX_STATE_VM(ox_kbd_exception).args->len, 0u);
    EXPECT_EQ(OX_STATE_VM(ox_reload_exception).base.type, &ox_type_ReloadException);
    // The single empty entry is Python's way of writing the current directory.
    EXPECT_EQ(vm_print_to_string(OX_STATE_VM(sys_path), PRINT_REPR), "['']");
    EXPECT_EQ(vm_print_to_string(OX_STATE_VM(sys_argv), PRINT_REPR), "[]");
}

// ---------------------------------------------------------------------------
// Pending exceptions.

TEST_F(RuntimeTest, KeyboardInterruptIsResetWhenTakenNotWhenScheduled) {
    // There is one preallocated interrupt object, so entries from an earlier interrupt are still
    // attached when the next one is scheduled.
    ox_obj_t kbd = OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_kbd_exception));
    // Entries of an earlier interrupt, perhaps being printed right now.
    ox_obj_exception_add_traceback(kbd, OX_QSTR_main, 12, OX_QSTR_NULL);
    // Kept to show that scheduling neither frees nor replaces the traceback while other code may
    // be reading it.
    ox_obj_traceback_t *earlier = OX_STATE_VM(ox_kbd_exception).traceback;

    ox_sched_keyboard_interrupt();
    EXPECT_EQ(OX_STATE_THREAD(ox_pending_exception).load(), kbd);
    // The interrupt side only stored the word.
    EXPECT_EQ(OX_STATE_VM(ox_kbd_exception).traceback, earlier);
    // One entry takes three words: file, line and block name.
    EXPECT_EQ(earlier->len, 3u);

    // Taking the exception does three things: it empties the pending slot, drops the old traceback
    // and raises. Without the reset, the new traceback would be appended to the stale entries.
    vm_raised r = vm_catch([] { ox_handle_pending(true); });
    EXPECT_EQ(r.exception, kbd);
    EXPECT_EQ(OX_STATE_THREAD(ox_pending_exception).load(), OX_OBJ_NULL);
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(kbd, &n, &values);
    EXPECT_EQ(n, 0u);
}

TEST_F(RuntimeTest, PendingExceptionCanBeKeptDiscardedOrRaised) {
    ox_obj_t reload = OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_reload_exception));
    ox_sched_exception(reload);
    // In this mode the exception is left in the slot for a later call that is allowed to raise.
    ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_ONLY);
    EXPECT_EQ(OX_STATE_THREAD(ox_pending_exception).load(), reload);

    // With false the exception is dropped for good: the slot is emptied but nothing is raised,
    // which vm_catch reports as a null type.
    vm_raised r = vm_catch([] { ox_handle_pending(false); });
    EXPECT_EQ(r.type, nullptr);
    EXPECT_EQ(OX_STATE_THREAD(ox_pending_exception).load(), OX_OBJ_NULL);

    // Scheduled again because the previous call emptied the slot.
    ox_sched_exception(reload);
    r = vm_catch([] { ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); });
    EXPECT_EQ(r.exception, reload);
    // Nothing pending: nothing happens.
    r = vm_catch([] { ox_handle_pending(true); });
    EXPECT_EQ(r.type, nullptr);
}

// ---------------------------------------------------------------------------
// Unary operators.

TEST_F(RuntimeTest, UnaryOperatorsOnSmallIntegers) {
    const ox_int_t min = OX_SMALL_INT_MIN;
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_NOT, num(0)), ox_const_true);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_NOT, num(3)), ox_const_false);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_BOOL, num(0)), ox_const_false);
    // Inversion is -x - 1, so 5 gives -6.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_INVERT, num(5)), num(-6));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_NEGATIVE, num(7)), num(-7));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_ABS, num(-7)), num(7));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, num(-9)), num(-9));
    // -(-2**30) and abs(-2**30) leave the small range.
    ox_obj_t big = ox_obj_new_int_from_ll(1LL << 30);
    // The small range is not symmetric: it reaches down to -2**30, but 2**30 is already outside
    // it. Both results are heap integers, so they are compared by value, not by word.
    for (ox_unary_op_t op : {OX_UNARY_OP_NEGATIVE, OX_UNARY_OP_ABS}) {
        ox_obj_t r = ox_unary_op(op, num(min));
        EXPECT_FALSE(ox_obj_is_small_int(r));
        EXPECT_TRUE(ox_obj_equal(r, big));
    }
}

TEST_F(RuntimeTest, HashOfStringsAndOfObjectsWithoutOperators) {
    qstr q = qstr_from_str("hashme");
    // Strings and bytes hash by content, whether the hash is stored with an interned string or
    // computed from the bytes. An object whose type has no unary slot falls back to its own word,
    // that is, its identity.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, OX_OBJ_NEW_QSTR(q)), num(qstr_hash(q)));
    const uint8_t bytes[] = {'a', 'b', 'c'};
    ox_obj_t b = ox_obj_new_bytes(bytes, 3);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, b), num(qstr_compute_hash(bytes, 3)));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, left_obj()), num(ox_int_t(ox_obj_word(left_obj()))));
}

TEST_F(RuntimeTest, UnaryOperatorNotAnswered) {
    std::vector<int> none;
    ox_obj_t p = probe(&none);
    // An object whose type does not answer the truth test counts as true, as in Python.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_BOOL, p), ox_const_true);
    // The MAYBE conversions report a refusal as null instead of raising, so the caller can try
    // something else or word its own error.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_INT_MAYBE, p), OX_OBJ_NULL);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_FLOAT_MAYBE, p), OX_OBJ_NULL);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_COMPLEX_MAYBE, p), OX_OBJ_NULL);
    struct Case {
        ox_unary_op_t op;
        const char *message;
    };
    // Here the hash raises although Left, in the test above, hashes by identity. The difference is
    // that Probe has a unary slot, and a slot that declines gets no identity fallback.
    for (Case c : {Case{OX_UNARY_OP_NEGATIVE, "unsupported type for __neg__: 'Probe'"},
                   Case{OX_UNARY_OP_HASH, "unsupported type for __hash__: 'Probe'"},
                   Case{OX_UNARY_OP_LEN, "unsupported type for __len__: 'Probe'"},
                   Case{OX_UNARY_OP_SIZEOF, "unsupported type for : 'Probe'"}}) {
        vm_raised r = vm_catch([&] { ox_unary_op(c.op, p); });
        EXPECT_EQ(r.type, &ox_type_TypeError);
        EXPECT_EQ(r.message, c.message);
    }
    // The offset must match the one probe_unary_op adds, or the probe would decline.
    std::vector<int> answers_neg = {100 + OX_UNARY_OP_NEGATIVE};
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_NEGATIVE, probe(&answers_neg)), kProbeAnswer);
}

// ---------------------------------------------------------------------------
// Binary operators.

TEST_F(RuntimeTest, IdentityAndEqualityNeedNoSlot) {
    // Left has no binary slot, so these answers come from the runtime itself: identity decides
    // `is`, and also == and != when no type has anything to say.
    ox_obj_t a = left_obj();
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IS, a, a), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IS, a, thing_obj()), ox_const_false);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IS_NOT, a, thing_obj()), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, a, a), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_NOT_EQUAL, a, thing_obj()), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_ADD, num(2), num(3)), num(5));
}

TEST_F(RuntimeTest, FallbacksAskTheRightTypeInOrder) {
    // These vectors are borrowed by the probes, so they are named locals that last until the end
    // of the test.
    std::vector<int> add_only = {OX_BINARY_OP_ADD};
    std::vector<int> radd_only = {OX_BINARY_OP_REVERSE_ADD};
    std::vector<int> contains = {OX_BINARY_OP_CONTAINS};
    ox_obj_t adder = probe(&add_only);
    ox_obj_t radder = probe(&radd_only);
    ox_obj_t container = probe(&contains);
    ox_obj_t l = left_obj();
    struct Case {
        ox_binary_op_t op;
        ox_obj_t lhs, rhs;
        // The exact sequence of requests the probe should see, refusals included. Left and int do
        // not log anything, so attempts on them leave no trace here.
        std::vector<op_call> calls;
    };
    // The order is the in-place operator on the left operand, then the plain one on it, then the
    // reflected one on the right operand with the operands swapped. The first non-null answer
    // wins.
    const std::vector<Case> cases = {
        // x += y on a type with only +.
        {OX_BINARY_OP_INPLACE_ADD, adder, num(1),
         {{OX_BINARY_OP_INPLACE_ADD, adder, num(1)}, {OX_BINARY_OP_ADD, adder, num(1)}}},
        // left + right where only the right operand's type answers.
        {OX_BINARY_OP_ADD, l, radder, {{OX_BINARY_OP_REVERSE_ADD, radder, l}}},
        // 1 + obj: the int type declines and obj gets __radd__.
        {OX_BINARY_OP_ADD, num(1), radder, {{OX_BINARY_OP_REVERSE_ADD, radder, num(1)}}},
        {OX_BINARY_OP_INPLACE_ADD, l, radder, {{OX_BINARY_OP_REVERSE_ADD, radder, l}}},
        // `x in c` asks the container.
        {OX_BINARY_OP_IN, num(3), container, {{OX_BINARY_OP_CONTAINS, container, num(3)}}},
    };
    for (const Case &c : cases) {
        // The log keeps growing otherwise, and the second case would also see the calls of the
        // first.
        probe_calls.clear();
        EXPECT_EQ(ox_binary_op(c.op, c.lhs, c.rhs), kProbeAnswer) << "op " << int(c.op);
        EXPECT_TRUE(probe_calls == c.calls) << "op " << int(c.op);
    }
    // `in` passes the container's answer on unchanged, but `not in` has to turn it into a bool
    // first: 4242 is true, so the result is false.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_NOT_IN, num(3), container), ox_const_false);
}

TEST_F(RuntimeTest, UnsupportedOperandsNameThePlainOperator) {
    std::vector<int> none;
    ox_obj_t p = probe(&none);
    ox_obj_t l = left_obj();
    struct Case {
        ox_binary_op_t op;
        ox_obj_t lhs, rhs;
        const char *message;
        // How often the probe is asked before the runtime gives up. The member has the same name
        // as the global log, and the check below compares the two.
        size_t probe_calls;
    };
    // In `p -= l` the probe declines the in-place and then the plain form, which makes two calls.
    // In `l - p` it only sees the reflected form, one call. The message names the plain operator
    // and keeps the operands in source order.
    const std::vector<Case> cases = {
        {OX_BINARY_OP_INPLACE_SUBTRACT, p, l, "unsupported types for __sub__: 'Probe', 'Left'", 2},
        {OX_BINARY_OP_SUBTRACT, l, p, "unsupported types for __sub__: 'Left', 'Probe'", 1},
        {OX_BINARY_OP_INPLACE_MULTIPLY, l, l, "unsupported types for __mul__: 'Left', 'Left'", 0},
        // Neither divmod nor comparisons are reflected.
        {OX_BINARY_OP_DIVMOD, l, p, "unsupported types for __divmod__: 'Left', 'Probe'", 0},
        {OX_BINARY_OP_LESS, l, p, "unsupported types for __lt__: 'Left', 'Probe'", 0},
        {OX_BINARY_OP_MAT_MULTIPLY, num(1), p, "unsupported types for __matmul__: 'int', 'Probe'", 1},
    };
    for (const Case &c : cases) {
        probe_calls.clear();
        vm_raised r = vm_catch([&] { ox_binary_op(c.op, c.lhs, c.rhs); });
        EXPECT_EQ(r.type, &ox_type_TypeError);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(probe_calls.size(), c.probe_calls) << c.message;
    }
}

TEST_F(RuntimeTest, ContainmentFallsBackToIteration) {
    static const int items[] = {1, 2, 3};
    seq_t seq = {{as_type(seq_storage)}, items, 3};
    ox_obj_t s = OX_OBJ_FROM_PTR(&seq);
    // 3 is the last item, so it is found only if the walk goes right to the end. 5 is missing, so
    // the walk must stop cleanly and give false.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, num(3), s), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, num(5), s), ox_const_false);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_NOT_IN, num(5), s), ox_const_true);
    // With neither a containment slot nor an iterator, the error comes from the attempt to
    // iterate, so the message speaks of iteration and not of operand types.
    vm_raised r = vm_catch([&] { ox_binary_op(OX_BINARY_OP_IN, num(1), left_obj()); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(r.message, "'Left' object isn't iterable");
}

TEST_F(RuntimeTest, ExceptionMatchAgainstClassesAndTuples) {
    ox_obj_t key_error = ox_obj_new_exception(&ox_type_KeyError);
    // KeyError derives from LookupError, not TypeError, so the tuple matches only if its second
    // entry is looked at too.
    ox_obj_t classes[] = {OX_OBJ_FROM_PTR(&ox_type_TypeError), OX_OBJ_FROM_PTR(&ox_type_LookupError)};
    ox_obj_t tuple = ox_obj_new_tuple(2, classes);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, key_error, OX_OBJ_FROM_PTR(&ox_type_Exception)),
              ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, key_error, OX_OBJ_FROM_PTR(&ox_type_TypeError)),
              ox_const_false);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, key_error, tuple), ox_const_true);

    // TypeError comes first because it does not match, so the scan has to move on to the 3, which
    // is not a class.
    ox_obj_t with_int[] = {OX_OBJ_FROM_PTR(&ox_type_TypeError), num(3)};
    ox_obj_t bad_tuple = ox_obj_new_tuple(2, with_int);
    vm_raised r = vm_catch([&] { ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, key_error, bad_tuple); });
    // The message names the offending element, int, not the tuple around it. The operator name is
    // empty because exception matching has no special method.
    EXPECT_EQ(r.message, "unsupported types for : 'KeyError', 'int'");
    r = vm_catch([&] { ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, key_error, num(3)); });
    EXPECT_EQ(r.message, "unsupported types for : 'KeyError', 'int'");
}

// ---------------------------------------------------------------------------
// Attributes.

TEST_F(RuntimeTest, LoadMethodOrder) {
    ox_obj_t t = thing_obj();
    struct Case {
        qstr attr;
        ox_obj_t value;  // dest[0]; null: not found
        ox_obj_t self;   // dest[1]
    };
    // A null self next to a value means the value is used as it is. A non-null self has to be
    // passed as the first argument: the instance for plain functions, the type for class methods.
    const std::vector<Case> cases = {
        {OX_QSTR___class__, OX_OBJ_FROM_PTR(as_type(thing_storage)), OX_OBJ_NULL},
        {OX_QSTR_value, num(42), OX_OBJ_NULL},  // from the handler
        {OX_QSTR_key, num(9), OX_OBJ_NULL},     // handler passed on to the table
        {OX_QSTR_items, OX_OBJ_NULL, OX_OBJ_NULL},  // handler said not found
        {OX_QSTR_count, num(5), OX_OBJ_NULL},
        {OX_QSTR_get, OX_OBJ_FROM_PTR(&thing_get_obj), t},
        {OX_QSTR_index, OX_OBJ_FROM_PTR(&thing_index_obj), t},  // from the parent's table
        {OX_QSTR_copy, OX_OBJ_FROM_PTR(&thing_copy_fun_obj), OX_OBJ_NULL},
        {OX_QSTR_keys, OX_OBJ_FROM_PTR(&thing_copy_fun_obj), OX_OBJ_FROM_PTR(as_type(thing_storage))},
        {OX_QSTR_pop, OX_OBJ_NULL, OX_OBJ_NULL},
    };
    for (const Case &c : cases) {
        // Both entries start as a recognisable -1, so the null checks prove that the lookup clears
        // them even when it finds nothing.
        ox_obj_t dest[2] = {num(-1), num(-1)};
        ox_load_method_maybe(t, c.attr, dest);
        EXPECT_EQ(dest[0], c.value) << qstr_str(c.attr);
        EXPECT_EQ(dest[1], c.self) << qstr_str(c.attr);
    }
}

TEST_F(RuntimeTest, MissingAttributeMessages) {
    vm_raised r = vm_catch([&] { ox_load_attr(thing_obj(), OX_QSTR_pop); });
    EXPECT_EQ(r.type, &ox_type_AttributeError);
    EXPECT_EQ(r.message, "'Thing' object has no attribute 'pop'");
    // Looking up on the type itself gives a different wording, which names the type instead of an
    // instance of it.
    r = vm_catch([&] { ox_load_attr(OX_OBJ_FROM_PTR(as_type(left_storage)), OX_QSTR_pop); });
    EXPECT_EQ(r.type, &ox_type_AttributeError);
    EXPECT_EQ(r.message, "type object 'Left' has no attribute 'pop'");
}

TEST_F(RuntimeTest, BuiltinMethodFetchedThroughItsTypeChecksSelf) {
    ox_obj_t thing_class = OX_OBJ_FROM_PTR(as_type(thing_storage));
    ox_obj_t dest[2];
    // No instance is known here, so the caller supplies self by hand. The function comes back in a
    // wrapper that checks it, since native code casts self to its own struct without looking.
    ox_load_method_maybe(thing_class, OX_QSTR_get, dest);
    ASSERT_TRUE(ox_obj_is_type(dest[0], &ox_type_checked_fun));
    EXPECT_EQ(dest[1], OX_OBJ_NULL);
    // The 5 takes the place of self and is refused before thing_get runs.
    vm_raised r = vm_catch([&] { ox_call_function_2(dest[0], num(5), num(1)); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(r.message, "self must be of type Thing, not int");
    ox_obj_t pair = ox_call_function_2(dest[0], thing_obj(), num(1));
    size_t n;
    ox_obj_t *items;
    ox_obj_tuple_get(pair, &n, &items);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(items[0], thing_obj());
    // A class method fetched through the class binds to it; so do inherited
    // members, which are checked against the class the lookup started on.
    ox_load_method_maybe(thing_class, OX_QSTR_keys, dest);
    EXPECT_EQ(dest[0], OX_OBJ_FROM_PTR(&thing_copy_fun_obj));
    EXPECT_EQ(dest[1], thing_class);
    ox_load_method_maybe(thing_class, OX_QSTR_index, dest);
    ASSERT_TRUE(ox_obj_is_type(dest[0], &ox_type_checked_fun));
    // `index` is defined on Base, but the check demands a Thing, the class the lookup started on.
    EXPECT_EQ(OX_OBJ_TO_PTR<ox_obj_checked_fun_t>(dest[0])->type, as_type(thing_storage));
    // On `object` and with an instance the function itself is used.
    ox_convert_member_lookup(OX_OBJ_NULL, &ox_type_object, OX_OBJ_FROM_PTR(&thing_get_obj), dest);
    EXPECT_EQ(dest[0], OX_OBJ_FROM_PTR(&thing_get_obj));
    // On a run-time class a built-in function is a static method.
    auto user_class = ox_type_record(qstr_from_str("User"), OX_TYPE_FLAG_USER_CLASS);
    ox_convert_member_lookup(thing_obj(), as_type(user_class), OX_OBJ_FROM_PTR(&thing_get_obj), dest);
    EXPECT_EQ(dest[0], OX_OBJ_FROM_PTR(&thing_get_obj));
    // Although an instance was passed in, it is not bound, so a call would receive only the
    // explicit arguments.
    EXPECT_EQ(dest[1], OX_OBJ_NULL);
}

TEST_F(RuntimeTest, LoadAttrBindsMethods) {
    // Unlike the method lookup, which returns function and self separately, this has to give one
    // object, so the pair is packed into a bound method.
    ox_obj_t bound = ox_load_attr(thing_obj(), OX_QSTR_get);
    ASSERT_TRUE(ox_obj_is_type(bound, &ox_type_bound_meth));
    // One argument is given but thing_get takes two: the bound method puts the instance in front,
    // which gives (thing, 7).
    ox_obj_t pair = ox_call_function_1(bound, num(7));
    size_t n;
    ox_obj_t *items;
    ox_obj_tuple_get(pair, &n, &items);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(items[0], thing_obj());
    EXPECT_EQ(items[1], num(7));
    // Two fetches of the same method are equal and hash alike.
    ox_obj_t again = ox_load_attr(thing_obj(), OX_QSTR_get);
    // Each fetch makes a new object, so equality has to compare the function and self inside. The
    // hashes must then agree too, or equal methods would be different dict keys.
    EXPECT_NE(bound, again);
    EXPECT_TRUE(ox_obj_equal(bound, again));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, bound), ox_unary_op(OX_UNARY_OP_HASH, again));
    EXPECT_FALSE(ox_obj_equal(bound, ox_load_attr(thing_obj(), OX_QSTR_index)));
    // The bound method's argument array is released after the call.
    EXPECT_EQ(ox_pystack_usage(), 0u);
}

TEST_F(RuntimeTest, StoreAttr) {
    ox_store_attr(thing_obj(), OX_QSTR_value, num(3));
    EXPECT_EQ(thing_stored, num(3));
    // `count` can be read from the method table, but that table is constant and the handler does
    // not accept the name, so the store fails.
    vm_raised r = vm_catch([&] { ox_store_attr(thing_obj(), OX_QSTR_count, num(3)); });
    EXPECT_EQ(r.type, &ox_type_AttributeError);
    EXPECT_EQ(r.message, "can't set attribute 'count'");
    // Left has no attribute handler at all, and the error is the same.
    r = vm_catch([&] { ox_store_attr(left_obj(), OX_QSTR_count, num(3)); });
    EXPECT_EQ(r.message, "can't set attribute 'count'");
}

TEST_F(RuntimeTest, ProtectedLoadSwallowsAttributeErrorsOrEverything) {
    // The lambda captures nothing, so it converts to the plain function pointer a slot needs.
    auto raising_attr = [](ox_obj_t, qstr attr, ox_obj_t *) {
        if (attr == OX_QSTR_value) {
            ox_raise_ValueError(OX_ERROR_TEXT("bad"));
        }
        ox_raise_AttributeError(OX_ERROR_TEXT("no"));
    };
    auto storage = ox_type_record(qstr_from_str("Raiser"), OX_TYPE_FLAG_NONE, ox_slot_attr(raising_attr));
    // The object points into `storage`, so both stay local to the test and neither may leave it.
    ox_obj_base_t raiser = {as_type(storage)};
    ox_obj_t o = OX_OBJ_FROM_PTR(&raiser);
    ox_obj_t dest[2] = {num(1), num(1)};
    // With false only AttributeError is swallowed and shown as a null dest[0]; the ValueError in
    // the next call passes through.
    ox_load_method_protected(o, OX_QSTR_key, dest, false);
    EXPECT_EQ(dest[0], OX_OBJ_NULL);
    vm_raised r = vm_catch([&] { ox_load_method_protected(o, OX_QSTR_value, dest, false); });
    EXPECT_EQ(r.type, &ox_type_ValueError);
    // Set to a non-null value again, so that the null afterwards comes from the next call and not
    // from an earlier one.
    dest[0] = num(1);
    ox_load_method_protected(o, OX_QSTR_value, dest, true);
    EXPECT_EQ(dest[0], OX_OBJ_NULL);
}

// ---------------------------------------------------------------------------
// Calls.

ox_obj_t f0() { return num(0); }
// Each argument becomes one decimal digit, so a wrong order or a shifted argument shows in the
// result: 1, 2, 3 gives 123.
ox_obj_t f3(ox_obj_t a, ox_obj_t b, ox_obj_t c) {
    return num(OX_OBJ_SMALL_INT_VALUE(a) * 100 + OX_OBJ_SMALL_INT_VALUE(b) * 10 + OX_OBJ_SMALL_INT_VALUE(c));
}
ox_obj_t fvar(size_t n_args, const ox_obj_t *) { return num(ox_int_t(n_args)); }
// Packs three facts into one number: positional count times 100, keyword count times 10, plus the
// value of `key`, or 0 if it is absent.
ox_obj_t fkw(size_t n_args, const ox_obj_t *, ox_map_t *kw) {
    ox_map_elem_t *e = ox_map_lookup(kw, OX_OBJ_NEW_QSTR(OX_QSTR_key), OX_MAP_LOOKUP);
    return num(ox_int_t(n_args) * 100 + ox_int_t(kw->used) * 10 + (e ? OX_OBJ_SMALL_INT_VALUE(e->value) : 0));
}
OX_DEFINE_CONST_FUN_OBJ_0(f0_obj, f0);
OX_DEFINE_CONST_FUN_OBJ_1(raise_value_error_obj, raise_value_error);
OX_DEFINE_CONST_FUN_OBJ_3(f3_obj, f3);
// The bounds are one to two positional arguments, both inclusive.
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(fvar_obj, 1, 2, fvar);
OX_DEFINE_CONST_FUN_OBJ_KW(fkw_obj, 1, fkw);

TEST_F(RuntimeTest, BuiltinFunctionsCheckTheirCounts) {
    // Positional values come first, followed by name and value pairs. With three positional and
    // one keyword, the pair is `key` = 4, so fkw returns 3 * 100 + 1 * 10 + 4 = 314.
    ox_obj_t args[6] = {num(1), num(2), num(3), OX_OBJ_NEW_QSTR(OX_QSTR_key), num(4), num(0)};
    EXPECT_EQ(ox_call_function_0(OX_OBJ_FROM_PTR(&f0_obj)), num(0));
    EXPECT_EQ(ox_call_function_n_kw(OX_OBJ_FROM_PTR(&f3_obj), 3, 0, args), num(123));
    EXPECT_EQ(ox_call_function_n_kw(OX_OBJ_FROM_PTR(&fvar_obj), 2, 0, args), num(2));
    // Keywords arrive as a map over the pairs after the positional values.
    EXPECT_EQ(ox_call_function_n_kw(OX_OBJ_FROM_PTR(&fkw_obj), 3, 1, args), num(314));
    struct Case {
        const void *fun;
        size_t n_args, n_kw;
        const char *message;
    };
    // The counts alone decide these errors. For f3 with two values and one keyword, the keyword
    // complaint wins over the wrong positional count.
    const std::vector<Case> cases = {
        {&f0_obj, 1, 0, "function takes 0 positional arguments but 1 were given"},
        {&f3_obj, 2, 0, "function takes 3 positional arguments but 2 were given"},
        {&f3_obj, 2, 1, "function doesn't take keyword arguments"},
        {&fvar_obj, 3, 0, "function expected at most 2 arguments, got 3"},
        {&fvar_obj, 0, 0, "function missing 1 required positional arguments"},
        {&fkw_obj, 0, 1, "function missing 1 required positional arguments"},
    };
    for (const Case &c : cases) {
        vm_raised r = vm_catch([&] { ox_call_function_n_kw(OX_OBJ_FROM_PTR(c.fun), c.n_args, c.n_kw, args); });
        EXPECT_EQ(r.type, &ox_type_TypeError);
        EXPECT_EQ(r.message, c.message);
    }
}

TEST_F(RuntimeTest, CallMethodPutsSelfFirstWhenPresent) {
    // Layout is function, self, then arguments. The count leaves self out: 2 arguments plus self 7
    // reach f3 as 7, 8, 9.
    ox_obj_t with_self[5] = {OX_OBJ_FROM_PTR(&f3_obj), num(7), num(8), num(9)};
    EXPECT_EQ(ox_call_method_n_kw(2, 0, with_self), num(789));
    // With a null self the slot is skipped but still takes up its place, so the arguments begin at
    // index 2 in both forms and all three are counted.
    ox_obj_t without_self[5] = {OX_OBJ_FROM_PTR(&f3_obj), OX_OBJ_NULL, num(4), num(5), num(6)};
    EXPECT_EQ(ox_call_method_n_kw(3, 0, without_self), num(456));
}

TEST_F(RuntimeTest, CallingANonCallableNamesItsType) {
    vm_raised r = vm_catch([&] { ox_call_function_0(num(3)); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(r.message, "'int' object isn't callable");
    r = vm_catch([&] { ox_call_function_0(left_obj()); });
    EXPECT_EQ(r.message, "'Left' object isn't callable");
}

TEST_F(RuntimeTest, ProtectedCallPrintsToTheConsoleAndSwallows) {
    boot_output_t console;
    boot_output_start(&console);
    console_set_capture(&console);
    // Starts as a non-null value, so the null checked below must come from the protected call.
    ox_obj_t result = num(0);
    vm_raised r = vm_catch([&] { result = ox_call_function_1_protected(OX_OBJ_FROM_PTR(&raise_value_error_obj), num(1)); });
    // The capture ends before any check, because the buffer is a local and the console must not
    // keep a pointer to it. vm_catch makes sure this line is reached even if an exception escapes
    // the call.
    console_set_capture(nullptr);
    EXPECT_EQ(r.type, nullptr);
    EXPECT_EQ(result, OX_OBJ_NULL);
    // The string is built from the recorded length, so it does not depend on a terminator. The
    // console writes line ends as \r\n.
    EXPECT_EQ(std::string(console.text, console.len), "ValueError: bad\r\n");
    EXPECT_EQ(ox_call_function_1_protected(OX_OBJ_FROM_PTR(&thing_index_obj), num(4)), num(4));
}

// ---------------------------------------------------------------------------
// Iteration.

TEST_F(RuntimeTest, NativeIteratorsStepAndExposeNext) {
    countdown_t c = {{as_type(countdown_storage)}, 2};
    // A type flagged as its own iterator needs no buffer, so null is fine here; seq_getiter would
    // write through it.
    ox_obj_t it = ox_getiter(OX_OBJ_FROM_PTR(&c), nullptr);
    EXPECT_EQ(it, OX_OBJ_FROM_PTR(&c));
    // Countdown has no method table, so the runtime supplies `__next__` from the native step
    // function.
    ox_obj_t next = ox_load_attr(it, OX_QSTR___next__);
    EXPECT_EQ(ox_call_function_0(next), num(2));
    // The fetched method and the direct step share the state in the object: the method took the 2,
    // so this gives 1.
    EXPECT_EQ(ox_iternext(it), num(1));
    EXPECT_EQ(ox_iternext(it), OX_OBJ_STOP_ITERATION);
    // The direct step returns a sentinel at the end, but a caller of `__next__` expects an
    // exception, so the sentinel is turned into StopIteration.
    vm_raised r = vm_catch([&] { ox_call_function_0(next); });
    EXPECT_EQ(r.type, &ox_type_StopIteration);
}

TEST_F(RuntimeTest, IterationErrors) {
    vm_raised r = vm_catch([&] { ox_getiter(left_obj(), nullptr); });
    EXPECT_EQ(r.message, "'Left' object isn't iterable");
    // Stepping an object is a separate check from asking for its iterator, with its own message.
    r = vm_catch([&] { ox_iternext(left_obj()); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(r.message, "'Left' object isn't an iterator");
}

}  // namespace
