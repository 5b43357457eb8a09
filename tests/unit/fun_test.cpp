// Bytecode functions (argument binding in every form and its errors),
// closures and cells, bound methods, and generators with send, throw,
// close and pend_throw, on hand-assembled code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cassert>
#include <initializer_list>
#include <string>
#include <vector>

#include "py/bc0.h"
#include "py/builtin.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/objclosure.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objfun_bc.h"
#include "py/objgenerator.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/ox_state.h"
#include "py/runtime.h"
#include "vm_asm.h"
#include "vm_fixture.h"

namespace {

// Small integers and interned strings are held in the object word itself, so the tests compare
// them with EXPECT_EQ on the words; other objects go through repr or ox_obj_equal.
ox_obj_t num(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }
ox_obj_t name(const char *s) { return OX_OBJ_NEW_QSTR(qstr_from_str(s)); }
std::string repr(ox_obj_t o) { return vm_print_to_string(o, PRINT_REPR); }

class FunTest : public VmTest {
protected:
    // Neither helper holds anything with a destructor across the call, which
    // may raise straight out of it.
    static ox_obj_t call(ox_obj_t fun, std::initializer_list<ox_obj_t> args, size_t n_kw = 0) {
        // n_kw counts name/value pairs, and each pair takes two entries of args. With {1, "g", 7}
        // and n_kw = 1, that leaves 3 - 2 = 1 positional argument.
        return ox_call_function_n_kw(fun, args.size() - 2 * n_kw, n_kw, args.begin());
    }
    static ox_obj_t method(ox_obj_t obj, const char *meth, std::initializer_list<ox_obj_t> args = {}) {
        ox_obj_t frame[2 + 4];
        // The frame has room for four arguments; the copy below would run past its end with more.
        assert(args.size() <= 4);
        // ox_load_method fills the first two entries with the callable and its self, so the
        // arguments start at entry 2.
        ox_load_method(obj, qstr_from_str(meth), frame);
        std::copy(args.begin(), args.end(), frame + 2);
        return ox_call_method_n_kw(args.size(), 0, frame);
    }
};

// Returns a tuple of its first n local slots.
void return_slots(BcFun &f, size_t n) {
    for (size_t i = 0; i < n; i++) {
        f.load_fast(i);
    }
    // BUILD_TUPLE replaces the n loaded values with one tuple in slot order, which becomes the
    // return value. Slots a = 1 and b = 2 give "(1, 2)".
    f.op_uint(OX_BC_BUILD_TUPLE, n).ret();
}

// ---------------------------------------------------------------------------
// Argument binding.

struct binding_case {
    std::vector<const char *> keywords;  // names of the trailing keyword arguments
    std::vector<ox_int_t> values;        // positional values, then the keyword values
    const char *expected;                // repr of the bound slots, or the TypeError text
};

// Calls fun with each case and compares the bound parameters or the error.
void check_bindings(ox_obj_t fun, const std::vector<binding_case> &cases) {
    for (const binding_case &c : cases) {
        size_t n_kw = c.keywords.size();
        // The keyword values sit at the end of values. For keywords {"b", "a"} and values {8, 9}
        // there are 2 - 2 = 0 positional arguments, so b = 8, a = 9 and the slots read "(9, 8)".
        size_t n_pos = c.values.size() - n_kw;
        std::vector<ox_obj_t> args;
        for (size_t i = 0; i < n_pos; i++) {
            args.push_back(num(c.values[i]));
        }
        // The calling convention wants the keywords after the positional arguments, as alternating
        // name and value.
        for (size_t i = 0; i < n_kw; i++) {
            args.push_back(name(c.keywords[i]));
            args.push_back(num(c.values[n_pos + i]));
        }
        ox_obj_t result = OX_OBJ_NULL;
        vm_raised r = vm_catch([&] { result = ox_call_function_n_kw(fun, n_pos, n_kw, args.data()); });
        // A null type means that nothing was raised. Otherwise result is still null and must not
        // be printed, so the message is compared instead.
        std::string got = r.type == nullptr ? repr(result) : r.message;
        if (r.type != nullptr) {
            EXPECT_EQ(r.type, &ox_type_TypeError) << c.expected;
        }
        EXPECT_EQ(got, c.expected);
        // Whatever the binding took from the Python stack must be given back on the error path as
        // well as on a normal return.
        EXPECT_EQ(ox_pystack_usage(), 0u);
    }
}

// def f(a, b=2)
TEST_F(FunTest, PositionalParametersWithDefault) {
    BcModule m("t.py");
    BcFun f(m, "f");
    // The second argument is the number of keyword-only parameters and the third the number of
    // positional defaults: here none, and one for b.
    f.params({"a", "b"}, 0, 1);
    return_slots(f, 2);
    // Entry 0 holds the tuple of positional defaults, which belong to the last positional
    // parameters; entry 1 holds the dict of keyword-only defaults. A null entry means there are
    // none.
    ox_obj_t defaults[2] = {ox_obj_new_tuple(1, std::vector<ox_obj_t>{num(2)}.data()), OX_OBJ_NULL};
    ox_obj_t fun = m.function(f, defaults);
    // The count in the message is the minimum, 2 - 1 = 1, when too few arguments arrive and the
    // maximum, 2, when too many do. A call with keywords, such as f(b=3), names the index of the
    // empty slot instead.
    check_bindings(fun, {
        {{}, {1}, "(1, 2)"},
        {{}, {1, 5}, "(1, 5)"},
        {{"b"}, {1, 7}, "(1, 7)"},
        {{"b", "a"}, {8, 9}, "(9, 8)"},
        {{}, {}, "function takes 1 positional arguments but 0 were given"},
        {{}, {1, 2, 3}, "function takes 2 positional arguments but 3 were given"},
        {{"b"}, {3}, "function missing required positional argument #0"},
        {{"a"}, {1, 2}, "function got multiple values for argument 'a'"},
        {{"c"}, {1, 2}, "unexpected keyword argument 'c'"},
    });
}

// def g(*, k)   and   def h(x, *, k=5, j)
TEST_F(FunTest, KeywordOnlyParameters) {
    BcModule m("t.py");
    BcFun g(m, "g");
    g.params({"k"}, 1);
    return_slots(g, 1);
    // A call without any keywords gets the general message, which does not name k.
    check_bindings(m.function(g), {
        {{"k"}, {3}, "(3,)"},
        {{}, {}, "function missing keyword-only argument"},
        {{"x"}, {1}, "unexpected keyword argument 'x'"},
        {{}, {1}, "function takes 0 positional arguments but 1 were given"},
    });

    BcFun h(m, "h");
    // The slots follow the order of the list: x is 0, k is 1 and j is 2, the last two
    // keyword-only. The flag announces that a dict of keyword defaults comes with the function.
    h.params({"x", "k", "j"}, 2).flags(OX_SCOPE_FLAG_DEFKWARGS);
    return_slots(h, 3);
    ox_obj_t kw_defaults = ox_obj_new_dict(1);
    ox_obj_dict_store(kw_defaults, name("k"), num(5));
    ox_obj_t defaults[2] = {OX_OBJ_NULL, kw_defaults};
    // h(1, j=2) finds no k among the arguments and takes 5 from the dict, giving "(1, 5, 2)". j
    // has no entry there, so leaving it out is an error that names it.
    check_bindings(m.function(h, defaults), {
        {{"j"}, {1, 2}, "(1, 5, 2)"},
        {{"k", "j"}, {1, 6, 7}, "(1, 6, 7)"},
        {{}, {1}, "function missing required keyword argument 'j'"},
        {{"j"}, {9}, "function missing required positional argument #0"},
    });
}

// def v(a, *args, **kw)
TEST_F(FunTest, StarArgsAndDoubleStarKwargs) {
    BcModule m("t.py");
    BcFun v(m, "v");
    // The tuple of extra positional arguments and the dict of extra keywords take the slots after
    // a, hence three locals for one named parameter.
    v.params({"a"}).flags(OX_SCOPE_FLAG_VARARGS | OX_SCOPE_FLAG_VARKEYWORDS).locals(3);
    return_slots(v, 3);
    // In the second case, 1 fills a, 2 goes to the tuple and x=3 to the dict. A keyword that names
    // a parameter, like a=5 in the third, fills its slot and stays out of the dict. A repeated
    // unknown keyword is caught while the dict is filled.
    check_bindings(m.function(v), {
        {{}, {1}, "(1, (), {})"},
        {{"x"}, {1, 2, 3}, "(1, (2,), {'x': 3})"},
        {{"x", "a"}, {4, 5}, "(5, (), {'x': 4})"},
        {{"x", "x"}, {1, 2, 3}, "function got multiple values for argument 'x'"},
        {{}, {}, "function takes 1 positional arguments but 0 were given"},
    });
}

// A star call through CALL_FUNCTION_VAR_KW: v(*t, **d) with a list and a dict.
TEST_F(FunTest, StarCallExpandsSequenceAndMapping) {
    BcModule m("t.py");
    BcFun v(m, "v");
    v.params({"a"}).flags(OX_SCOPE_FLAG_VARARGS | OX_SCOPE_FLAG_VARKEYWORDS).locals(3);
    return_slots(v, 3);
    BcFun caller(m, "caller");
    // The stack holds the callable, two positional entries (0 and the list), then one keyword
    // pair. The null in place of the pair's name marks its value as a mapping to expand.
    caller.params({"v", "t", "d"}).load_fast(0).load_int(0).load_fast(1).op(OX_BC_LOAD_NULL).load_fast(2);
    // Bit 1 of the mask says that positional entry 1, the list, is to be expanded; entry 0 is
    // passed as it is. The operand carries the positional count in its low byte and the number of
    // keyword pairs above it: 2 + 256 = 258.
    caller.load_int(0b10).op_uint(OX_BC_CALL_FUNCTION_VAR_KW, 2 + 256 * 1).ret();
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    ox_obj_list_append(list, num(1));
    ox_obj_list_append(list, num(2));
    ox_obj_t dict = ox_obj_new_dict(1);
    ox_obj_dict_store(dict, name("y"), num(9));
    // The call becomes v(0, 1, 2, y=9): 0 binds to a, the list items go to the extra tuple and the
    // dict's entry to the keyword dict.
    EXPECT_EQ(repr(call(m.function(caller), {m.function(v), list, dict})), "(0, (1, 2), {'y': 9})");
    EXPECT_EQ(ox_pystack_usage(), 0u);
}

TEST_F(FunTest, FunctionAttributesAndPrinting) {
    BcModule m("t.py");
    BcFun f(m, "spam");
    f.load_none().ret();
    ox_obj_t fun = m.function(f);
    EXPECT_EQ(ox_load_attr(fun, OX_QSTR___name__), name("spam"));
    EXPECT_EQ(ox_load_attr(fun, qstr_from_str("__globals__")), m.globals());
    // rfind with start position 0 can match only at the beginning, so this is a prefix test; the
    // address that follows differs from run to run.
    EXPECT_EQ(repr(fun).rfind("<function spam at 0x", 0), 0u) << repr(fun);
    // The name can be read but not assigned.
    vm_raised r = vm_catch([&] { ox_store_attr(fun, OX_QSTR___name__, num(1)); });
    EXPECT_EQ(r.type, &ox_type_AttributeError);
}

TEST_F(FunTest, CallRunsWithTheModuleGlobalsAndRestoresTheCallers) {
    BcModule m("t.py");
    BcFun f(m, "f");
    f.load_int(4).store_global("x").load_global("x").ret();
    // The function runs with its module's dict as the thread's globals, so the caller's pointer is
    // noted here to see that it comes back after the call.
    ox_obj_dict_t *before = OX_STATE_THREAD(dict_globals);
    EXPECT_EQ(call(m.function(f), {}), num(4));
    EXPECT_EQ(OX_STATE_THREAD(dict_globals), before);
    // The store went to the module that the function belongs to.
    EXPECT_EQ(ox_obj_dict_get(m.globals(), name("x")), num(4));
}

// ---------------------------------------------------------------------------
// Closures and cells.

// def outer(a):            a is a cell
//     def inner(): return a
//     a = a + 10
//     return inner()
TEST_F(FunTest, ClosureSeesRebindingThroughTheCell) {
    BcModule m("t.py");
    BcFun inner(m, "inner");
    // The "*" parameter is the hidden slot 0 in which a closure passes its captured cell ahead of
    // the real arguments. LOAD_DEREF reads the value inside the cell.
    inner.params({"*"}).op_uint(OX_BC_LOAD_DEREF, 0).ret();
    BcFun outer(m, "outer");
    // Slot 0 is turned into a cell on entry, with the argument as its contents; slot 1 holds the
    // inner function.
    outer.params({"a"}).locals(2).cells({0});
    // LOAD_FAST pushes the cell itself, not its contents, because the closure has to share the
    // cell with this frame.
    outer.load_fast(0).make_closure(inner, 1).store_fast(1);
    // The rebinding happens after the closure was made. inner sees 5 + 10 = 15 through the shared
    // cell; a captured value would still be 5.
    outer.op_uint(OX_BC_LOAD_DEREF, 0).load_int(10).binop(OX_BINARY_OP_ADD).op_uint(OX_BC_STORE_DEREF, 0);
    outer.load_fast(1).call(0).ret();
    EXPECT_EQ(call(m.function(outer), {num(5)}), num(15));
}

// def outer(c):
//     def inner(a, b=0, c2=0, d=0, e=0, g=0): return c + a + b + c2 + d + e + g
//     return inner
// Few arguments take the machine-stack argument array, many the heap one.
TEST_F(FunTest, ClosureWithDefaultsCalledWithFewAndManyArguments) {
    BcModule m("t.py");
    BcFun inner(m, "inner");
    // Slot 0 is the cell and slots 1 to 6 are a to g. The five defaults cover b to g, so the cell
    // and a are required.
    inner.params({"*", "a", "b", "c2", "d", "e", "g"}, 0, 5).op_uint(OX_BC_LOAD_DEREF, 0);
    for (size_t i = 1; i <= 6; i++) {
        inner.load_fast(i).binop(OX_BINARY_OP_ADD);
    }
    inner.ret();
    ox_obj_t zeros[5] = {num(0), num(0), num(0), num(0), num(0)};
    BcFun outer(m, "outer");
    // MAKE_CLOSURE_DEFARGS takes the tuple of positional defaults, then the keyword defaults (null
    // for none), then the captured cells, in this order on the stack.
    outer.params({"c"}).cells({0}).load_const(ox_obj_new_tuple(5, zeros)).op(OX_BC_LOAD_NULL).load_fast(0);
    outer.make_closure(inner, 1, OX_BC_MAKE_CLOSURE_DEFARGS).ret();
    // outer has returned by the time the closure is called, so the value 100 lives on in the cell
    // alone.
    ox_obj_t closure = call(m.function(outer), {num(100)});
    ASSERT_TRUE(ox_obj_is_type(closure, &ox_type_closure));
    EXPECT_EQ(call(closure, {num(1)}), num(101));
    // All six arguments are given: 100 + 1 + 2 + 3 + 4 + 5 + 6 = 121.
    EXPECT_EQ(call(closure, {num(1), num(2), num(3), num(4), num(5), num(6)}), num(121));
    // g=7 replaces its default and the parameters between keep theirs: 100 + 1 + 7 = 108.
    EXPECT_EQ(call(closure, {num(1), name("g"), num(7)}, 1), num(108));
    vm_raised r = vm_catch([&] { call(closure, {}); });
    // The counts include the hidden cell: 7 slots less 5 defaults make 2 required, and the cell is
    // the 1 that was given.
    EXPECT_EQ(r.message, "function takes 2 positional arguments but 1 were given");
    EXPECT_EQ(repr(closure).rfind("<function inner at 0x", 0), 0u) << repr(closure);
    EXPECT_EQ(ox_load_attr(closure, OX_QSTR___name__), name("inner"));
}

TEST_F(FunTest, EmptyCellRaisesNameError) {
    BcModule m("t.py");
    BcFun f(m, "f");
    // A captured local that was never assigned.
    f.locals(1).cells({0}).op_uint(OX_BC_LOAD_DEREF, 0).ret();
    ox_obj_t fun = m.function(f);
    vm_raised r = vm_catch([&] { call(fun, {}); });
    EXPECT_EQ(r.type, &ox_type_NameError);
    EXPECT_EQ(r.message, "local variable referenced before assignment");
}

// ---------------------------------------------------------------------------
// Bound methods.

TEST_F(FunTest, BoundMethodPassesSelfFirstAndComparesByParts) {
    BcModule m("t.py");
    BcFun f(m, "f");
    f.params({"self", "x"});
    return_slots(f, 2);
    ox_obj_t fun = m.function(f);
    ox_obj_t self = ox_obj_new_list(0, nullptr);
    ox_obj_t bound = ox_obj_new_bound_meth(fun, self);
    EXPECT_EQ(repr(call(bound, {num(3)})), "([], 3)");
    // A second object made of the same function and the same self must be equal to the first, and
    // equal objects must have equal hashes for use as dict keys.
    ox_obj_t again = ox_obj_new_bound_meth(fun, self);
    EXPECT_TRUE(ox_obj_equal(bound, again));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, bound), ox_unary_op(OX_UNARY_OP_HASH, again));
    // The two lists are both empty and so equal by value, yet the methods differ: self is compared
    // by identity.
    EXPECT_FALSE(ox_obj_equal(bound, ox_obj_new_bound_meth(fun, ox_obj_new_list(0, nullptr))));
    EXPECT_EQ(ox_load_attr(bound, OX_QSTR___name__), name("f"));
}

