// The bytecode interpreter on hand-assembled code: arithmetic, loops,
// handler blocks and their unwinding, tracebacks, the pending-exception poll
// and the iteration buffer on the value stack.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "py/bc0.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/gc.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/ox_state.h"
#include "py/runtime.h"
#include "py/vm.h"
#include "vm_asm.h"
#include "vm_fixture.h"
#include "vm_source.h"

namespace {

// Builds a small int, which carries its value in the object word itself, so tests can compare
// results with plain ==, as in EXPECT_EQ(result, num(9)).
ox_obj_t num(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }
ox_obj_t type_obj(const ox_obj_type_t *t) { return OX_OBJ_FROM_PTR(t); }

// Comparing text lets one check cover big ints and nested containers, which cannot be compared as
// object words.
std::string repr(ox_obj_t o) { return vm_print_to_string(o, PRINT_REPR); }

// The traceback of exc as "line:block" entries, innermost first.
std::string traceback_lines(ox_obj_t exc) {
    size_t n;
    size_t *values;
    // The traceback comes back as a flat array of three values per entry: file name, line, block
    // name. n counts the values, not the entries, hence the step of 3.
    ox_obj_exception_get_traceback(exc, &n, &values);
    std::string out;
    for (size_t i = 0; i < n; i += 3) {
        // values[i], the file name, is left out. Two entries such as (prog.py, 9, inner) and
        // (prog.py, 3, outer) become "9:inner 3:outer"; no traceback gives an empty string.
        out += (out.empty() ? "" : " ") + std::to_string(values[i + 1]) + ":" + qstr_str(values[i + 2]);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Native helpers the test programs call.

std::string events;

// There is no return statement because the raise leaves by a non-local jump.
ox_obj_t raise_value_error() { ox_raise_ValueError(OX_ERROR_TEXT("boom")); }
OX_DEFINE_CONST_FUN_OBJ_0(raise_value_error_obj, raise_value_error);
ox_obj_t raise_type_error() { ox_raise_TypeError(OX_ERROR_TEXT("bad")); }
OX_DEFINE_CONST_FUN_OBJ_0(raise_type_error_obj, raise_type_error);

// Leaves a mark in events, so a test can tell both whether a finally body ran and how many times.
ox_obj_t log_call() {
    events += "log ";
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(log_call_obj, log_call);

// Schedules a keyboard interrupt on its third call.
int ticks;
ox_obj_t tick() {
    // The interrupt is only scheduled here. The call still returns None normally, and the
    // exception appears when the interpreter next polls. The comparison is with exactly 3, so a
    // fourth call would not schedule another; SetUp puts the counter back to zero.
    if (++ticks == 3) {
        ox_sched_keyboard_interrupt();
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(tick_obj, tick);

// A context manager that logs its calls; `swallow` makes __exit__ answer true.
struct cm_t {
    // The object header has to be the first member, because a pointer to the struct is used as a
    // pointer to an object.
    ox_obj_base_t base;
    char name;
    bool swallow;
};
ox_obj_t cm_enter(ox_obj_t self) {
    events += std::string("enter ") + OX_OBJ_TO_PTR<cm_t>(self)->name + " ";
    // The value bound by "with" is the character code of the name, for example 97 for 'a'.
    return num(OX_OBJ_TO_PTR<cm_t>(self)->name);
}
OX_DEFINE_CONST_FUN_OBJ_1(cm_enter_obj, cm_enter);
// args[0] is the manager itself, followed by the exception's type, value and traceback. The
// function is registered with a minimum of one argument but reads up to args[3], so it relies on
// being called with all three exception arguments.
ox_obj_t cm_exit(size_t n_args, const ox_obj_t *args) {
    const cm_t *self = OX_OBJ_TO_PTR<cm_t>(args[0]);
    // The number logged is the argument count without self. Leaving a block named 'b' without an
    // exception logs "exit b(3,None,None) ", and leaving 's' on a ValueError logs "exit
    // s(3,ValueError,None) ".
    events += std::string("exit ") + self->name + "(" + std::to_string(n_args - 1) + "," +
              (args[1] == ox_const_none ? "None" : qstr_str(OX_OBJ_TO_PTR<ox_obj_type_t>(args[1])->name)) +
              (args[3] == ox_const_none ? ",None" : ",?") + ") ";
    // A true answer makes the interpreter drop the exception in flight; a false one lets it go on.
    return ox_obj_new_bool(self->swallow);
}
OX_DEFINE_CONST_FUN_OBJ_VAR(cm_exit_obj, 1, cm_exit);
// `send` stands in for any method name: it schedules a keyboard interrupt.
ox_obj_t cm_kick(ox_obj_t) {
    ox_sched_keyboard_interrupt();
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(cm_kick_obj, cm_kick);
const ox_rom_map_elem_t cm_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&cm_enter_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&cm_exit_obj)},
    {OX_ROM_QSTR(OX_QSTR_send), OX_ROM_PTR(&cm_kick_obj)},
};
OX_DEFINE_CONST_DICT(cm_locals, cm_locals_table);
OX_DEFINE_CONST_OBJ_TYPE(cm_type, OX_QSTR_object, OX_TYPE_FLAG_NONE, ox_slot_locals_dict(&cm_locals));

// The manager is a collected object, so the caller must hold it on the machine stack or hand it
// straight to the call.
ox_obj_t new_cm(char name, bool swallow = false) {
    auto *cm = ox_obj_malloc<cm_t>(&cm_type);
    cm->name = name;
    cm->swallow = swallow;
    return OX_OBJ_FROM_PTR(cm);
}

// An iterator whose only way to end is a __next__ that raises StopIteration
// (three items, then the raise); it keeps the exception it raised.
struct raising_iter_t {
    ox_obj_base_t base;
    // Counts down to zero, so an iterator started with 3 yields 3, 2 and 1 and raises on the
    // fourth call.
    ox_int_t left;
};
// The for loop swallows the exception, so this is the test's one way to inspect the very object
// that was raised. SetUp clears it.
ox_obj_t raised_stop = OX_OBJ_NULL;
ox_obj_t raising_iter_next(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<raising_iter_t>(self_in);
    if (self->left == 0) {
        raised_stop = ox_obj_new_exception(&ox_type_StopIteration);
        nlr_raise(raised_stop);
    }
    // The post-decrement yields the old value, so the last item is 1 and not 0.
    return num(self->left--);
}
OX_DEFINE_CONST_FUN_OBJ_1(raising_iter_next_obj, raising_iter_next);
// The iterator is its own iterator and ignores the buffer the loop offers. The type has no native
// next slot, which forces the loop through the __next__ method and its raise.
ox_obj_t raising_iter_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *) { return self_in; }
const ox_rom_map_elem_t raising_iter_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___next__), OX_ROM_PTR(&raising_iter_next_obj)},
};
OX_DEFINE_CONST_DICT(raising_iter_locals, raising_iter_locals_table);
OX_DEFINE_CONST_OBJ_TYPE(raising_iter_type, OX_QSTR_object, OX_TYPE_FLAG_NONE,
                         ox_slot_getiter(raising_iter_getiter), ox_slot_locals_dict(&raising_iter_locals));

