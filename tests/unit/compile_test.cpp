// The compiler: the exact bytes it emits for programs that pin the format,
// the prelude of functions, every compile-time error with its line, deep
// nesting, and programs compiled and run end to end.
//
// Expected bytecode is written by hand from the opcode table; Q("name")
// stands for the interned-string index of name in the module's table.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "py/bc.h"
#include "py/compile.h"
#include "py/emitglue.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/objmodule.h"
#include "py/ox_state.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "vm_fixture.h"
#include "vm_source.h"

namespace {

class CompileTest : public VmTest {
public:
    ox_module_context_t *ctx = nullptr;
    ox_raw_code_t *rc = nullptr;

    // Lexes, parses and compiles src; the raised exception, if any.
    vm_raised compile(const char *src, ox_parse_input_kind_t kind = OX_PARSE_FILE_INPUT, bool is_repl = false) {
        ctx = ox_obj_malloc<ox_module_context_t>(&ox_type_module);
        ctx->module.globals = OX_STATE_THREAD(dict_globals);
        ox_module_context_t *context = ctx;
        ox_raw_code_t **out = &rc;
        return vm_catch([&] {
            qstr file = qstr_from_str("t.py");
            ox_lexer_t *lex = ox_lexer_new_from_str_len(file, src, std::strlen(src), 0);
            ox_parse_tree_t tree = ox_parse(lex, kind);
            *out = ox_compile_to_raw_code(&tree, file, is_repl, context);
        });
    }

    // The instructions of a raw code (after its prelude, names and cells).
    static std::vector<uint8_t> code_of(const ox_raw_code_t *r) {
        ox_bytecode_prelude_t p;
        ox_bytecode_prelude_decode(r->fun_data, &p);
        return std::vector<uint8_t>(p.opcodes, r->fun_data + r->fun_data_len);
    }
    static ox_bytecode_prelude_t prelude_of(const ox_raw_code_t *r) {
        ox_bytecode_prelude_t p;
        ox_bytecode_prelude_decode(r->fun_data, &p);
        return p;
    }
    static std::vector<uint8_t> code_info_of(const ox_raw_code_t *r) {
        ox_bytecode_prelude_t p = prelude_of(r);
        return std::vector<uint8_t>(p.code_info, p.code_info + p.n_info);
    }