// ---------------------------------------------------------------------------
// Generators.

// def gen():
//     x = yield 1
//     yield x + 10
//     return 5
void assemble_gen(BcFun &g) {
    g.flags(OX_SCOPE_FLAG_GENERATOR).locals(1);
    // On resumption, the value that was sent lies on the stack in place of the yielded one. The
    // first yield stores it as x.
    g.load_int(1).op(OX_BC_YIELD_VALUE).store_fast(0);
    // The value sent to the second yield is not used and must be dropped before the return value
    // is pushed.
    g.load_fast(0).load_int(10).binop(OX_BINARY_OP_ADD).op(OX_BC_YIELD_VALUE).op(OX_BC_POP_TOP);
    g.load_int(5).ret();
}

// The StopIteration value of a finished send, or a note of what happened.
std::string send_outcome(ox_obj_t gen, ox_obj_t value) {
    // Two entries for the method and its self, and one for the argument.
    ox_obj_t frame[3];
    ox_load_method(gen, OX_QSTR_send, frame);
    frame[2] = value;
    ox_obj_t result = OX_OBJ_NULL;
    vm_raised r = vm_catch([&] { result = ox_call_method_n_kw(1, 0, frame); });
    if (r.type == nullptr) {
        return repr(result);
    }
    if (r.type == &ox_type_StopIteration) {
        return "stop " + repr(ox_obj_exception_get_value(r.exception));
    }
    return std::string(qstr_str(r.type->name)) + ": " + r.message;
}