// A sequence whose subscript takes a slice it does not keep: it reports
// the slice's parts and where the slice record lives.
ox_obj_t stack_sliced_stored = OX_OBJ_NULL;
// One slot serves loads and stores: value is OX_OBJ_SENTINEL for a load and the new item for a
// store.
ox_obj_t stack_sliced_subscr(ox_obj_t, ox_obj_t index, ox_obj_t value) {
    const auto *slice = OX_OBJ_TO_PTR<ox_obj_slice_t>(index);
    // Everything is read out during the call, since a slice on the stack is gone once the
    // subscript ends. The fourth part is False when the slice record does not lie on the collected
    // heap.
    ox_obj_t parts[4] = {slice->start, slice->stop, slice->step, ox_obj_new_bool(gc_ptr_on_heap(slice))};
    if (value != OX_OBJ_SENTINEL) {
        stack_sliced_stored = value;
    }
    return ox_obj_new_tuple(4, parts);
}
// OX_TYPE_FLAG_STACK_SLICE is the type's promise not to keep the slice after the subscript
// returns. A type that stored the slice must not set it.
OX_DEFINE_CONST_OBJ_TYPE(stack_sliced_type, OX_QSTR_object, OX_TYPE_FLAG_STACK_SLICE,
                         ox_slot_subscr(stack_sliced_subscr));

class VmExecTest : public VmTest {
protected:
    void SetUp() override {
        // The base set-up comes first because it creates the interpreter instance. The variables
        // reset below are outside that instance and would otherwise carry over from the previous
        // test.
        VmTest::SetUp();
        events.clear();
        ticks = 0;
        raised_stop = OX_OBJ_NULL;
    }

    static ox_obj_t call(ox_obj_t fun, std::initializer_list<ox_obj_t> args = {}) {
        // The list's backing array lives until the end of the caller's full expression, so
        // args.begin() stays valid for the whole call. The 0 is the number of keyword arguments.
        return ox_call_function_n_kw(fun, args.size(), 0, args.begin());
    }
};

// ---------------------------------------------------------------------------
// Arithmetic and loops.

TEST_F(VmExecTest, BinaryOperatorsIncludingSmallIntOverflow) {
    // 1073741823 is 2^30 - 1 and -1073741824 is -2^30, the ends of a 31-bit signed range, so one
    // step further leaves the small ints where they have that width. 7 // -2 is -4 because Python
    // rounds down, while C++ division would give -3.
    struct {
        ox_binary_op_t op;
        ox_int_t a, b;
        const char *expected;
    } cases[] = {
        {OX_BINARY_OP_ADD, 2, 3, "5"},
        {OX_BINARY_OP_ADD, 1073741823, 1, "1073741824"},
        {OX_BINARY_OP_INPLACE_ADD, -1073741824, -1, "-1073741825"},
        {OX_BINARY_OP_SUBTRACT, -1073741824, 1, "-1073741825"},
        {OX_BINARY_OP_INPLACE_SUBTRACT, 10, 4, "6"},
        {OX_BINARY_OP_LESS, 2, 3, "True"},
        {OX_BINARY_OP_MORE, 2, 3, "False"},
        {OX_BINARY_OP_LESS_EQUAL, 3, 3, "True"},
        {OX_BINARY_OP_MORE_EQUAL, 2, 3, "False"},
        {OX_BINARY_OP_MULTIPLY, 6, -7, "-42"},
        {OX_BINARY_OP_FLOOR_DIVIDE, 7, -2, "-4"},
    };
    for (const auto &c : cases) {
        // The operator is part of the assembled code, so every case needs its own function.
        BcModule m("t.py");
        BcFun f(m, "f");
        f.params({"a", "b"}).load_fast(0).load_fast(1).binop(c.op).ret();
        EXPECT_EQ(repr(call(m.function(f), {num(c.a), num(c.b)})), c.expected) << int(c.op) << " " << c.a;
    }
}

TEST_F(VmExecTest, ConstantsOfEveryForm) {
    BcModule m("t.py");
    BcFun f(m, "f");
    // The pairs -17/-16 and 47/48 lie on both sides of the ends of a 64-value range, so an
    // encoding that changes at either end is checked from both sides.
    f.load_int(-16).load_int(47).load_int(48).load_int(-17).load_int(100000).load_str("hi");
    f.load_const(ox_obj_new_list(0, nullptr)).op(OX_BC_LOAD_CONST_TRUE).op(OX_BC_LOAD_CONST_FALSE).load_none();
    // The count must match the pushes above: five ints, one string, the list, True, False and None
    // make ten.
    f.op_uint(OX_BC_BUILD_TUPLE, 10).ret();
    EXPECT_EQ(repr(call(m.function(f))), "(-16, 47, 48, -17, 100000, 'hi', [], True, False, None)");
}