    // Index of the interned string `name` in the module's table.
    uint8_t Q(const char *name) {
        qstr q = qstr_from_str(name);
        size_t n = gc_nbytes(ctx->constants.qstr_table) / sizeof(uint16_t);
        for (size_t i = 0; i < n; i++) {
            if (ctx->constants.qstr_table[i] == q) {
                EXPECT_LT(i, 128u) << "index needs more than one byte";
                return static_cast<uint8_t>(i);
            }
        }
        ADD_FAILURE() << "no index for " << name;
        return 0xFF;
    }
};

using bytes = std::vector<uint8_t>;

TEST_F(CompileTest, ConstantsAndNames) {
    ASSERT_EQ(compile("x = 1\n").type, nullptr);
    EXPECT_EQ(code_of(rc), (bytes{0x81, 0x16, Q("x"), 0x51, 0x63}));  // small int 1, STORE_NAME x, None, RETURN
    // The prelude: n_state 1, then the code info is just the name.
    EXPECT_EQ(rc->fun_data[0], 0x00);
    EXPECT_EQ(rc->fun_data[1], 0x02);  // n_info 1, no cells
    EXPECT_EQ(code_info_of(rc), (bytes{Q("<module>")}));
    EXPECT_EQ(ctx->constants.qstr_table[0], qstr_from_str("t.py"));

    struct { const char *src; bytes load; } cases[] = {
        {"x = 47\n", {0xaf}},               // the largest one-byte small int
        {"x = -16\n", {0x70}},              // the smallest
        {"x = 48\n", {0x22, 0x30}},         // LOAD_CONST_SMALL_INT 48
        {"x = -17\n", {0x22, 0x6f}},        // -17 in 7 bits, sign bit 6 set
        {"x = 64\n", {0x22, 0x80, 0x40}},   // a leading 0 group keeps bit 6 clear
        {"x = None\n", {0x51}},
        {"x = True\n", {0x52}},
        {"x = False\n", {0x50}},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(compile(c.src).type, nullptr) << c.src;
        bytes want = c.load;
        want.insert(want.end(), {0x16, Q("x"), 0x51, 0x63});
        EXPECT_EQ(code_of(rc), want) << c.src;
    }
}

TEST_F(CompileTest, StringsAndObjectsGoThroughTheTables) {
    ASSERT_EQ(compile("x = 'ab'\ny = 1.5\nz = 1.5\n").type, nullptr);
    EXPECT_EQ(code_of(rc), (bytes{
        0x10, Q("ab"), 0x16, Q("x"),  // LOAD_CONST_STRING, STORE_NAME
        0x23, 0x00, 0x16, Q("y"),     // LOAD_CONST_OBJ #0
        0x23, 0x00, 0x16, Q("z"),     // the equal float shares constant #0
        0x51, 0x63}));
    EXPECT_EQ(ox_obj_get_float(ctx->constants.obj_table[0]), 1.5f);
}

TEST_F(CompileTest, CallsAndMethodCalls) {
    ASSERT_EQ(compile("print(1, 2)\no.m(k=3)\n").type, nullptr);
    EXPECT_EQ(code_of(rc), (bytes{
        0x11, Q("print"), 0x81, 0x82, 0x34, 0x02, 0x59,  // LOAD_NAME, 1, 2, CALL_FUNCTION 2, POP_TOP
        0x11, Q("o"), 0x14, Q("m"),                      // LOAD_NAME o, LOAD_METHOD m
        0x10, Q("k"), 0x83, 0x36, 0x82, 0x00, 0x59,      // 'k', 3, CALL_METHOD 0 + 256 * 1, POP_TOP
        0x51, 0x63}));
}

TEST_F(CompileTest, StarArgumentsAreMarkedInTheMask) {
    ASSERT_EQ(compile("f(*a, *b, **c)\n").type, nullptr);
    EXPECT_EQ(code_of(rc), (bytes{
        0x11, Q("f"), 0x11, Q("a"), 0x11, Q("b"),
        0x53, 0x11, Q("c"),         // ** travels as a pair with a null name
        0x83,                       // the mask: positions 0 and 1
        0x35, 0x82, 0x02,           // CALL_FUNCTION_VAR_KW 2 + 256 * 1
        0x59, 0x51, 0x63}));
}

TEST_F(CompileTest, IfElseJumps) {
    ASSERT_EQ(compile("if x:\n    y = 1\nelse:\n    y = 2\n").type, nullptr);
    EXPECT_EQ(code_of(rc), (bytes{
        0x11, Q("x"),       // 0: LOAD_NAME x
        0x44, 0x45,         // 2: POP_JUMP_IF_FALSE +5 -> 9
        0x81, 0x16, Q("y"), // 4: y = 1
        0x42, 0x43,         // 7: JUMP +3 -> 12
        0x82, 0x16, Q("y"), // 9: y = 2
        0x51, 0x63}));      // 12
    // Lines 2 and 4 start at offsets 4 and 9: (B 4, L 1) and (B 5, L 2).
    EXPECT_EQ(code_info_of(rc), (bytes{Q("<module>"), 0x24, 0x45}));
}

TEST_F(CompileTest, ConstantConditionsDropBranches) {
    ASSERT_EQ(compile("if 0:\n    a()\nelif 1:\n    b = 1\nelse:\n    c()\n").type, nullptr);
    EXPECT_EQ(code_of(rc), (bytes{0x81, 0x16, Q("b"), 0x51, 0x63}));
    ASSERT_EQ(compile("while 0:\n    a()\nelse:\n    b = 1\n").type, nullptr);
    EXPECT_EQ(code_of(rc), (bytes{0x81, 0x16, Q("b"), 0x51, 0x63}));
}

TEST_F(CompileTest, WhileLoopWithBreak) {
    ASSERT_EQ(compile("while x:\n    if y:\n        break\n").type, nullptr);
    EXPECT_EQ(code_of(rc), (bytes{
        0x42, 0x46,     // 0: JUMP +6 -> 8, the test
        0x11, Q("y"),   // 2: top
        0x44, 0x42,     // 4: POP_JUMP_IF_FALSE +2 -> 8
        0x42, 0x44,     // 6: break: JUMP +4 -> 12
        0x11, Q("x"),   // 8: continue label
        0x43, 0x36,     // 10: POP_JUMP_IF_TRUE -10 -> 2
        0x51, 0x63}));  // 12: break label
}

TEST_F(CompileTest, ForLoopOverAnIterator) {
    ASSERT_EQ(compile("for i in s:\n    if i:\n        break\n").type, nullptr);
    EXPECT_EQ(code_of(rc), (bytes{
        0x11, Q("s"),             // 0
        0x5f,                     // 2: GET_ITER_STACK
        0x4b, 0x0e,               // 3: FOR_ITER +14 -> 19
        0x16, Q("i"),             // 5
        0x11, Q("i"),             // 7
        0x44, 0x46,               // 9: POP_JUMP_IF_FALSE +6 -> 17
        0x59, 0x59, 0x59, 0x59,   // 11: break drops the iterator's 4 slots
        0x42, 0x42,               // 15: JUMP +2 -> 19, the break label
        0x42, 0x30,               // 17: JUMP -16 -> 3
        0x51, 0x63}));            // 19
}

TEST_F(CompileTest, CountingLoopOverRange) {
    // range is matched by name: rebinding it does not change the code.
    ASSERT_EQ(compile("range = list\nfor i in range(3):\n    pass\n").type, nullptr);
    bytes code = code_of(rc);
    bytes loop(code.begin() + 4, code.end());  // after range = list
    EXPECT_EQ(loop, (bytes{
        0x80,                   // 4: start 0
        0x42, 0x45,             // 5: JUMP +5 -> 12, the test
        0x57, 0x16, Q("i"),     // 7: DUP_TOP, STORE_NAME i
        0x81, 0xe5,             // 10: step 1, INPLACE_ADD
        0x57, 0x83, 0xd7,       // 12: DUP_TOP, stop 3, LESS
        0x43, 0x36,             // 15: POP_JUMP_IF_TRUE -10 -> 7
        0x59,                   // 17: the counter
        0x51, 0x63}));

    // A zero step, a keyword or a star argument use the generic loop.
    for (const char *src : {"for i in range(0, 10, 0):\n    pass\n", "for i in range(n, step=2):\n    pass\n",
                            "for i in range(*a):\n    pass\n"}) {
        ASSERT_EQ(compile(src).type, nullptr) << src;
        code = code_of(rc);
        EXPECT_NE(std::find(code.begin(), code.end(), 0x5f), code.end()) << src;  // GET_ITER_STACK
    }
}

TEST_F(CompileTest, TryExceptAsNameUnbindsTheName) {
    ASSERT_EQ(compile("try:\n    f()\nexcept E as e:\n    g(e)\n").type, nullptr);
    EXPECT_EQ(code_of(rc), (bytes{
        0x48, 0x07,                     // 0: SETUP_EXCEPT +7 -> 9
        0x11, Q("f"), 0x34, 0x00, 0x59, // 2: f()
        0x4a, 0x1b,                     // 7: POP_EXCEPT_JUMP +27 -> 36
        0x57, 0x11, Q("E"),             // 9: handler: DUP_TOP, LOAD_NAME E
        0xdf,                           // 12: EXCEPTION_MATCH
        0x44, 0x54,                     // 13: POP_JUMP_IF_FALSE +20 -> 35
        0x16, Q("e"),                   // 15: STORE_NAME e
        0x49, 0x08,                     // 17: SETUP_FINALLY +8 -> 27
        0x11, Q("g"), 0x11, Q("e"),     // 19
        0x34, 0x01, 0x59,               // 23: g(e)
        0x51,                           // 26: None
        0x51, 0x16, Q("e"),             // 27: finally: e = None
        0x19, Q("e"),                   // 30: DELETE_NAME e
        0x5d,                           // 32: END_FINALLY
        0x4a, 0x01,                     // 33: POP_EXCEPT_JUMP +1 -> 36
        0x5d,                           // 35: no clause matched: END_FINALLY
        0x51, 0x63}));                  // 36
    EXPECT_EQ(prelude_of(rc).n_exc_stack, 2u);
}

TEST_F(CompileTest, WithItemsNest) {
    ASSERT_EQ(compile("with a as b, c:\n    d\n").type, nullptr);
    EXPECT_EQ(code_of(rc), (bytes{
        0x11, Q("a"), 0x47, 0x0e,   // 0: SETUP_WITH +14 -> 18
        0x16, Q("b"),               // 4
        0x11, Q("c"), 0x47, 0x05,   // 6: SETUP_WITH +5 -> 15
        0x59,                       // 10
        0x11, Q("d"), 0x59,         // 11: the body
        0x51, 0x5c, 0x5d,           // 14: None, WITH_CLEANUP, END_FINALLY
        0x51, 0x5c, 0x5d,           // 17
        0x51, 0x63}));
}

TEST_F(CompileTest, ClosureOverAParameter) {
    ASSERT_EQ(compile("def f(a):\n    def g():\n        return a\n    return g\n").type, nullptr);
    EXPECT_EQ(code_of(rc), (bytes{0x32, 0x00, 0x16, Q("f"), 0x51, 0x63}));  // MAKE_FUNCTION #0
    ASSERT_EQ(rc->n_children, 1u);
    const ox_raw_code_t *f = rc->children[0];
    EXPECT_EQ(code_of(f), (bytes{
        0xb0,               // the cell in slot 0 (parameter a)
        0x20, 0x00, 0x01,   // MAKE_CLOSURE #0 over 1 cell
        0xc1, 0xb1, 0x63}));// g = ...; return g (the final return None is dead)
    ox_bytecode_prelude_t pf = prelude_of(f);
    EXPECT_EQ(pf.n_pos_args, 1u);
    ASSERT_EQ(pf.n_cell, 1u);
    EXPECT_EQ(pf.cells[0], 0);
    const ox_raw_code_t *g = f->children[0];
    EXPECT_EQ(code_of(g), (bytes{0x25, 0x00, 0x63}));  // LOAD_DEREF 0, RETURN
    ox_bytecode_prelude_t pg = prelude_of(g);
    EXPECT_EQ(pg.n_pos_args, 1u);  // the cell comes in as a leading argument
    EXPECT_EQ(ox_bytecode_arg_name(&pg, 0, ctx->constants.qstr_table), qstr_from_str("*"));
}

TEST_F(CompileTest, ListComprehensionIsAFunctionOfTheIterator) {
    ASSERT_EQ(compile("x = [i for i in y]\n").type, nullptr);
    EXPECT_EQ(code_of(rc), (bytes{
        0x32, 0x00,         // MAKE_FUNCTION #0
        0x11, Q("y"),       // the first iterable, in the enclosing scope
        0x34, 0x01,         // CALL_FUNCTION 1
        0x16, Q("x"), 0x51, 0x63}));
    const ox_raw_code_t *c = rc->children[0];
    EXPECT_EQ(code_of(c), (bytes{
        0x2b, 0x00,         // 0: BUILD_LIST 0
        0xb0, 0x5f,         // 2: the parameter, GET_ITER_STACK
        0x4b, 0x06,         // 4: FOR_ITER +6 -> 12
        0xc1, 0xb1,         // 6: i
        0x2f, 0x14,         // 8: STORE_COMP list at depth 5
        0x42, 0x38,         // 10: JUMP -8 -> 4
        0x63}));            // 12
    ox_bytecode_prelude_t p = prelude_of(c);
    EXPECT_EQ(ox_bytecode_simple_name(&p, ctx->constants.qstr_table), qstr_from_str("<listcomp>"));
    EXPECT_EQ(ox_bytecode_arg_name(&p, 0, ctx->constants.qstr_table), qstr_from_str(""));

    // A generator expression gets an iterator and fills the slots itself.
    ASSERT_EQ(compile("x = (i for i in y)\n").type, nullptr);
    EXPECT_EQ(code_of(rc), (bytes{0x32, 0x00, 0x11, Q("y"), 0x5e, 0x34, 0x01, 0x16, Q("x"), 0x51, 0x63}));
    bytes gen = code_of(rc->children[0]);
    EXPECT_EQ(bytes(gen.begin(), gen.begin() + 4), (bytes{0x53, 0xb0, 0x53, 0x53}));  // null, it, null, null
    EXPECT_TRUE(rc->children[0]->is_generator);
}

TEST_F(CompileTest, DictValuesBeforeKeys) {
    ASSERT_EQ(compile("d = {k(): v()}\n").type, nullptr);
    EXPECT_EQ(code_of(rc), (bytes{
        0x2c, 0x01,                     // BUILD_MAP 1
        0x11, Q("v"), 0x34, 0x00,       // v()
        0x11, Q("k"), 0x34, 0x00,       // k()
        0x62,                           // STORE_MAP
        0x16, Q("d"), 0x51, 0x63}));
}

TEST_F(CompileTest, ClassBodyAndSuper) {
    ASSERT_EQ(compile("class C(B):\n    def m(self):\n        return super().m()\n").type, nullptr);
    EXPECT_EQ(code_of(rc), (bytes{
        0x54, 0x32, 0x00,           // LOAD_BUILD_CLASS, MAKE_FUNCTION #0
        0x10, Q("C"), 0x11, Q("B"), // name, base
        0x34, 0x03, 0x16, Q("C"),   // CALL_FUNCTION 3, STORE_NAME C
        0x51, 0x63}));
    const ox_raw_code_t *body = rc->children[0];
    EXPECT_EQ(code_of(body), (bytes{
        0x11, Q("__name__"), 0x16, Q("__module__"),
        0x10, Q("C"), 0x16, Q("__qualname__"),
        0xb0, 0x20, 0x00, 0x01, 0x16, Q("m"),  // m closes over the __class__ cell
        0xb0, 0x63}));                         // the body returns the cell
    const ox_raw_code_t *m = body->children[0];
    EXPECT_EQ(code_of(m), (bytes{
        0x12, Q("super"), 0x25, 0x00, 0xb1, // super, __class__, self
        0x15, Q("m"), 0x36, 0x00, 0x63}));  // LOAD_SUPER_METHOD m, CALL_METHOD 0
}

TEST_F(CompileTest, ParameterFormsInThePrelude) {
    ASSERT_EQ(compile("def f(a, b=1, *c, d=2, **e):\n    pass\n").type, nullptr);
    ox_bytecode_prelude_t p = prelude_of(rc->children[0]);
    EXPECT_EQ(p.n_pos_args, 2u);
    EXPECT_EQ(p.n_kwonly_args, 1u);
    EXPECT_EQ(p.n_def_pos_args, 1u);
    EXPECT_EQ(p.scope_flags, 0x0Eu);  // ** parameter, * parameter, keyword-only defaults
    const uint16_t *qt = ctx->constants.qstr_table;
    EXPECT_EQ(ox_bytecode_arg_name(&p, 0, qt), qstr_from_str("a"));
    EXPECT_EQ(ox_bytecode_arg_name(&p, 1, qt), qstr_from_str("b"));
    EXPECT_EQ(ox_bytecode_arg_name(&p, 2, qt), qstr_from_str("d"));
    EXPECT_EQ(code_of(rc), (bytes{
        0x81, 0x2a, 0x01,           // positional defaults (1,)
        0x2c, 0x00,                 // keyword defaults {}
        0x82, 0x10, Q("d"), 0x62,   // 2 stored under 'd'
        0x33, 0x00,                 // MAKE_FUNCTION_DEFARGS #0
        0x16, Q("f"), 0x51, 0x63}));

    ASSERT_EQ(compile("def f(*, a=1):\n    pass\n").type, nullptr);
    EXPECT_EQ(prelude_of(rc->children[0]).scope_flags, 0x08u);
    EXPECT_EQ(code_of(rc), (bytes{0x53, 0x2c, 0x00, 0x81, 0x10, Q("a"), 0x62, 0x33, 0x00, 0x16, Q("f"), 0x51, 0x63}));

    ASSERT_EQ(compile("async def f():\n    await x\n").type, nullptr);
    EXPECT_EQ(prelude_of(rc->children[0]).scope_flags, 0x11u);
    EXPECT_TRUE(rc->children[0]->is_async);
}

TEST_F(CompileTest, StatementForms) {
    struct { const char *src; bytes (*want)(CompileTest *); } cases[] = {
        {"a, b = c, d\n", [](CompileTest *t) {
             return bytes{0x11, t->Q("c"), 0x11, t->Q("d"), 0x5a, 0x16, t->Q("a"), 0x16, t->Q("b"), 0x51, 0x63};
         }},
        {"a = b = c\n", [](CompileTest *t) {
             return bytes{0x11, t->Q("c"), 0x57, 0x16, t->Q("a"), 0x16, t->Q("b"), 0x51, 0x63};
         }},
        {"a[i] += 1\n", [](CompileTest *t) {
             return bytes{0x11, t->Q("a"), 0x11, t->Q("i"), 0x58, 0x55, 0x81, 0xe5, 0x5b, 0x56, 0x51, 0x63};
         }},
        {"a.x -= 1\n", [](CompileTest *t) {
             return bytes{0x11, t->Q("a"), 0x57, 0x13, t->Q("x"), 0x81, 0xe6, 0x5a, 0x18, t->Q("x"), 0x51, 0x63};
         }},
        {"a, *b = c\n", [](CompileTest *t) {
             return bytes{0x11, t->Q("c"), 0x31, 0x01, 0x16, t->Q("a"), 0x16, t->Q("b"), 0x51, 0x63};
         }},
        {"del (a, [b, c])\n", [](CompileTest *t) {
             return bytes{0x19, t->Q("a"), 0x19, t->Q("b"), 0x19, t->Q("c"), 0x51, 0x63};
         }},
        {"del a.x, a[1]\n", [](CompileTest *t) {
             return bytes{0x11, t->Q("a"), 0x53, 0x5a, 0x18, t->Q("x"), 0x11, t->Q("a"), 0x81, 0x53, 0x5b, 0x56, 0x51, 0x63};
         }},
        {"import a.b.c\n", [](CompileTest *t) {
             return bytes{0x80, 0x51, 0x1b, t->Q("a.b.c"), 0x16, t->Q("a"), 0x51, 0x63};
         }},
        {"import a.b.c as d\n", [](CompileTest *t) {
             return bytes{0x80, 0x51, 0x1b, t->Q("a.b.c"), 0x13, t->Q("b"), 0x13, t->Q("c"), 0x16, t->Q("d"), 0x51, 0x63};
         }},
        {"from ..m import x as y, z\n", [](CompileTest *t) {
             return bytes{0x82, 0x10, t->Q("x"), 0x10, t->Q("z"), 0x2a, 0x02, 0x1b, t->Q("m"),
                          0x1c, t->Q("x"), 0x16, t->Q("y"), 0x1c, t->Q("z"), 0x16, t->Q("z"), 0x59, 0x51, 0x63};
         }},
        {"from . import *\n", [](CompileTest *t) {
             return bytes{0x81, 0x10, t->Q("*"), 0x2a, 0x01, 0x1b, t->Q(""), 0x69, 0x51, 0x63};
         }},
        {"raise e from c\n", [](CompileTest *t) {  // code after the raise is dead
             return bytes{0x11, t->Q("e"), 0x11, t->Q("c"), 0x66};
         }},
        {"assert x, 'm'\n", [](CompileTest *t) {
             return bytes{0x11, t->Q("x"), 0x43, 0x47, 0x12, t->Q("AssertionError"), 0x10, t->Q("m"),
                          0x34, 0x01, 0x65, 0x51, 0x63};
         }},
        {"x = a < b < c\n", [](CompileTest *t) {
             return bytes{0x11, t->Q("a"), 0x11, t->Q("b"), 0x57, 0x5b, 0xd7, 0x46, 0x05, 0x11, t->Q("c"),
                          0xd7, 0x42, 0x42, 0x5a, 0x59, 0x16, t->Q("x"), 0x51, 0x63};
         }},
        {"x = a not in b\n", [](CompileTest *t) {
             return bytes{0x11, t->Q("a"), 0x11, t->Q("b"), 0xdd, 0xd3, 0x16, t->Q("x"), 0x51, 0x63};
         }},
        {"x = a[1:]\n", [](CompileTest *t) {
             return bytes{0x11, t->Q("a"), 0x81, 0x51, 0x2e, 0x02, 0x55, 0x16, t->Q("x"), 0x51, 0x63};
         }},
        {"x = a if c else b\n", [](CompileTest *t) {
             return bytes{0x11, t->Q("c"), 0x44, 0x44, 0x11, t->Q("a"), 0x42, 0x42, 0x11, t->Q("b"),
                          0x16, t->Q("x"), 0x51, 0x63};
         }},
        {"5\n'doc'\n", [](CompileTest *) { return bytes{0x51, 0x63}; }},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(compile(c.src).type, nullptr) << c.src;
        EXPECT_EQ(code_of(rc), c.want(this)) << c.src;
    }
}

TEST_F(CompileTest, PromptPrintsBareExpressions) {
    ASSERT_EQ(compile("1 + 1\n", OX_PARSE_SINGLE_INPUT, true).type, nullptr);
    EXPECT_EQ(code_of(rc), (bytes{0x11, Q("__repl_print__"), 0x82, 0x34, 0x01, 0x59, 0x51, 0x63}));
    ASSERT_EQ(compile("1 + 1\n").type, nullptr);
    EXPECT_EQ(code_of(rc), (bytes{0x51, 0x63}));
}

TEST_F(CompileTest, AssertVanishesWhenOptimising) {
    OX_STATE_VM(ox_optimise_value) = 1;
    ASSERT_EQ(compile("assert False\n").type, nullptr);
    EXPECT_EQ(code_of(rc), (bytes{0x51, 0x63}));
    OX_STATE_VM(ox_optimise_value) = 0;
}

TEST_F(CompileTest, OrderedDictDisplayStoresIntoTheResult) {
    ASSERT_EQ(compile("d = OrderedDict({1: 2})\n").type, nullptr);
    EXPECT_EQ(code_of(rc), (bytes{0x11, Q("OrderedDict"), 0x34, 0x00, 0x82, 0x81, 0x62, 0x16, Q("d"), 0x51, 0x63}));
    // A set is no dict display: an ordinary call.
    ASSERT_EQ(compile("d = OrderedDict({1, 2})\n").type, nullptr);
    EXPECT_EQ(code_of(rc), (bytes{0x11, Q("OrderedDict"), 0x81, 0x82, 0x2d, 0x02, 0x34, 0x01, 0x16, Q("d"), 0x51, 0x63}));
}

TEST_F(CompileTest, CompileErrorsCarryTheirLine) {
    struct { const char *src; const char *message; size_t line; } cases[] = {
        {"def f(a, a):\n    pass\n", "argument name reused", 1},
        {"def f(**a, b):\n    pass\n", "invalid syntax", 1},
        {"def f(*a, *b):\n    pass\n", "invalid syntax", 1},
        {"x = 1\ndef f(a=1, b):\n    pass\n", "non-default argument follows default argument", 2},
        {"x = 1\n*a\n", "*x must be assignment target", 2},
        {"def f():\n    x = 1\n    global x\n", "identifier redefined as global", 3},
        {"def f():\n    x = 1\n    nonlocal x\n", "identifier redefined as nonlocal", 3},
        {"def f():\n    nonlocal zz\n", "no binding for nonlocal found", 2},
        {"nonlocal x\n", "can't declare nonlocal in outer code", 1},
        {"x = 1\nbreak\n", "'break'/'continue' outside loop", 2},
        {"while x:\n    pass\nelse:\n    continue\n", "'break'/'continue' outside loop", 4},
        {"def f():\n    pass\nreturn 1\n", "'return' outside function", 3},
        {"class C:\n    yield 1\n", "'yield' outside function", 2},
        {"async def f():\n    yield from x\n", "'yield from' inside async function", 2},
        {"x = [await y for y in z]\n", "'await' outside function", 1},
        {"def f():\n    async with x:\n        pass\n", "async for/with outside async function", 2},
        {"del f()\n", "can't delete expression", 1},
        {"x = 1\nf() = 1\n", "can't assign to expression", 2},
        {"(a, b) += 1\n", "can't assign to expression", 1},
        {"a, *b, *c = d\n", "multiple *x in assignment", 1},
        {"x = {1: 2, 3}\n", "expecting key:value for dict", 1},
        {"x = {1, 2: 3}\n", "expecting just a value for set", 1},
        {"try:\n    pass\nexcept:\n    pass\nexcept E:\n    pass\n", "default 'except' must be last", 3},
        {"def f():\n    from m import *\n", "import * not at module level", 2},
        {"@ostrin.foo\ndef f():\n    pass\n", "invalid ostrin decorator", 1},
        {"def f():\n    super()\n", "super() can't find self", 2},
        {"f(**a, b)\n", "positional arg after **", 1},
        {"f(a=1, b)\n", "positional arg after keyword arg", 1},
        {"f(**a, *b)\n", "* arg after **", 1},
        {"f(1=2)\n", "LHS of keyword arg must be an id", 1},
        {"f(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, *a)\n",
         "too many args", 1},
        {"x = 1\n\n(a := 1) = 2\n", "can't assign to expression", 3},
    };
    for (const auto &c : cases) {
        vm_raised r = compile(c.src);
        ASSERT_EQ(r.type, &ox_type_SyntaxError) << c.src;
        EXPECT_EQ(r.message, c.message) << c.src;
        size_t n;
        size_t *tb;
        ox_obj_exception_get_traceback(r.exception, &n, &tb);
        ASSERT_EQ(n, 3u) << c.src;  // one entry: file, line, block
        EXPECT_EQ(tb[0], qstr_from_str("t.py")) << c.src;
        EXPECT_EQ(tb[1], c.line) << c.src;
    }
}

TEST_F(CompileTest, ErrorsNameTheScopeBeingCompiled) {
    vm_raised r = compile("def outer(a, a):\n    pass\n");
    size_t n;
    size_t *tb;
    ox_obj_exception_get_traceback(r.exception, &n, &tb);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(tb[2], qstr_from_str("outer"));
}

// Source nested this deep parses (the parser keeps its stacks in the heap)
// but compiling it recurses: it must stop with an exception, well before
// the machine stack runs out, and leave the instance usable.
TEST_F(CompileTest, DeepNestingRaisesInsteadOfOverflowing) {
    // Statements reduce as they end, so 1000 nested blocks parse in a small
    // heap; bracketed expressions keep every open rule on the parser's
    // stack, so the test heap holds fewer of them.
    std::string blocks;
    for (int i = 0; i < 1000; i++) {
        blocks += std::string(i, ' ') + "if x:\n";
    }
    blocks += std::string(1000, ' ') + "pass\n";
    constexpr int depth = 100;
    std::string lists = "x = " + std::string(depth, '[') + "y" + std::string(depth, ']') + "\n";
    std::string tuples = "x = ";
    std::string calls = "x = ";
    for (int i = 0; i < depth; i++) {
        tuples += "(y, ";
        calls += "f(";
    }
    tuples += std::string(depth, ')') + "\n";
    calls += std::string(depth, ')') + "\n";
    // A machine-stack budget that this nesting exceeds in the compiler.
    ox_stack_set_limit(ox_stack_usage() + 4 * 1024);
    for (const std::string *src : {&blocks, &lists, &tuples, &calls}) {
        vm_raised r = compile(src->c_str());
        EXPECT_EQ(r.type, &ox_type_RuntimeError) << src->substr(0, 20);
        EXPECT_EQ(r.message, "maximum recursion depth exceeded") << src->substr(0, 20);
    }
    // Redundant parentheses leave no nesting behind for the compiler, and
    // the instance still compiles after the failures.
    std::string parens = "x = " + std::string(depth, '(') + "y" + std::string(depth, ')') + "\n";
    EXPECT_EQ(compile(parens.c_str()).type, nullptr);
    EXPECT_EQ(code_of(rc), (bytes{0x11, Q("y"), 0x16, Q("x"), 0x51, 0x63}));
}

// ---------------------------------------------------------------------------
// End to end: compile, make the module function and run it.

class CompileRunTest : public VmTest {
protected:
    // Runs src as a module in a fresh globals dictionary and answers the
    // value of the global `result`, or what the run raised.
    vm_raised run(const char *src, ox_obj_t *result) {
        *result = OX_OBJ_NULL;
        ox_obj_t globals = ox_obj_new_dict(4);
        vm_raised raised = vm_run_source(src, globals);
        if (raised.type == nullptr) {
            ox_obj_t *out = result;
            raised = vm_catch([&] {
                ox_map_elem_t *e = ox_map_lookup(ox_obj_dict_get_map(globals),
                                                 OX_OBJ_NEW_QSTR(qstr_from_str("result")), OX_MAP_LOOKUP);
                *out = e != nullptr ? e->value : OX_OBJ_NULL;
            });
        }
        return raised;
    }