TEST_F(FunTest, GeneratorSendAndReturnValue) {
    BcModule m("t.py");
    BcFun g(m, "gen");
    assemble_gen(g);
    ox_obj_t gen_fun = m.function(g);
    // A function with the generator flag gets a wrapper type; calling it creates the generator
    // without running any of the body.
    EXPECT_TRUE(ox_obj_is_type(gen_fun, &ox_type_gen_wrap));
    ox_obj_t gen = call(gen_fun, {});
    EXPECT_EQ(repr(gen).rfind("<generator object 'gen' at 0x", 0), 0u) << repr(gen);
    // The refused send does not start the generator: the next one, with None, still gets the first
    // value.
    EXPECT_EQ(send_outcome(gen, num(1)), "TypeError: can't send non-None value to a just-started generator");
    EXPECT_EQ(send_outcome(gen, ox_const_none), "1");
    // 7 becomes x, and 7 + 10 = 17 is yielded.
    EXPECT_EQ(send_outcome(gen, num(7)), "17");
    EXPECT_EQ(send_outcome(gen, ox_const_none), "stop 5");
    // The return value is delivered once; after that the generator ends with None.
    EXPECT_EQ(send_outcome(gen, ox_const_none), "stop None");
}

TEST_F(FunTest, ForLoopOverAGeneratorAndNextAtTheEnd) {
    BcModule m("t.py");
    BcFun g(m, "gen");
    assemble_gen(g);
    ox_obj_t gen = call(m.function(g), {});
    EXPECT_EQ(ox_iternext(gen), num(1));
    // next() sends None: x + 10 fails inside the generator.
    vm_raised r = vm_catch([&] { ox_iternext(gen); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    // The exception that left the body finished the generator. ox_iternext reports the end with a
    // marker value instead of raising StopIteration.
    EXPECT_EQ(ox_iternext(gen), OX_OBJ_STOP_ITERATION);
}

// def outer(g): r = yield from g; return r * 2
TEST_F(FunTest, YieldFromDelegatesAndGivesTheReturnValue) {
    BcModule m("t.py");
    BcFun g(m, "gen");
    assemble_gen(g);
    BcFun outer(m, "outer");
    outer.params({"g"}).flags(OX_SCOPE_FLAG_GENERATOR);
    // YIELD_FROM works on the iterator and the value to send into it, which must be None at the
    // start. When the delegate ends, its return value is left on the stack for the multiplication.
    outer.load_fast(0).op(OX_BC_GET_ITER).load_none().op(OX_BC_YIELD_FROM).load_int(2);
    outer.binop(OX_BINARY_OP_MULTIPLY).ret();
    ox_obj_t gen = call(m.function(outer), {call(m.function(g), {})});
    EXPECT_EQ(send_outcome(gen, ox_const_none), "1");
    // The sent 7 passes through outer to the delegate, which yields 7 + 10.
    EXPECT_EQ(send_outcome(gen, num(7)), "17");
    // The delegate returns 5, so outer returns 5 * 2 = 10.
    EXPECT_EQ(send_outcome(gen, ox_const_none), "stop 10");
}

TEST_F(FunTest, YieldFromANativeIterator) {
    BcModule m("t.py");
    BcFun outer(m, "outer");
    outer.params({"it"}).flags(OX_SCOPE_FLAG_GENERATOR);
    outer.load_fast(0).op(OX_BC_GET_ITER).load_none().op(OX_BC_YIELD_FROM).ret();
    ox_obj_t items[] = {num(3), num(4)};
    ox_obj_t gen = call(m.function(outer), {ox_obj_new_tuple(2, items)});
    // A tuple iterator takes no sent values, so the delegation has to advance it by plain
    // iteration.
    EXPECT_EQ(ox_iternext(gen), num(3));
    EXPECT_EQ(ox_iternext(gen), num(4));
    EXPECT_EQ(ox_iternext(gen), OX_OBJ_STOP_ITERATION);
}

// def catcher():
//     try: yield 1
//     except ValueError: yield 'caught'    (any exception matches here)
//     yield 'after'
void assemble_catcher(BcFun &g, bool yield_again_on_generator_exit) {
    // yield_again_on_generator_exit changes just the text that the handler yields; the handler
    // yields in both forms. One exception block is open at a time, hence the depth of 1.
    g.flags(OX_SCOPE_FLAG_GENERATOR).exc_depth(1);
    // Label 0 is the handler and label 1 the code after the try statement. POP_EXCEPT_JUMP closes
    // the block on the way out, on the normal path and from the handler alike.
    g.jump(OX_BC_SETUP_EXCEPT, 0).load_int(1).op(OX_BC_YIELD_VALUE).op(OX_BC_POP_TOP).jump(OX_BC_POP_EXCEPT_JUMP, 1);
    // The handler starts with the exception on the stack and drops it without testing its type, so
    // it catches GeneratorExit too.
    g.label(0).op(OX_BC_POP_TOP).load_str(yield_again_on_generator_exit ? "ignored" : "caught");
    g.op(OX_BC_YIELD_VALUE).op(OX_BC_POP_TOP).jump(OX_BC_POP_EXCEPT_JUMP, 1);
    g.label(1).load_str("after").op(OX_BC_YIELD_VALUE).op(OX_BC_POP_TOP).load_none().ret();
}

TEST_F(FunTest, ThrowRaisesAtTheSuspendedYield) {
    BcModule m("t.py");
    BcFun g(m, "catcher");
    assemble_catcher(g, false);
    ox_obj_t gen = call(m.function(g), {});
    EXPECT_EQ(ox_iternext(gen), num(1));
    // throw resumes the body with the exception and returns the next value that it yields, here
    // the one from the handler.
    EXPECT_EQ(repr(method(gen, "throw", {OX_OBJ_FROM_PTR(&ox_type_ValueError)})), "'caught'");
    EXPECT_EQ(ox_iternext(gen), name("after"));
    // A finished generator only ends.
    EXPECT_EQ(ox_iternext(gen), OX_OBJ_STOP_ITERATION);
}

TEST_F(FunTest, ThrowIntoAGeneratorWithoutHandlerPropagates) {
    BcModule m("t.py");
    BcFun g(m, "gen");
    assemble_gen(g);
    ox_obj_t gen = call(m.function(g), {});
    EXPECT_EQ(ox_iternext(gen), num(1));
    ox_obj_t exc = ox_obj_new_exception(&ox_type_KeyError);
    // With both a type and an instance given, the instance is raised: the same KeyError object
    // comes out, not a new ValueError.
    vm_raised r = vm_catch([&] { method(gen, "throw", {OX_OBJ_FROM_PTR(&ox_type_ValueError), exc}); });
    EXPECT_EQ(r.exception, exc);
    EXPECT_EQ(ox_iternext(gen), OX_OBJ_STOP_ITERATION);
}

TEST_F(FunTest, CloseEndsASuspendedGenerator) {
    BcModule m("t.py");
    BcFun g(m, "gen");
    assemble_gen(g);
    ox_obj_t gen = call(m.function(g), {});
    EXPECT_EQ(ox_iternext(gen), num(1));
    // The body does not catch GeneratorExit, so it comes back out to close, which absorbs it and
    // returns None.
    EXPECT_EQ(method(gen, "close"), ox_const_none);
    EXPECT_EQ(ox_iternext(gen), OX_OBJ_STOP_ITERATION);
    // Closing a finished or never started generator is fine too.
    EXPECT_EQ(method(gen, "close"), ox_const_none);
    EXPECT_EQ(method(call(m.function(g), {}), "close"), ox_const_none);
}

TEST_F(FunTest, CloseOfAGeneratorThatYieldsAgain) {
    BcModule m("t.py");
    BcFun g(m, "catcher");
    assemble_catcher(g, true);
    ox_obj_t gen = call(m.function(g), {});
    EXPECT_EQ(ox_iternext(gen), num(1));
    // The handler catches GeneratorExit and yields "ignored". A value where close expects the
    // generator to end is an error.
    vm_raised r = vm_catch([&] { method(gen, "close"); });
    EXPECT_EQ(r.type, &ox_type_RuntimeError);
    EXPECT_EQ(r.message, "generator ignored GeneratorExit");
}

// A generator suspended in a delegation: close() reaches the delegate and
// still ends the outer generator.
TEST_F(FunTest, CloseThroughYieldFrom) {
    BcModule m("t.py");
    BcFun inner(m, "catcher");
    assemble_catcher(inner, false);
    BcFun outer(m, "outer");
    outer.params({"g"}).flags(OX_SCOPE_FLAG_GENERATOR);
    outer.load_fast(0).op(OX_BC_GET_ITER).load_none().op(OX_BC_YIELD_FROM).op(OX_BC_POP_TOP);
    // This yield is reached only if the delegation ends normally, so the error from the delegate's
    // close must not be lost on the way.
    outer.load_str("outer after").op(OX_BC_YIELD_VALUE).ret();
    ox_obj_t sub = call(m.function(inner), {});
    ox_obj_t gen = call(m.function(outer), {sub});
    EXPECT_EQ(ox_iternext(gen), num(1));
    // The delegate catches GeneratorExit and yields: close() of the delegate
    // fails, which the outer generator lets through.
    vm_raised r = vm_catch([&] { method(gen, "close"); });
    EXPECT_EQ(r.type, &ox_type_RuntimeError);
    EXPECT_EQ(r.message, "generator ignored GeneratorExit");
}

// The GeneratorExit that close() throws collects a traceback in the heap; it
// must survive a collection that runs while nothing else refers to it.
TEST_F(FunTest, GeneratorExitTracebackSurvivesACollection) {
    BcModule m("t.py");
    BcFun g(m, "gen");
    g.flags(OX_SCOPE_FLAG_GENERATOR).line(4).load_int(1).op(OX_BC_YIELD_VALUE).line(6).op(OX_BC_POP_TOP).load_none().ret();
    ox_obj_t gen = call(m.function(g), {});
    EXPECT_EQ(ox_iternext(gen), num(1));
    EXPECT_EQ(method(gen, "close"), ox_const_none);
    // The traceback now hangs on the exception object in the interpreter state alone, so the
    // collector has to find it from there.
    gc_collect();
    // Reuse every free block, so a freed traceback record would be overwritten.
    for (int i = 0; i < 2000; i++) {
        // The non-raising form returns null when the heap is full, which ends the loop early.
        auto *block = static_cast<uint32_t *>(m_malloc_maybe(16));
        if (block == nullptr) {
            break;
        }
        std::fill(block, block + 4, 0xDEADBEEFu);
    }
    ox_obj_t gen_exit = OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_static_GeneratorExit_obj));
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(gen_exit, &n, &values);
    // A traceback has three entries per frame: file, line and function name. Three means that one
    // frame was recorded.
    ASSERT_EQ(n, 3u);
    EXPECT_STREQ(qstr_str(values[0]), "t.py");
    EXPECT_EQ(values[1], 6u);
    EXPECT_STREQ(qstr_str(values[2]), "gen");
}