// def f(n): i = 0; s = 0; while i < n: s += i; i += 1; return s
TEST_F(VmExecTest, WhileLoopWithBackwardJump) {
    BcModule m("t.py");
    BcFun f(m, "f");
    // Slot 0 is n, slot 1 is i and slot 2 is s. The first jump goes to the condition at label 1,
    // so the body is skipped entirely when n is 0.
    f.params({"n"}).load_int(0).store_fast(1).load_int(0).store_fast(2).jump(OX_BC_JUMP, 1);
    f.label(0).load_fast(2).load_fast(1).binop(OX_BINARY_OP_INPLACE_ADD).store_fast(2);
    f.load_fast(1).load_int(1).binop(OX_BINARY_OP_INPLACE_ADD).store_fast(1);
    // The condition sits below the body, so each round takes a single conditional jump backwards
    // to label 0. When it fails, control falls through to the return.
    f.label(1).load_fast(1).load_fast(0).binop(OX_BINARY_OP_LESS).jump(OX_BC_POP_JUMP_IF_TRUE, 0);
    f.load_fast(2).ret();
    ox_obj_t fun = m.function(f);
    // 0 + 1 + ... + 99 is 99 * 100 / 2 = 4950. With n = 0 the body does not run and s keeps its
    // initial 0.
    EXPECT_EQ(repr(call(fun, {num(100)})), "4950");
    EXPECT_EQ(repr(call(fun, {num(0)})), "0");
}

// def f(t): s = 0; for x in t: s += x; return s
void assemble_sum_loop(BcFun &f) {
    // Slot 0 is t, slot 1 is s and slot 2 is x. GET_ITER_STACK builds the iterator in a buffer on
    // the value stack, which is what lets the loop run without a heap allocation.
    f.params({"t"}).load_int(0).store_fast(1).load_fast(0).op(OX_BC_GET_ITER_STACK);
    // FOR_ITER pushes the next item, or takes the iterator off the stack and jumps to label 1 when
    // there is none.
    f.label(0).jump(OX_BC_FOR_ITER, 1).store_fast(2);
    f.load_fast(1).load_fast(2).binop(OX_BINARY_OP_INPLACE_ADD).store_fast(1).jump(OX_BC_JUMP, 0);
    f.label(1).load_fast(1).ret();
}

TEST_F(VmExecTest, ForLoopOverATupleAllocatesNothing) {
    BcModule m("t.py");
    BcFun f(m, "f");
    assemble_sum_loop(f);
    ox_obj_t fun = m.function(f);
    ox_obj_t items[] = {num(1), num(2), num(3), num(4)};
    ox_obj_t tuple = ox_obj_new_tuple(4, items);
    gc_info_t before, after;
    // The function and the tuple are created before the first reading, and the result is printed
    // after the second, so the two readings enclose the call alone.
    gc_info(&before);
    ox_obj_t result = call(fun, {tuple});
    gc_info(&after);
    EXPECT_EQ(repr(result), "10");
    EXPECT_EQ(after.used, before.used);
    // The frame of the finished call has been given back to the Python stack.
    EXPECT_EQ(ox_pystack_usage(), 0u);
}

TEST_F(VmExecTest, ForLoopEndsAtARaisedStopIterationWithoutTraceback) {
    BcModule m("t.py");
    BcFun f(m, "f");
    assemble_sum_loop(f);
    auto *it = ox_obj_malloc<raising_iter_t>(&raising_iter_type);
    it->left = 3;
    // The items are 3, 2 and 1, whose sum is 6. Had the loop let the StopIteration through, the
    // call would have raised and not returned a value.
    EXPECT_EQ(repr(call(m.function(f), {OX_OBJ_FROM_PTR(it)})), "6");
    ASSERT_NE(raised_stop, OX_OBJ_NULL);
    // Ending a loop is not an error, so the interpreter must not add a traceback entry to the
    // exception it consumes.
    EXPECT_EQ(traceback_lines(raised_stop), "");
}

TEST_F(VmExecTest, CollectionBuildersAndComprehensionStores) {
    BcModule m("t.py");
    BcFun f(m, "f");
    // [1, 2] + list built by STORE_COMP, a dict by STORE_MAP and STORE_COMP.
    f.load_int(1).load_int(2).op_uint(OX_BC_BUILD_LIST, 2);
    // The operand packs two things: the low two bits name the kind of container, and the rest says
    // how far below the top of the stack it lies. The list is 1 below the item 9.
    f.op_uint(OX_BC_BUILD_LIST, 0).load_int(9).op_uint(OX_BC_STORE_COMP, (1 << 2) | OX_BC_STORE_COMP_LIST);
    // The 2 takes nothing off the stack: the dict starts empty and both entries are stored later.
    // STORE_MAP expects the value below the key.
    f.op_uint(OX_BC_BUILD_MAP, 2).load_int(5).load_str("k").op(OX_BC_STORE_MAP);
    // Key and value both lie above the dict, so its distance is 2 here.
    f.load_int(6).load_str("j").op_uint(OX_BC_STORE_COMP, (2 << 2) | OX_BC_STORE_COMP_DICT);
    f.op_uint(OX_BC_BUILD_TUPLE, 3).ret();
    EXPECT_EQ(repr(call(m.function(f))), "([1, 2], [9], {'k': 5, 'j': 6})");
}