    std::string result_repr(const char *src) {
        ox_obj_t result;
        vm_raised r = run(src, &result);
        if (r.type != nullptr) {
            return std::string("raised ") + qstr_str(r.type->name) + ": " + r.message;
        }
        return result == OX_OBJ_NULL ? "<unset>" : vm_print_to_string(result, PRINT_REPR);
    }
};

TEST_F(CompileRunTest, ProgramsComputeTheirResult) {
    struct { const char *src; const char *want; } cases[] = {
        {"result = 2 ** 10 - 1\n", "1023"},
        {"t = 0\nfor i in range(5):\n    t += i\nresult = t\n", "10"},
        {"t = 0\nfor i in range(10, 0, -3):\n    t = t * 100 + i\nresult = t\n", "10070401"},
        {"t = []\nfor i in [1, 2, 3]:\n    if i == 2:\n        continue\n    t = t + [i]\nelse:\n    t = t + [0]\nresult = t\n",
         "[1, 3, 0]"},
        {"i = 0\nwhile True:\n    i += 1\n    if i > 3:\n        break\nresult = i\n", "4"},
        {"def f(a, b=2, *c, d=4, **e):\n    return (a, b, c, d, len(e))\nresult = f(1, 5, 6, 7, x=1)\n",
         "(1, 5, (6, 7), 4, 1)"},
        {"def adder(n):\n    def add(x):\n        return x + n\n    return add\nresult = adder(3)(4)\n", "7"},
        {"def counter():\n    n = 0\n    def inc():\n        nonlocal n\n        n += 1\n        return n\n    inc()\n    return inc()\n"
         "result = counter()\n",
         "2"},
        {"result = [x * x for x in [0, 1, 2, 3] if x != 2]\n", "[0, 1, 9]"},
        {"d = {k: v for k, v in [(1, 2), (3, 4)]}\nresult = d[1], d[3], len(d)\n", "(2, 4, 2)"},
        {"t = 0\nfor v in (x * 2 for x in [1, 2, 3, 4]):\n    t += v\nresult = t\n", "20"},
        {"def g():\n    yield 1\n    yield 2\nresult = list(g())\n", "[1, 2]"},
        {"try:\n    1 / 0\nexcept ZeroDivisionError as e:\n    r = 'caught'\nresult = r\n", "'caught'"},
        {"try:\n    raise ValueError\nexcept ValueError as e:\n    pass\ntry:\n    e\nexcept NameError:\n    result = 'unbound'\n",
         "'unbound'"},
        {"def f():\n    try:\n        return 1\n    finally:\n        return 2\nresult = f()\n", "2"},
        {"class A:\n    def who(self):\n        return 'A'\nclass B(A):\n    def who(self):\n        return 'B' + super().who()\n"
         "result = B().who()\n",
         "'BA'"},
        {"a, *b, c = [1, 2, 3, 4]\nresult = (a, b, c)\n", "(1, [2, 3], 4)"},
        {"x = 5\nresult = 1 < x < 10, 1 < x < 3\n", "(True, False)"},
        {"result = (y := 3) + y\n", "6"},
        {"def f(*args, **kw):\n    return args, kw\nresult = f(*[1, 2], *(3,), **{'k': 4})\n", "((1, 2, 3), {'k': 4})"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(result_repr(c.src), c.want) << c.src;
    }
}

}  // namespace