TEST_F(FunTest, EachCloseStartsWithAFreshGeneratorExit) {
    BcModule m("t.py");
    BcFun g(m, "gen");
    assemble_gen(g);
    ox_obj_t fun = m.function(g);
    for (int i = 0; i < 2; i++) {
        ox_obj_t gen = call(fun, {});
        ox_iternext(gen);
        method(gen, "close");
    }
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_static_GeneratorExit_obj)), &n, &values);
    // GeneratorExit is one shared object. Without a reset before each throw, the second close
    // would add to the first traceback and leave 6 entries.
    EXPECT_EQ(n, 3u);
}

// def bad(): raise StopIteration; yield
TEST_F(FunTest, StopIterationInsideTheBodyBecomesRuntimeError) {
    BcModule m("t.py");
    BcFun g(m, "bad");
    // The flag alone makes this a generator; no yield is assembled. The raise ends the body, so no
    // return follows.
    g.flags(OX_SCOPE_FLAG_GENERATOR).load_const(OX_OBJ_FROM_PTR(&ox_type_StopIteration)).op(OX_BC_RAISE_OBJ);
    ox_obj_t gen = call(m.function(g), {});
    vm_raised r = vm_catch([&] { ox_iternext(gen); });
    // Passed on unchanged, StopIteration would look to the caller like a normal end of the
    // generator.
    EXPECT_EQ(r.type, &ox_type_RuntimeError);
    EXPECT_EQ(r.message, "generator raised StopIteration");
}