// x[1:2], x[1:2:3] = v on a type that takes a temporary slice, and on a list.
TEST_F(VmExecTest, SliceSubscriptsUseAStackSliceWhereTheTypeAllows) {
    BcModule m("t.py");
    BcFun load(m, "load");
    load.params({"x"}).load_fast(0).load_int(1).load_int(2).op_uint(OX_BC_BUILD_SLICE, 2).op(OX_BC_LOAD_SUBSCR).ret();
    BcFun store(m, "store");
    // STORE_SUBSCR expects the value lowest, then the object, then the index, so the 9 is pushed
    // before x.
    store.params({"x"}).load_int(9).load_fast(0).load_int(1).load_int(2).load_int(3).op_uint(OX_BC_BUILD_SLICE, 3);
    store.op(OX_BC_STORE_SUBSCR).load_none().ret();
    ox_obj_t seq = OX_OBJ_FROM_PTR(ox_obj_malloc<ox_obj_base_t>(&stack_sliced_type));
    // A two-part slice has None as its step. The final False is the point of the test: the slice
    // record was not on the heap.
    EXPECT_EQ(repr(call(m.function(load), {seq})), "(1, 2, None, False)");
    // SetUp does not reset this variable, so it is cleared here to make sure the value seen below
    // comes from this store.
    stack_sliced_stored = OX_OBJ_NULL;
    EXPECT_EQ(call(m.function(store), {seq}), ox_const_none);
    EXPECT_EQ(stack_sliced_stored, num(9));
    ox_obj_t items[] = {num(5), num(6), num(7)};
    // The same bytecode on a list takes items 1 up to but not including 2 of [5, 6, 7], which is
    // [6].
    EXPECT_EQ(repr(call(m.function(load), {ox_obj_new_list(3, items)})), "[6]");
}

TEST_F(VmExecTest, StackShuffles) {
    BcModule m("t.py");
    BcFun f(m, "f");
    // a b c -> ROT_THREE -> c a b; DUP_TOP_TWO -> c a b a b; ROT_TWO -> c a b b a
    f.load_int(1).load_int(2).load_int(3).op(OX_BC_ROT_THREE).op(OX_BC_DUP_TOP_TWO).op(OX_BC_ROT_TWO);
    // DUP_TOP and POP_TOP cancel out. BUILD_TUPLE keeps the order from bottom to top, so c a b b a
    // with a=1, b=2, c=3 reads (3, 1, 2, 2, 1).
    f.op(OX_BC_DUP_TOP).op(OX_BC_POP_TOP).op_uint(OX_BC_BUILD_TUPLE, 5).ret();
    EXPECT_EQ(repr(call(m.function(f))), "(3, 1, 2, 2, 1)");
}

TEST_F(VmExecTest, UnboundLocalRaisesNameError) {
    for (uint8_t opcode : {OX_BC_LOAD_FAST_N, OX_BC_DELETE_FAST}) {
        BcModule m("t.py");
        BcFun f(m, "f");
        // Slot 0 is declared but not assigned. The opcode is written directly with its operand, so
        // the load is tested in this form whatever load_fast would choose.
        f.locals(1).op_uint(opcode, 0).load_none().ret();
        ox_obj_t fun = m.function(f);
        vm_raised r = vm_catch([&] { call(fun); });
        EXPECT_EQ(r.type, &ox_type_NameError);
        EXPECT_EQ(r.message, "local variable referenced before assignment");
    }
}

TEST_F(VmExecTest, InvalidOpcodeEndsTheFrameWithoutHandlersOrTraceback) {
    BcModule m("t.py");
    BcFun f(m, "f");
    // The invalid opcode stands inside a try block whose handler would return 1. An exception
    // reaching vm_catch therefore shows that the handler was passed over.
    f.exc_depth(1).jump(OX_BC_SETUP_EXCEPT, 0).op(0x00).label(0).load_int(1).ret();
    ox_obj_t fun = m.function(f);
    vm_raised r = vm_catch([&] { call(fun); });
    EXPECT_EQ(r.type, &ox_type_NotImplementedError);
    EXPECT_EQ(r.message, "opcode");
    EXPECT_EQ(traceback_lines(r.exception), "");
}

// ---------------------------------------------------------------------------
// Exceptions and handler blocks.

// try: x = arg() except ValueError as e: x = e  (else: x = None); return x
void assemble_except_value_error(BcFun &f) {
    f.params({"arg"}).locals(2).exc_depth(1);
    f.line(2).jump(OX_BC_SETUP_EXCEPT, 0).load_fast(0).call(0).store_fast(1).jump(OX_BC_POP_EXCEPT_JUMP, 2);
    // The handler starts with the exception on top of the stack. The match consumes a copy, so the
    // original is still there to be bound or raised again.
    f.label(0).line(3).op(OX_BC_DUP_TOP).load_const(type_obj(&ox_type_ValueError));
    f.binop(OX_BINARY_OP_EXCEPTION_MATCH).jump(OX_BC_POP_JUMP_IF_FALSE, 1);
    f.store_fast(1).jump(OX_BC_POP_EXCEPT_JUMP, 2);
    // Reached when the type did not match: END_FINALLY finds the exception still on the stack and
    // raises it again.
    f.label(1).op(OX_BC_END_FINALLY);
    f.label(2).line(5).load_fast(1).ret();
}

TEST_F(VmExecTest, ExceptClauseCatchesMatchingException) {
    BcModule m("t.py");
    BcFun f(m, "f");
    assemble_except_value_error(f);
    ox_obj_t fun = m.function(f);
    ox_obj_t caught = call(fun, {OX_OBJ_FROM_PTR(&raise_value_error_obj)});
    EXPECT_TRUE(ox_obj_is_type(caught, &ox_type_ValueError));
    EXPECT_EQ(vm_exception_text(caught), "boom");
    EXPECT_EQ(traceback_lines(caught), "2:f");
    // The second call raises nothing, so x is the None that log_call returned. It also shows that
    // the function can run again after an earlier exception.
    EXPECT_EQ(repr(call(fun, {OX_OBJ_FROM_PTR(&log_call_obj)})), "None");
}

TEST_F(VmExecTest, UnmatchedExceptionIsReraisedWithOneEntryPerFrame) {
    BcModule m("t.py");
    BcFun f(m, "f");
    assemble_except_value_error(f);
    ox_obj_t fun = m.function(f);
    vm_raised r = vm_catch([&] { call(fun, {OX_OBJ_FROM_PTR(&raise_type_error_obj)}); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(traceback_lines(r.exception), "2:f");
    EXPECT_EQ(ox_pystack_usage(), 0u);
}

TEST_F(VmExecTest, TracebackNamesFileLineAndBlockOfEveryFrame) {
    BcModule m("prog.py");
    BcFun inner(m, "inner");
    inner.line(7).load_const(OX_OBJ_FROM_PTR(&raise_value_error_obj)).line(9).call(0).ret();
    BcFun outer(m, "outer");
    outer.params({"g"}).line(3).load_fast(0).call(0).ret();
    ox_obj_t inner_fun = m.function(inner);
    ox_obj_t outer_fun = m.function(outer);
    vm_raised r = vm_catch([&] { call(outer_fun, {inner_fun}); });
    ASSERT_EQ(r.type, &ox_type_ValueError);
    EXPECT_EQ(traceback_lines(r.exception), "9:inner 3:outer");
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(r.exception, &n, &values);
    EXPECT_STREQ(qstr_str(values[0]), "prog.py");
}

// try: arg() except: raise   -> the caught exception, its one entry kept.
TEST_F(VmExecTest, BareRaiseReraisesWithoutSecondEntry) {
    BcModule m("t.py");
    BcFun f(m, "f");
    f.params({"arg"}).exc_depth(1);
    f.line(2).jump(OX_BC_SETUP_EXCEPT, 0).load_fast(0).call(0).op(OX_BC_POP_TOP).jump(OX_BC_POP_EXCEPT_JUMP, 1);
    // The exception is popped off the value stack before RAISE_LAST, so the instruction has to
    // find it through the active handler block.
    f.label(0).line(4).op(OX_BC_POP_TOP).op(OX_BC_RAISE_LAST);
    f.label(1).load_none().ret();
    ox_obj_t fun = m.function(f);
    vm_raised r = vm_catch([&] { call(fun, {OX_OBJ_FROM_PTR(&raise_value_error_obj)}); });
    EXPECT_EQ(r.type, &ox_type_ValueError);
    EXPECT_EQ(traceback_lines(r.exception), "2:f");
}

TEST_F(VmExecTest, BareRaiseOutsideHandler) {
    BcModule m("t.py");
    BcFun f(m, "f");
    // No return is needed, since control does not go past the raise.
    f.op(OX_BC_RAISE_LAST);
    ox_obj_t fun = m.function(f);
    vm_raised r = vm_catch([&] { call(fun); });
    EXPECT_EQ(r.type, &ox_type_RuntimeError);
    EXPECT_EQ(r.message, "no active exception to reraise");
}

// try: arg() except: raise TypeError from KeyError
TEST_F(VmExecTest, RaiseFromSetsCauseAndContext) {
    BcModule m("t.py");
    BcFun f(m, "f");
    f.params({"arg"}).exc_depth(1);
    f.jump(OX_BC_SETUP_EXCEPT, 0).load_fast(0).call(0).op(OX_BC_POP_TOP).jump(OX_BC_POP_EXCEPT_JUMP, 1);
    // The exception to raise is pushed first and its cause lies on top. Both are given as types,
    // and the checks below expect instances made from them.
    f.label(0).op(OX_BC_POP_TOP).load_const(type_obj(&ox_type_TypeError)).load_const(type_obj(&ox_type_KeyError));
    f.op(OX_BC_RAISE_FROM);
    f.label(1).load_none().ret();
    ox_obj_t fun = m.function(f);
    vm_raised r = vm_catch([&] { call(fun, {OX_OBJ_FROM_PTR(&raise_value_error_obj)}); });
    ASSERT_EQ(r.type, &ox_type_TypeError);
    ox_obj_exception_t *native = ox_obj_exception_get_native(r.exception);
    EXPECT_TRUE(ox_obj_is_type(native->cause, &ox_type_KeyError));
    EXPECT_TRUE(ox_obj_is_type(native->context, &ox_type_ValueError));
    EXPECT_TRUE(native->suppress_context);
}

// try: arg() except: 1 // 0   -> the ZeroDivisionError's context is the
// exception being handled, although its handler is left.
TEST_F(VmExecTest, ErrorInsideHandlerGetsHandledExceptionAsContext) {
    BcModule m("t.py");
    BcFun f(m, "f");
    f.params({"arg"}).exc_depth(1);
    f.jump(OX_BC_SETUP_EXCEPT, 0).load_fast(0).call(0).op(OX_BC_POP_TOP).jump(OX_BC_POP_EXCEPT_JUMP, 1);
    // The handled exception is dropped from the value stack before the division, so the context
    // cannot be taken from there.
    f.label(0).op(OX_BC_POP_TOP).load_int(1).load_int(0).binop(OX_BINARY_OP_FLOOR_DIVIDE).op(OX_BC_POP_TOP);
    f.jump(OX_BC_POP_EXCEPT_JUMP, 1);
    f.label(1).load_none().ret();
    ox_obj_t fun = m.function(f);
    vm_raised r = vm_catch([&] { call(fun, {OX_OBJ_FROM_PTR(&raise_value_error_obj)}); });
    ASSERT_EQ(r.type, &ox_type_ZeroDivisionError);
    EXPECT_TRUE(ox_obj_is_type(ox_obj_exception_get_native(r.exception)->context, &ox_type_ValueError));
}

// try: <body> finally: log()  with the body given by the test.
void assemble_try_finally(BcFun &f, void (*body)(BcFun &), void (*final_body)(BcFun &)) {
    f.params({"arg"}).exc_depth(1).jump(OX_BC_SETUP_FINALLY, 0);
    body(f);
    // Leaving the body normally pushes None, which tells END_FINALLY that nothing is pending. A
    // return or an exception arrives at label 0 with its own state instead, so one copy of the
    // final body serves every way out.
    f.load_none().label(0);
    final_body(f);
    // This return is reached when END_FINALLY finds nothing pending. If the interpreter lost a
    // pending return or exception, the test would get "fell through" and fail.
    f.op(OX_BC_END_FINALLY).load_str("fell through").ret();
}

void body_return_one(BcFun &f) { f.load_int(1).ret(); }
void body_raise(BcFun &f) { f.load_fast(0).call(0).op(OX_BC_POP_TOP); }
void final_log(BcFun &f) { f.load_const(OX_OBJ_FROM_PTR(&log_call_obj)).call(0).op(OX_BC_POP_TOP); }
void final_return_two(BcFun &f) { f.load_int(2).ret(); }

TEST_F(VmExecTest, ReturnThroughFinallyRunsItThenReturns) {
    BcModule m("t.py");
    BcFun f(m, "f");
    assemble_try_finally(f, body_return_one, final_log);
    EXPECT_EQ(repr(call(m.function(f), {ox_const_none})), "1");
    EXPECT_EQ(events, "log ");
}

TEST_F(VmExecTest, ReturnInsideFinallyOverridesReturnAndException) {
    BcModule m("t.py");
    BcFun overrides_return(m, "f");
    assemble_try_finally(overrides_return, body_return_one, final_return_two);
    // The return in the final body ends the frame before END_FINALLY, so the pending 1 is
    // discarded.
    EXPECT_EQ(repr(call(m.function(overrides_return), {ox_const_none})), "2");

    BcFun overrides_exception(m, "g");
    assemble_try_finally(overrides_exception, body_raise, final_return_two);
    // In the same way the pending ValueError is dropped, and the call returns 2 with no exception.
    EXPECT_EQ(repr(call(m.function(overrides_exception), {OX_OBJ_FROM_PTR(&raise_value_error_obj)})), "2");
    EXPECT_EQ(ox_pystack_usage(), 0u);
}

TEST_F(VmExecTest, ExceptionThroughFinallyRunsItThenPropagates) {
    BcModule m("t.py");
    BcFun f(m, "f");
    assemble_try_finally(f, body_raise, final_log);
    ox_obj_t fun = m.function(f);
    vm_raised r = vm_catch([&] { call(fun, {OX_OBJ_FROM_PTR(&raise_value_error_obj)}); });
    EXPECT_EQ(r.type, &ox_type_ValueError);
    EXPECT_EQ(events, "log ");
}

// 42 stays on the stack below the loop:
// for x in (1, 2):
//     with a:
//         with b:
//             break
// return (42, 'done')
TEST_F(VmExecTest, BreakOutOfNestedWithBlocksExitsInnermostFirst) {
    BcModule m("t.py");
    BcFun f(m, "f");
    ox_obj_t items[] = {num(1), num(2)};
    // Slots 0 and 1 are the managers and slot 2 is x. The exception depth is 2 because both with
    // blocks are open at once. The 42 below the iterator shows whether the break removes exactly
    // what the loop had pushed.
    f.params({"a", "b"}).locals(3).exc_depth(2).load_int(42);
    f.load_const(ox_obj_new_tuple(2, items)).op(OX_BC_GET_ITER_STACK);
    f.label(0).jump(OX_BC_FOR_ITER, 3).store_fast(2);
    // SETUP_WITH calls __enter__ and leaves its result on the stack; there is no "as" target, so
    // it is popped.
    f.load_fast(0).jump(OX_BC_SETUP_WITH, 1).op(OX_BC_POP_TOP);
    f.load_fast(1).jump(OX_BC_SETUP_WITH, 2).op(OX_BC_POP_TOP);
    // The break goes through 2 handler blocks. The flag says that it also leaves the for loop, so
    // the iterator has to come off the stack before the jump to label 4.
    f.unwind_jump(4, 2 | OX_BC_UNWIND_FROM_FOR);
    f.load_none().label(2).op(OX_BC_WITH_CLEANUP).op(OX_BC_END_FINALLY);
    f.load_none().label(1).op(OX_BC_WITH_CLEANUP).op(OX_BC_END_FINALLY);
    f.jump(OX_BC_JUMP, 0);
    // The normal end of the loop and the break meet here, and both must arrive with just the 42 on
    // the stack.
    f.label(3).label(4).load_str("done").op_uint(OX_BC_BUILD_TUPLE, 2).ret();
    EXPECT_EQ(repr(call(m.function(f), {new_cm('a'), new_cm('b')})), "(42, 'done')");
    // Each manager is entered once, so the break really ended the loop in its first round.
    EXPECT_EQ(events, "enter a enter b exit b(3,None,None) exit a(3,None,None) ");
    EXPECT_EQ(ox_pystack_usage(), 0u);
}

// with cm: arg()   ;   return 'after'
void assemble_with_call(BcFun &f) {
    f.params({"cm", "arg"}).exc_depth(1).load_fast(0).jump(OX_BC_SETUP_WITH, 0).op(OX_BC_POP_TOP);
    f.load_fast(1).call(0).op(OX_BC_POP_TOP);
    // The None is pushed for a body that ends normally; an exception enters at label 0 with itself
    // on the stack.
    f.load_none().label(0).op(OX_BC_WITH_CLEANUP).op(OX_BC_END_FINALLY);
    f.load_str("after").ret();
}

TEST_F(VmExecTest, ExitReturningTrueSwallowsTheException) {
    BcModule m("t.py");
    BcFun f(m, "f");
    assemble_with_call(f);
    EXPECT_EQ(repr(call(m.function(f), {new_cm('s', true), OX_OBJ_FROM_PTR(&raise_value_error_obj)})), "'after'");
    // __exit__ receives the exception's type, but the traceback argument is None even when there
    // is an exception.
    EXPECT_EQ(events, "enter s exit s(3,ValueError,None) ");
}

TEST_F(VmExecTest, ExitReturningFalseLetsTheExceptionGoOn) {
    BcModule m("t.py");
    BcFun f(m, "f");
    assemble_with_call(f);
    ox_obj_t fun = m.function(f);
    // The manager is created outside the lambda and held in a local, where the collector can find
    // it.
    ox_obj_t cm = new_cm('k');
    vm_raised r = vm_catch([&] { call(fun, {cm, OX_OBJ_FROM_PTR(&raise_value_error_obj)}); });
    EXPECT_EQ(r.type, &ox_type_ValueError);
    EXPECT_EQ(events, "enter k exit k(3,ValueError,None) ");
}

// with cm: return 7
TEST_F(VmExecTest, ReturnInsideWithCallsExitWithNones) {
    BcModule m("t.py");
    BcFun f(m, "f");
    // The 7 is already on the stack when __exit__ is called, so the clean-up must keep it and
    // return it afterwards.
    f.params({"cm"}).exc_depth(1).load_fast(0).jump(OX_BC_SETUP_WITH, 0).op(OX_BC_POP_TOP).load_int(7).ret();
    f.load_none().label(0).op(OX_BC_WITH_CLEANUP).op(OX_BC_END_FINALLY).load_none().ret();
    EXPECT_EQ(repr(call(m.function(f), {new_cm('r')})), "7");
    EXPECT_EQ(events, "enter r exit r(3,None,None) ");
}

// while True: for x in t: try: continue finally: log()   (leaves after 2
// items through the for loop's end)
TEST_F(VmExecTest, ContinueThroughFinallyRunsTheFinallyEachTime) {
    BcModule m("t.py");
    BcFun f(m, "f");
    ox_obj_t items[] = {num(1), num(2)};
    f.locals(1).exc_depth(1).load_const(ox_obj_new_tuple(2, items)).op(OX_BC_GET_ITER_STACK);
    f.label(0).jump(OX_BC_FOR_ITER, 2).store_fast(0);
    // The continue passes 1 handler block and does not carry the for flag: label 0 is the
    // FOR_ITER, which still needs the iterator on the stack.
    f.jump(OX_BC_SETUP_FINALLY, 1).unwind_jump(0, 1).load_none();
    f.label(1).load_const(OX_OBJ_FROM_PTR(&log_call_obj)).call(0).op(OX_BC_POP_TOP).op(OX_BC_END_FINALLY);
    f.jump(OX_BC_JUMP, 0);
    f.label(2).load_fast(0).ret();
    // x keeps the last item after the loop, so the result is 2; the log shows one run of the
    // finally body per item.
    EXPECT_EQ(repr(call(m.function(f))), "2");
    EXPECT_EQ(events, "log log ");
}

// ---------------------------------------------------------------------------
// The pending-exception poll.

// while True: tick()     (tick schedules a keyboard interrupt on call 3)
TEST_F(VmExecTest, KeyboardInterruptRaisedAtTheBackwardJump) {
    BcModule m("t.py");
    BcFun f(m, "loop");
    f.line(1).label(0).line(2).load_const(OX_OBJ_FROM_PTR(&tick_obj)).call(0).op(OX_BC_POP_TOP);
    f.line(3).jump(OX_BC_JUMP, 0);
    ox_obj_t fun = m.function(f);
    vm_raised r = vm_catch([&] { call(fun); });
    EXPECT_EQ(r.type, &ox_type_KeyboardInterrupt);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(traceback_lines(r.exception), "3:loop");
    // Raising the interrupt also clears it, otherwise the next poll would raise it again.
    EXPECT_EQ(OX_STATE_THREAD(ox_pending_exception).load(), OX_OBJ_NULL);
}

// cm.send(); return 5   -> the interrupt arrives right after the method call.
TEST_F(VmExecTest, KeyboardInterruptRaisedAfterAMethodCall) {
    BcModule m("t.py");
    BcFun f(m, "f");
    // The function has no backward jump, so the poll after the method call is what raises here.
    // Without it the function would return 5.
    f.params({"cm"}).load_fast(0).op_qstr(OX_BC_LOAD_METHOD, "send").call_method(0).op(OX_BC_POP_TOP);
    f.load_int(5).ret();
    ox_obj_t fun = m.function(f);
    ox_obj_t cm = new_cm('m');
    vm_raised r = vm_catch([&] { call(fun, {cm}); });
    EXPECT_EQ(r.type, &ox_type_KeyboardInterrupt);
}

TEST_F(VmExecTest, StraightLineCodeDoesNotPoll) {
    BcModule m("t.py");
    BcFun f(m, "f");
    // One load and two copies provide the function for three plain calls, and the third schedules
    // the interrupt. Plain calls do not poll, so the function still runs to its end.
    f.load_const(OX_OBJ_FROM_PTR(&tick_obj)).op(OX_BC_DUP_TOP).op(OX_BC_DUP_TOP);
    f.call(0).op(OX_BC_POP_TOP).call(0).op(OX_BC_POP_TOP).call(0).op(OX_BC_POP_TOP).load_int(5).ret();
    EXPECT_EQ(call(m.function(f)), num(5));
    EXPECT_NE(OX_STATE_THREAD(ox_pending_exception).load(), OX_OBJ_NULL);
    // The interrupt is still pending at this point. It is dealt with here so that it does not
    // outlast the test, and without raising, since there is no vm_catch around this call.
    ox_handle_pending(false);
}

// ---------------------------------------------------------------------------
// Recursion never crashes.

// def r(f): return f(f)
void assemble_recursion(BcFun &f) { f.params({"f"}).load_fast(0).load_fast(0).call(1).ret(); }

TEST_F(VmExecTest, DeepRecursionExhaustsThePythonStack) {
    BcModule m("t.py");
    BcFun f(m, "r");
    assemble_recursion(f);
    ox_obj_t fun = m.function(f);
    vm_raised r = vm_catch([&] { call(fun, {fun}); });
    EXPECT_EQ(r.type, &ox_type_RuntimeError);
    EXPECT_EQ(r.message, "pystack exhausted");
    // The exception left through every nested frame, and each one has to give its part of the
    // Python stack back.
    EXPECT_EQ(ox_pystack_usage(), 0u);
}

class VmDeepStackTest : public VmExecTest {
protected:
    void SetUp() override {
        // The limits below replace those of the base set-up, so they must come after it. With 512
        // KiB of Python stack in place of 4 KiB, and 48 KiB of machine stack in place of 256 KiB,
        // the machine-stack check is reached first.
        VmExecTest::SetUp();
        // The buffer is static because the interpreter goes on using it after SetUp returns.
        alignas(16) static uint8_t big_pystack[512 * 1024];
        ox_pystack_init(big_pystack, big_pystack + sizeof big_pystack);
        ox_stack_set_limit(48 * 1024);
    }
};

TEST_F(VmDeepStackTest, DeepRecursionHitsTheMachineStackCheck) {
    BcModule m("t.py");
    BcFun f(m, "r");
    assemble_recursion(f);
    ox_obj_t fun = m.function(f);
    vm_raised r = vm_catch([&] { call(fun, {fun}); });
    EXPECT_EQ(r.type, &ox_type_RuntimeError);
    EXPECT_EQ(r.message, "maximum recursion depth exceeded");
}

// ---------------------------------------------------------------------------
// Compiled programs: what only the interpreter's internals show.

class VmSourceTest : public VmExecTest {
protected:
    static vm_raised run(const char *src, ox_obj_t globals) { return vm_run_source(src, globals); }
    static ox_obj_t global(ox_obj_t globals, const char *name) {
        // Global names are stored under qstr keys, so the lookup key is made the same way.
        return ox_obj_dict_get(globals, OX_OBJ_NEW_QSTR(qstr_from_str(name)));
    }
};

TEST_F(VmSourceTest, PendingInterruptStopsAnEndlessLoopAtItsJump) {
    ox_obj_t globals = ox_obj_new_dict(2);
    // The interrupt is pending before the source is even compiled. Compiling and the assignment to
    // x must both get past it, and the loop's first jump is where it is raised.
    ox_sched_keyboard_interrupt();
    vm_raised r = run("x = 1\nwhile True:\n    pass\n", globals);
    EXPECT_EQ(r.type, &ox_type_KeyboardInterrupt);
    EXPECT_EQ(traceback_lines(r.exception), "3:<module>");
    EXPECT_EQ(global(globals, "x"), num(1));
}

TEST_F(VmSourceTest, LoopOfPlainCallsPollsAtItsBackwardJump) {
    ox_obj_t globals = ox_obj_new_dict(2);
    ox_obj_dict_store(globals, OX_OBJ_NEW_QSTR(qstr_from_str("tick")), OX_OBJ_FROM_PTR(&tick_obj));
    vm_raised r = run("def spin():\n    while True:\n        tick()\nspin()\n", globals);
    EXPECT_EQ(r.type, &ox_type_KeyboardInterrupt);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(traceback_lines(r.exception), "3:spin 4:<module>");
}

TEST_F(VmSourceTest, ForLoopsOverContainersAndRangesAllocateNothing) {
    ox_obj_t globals = ox_obj_new_dict(2);
    // Running the module only defines the function. It must end without an exception, or there
    // would be no "total" to fetch below.
    ASSERT_EQ(run("def total(t):\n    s = 0\n    for x in t:\n        for y in range(x):\n            s += y\n"
                  "    return s\n",
                  globals)
                  .type,
              nullptr);
    ox_obj_t total = global(globals, "total");
    ox_obj_t items[] = {num(3), num(4)};
    ox_obj_t list = ox_obj_new_list(2, items);
    gc_info_t before, after;
    gc_info(&before);
    ox_obj_t result = call(total, {list});
    gc_info(&after);
    // range(3) adds 0+1+2 = 3 and range(4) adds 0+1+2+3 = 6, which makes 9. Both the outer and the
    // inner iterator must stay off the heap.
    EXPECT_EQ(result, num(9));
    EXPECT_EQ(after.used, before.used);
}

TEST_F(VmSourceTest, ExceptionRaisedWhileHandlingAnotherKeepsItAsContext) {
    ox_obj_t globals = ox_obj_new_dict(2);
    vm_raised r = run("def f():\n    try:\n        raise ValueError('a')\n    except ValueError:\n        {}['k']\nf()\n",
                      globals);
    ASSERT_EQ(r.type, &ox_type_KeyError);
    EXPECT_EQ(traceback_lines(r.exception), "5:f 6:<module>");
    ox_obj_t context = ox_obj_exception_get_native(r.exception)->context;
    ASSERT_TRUE(ox_obj_is_type(context, &ox_type_ValueError));
    EXPECT_EQ(traceback_lines(context), "3:f");
}

// At the board's sizes Python recursion ends on the Python stack (2048
// bytes), not on the machine stack: the thread's 24 KiB less the check's
// 1 KiB margin and some 4 KiB for the supervisor and the executor above the
// program leave room for more calls than the Python stack holds frames. The
// machine stack a call takes is what vm_run, the bytecode call and the
// jump buffer keep while the callee runs.
TEST_F(VmSourceTest, RecursionAtTheBoardsSizesExhaustsThePythonStackFirst) {
#ifdef TAVRIX_SANITIZE
    // The skip returns from the test at once, so the limits below are not applied.
    GTEST_SKIP() << "sanitizer frames are several times the chip's";
#endif
    alignas(16) static uint8_t board_pystack[2048];
    ox_pystack_init(board_pystack, board_pystack + sizeof board_pystack);
    // The depth is measured from this frame, so the stack already used by the test runner is not
    // counted against the board's allowance.
    ox_stack_set_top(__builtin_frame_address(0));
    // This comes to 24576 - 1024 - 4096 = 19456 bytes for the interpreter.
    ox_stack_set_limit(24 * 1024 - 1024 - 4 * 1024);
    // Each program recurses through a different kind of call, with its own frame cost: a plain
    // call, one with a default argument, a method call and a call through a closure.
    const char *programs[] = {
        "def f():\n    f()\nf()\n",
        "def f(n, m=1):\n    return f(n + m)\nf(0)\n",
        "class C:\n    def m(self):\n        self.m()\nC().m()\n",
        "def outer():\n    def inner():\n        inner()\n    inner()\nouter()\n",
    };
    for (const char *src : programs) {
        // Adds the program's source to the message of a failed check, which tells the four rounds
        // apart.
        SCOPED_TRACE(src);
        // Each program gets a new dictionary, so it cannot see the definitions of the one before.
        // The Python stack is used again without a new init, which works because the exception has
        // released its frames.
        ox_obj_t globals = ox_obj_new_dict(2);
        vm_raised r = run(src, globals);
        EXPECT_EQ(r.type, &ox_type_RuntimeError);
        EXPECT_EQ(r.message, "pystack exhausted");
    }
}

}  // namespace