// def reenter(box): yield next(box[0])
TEST_F(FunTest, NextFromInsideItsOwnBody) {
    BcModule m("t.py");
    BcFun g(m, "reenter");
    g.params({"box"}).flags(OX_SCOPE_FLAG_GENERATOR);
    g.load_const(OX_OBJ_FROM_PTR(&ox_builtin_next_obj)).load_fast(0).load_int(0).op(OX_BC_LOAD_SUBSCR);
    g.call(1).op(OX_BC_YIELD_VALUE).ret();
    ox_obj_t box = ox_obj_new_list(0, nullptr);
    ox_obj_t gen = call(m.function(g), {box});
    // The generator needs the box as its argument, so it can be put into the box only after it
    // exists.
    ox_obj_list_append(box, gen);
    // The body calls next on the generator that is running it. The inner call raises, and the
    // error leaves through the body to this outer call.
    vm_raised r = vm_catch([&] { ox_iternext(gen); });
    EXPECT_EQ(r.type, &ox_type_ValueError);
    EXPECT_EQ(r.message, "generator already executing");
}

TEST_F(FunTest, PendThrowRaisesOnceAtTheNextResumption) {
    BcModule m("t.py");
    BcFun g(m, "catcher");
    assemble_catcher(g, false);
    ox_obj_t gen = call(m.function(g), {});
    EXPECT_EQ(ox_iternext(gen), num(1));
    // pend_throw stores the exception without running the body and returns what was pending
    // before: None the first time, then the ValueError that the second call replaces.
    EXPECT_EQ(method(gen, "pend_throw", {OX_OBJ_FROM_PTR(&ox_type_ValueError)}), ox_const_none);
    EXPECT_EQ(method(gen, "pend_throw", {OX_OBJ_FROM_PTR(&ox_type_KeyError)}),
              OX_OBJ_FROM_PTR(&ox_type_ValueError));
    EXPECT_EQ(ox_iternext(gen), name("caught"));
    // Delivery clears the pending exception, so this resumption runs on from the handler's yield.
    EXPECT_EQ(ox_iternext(gen), name("after"));
}

TEST_F(FunTest, CoroutineAwaitsToItself) {
    BcModule m("t.py");
    BcFun c(m, "co");
    // The async flag comes on top of the generator flag and selects the coroutine types for both
    // the wrapper and the instance.
    c.flags(OX_SCOPE_FLAG_GENERATOR | OX_SCOPE_FLAG_ASYNC).load_int(3).ret();
    ox_obj_t fun = m.function(c);
    EXPECT_TRUE(ox_obj_is_type(fun, &ox_type_coro_wrap));
    ox_obj_t co = call(fun, {});
    EXPECT_TRUE(ox_obj_is_type(co, &ox_type_coro_instance));
    EXPECT_EQ(method(co, "__await__"), co);
    EXPECT_EQ(repr(co).rfind("<coroutine object 'co' at 0x", 0), 0u) << repr(co);
    // The body awaits nothing, so the first send runs it straight to its return.
    EXPECT_EQ(send_outcome(co, ox_const_none), "stop 3");
}

}  // namespace
