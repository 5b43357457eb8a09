// The parser: tree shapes, the simplifications made while reducing, errors
// with their lines, deep nesting and memory exhaustion.
//
// Trees are compared in a compact text form:
//   -            null node
//   123          small-integer leaf
//   name         identifier leaf
//   "text"       string leaf
//   @KIND        token leaf (token kind without OX_TOKEN_)
//   #repr        const_object node, the repr of its object
//   rule(a, b)   inner node and its children

#include <cstring>
#include <random>
#include <string>

#include "py/parse.h"
#include "py/qstr.h"
#include "vm_fixture.h"

namespace {

// Feeds source text to the lexer and parser and compares the resulting tree, written as compact
// text, with an expected string. ParseTest::parse does the whole trip inside vm_catch: it builds a
// lexer, parses, prints through print_node and clears the tree, leaving any exception in raised
// for the caller to inspect. Tests that need the tree alive, or too deep for the recursive
// printer, call ox_parse themselves and clear the tree when done. The rule names are indexed by
// node kind, so their order must match the rule ids.
const char *const rule_names[] = {
#define RULE_NAME(name) #name,
    OX_FOR_EACH_PARSE_RULE(RULE_NAME)
#undef RULE_NAME
};

// A token without a case here prints as its number, so an expected tree that uses a further token
// needs a case added first.
std::string token_name(uintptr_t tok) {
    switch (tok) {
        case OX_TOKEN_NEWLINE: return "NEWLINE";
        case OX_TOKEN_ELLIPSIS: return "ELLIPSIS";
        case OX_TOKEN_KW_FALSE: return "KW_FALSE";
        case OX_TOKEN_KW_NONE: return "KW_NONE";
        case OX_TOKEN_KW_TRUE: return "KW_TRUE";
        case OX_TOKEN_KW_IN: return "KW_IN";
        case OX_TOKEN_OP_LESS: return "OP_LESS";
        case OX_TOKEN_OP_PLUS: return "OP_PLUS";
        case OX_TOKEN_OP_MINUS: return "OP_MINUS";
        case OX_TOKEN_OP_STAR: return "OP_STAR";
        case OX_TOKEN_OP_SLASH: return "OP_SLASH";
        case OX_TOKEN_OP_TILDE: return "OP_TILDE";
        case OX_TOKEN_OP_DBL_LESS: return "OP_DBL_LESS";
        case OX_TOKEN_DEL_PLUS_EQUAL: return "DEL_PLUS_EQUAL";
        case OX_TOKEN_DEL_PERIOD: return "DEL_PERIOD";
        default: return std::to_string(tok);
    }
}

// Trees in these tests are shallow; the bound keeps a broken tree from
// recursing without end.
void print_node(std::string &out, ox_parse_node_t pn, int depth) {
    // A failed ASSERT returns from the function, which gtest allows only where the return type is
    // void; that is why the text is appended to out instead of being returned.
    ASSERT_LT(depth, 200);
    // The null and leaf tests must come before the struct branch: whatever reaches the final else
    // is treated as a pointer to a node record.
    if (ox_parse_node_is_null(pn)) {
        out += "-";
    } else if (ox_parse_node_is_small_int(pn)) {
        out += std::to_string(ox_parse_node_leaf_small_int(pn));
    } else if (ox_parse_node_is_id(pn)) {
        out += qstr_str(ox_parse_node_leaf_arg(pn));
    } else if (ox_parse_node_is_string(pn)) {
        out += "\"" + std::string(qstr_str(ox_parse_node_leaf_arg(pn))) + "\"";
    } else if (ox_parse_node_is_token(pn)) {
        out += "@" + token_name(ox_parse_node_leaf_arg(pn));
    } else {
        ox_parse_node_struct_t *pns = ox_parse_node_struct(pn);
        unsigned kind = ox_parse_node_struct_kind(pns);
        // nodes[0] of this kind is an object handle stored in a node slot, so it is printed as an
        // object; recursing into it would misread the handle as a tree node.
        if (kind == OX_RULE_const_object) {
            out += "#" + vm_print_to_string(reinterpret_cast<ox_obj_t>(pns->nodes[0]), PRINT_REPR);
            return;
        }
        // Guards the index into rule_names below.
        ASSERT_LT(kind, OX_RULE_NUMBER_OF);
        out += rule_names[kind];
        out += "(";
        for (size_t i = 0; i < ox_parse_node_struct_num_nodes(pns); ++i) {
            if (i > 0) {
                out += ", ";
            }
            print_node(out, pns->nodes[i], depth + 1);
        }
        out += ")";
    }
}

class ParseTest : public VmTest {
protected:
    // Parses src and answers its printed tree, or "!" when it raised (then
    // `raised` tells what).
    std::string parse(const std::string &src, ox_parse_input_kind_t kind = OX_PARSE_FILE_INPUT) {
        std::string out;
        const char *text = src.c_str();
        size_t len = src.size();
        // Creating the lexer, parsing and printing share one vm_catch, so an exception from any of
        // them ends up in raised. It also replaces the outcome of the previous parse, so raised
        // describes the latest call.
        raised = vm_catch([&] {
            ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("<test>"), text, len, 0);
            tree = ox_parse(lex, kind);
            print_node(out, tree.root, 0);
            // Reached only on success. When ox_parse raises, the assignment to tree does not
            // happen either, so there is no new tree to clear.
            ox_parse_tree_clear(&tree);
        });
        // out may hold part of a tree if the raise came during printing, so it is dropped in
        // favour of the marker.
        return raised.type == nullptr ? out : "!";
    }

    // The line of the traceback entry the parser gave the last exception.
    size_t raised_line() {
        size_t n = 0;
        size_t *values = nullptr;
        ox_obj_exception_get_traceback(raised.exception, &n, &values);
        // An entry takes three values with the line as the second. With no entry the answer is 0,
        // which cannot be mistaken for a real line because lines count from 1.
        return n >= 3 ? values[1] : 0;
    }

    ox_parse_tree_t tree = {};
    vm_raised raised;
};

// One row of a shape table: the source, the grammar entry point to parse it with, and the printed
// tree expected.
struct ShapeCase {
    const char *src;
    ox_parse_input_kind_t kind;
    const char *tree;
};

constexpr auto FILE_IN = OX_PARSE_FILE_INPUT;
constexpr auto EVAL_IN = OX_PARSE_EVAL_INPUT;
constexpr auto SINGLE_IN = OX_PARSE_SINGLE_INPUT;

// Plain statements and expressions: rule ids, child order, pass-through
// rules and the lists that make no node for one item.
TEST_F(ParseTest, TreeShapes) {
    // A rule with a single item passes its child up, so "x = y" prints as a bare expr_stmt, while
    // two statements get a file_input_2 around them. A dash marks an absent optional part: "z"
    // alone is expr_stmt(z, -) as nothing is assigned. Eval input keeps its eval_input wrapper and
    // an empty eval_input_2() even for one expression. The f-string row shows a rewrite: f'{x!r}'
    // becomes a call of format on the string "{!r}" with x as argument.
    const ShapeCase cases[] = {
        {"", FILE_IN, "@NEWLINE"},
        {"x = y\n", FILE_IN, "expr_stmt(x, y)"},
        {"x = y\nz\n", FILE_IN, "file_input_2(expr_stmt(x, y), expr_stmt(z, -))"},
        {"a, b = c\n", FILE_IN, "expr_stmt(testlist_star_expr(a, b), c)"},
        {"x = y = z\n", FILE_IN, "expr_stmt(x, expr_stmt_assign_list(y, z))"},
        {"x += 1\n", FILE_IN, "expr_stmt(x, expr_stmt_augassign(@DEL_PLUS_EQUAL, 1))"},
        {"f(a, b=c)\n", FILE_IN,
         "expr_stmt(atom_expr_normal(f, trailer_paren(arglist(a, argument(b, c)))), -)"},
        {"a.b[c]\n", FILE_IN, "expr_stmt(atom_expr_normal(a, atom_expr_trailers(trailer_period(b), trailer_bracket(c))), -)"},
        {"a + b - c", EVAL_IN, "eval_input(arith_expr(a, @OP_PLUS, b, @OP_MINUS, c), eval_input_2())"},
        {"a < b in c", EVAL_IN, "eval_input(comparison(a, @OP_LESS, b, @KW_IN, c), eval_input_2())"},
        {"a is not b", EVAL_IN, "eval_input(comparison(a, comp_op_is(comp_op_is_not()), b), eval_input_2())"},
        {"[x, y]", EVAL_IN, "eval_input(atom_bracket(testlist_comp(x, y)), eval_input_2())"},
        {"[1, 2, 3]", EVAL_IN, "eval_input(atom_bracket(testlist_comp(1, 2, 3)), eval_input_2())"},
        {"[x for x in y]", EVAL_IN,
         "eval_input(atom_bracket(testlist_comp(x, comp_for(x, y, -, -))), eval_input_2())"},
        {"{a: b}", EVAL_IN, "eval_input(atom_brace(dictorsetmaker_item(a, b)), eval_input_2())"},
        {"lambda x: x", EVAL_IN, "eval_input(lambdef(x, x, -), eval_input_2())"},
        {"def f(a, *b):\n    return a\n", FILE_IN,
         "funcdef(f, typedargslist(a, typedargslist_star(tfpdef(b, -))), -, return_stmt(a), -)"},
        {"if a:\n    pass\nelse:\n    b\n", FILE_IN, "if_stmt(a, pass_stmt(), -, expr_stmt(b, -))"},
        {"import a.b as c\n", FILE_IN, "import_name(dotted_as_name(dotted_name(a, b), c))"},
        {"x\n", SINGLE_IN, "expr_stmt(x, -)"},
        {"\n", SINGLE_IN, "@NEWLINE"},
        {"a = 1; b\n", SINGLE_IN, "simple_stmt_2(expr_stmt(a, 1), expr_stmt(b, -))"},
        {"for i in x:\n    f(i)\n\n", SINGLE_IN,
         "for_stmt(i, x, expr_stmt(atom_expr_normal(f, trailer_paren(i)), -), -)"},
        {"class C(B):\n    x = 1\n", FILE_IN, "classdef(C, B, expr_stmt(x, 1), -)"},
        {"@d\ndef f(): pass\n", FILE_IN, "decorated(decorator(d, -), funcdef(f, -, -, pass_stmt(), -))"},
        {"try:\n    a\nexcept E as e:\n    b\nfinally:\n    c\n", FILE_IN,
         "try_stmt(expr_stmt(a, -), try_stmt_except_and_more(try_stmt_except(try_stmt_as_name(E, e), "
         "expr_stmt(b, -)), -, try_stmt_finally(expr_stmt(c, -))))"},
        {"from . import (a as b, c)\n", FILE_IN,
         "import_from(@DEL_PERIOD, import_as_names(import_as_name(a, b), import_as_name(c, -)))"},
        {"x[1:2, ::3]", EVAL_IN,
         "eval_input(atom_expr_normal(x, trailer_bracket(subscriptlist(subscript_2(1, subscript_3(2)), "
         "subscript_3(subscript_3c(3))))), eval_input_2())"},
        {"f'{x!r}'", EVAL_IN,
         "eval_input(atom_expr_normal(\"{!r}\", atom_expr_trailers(trailer_period(format), trailer_paren(arglist(x)))), "
         "eval_input_2())"},
    };
    for (const ShapeCase &c : cases) {
        // The exception message is streamed as well, since a parse that raised shows up in the
        // comparison only as "!".
        EXPECT_EQ(parse(c.src, c.kind), c.tree) << "source: " << c.src << " " << raised.message;
    }
}

// Parentheses, tuples and constant tuples.
TEST_F(ParseTest, ParenthesesAndConstantTuples) {
    // A tuple becomes one constant object when all its items are constants, and a single name
    // anywhere keeps every item as a separate node. Inner tuples fold first: in ((1, 2), (3,))
    // both parts are already objects when the outer one is reduced. Parentheses around a lone
    // expression leave no node, but the comma in (x,) makes a tuple and keeps atom_paren, and the
    // empty pair keeps it with a null child.
    const ShapeCase cases[] = {
        {"x = (1, 2, 3)\n", FILE_IN, "expr_stmt(x, #(1, 2, 3))"},
        {"x = (1, 2)\n", FILE_IN, "expr_stmt(x, #(1, 2))"},
        {"x = (1,)\n", FILE_IN, "expr_stmt(x, #(1,))"},
        {"x = (1, 2,)\n", FILE_IN, "expr_stmt(x, #(1, 2))"},
        {"x = (1, y)\n", FILE_IN, "expr_stmt(x, atom_paren(testlist_comp(1, y)))"},
        {"x = (1, 2, y)\n", FILE_IN, "expr_stmt(x, atom_paren(testlist_comp(1, 2, y)))"},
        {"x = (y, 1, 2)\n", FILE_IN, "expr_stmt(x, atom_paren(testlist_comp(y, 1, 2)))"},
        {"x = ((), None, 'a', ...)\n", FILE_IN, "expr_stmt(x, #((), None, 'a', Ellipsis))"},
        {"x = ((1, 2), (3,))\n", FILE_IN, "expr_stmt(x, #((1, 2), (3,)))"},
        {"x = 1, 2\n", FILE_IN, "expr_stmt(x, #(1, 2))"},
        {"x = 1, y\n", FILE_IN, "expr_stmt(x, testlist_star_expr(1, y))"},
        {"x = 1,\n", FILE_IN, "expr_stmt(x, #(1,))"},
        {"a, = b\n", FILE_IN, "expr_stmt(testlist_star_expr(a), b)"},
        {"f(a,)", EVAL_IN, "eval_input(atom_expr_normal(f, trailer_paren(arglist(a))), eval_input_2())"},
        {"a[1, 2]", EVAL_IN, "eval_input(atom_expr_normal(a, trailer_bracket(#(1, 2))), eval_input_2())"},
        {"return 1, 2\n", FILE_IN, "return_stmt(#(1, 2))"},
        {"(x)", EVAL_IN, "eval_input(x, eval_input_2())"},
        {"((((x))))", EVAL_IN, "eval_input(x, eval_input_2())"},
        {"()", EVAL_IN, "eval_input(atom_paren(-), eval_input_2())"},
        {"(x,)", EVAL_IN, "eval_input(atom_paren(testlist_comp(x)), eval_input_2())"},
        {"(x for x in y)", EVAL_IN, "eval_input(atom_paren(testlist_comp(x, comp_for(x, y, -, -))), eval_input_2())"},
    };
    for (const ShapeCase &c : cases) {
        EXPECT_EQ(parse(c.src, c.kind), c.tree) << "source: " << c.src << " " << raised.message;
    }
}

// Arithmetic and logic on constants folds while parsing; anything that would
// raise, or give a complex number, is left for run time.
TEST_F(ParseTest, ConstantFolding) {
    // "7 % 4 << 2 | 1 ^ 8 & 12" goes 3, then 12 on the left, 8 & 12 = 8 and 1 ^ 8 = 9 on the
    // right, and 12 | 9 = 13. "0x3fffffff + 1 - 1" passes through 1073741824, too large for a
    // leaf, and must come back as a leaf. "1 + x + 2" keeps all its operands, as a name in a sum
    // stops the folding of the whole sum. The errno rows replace the attribute with its number:
    // EINVAL is 22, so adding 1 gives 23; an unknown errno name, or the same name on os, stays an
    // attribute access.
    const ShapeCase cases[] = {
        {"2 ** 10 - 1", EVAL_IN, "eval_input(1023, eval_input_2())"},
        {"1 + 2 * 3 - 4 // 3", EVAL_IN, "eval_input(6, eval_input_2())"},
        {"7 % 4 << 2 | 1 ^ 8 & 12", EVAL_IN, "eval_input(13, eval_input_2())"},
        {"-5 + +2", EVAL_IN, "eval_input(-3, eval_input_2())"},
        {"~5", EVAL_IN, "eval_input(-6, eval_input_2())"},
        {"2 ** -1", EVAL_IN, "eval_input(#0.5, eval_input_2())"},
        {"1 / 2", EVAL_IN, "eval_input(#0.5, eval_input_2())"},
        {"2.5 * 2", EVAL_IN, "eval_input(#5.0, eval_input_2())"},
        {"-1.5", EVAL_IN, "eval_input(#-1.5, eval_input_2())"},
        {"1 << 40", EVAL_IN, "eval_input(#1099511627776, eval_input_2())"},
        {"0x3fffffff + 1 - 1", EVAL_IN, "eval_input(1073741823, eval_input_2())"},
        {"1 / 0", EVAL_IN, "eval_input(term(1, @OP_SLASH, 0), eval_input_2())"},
        {"1 << -1", EVAL_IN, "eval_input(shift_expr(1, @OP_DBL_LESS, -1), eval_input_2())"},
        {"1j * 1j", EVAL_IN, "eval_input(term(#1j, @OP_STAR, #1j), eval_input_2())"},
        {"(-8) ** 0.5", EVAL_IN, "eval_input(power(-8, #0.5), eval_input_2())"},
        {"~1.5", EVAL_IN, "eval_input(factor_2(@OP_TILDE, #1.5), eval_input_2())"},
        {"-'a'", EVAL_IN, "eval_input(factor_2(@OP_MINUS, \"a\"), eval_input_2())"},
        {"1 + x + 2", EVAL_IN, "eval_input(arith_expr(1, @OP_PLUS, x, @OP_PLUS, 2), eval_input_2())"},
        {"0 or x or y", EVAL_IN, "eval_input(or_test(x, y), eval_input_2())"},
        {"1 or x", EVAL_IN, "eval_input(1, eval_input_2())"},
        {"x or 1 or y", EVAL_IN, "eval_input(or_test(x, 1), eval_input_2())"},
        {"0 or ''", EVAL_IN, "eval_input(\"\", eval_input_2())"},
        {"1 and x and y", EVAL_IN, "eval_input(and_test(x, y), eval_input_2())"},
        {"x and 0 and y", EVAL_IN, "eval_input(and_test(x, 0), eval_input_2())"},
        {"not 0", EVAL_IN, "eval_input(@KW_TRUE, eval_input_2())"},
        {"not (1,)", EVAL_IN, "eval_input(@KW_FALSE, eval_input_2())"},
        {"not ()", EVAL_IN, "eval_input(@KW_TRUE, eval_input_2())"},
        {"not x", EVAL_IN, "eval_input(not_test_2(x), eval_input_2())"},
        {"errno.ENOENT", EVAL_IN, "eval_input(2, eval_input_2())"},
        {"errno.EINVAL + 1", EVAL_IN, "eval_input(23, eval_input_2())"},
        {"errno.nothing", EVAL_IN, "eval_input(atom_expr_normal(errno, trailer_period(nothing)), eval_input_2())"},
        {"os.ENOENT", EVAL_IN, "eval_input(atom_expr_normal(os, trailer_period(ENOENT)), eval_input_2())"},
    };
    // For the or and and rows, a constant that cannot decide the result is dropped, and one that
    // decides it ends the chain: "0 or x or y" loses the 0, while "x or 1 or y" loses y but keeps
    // x, which still has to be evaluated. A chain left with one operand becomes that operand, so
    // "0 or ''" gives the empty string and not False.
    for (const ShapeCase &c : cases) {
        EXPECT_EQ(parse(c.src, c.kind), c.tree) << "source: " << c.src << " " << raised.message;
    }
}

// Literals become leaves or constant objects; only short strings are interned.
TEST_F(ParseTest, Literals) {
    // 1073741823 (2**30 - 1) still fits a leaf, and one more needs a constant object. The
    // ten-character string is interned and becomes a string leaf, while the long one stays an
    // object shown by its repr.
    const ShapeCase cases[] = {
        {"1073741823", EVAL_IN, "eval_input(1073741823, eval_input_2())"},
        {"1073741824", EVAL_IN, "eval_input(#1073741824, eval_input_2())"},
        {"0x10", EVAL_IN, "eval_input(16, eval_input_2())"},
        {"1.5", EVAL_IN, "eval_input(#1.5, eval_input_2())"},
        {"2j", EVAL_IN, "eval_input(#2j, eval_input_2())"},
        {"'abc'", EVAL_IN, "eval_input(\"abc\", eval_input_2())"},
        {"'0123456789'", EVAL_IN, "eval_input(\"0123456789\", eval_input_2())"},
        {"'a long text that is not interned'", EVAL_IN,
         "eval_input(#'a long text that is not interned', eval_input_2())"},
        {"b'ab'", EVAL_IN, "eval_input(#b'ab', eval_input_2())"},
        {"None", EVAL_IN, "eval_input(@KW_NONE, eval_input_2())"},
        {"...", EVAL_IN, "eval_input(@ELLIPSIS, eval_input_2())"},
    };
    for (const ShapeCase &c : cases) {
        EXPECT_EQ(parse(c.src, c.kind), c.tree) << "source: " << c.src << " " << raised.message;
    }
    // A long literal is looked up, not added: a known text still becomes a leaf.
    parse("'__qualname__'", EVAL_IN);
    // The name has 12 characters, past the length at which a new literal is interned, so the leaf
    // shows that an existing entry was found.
    EXPECT_EQ(parse("'__qualname__'", EVAL_IN), "eval_input(\"__qualname__\", eval_input_2())");
    // The table above has already parsed this literal, so its absence proves that parsing did not
    // add it. 32 is its length.
    EXPECT_EQ(qstr_find_strn("a long text that is not interned", 32), OX_QSTR_NULL);
}

// Constant expression statements vanish from files but stay at the prompt,
// where their value is printed.
TEST_F(ParseTest, ConstantStatements) {
    // Folding comes before the check, so "1 + 2" is already the constant 3 when the statement is
    // dropped. A dropped statement leaves pass_stmt() in its place, which keeps the shape of the
    // enclosing block or file; a doc string inside a function goes the same way.
    const ShapeCase cases[] = {
        {"'doc'\n", FILE_IN, "pass_stmt()"},
        {"'a doc string longer than ten'\nx\n", FILE_IN, "file_input_2(pass_stmt(), expr_stmt(x, -))"},
        {"5\n", FILE_IN, "pass_stmt()"},
        {"None\n", FILE_IN, "pass_stmt()"},
        {"1 + 2\n", FILE_IN, "pass_stmt()"},
        {"x\n", FILE_IN, "expr_stmt(x, -)"},
        {"def f():\n    'doc'\n    return 1\n", FILE_IN, "funcdef(f, -, -, suite_block_stmts(pass_stmt(), return_stmt(1)), -)"},
        {"'doc'\n", SINGLE_IN, "expr_stmt(\"doc\", -)"},
        {"1 + 2\n", SINGLE_IN, "expr_stmt(3, -)"},
    };
    for (const ShapeCase &c : cases) {
        EXPECT_EQ(parse(c.src, c.kind), c.tree) << "source: " << c.src << " " << raised.message;
    }
}

// Names declared with const() are substituted where they stand as atoms.
TEST_F(ParseTest, ConstNames) {
    // A declared name serves later declarations: X is 1 << 3 = 8, so Y is X * 2 = 16. With a
    // leading underscore the assignment itself turns into pass_stmt(), while X keeps its
    // expr_stmt. "_Y + 1" becomes a constant statement after substitution and vanishes as well.
    // Only a plain assignment declares a constant: after += the const(1) call stays an ordinary
    // call.
    const ShapeCase cases[] = {
        {"X = const(5)\nprint(X)\n", FILE_IN,
         "file_input_2(expr_stmt(X, 5), expr_stmt(atom_expr_normal(print, trailer_paren(5)), -))"},
        {"_Y = const(7)\n_Y + 1\nf(_Y)\n", FILE_IN,
         "file_input_2(pass_stmt(), pass_stmt(), expr_stmt(atom_expr_normal(f, trailer_paren(7)), -))"},
        {"X = const(1 << 3)\nY = const(X * 2)\nY\n", FILE_IN,
         "file_input_2(expr_stmt(X, 8), expr_stmt(Y, 16), pass_stmt())"},
        // Only atoms are substituted: an attribute name keeps its name, while
        // a later assignment to the name assigns to the constant (which the
        // compiler refuses).
        {"X = const(1)\na.X\nX = 2\n", FILE_IN,
         "file_input_2(expr_stmt(X, 1), expr_stmt(atom_expr_normal(a, trailer_period(X)), -), expr_stmt(1, 2))"},
        {"S = const('long text here!')\nf(S)\n", FILE_IN,
         "file_input_2(expr_stmt(S, #'long text here!'), expr_stmt(atom_expr_normal(f, trailer_paren(#'long text here!')), -))"},
        {"T = const((1, 2))\nT\n", FILE_IN, "file_input_2(expr_stmt(T, #(1, 2)), pass_stmt())"},
        {"x += const(1)\n", FILE_IN,
         "expr_stmt(x, expr_stmt_augassign(@DEL_PLUS_EQUAL, atom_expr_normal(const, trailer_paren(1))))"},
    };
    for (const ShapeCase &c : cases) {
        EXPECT_EQ(parse(c.src, c.kind), c.tree) << "source: " << c.src << " " << raised.message;
    }
}

// One source that must raise, with the expected exception type, message and line. A line of 0
// means that the line is not checked.
struct ErrorCase {
    const char *src;
    ox_parse_input_kind_t kind;
    const ox_obj_type_t *type;
    const char *message;
    size_t line;
};

TEST_F(ParseTest, ErrorsAndTheirLines) {
    const ErrorCase cases[] = {
        {"x = \n", FILE_IN, &ox_type_SyntaxError, "invalid syntax", 1},
        {"a = 1\nb = (1 +\n  2))\n", FILE_IN, &ox_type_SyntaxError, "invalid syntax", 3},
        {"a = 1\nif a\n    pass\n", FILE_IN, &ox_type_SyntaxError, "invalid syntax", 2},
        {"a or\n", FILE_IN, &ox_type_SyntaxError, "invalid syntax", 1},
        {"", EVAL_IN, &ox_type_SyntaxError, "invalid syntax", 1},
        {"1 2", EVAL_IN, &ox_type_SyntaxError, "invalid syntax", 1},
        {"x $ y\n", FILE_IN, &ox_type_SyntaxError, "invalid syntax", 1},
        {"s = 'open\n", FILE_IN, &ox_type_SyntaxError, "invalid syntax", 1},
        {"  x = 1\n", FILE_IN, &ox_type_IndentationError, "unexpected indent", 1},
        {"x = 1\n  y = 2\n", FILE_IN, &ox_type_IndentationError, "unexpected indent", 2},
        // The bad dedent is reported on the newline token that ends line 2.
        {"if x:\n    a\n  b\n", FILE_IN, &ox_type_IndentationError,
         "unindent doesn't match any outer indent level", 2},
        {"a = 1\nZ = const(len(a))\n", FILE_IN, &ox_type_SyntaxError, "not a constant", 2},
        {"Z = const()\n", FILE_IN, &ox_type_SyntaxError, "not a constant", 1},
        {"Z = const(\n  y)\n", FILE_IN, &ox_type_SyntaxError, "not a constant", 1},
        {"x = 1\ny = 0b12\n", FILE_IN, &ox_type_SyntaxError, "invalid syntax for integer with base 2", 2},
        {"x = 1.5e\n", FILE_IN, &ox_type_SyntaxError, "invalid syntax for number", 1},
        {"'\\N{DASH}'", EVAL_IN, &ox_type_NotImplementedError, "unicode name escapes", 0},
    };
    for (const ErrorCase &c : cases) {
        EXPECT_EQ(parse(c.src, c.kind), "!") << "source: " << c.src;
        EXPECT_EQ(raised.type, c.type) << "source: " << c.src;
        EXPECT_EQ(raised.message, c.message) << "source: " << c.src;
        // raised_line() answers 0 when there is no traceback entry, so a row that names a line
        // fails if the parser recorded none.
        if (c.line != 0) {
            EXPECT_EQ(raised_line(), c.line) << "source: " << c.src;
        }
    }
}

// Deep nesting costs heap, not machine stack: past what the heap holds it
// ends in MemoryError, never a crash; within it the tree is right.
TEST_F(ParseTest, DeepNesting) {
    // pair holds the opening and the closing character. The rule is the text one level adds to the
    // printed tree, and it is empty for round brackets because they leave no node.
    const struct {
        const char *pair;
        const char *rule;
    } brackets[] = {{"()", ""}, {"[]", "atom_bracket("}, {"{}", "atom_brace("}};
    for (const auto &b : brackets) {
        // 100 levels stay below the bound of 200 in print_node: the innermost x is reached at
        // depth 101, after eval_input at 0 and the brackets at 1 to 100.
        std::string src = std::string(100, b.pair[0]) + "x" + std::string(100, b.pair[1]);
        std::string want = "x";
        if (b.rule[0] != '\0') {
            for (int i = 0; i < 100; ++i) {
                // Builds from the inside out, so each pass adds one enclosing level.
                want = b.rule + want + ")";
            }
        }
        EXPECT_EQ(parse(src, EVAL_IN), "eval_input(" + want + ", eval_input_2())") << b.pair << " " << raised.message;
    }
    // Both depths must exhaust the heap the fixture provides; with a larger heap they would have
    // to grow, or the parse would succeed and fail the test.
    for (size_t depth : {1000, 5000}) {
        for (const auto &b : brackets) {
            std::string src = std::string(depth, b.pair[0]) + "1" + std::string(depth, b.pair[1]);
            EXPECT_EQ(parse(src, EVAL_IN), "!");
            EXPECT_EQ(raised.type, &ox_type_MemoryError) << depth << " " << b.pair;
        }
    }
}

// Inputs larger than the heap end in MemoryError: a flat list of items
// (the result stack), a long expression (node chunks), a long literal.
TEST_F(ParseTest, HugeInputs) {
    // The items stay on the result stack until the closing bracket lets the list be reduced, so
    // the stack has to grow with their number.
    std::string items = "[";
    for (int i = 0; i < 20000; ++i) {
        items += "x,";
    }
    items += "]";
    // The operands are names, so nothing folds and the expression cannot shrink to one constant.
    std::string sum = "y";
    for (int i = 0; i < 12000; ++i) {
        sum += "+y";
    }
    std::string literal = "'" + std::string(80000, 'a') + "'";
    for (const std::string *src : {&items, &sum, &literal}) {
        EXPECT_EQ(parse(*src, EVAL_IN), "!");
        // Prints just the first ten characters, as the sources run to tens of thousands.
        EXPECT_EQ(raised.type, &ox_type_MemoryError) << src->substr(0, 10);
    }
    // The heap is whole again afterwards.
    EXPECT_EQ(parse("[x, y]", EVAL_IN), "eval_input(atom_bracket(testlist_comp(x, y)), eval_input_2())");
}

// Blocks nest through the explicit stacks too; the tree is walked here
// without recursion.
TEST_F(ParseTest, DeepBlocks) {
    // Five times the bound in print_node, so the tree is followed in a loop instead of being
    // printed.
    constexpr size_t depth = 1000;
    std::string src;
    for (size_t i = 0; i < depth; ++i) {
        // Line i is indented by i spaces, so each if opens a block one column deeper than the
        // last, and the pass after the loop sits in the innermost one.
        src += std::string(i, ' ') + "if x:\n";
    }
    src += std::string(depth, ' ') + "pass\n";
    size_t ifs = 0;
    bool ends_in_pass = false;
    const char *text = src.c_str();
    size_t len = src.size();
    vm_raised r = vm_catch([&] {
        ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("<test>"), text, len, 0);
        tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
        ox_parse_node_t pn = tree.root;
        // Child 1 of an if_stmt is its body. A block with a single statement has no node of its
        // own, so the body is directly the next if_stmt and the loop makes one step per level.
        for (; ox_parse_node_is_struct_kind(pn, OX_RULE_if_stmt); pn = ox_parse_node_struct(pn)->nodes[1]) {
            ++ifs;
        }
        // The walk stops at the first node that is not an if_stmt; checking its kind tells the
        // real end from a tree broken off early.
        ends_in_pass = ox_parse_node_is_struct_kind(pn, OX_RULE_pass_stmt);
        ox_parse_tree_clear(&tree);
    });
    ASSERT_EQ(r.type, nullptr) << r.message;
    EXPECT_EQ(ifs, depth);
    EXPECT_TRUE(ends_in_pass);
}

// A failed parse leaves nothing behind: the heap is back where it was.
// A failed parse gives its stacks and node chunks back at once, without
// waiting for a collection: only the exception itself stays behind.
TEST_F(ParseTest, FailedParsesFreeTheirMemory) {
    // The bracket is never closed and the last operand is missing, so the error comes after 60
    // float nodes have been built and with rules still open on the stacks.
    std::string bad_syntax = "x = [y, ";
    for (int i = 0; i < 60; ++i) {
        bad_syntax += "1.5, ";  // a node each
    }
    bad_syntax += "4 +\n";
    // Fails the other way, by running out of memory: DeepNesting shows 1000 levels to be enough
    // for that.
    const std::string too_deep = std::string(3000, '(') + "1" + std::string(3000, ')');
    parse(bad_syntax);  // interns the names once
    for (int i = 0; i < 5; ++i) {
        // Drops the previous exception before the collection; otherwise it could still be alive in
        // the first measurement and disappear later, which would blur the difference.
        raised = vm_raised();
        gc_collect();
        gc_info_t before, after;
        gc_info(&before);
        // Even rounds run out of memory on the deep brackets and odd rounds hit the syntax error,
        // so both ways of failing are measured after each other.
        parse(i % 2 ? bad_syntax : too_deep, i % 2 ? FILE_IN : EVAL_IN);
        EXPECT_NE(raised.type, nullptr);
        // No collection runs between the parse and this measurement, so memory that the parser
        // merely abandoned would still count as used.
        gc_info(&after);
        // The margin of 256 is for the exception object that raised still holds.
        EXPECT_LE(after.used, before.used + 256) << i;
    }
}

// Queries the compiler makes on constant nodes.
TEST_F(ParseTest, NodeQueries) {
    // These nodes are made by hand, so the queries are tested without the parser.
    ox_parse_node_t seven = ox_parse_node_new_small_int(7);
    ox_parse_node_t zero = ox_parse_node_new_small_int(0);
    ox_parse_node_t none = ox_parse_node_new_leaf(OX_PARSE_NODE_TOKEN, OX_TOKEN_KW_NONE);
    ox_parse_node_t ellipsis = ox_parse_node_new_leaf(OX_PARSE_NODE_TOKEN, OX_TOKEN_ELLIPSIS);
    ox_parse_node_t empty = ox_parse_node_new_leaf(OX_PARSE_NODE_STRING, OX_QSTR_);
    ox_parse_node_t name = ox_parse_node_new_leaf(OX_PARSE_NODE_ID, OX_QSTR_print);
    ox_parse_node_t plus = ox_parse_node_new_leaf(OX_PARSE_NODE_TOKEN, OX_TOKEN_OP_PLUS);

    EXPECT_TRUE(ox_parse_node_is_const_true(seven));
    EXPECT_TRUE(ox_parse_node_is_const_false(zero));
    EXPECT_TRUE(ox_parse_node_is_const_false(none));
    EXPECT_TRUE(ox_parse_node_is_const_true(ellipsis));
    EXPECT_TRUE(ox_parse_node_is_const_false(empty));
    // All three queries answer false here, so a false from is_const_true does not mean that the
    // node is a false constant; it may not be a constant at all.
    for (ox_parse_node_t pn : {name, plus, OX_PARSE_NODE_NULL}) {
        EXPECT_FALSE(ox_parse_node_is_const(pn));
        EXPECT_FALSE(ox_parse_node_is_const_true(pn));
        EXPECT_FALSE(ox_parse_node_is_const_false(pn));
    }
    EXPECT_EQ(ox_parse_node_convert_to_obj(seven), OX_OBJ_NEW_SMALL_INT(7));
    EXPECT_EQ(ox_parse_node_convert_to_obj(none), ox_const_none);
    EXPECT_EQ(ox_parse_node_convert_to_obj(ellipsis), ox_const_ellipsis);
    EXPECT_EQ(ox_parse_node_convert_to_obj(empty), OX_OBJ_NEW_QSTR(OX_QSTR_));

    ox_obj_t num = OX_OBJ_NULL;
    EXPECT_TRUE(ox_parse_node_get_number_maybe(seven, &num));
    EXPECT_EQ(num, OX_OBJ_NEW_SMALL_INT(7));
    // None and the empty string are constants but not numbers, so being constant is not enough for
    // this query.
    EXPECT_FALSE(ox_parse_node_get_number_maybe(none, &num));
    EXPECT_FALSE(ox_parse_node_get_number_maybe(empty, &num));

    ox_parse_node_t *nodes = nullptr;
    ox_parse_node_t null_node = OX_PARSE_NODE_NULL;
    // A null node counts as an empty list, and a node that is not of the asked list kind as a list
    // of one, so callers can loop over the result without special cases.
    EXPECT_EQ(ox_parse_node_extract_list(&null_node, OX_RULE_testlist, &nodes), 0u);
    EXPECT_EQ(ox_parse_node_extract_list(&name, OX_RULE_testlist, &nodes), 1u);
    EXPECT_EQ(nodes[0], name);
}

// Queries on nodes the parser made: numbers in const_object nodes, the empty
// tuple and child lists.
TEST_F(ParseTest, QueriesOnParsedNodes) {
    std::string out;
    vm_raised r = vm_catch([&] {
        // The list of names at the end keeps the tuple from folding. With constants alone the
        // whole tuple would be a single const_object, and its items could not be queried as nodes.
        const char *src = "(1.5, 2 ** 40, (), 'x', [a, b])";
        ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("<test>"), src, std::strlen(src), 0);
        tree = ox_parse(lex, OX_PARSE_EVAL_INPUT);
        ox_parse_node_t root = tree.root;
        // Inside the lambda a failed ASSERT leaves the lambda, not the test; control goes on to
        // the check of r below.
        ASSERT_TRUE(ox_parse_node_is_struct_kind(root, OX_RULE_eval_input));
        ox_parse_node_t paren = ox_parse_node_struct(root)->nodes[0];
        ASSERT_TRUE(ox_parse_node_is_struct_kind(paren, OX_RULE_atom_paren));
        ox_parse_node_t *items = nullptr;
        // nodes[0] is a testlist_comp, so items refers to the children inside the tree and may be
        // used only until the tree is cleared.
        size_t n = ox_parse_node_extract_list(&ox_parse_node_struct(paren)->nodes[0], OX_RULE_testlist_comp, &items);
        ASSERT_EQ(n, 5u);
        ox_obj_t num = OX_OBJ_NULL;
        EXPECT_TRUE(ox_parse_node_get_number_maybe(items[0], &num));
        EXPECT_TRUE(ox_obj_is_float(num));
        EXPECT_TRUE(ox_parse_node_get_number_maybe(items[1], &num));
        // 2 ** 40 has been folded, but it is too large for a small-integer leaf, so the number
        // comes out of a const_object node.
        EXPECT_TRUE(ox_obj_is_type(num, &ox_type_int));
        EXPECT_TRUE(ox_parse_node_is_const_false(items[2]));
        // The handle must be the shared empty tuple, not merely some tuple without items.
        EXPECT_EQ(ox_parse_node_convert_to_obj(items[2]), ox_const_empty_tuple);
        EXPECT_FALSE(ox_parse_node_get_number_maybe(items[3], &num));
        // A list display is not a constant, whatever it contains, since each evaluation has to
        // make a new list.
        EXPECT_FALSE(ox_parse_node_is_const(items[4]));
        ox_parse_node_t *list = nullptr;
        // atom_bracket has one child, the testlist_comp with a and b; this is the same query as
        // above, one level further in.
        ox_parse_node_t inner = ox_parse_node_struct(items[4])->nodes[0];
        EXPECT_EQ(ox_parse_node_extract_list(&inner, OX_RULE_testlist_comp, &list), 2u);
        ox_parse_tree_clear(&tree);
        // Clearing resets the chunk pointer, so the tree no longer refers to its node memory; the
        // queries have to come before it.
        EXPECT_EQ(tree.chunk, nullptr);
    });
    EXPECT_EQ(r.type, nullptr) << r.message;
}

// A large program fills several chunks; the tree survives collections made
// while it is built and while it is alive.
TEST_F(ParseTest, LargeTreeSurvivesCollections) {
    // The name w keeps each tuple from folding, so every line leaves several nodes plus a float
    // and a string object. The strings are too long to be interned and so depend on the tree to
    // keep them alive.
    std::string src;
    for (int i = 0; i < 300; ++i) {
        src += "v" + std::to_string(i) + " = (" + std::to_string(i) + ".5, 'text number " + std::to_string(i) +
               "', w)\n";
    }
    std::string out;
    const char *text = src.c_str();
    size_t len = src.size();
    vm_raised r = vm_catch([&] {
        ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("<test>"), text, len, 0);
        tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
        // Here the source has been parsed and the tree is still needed: an object or chunk the
        // collector fails to reach through it would be freed.
        gc_collect();
        // Scribble over freed memory by allocating it again.
        for (int i = 0; i < 200; ++i) {
            ox_obj_new_tuple(3, nullptr);
        }
        // Printing comes after the new allocations, so a node or object freed too early is likely
        // to show up as changed text.
        print_node(out, tree.root, 0);
        ox_parse_tree_clear(&tree);
    });
    ASSERT_EQ(r.type, nullptr) << r.message;
    // The first and the last line are checked, which lie at opposite ends of the tree's memory.
    EXPECT_NE(out.find("expr_stmt(v0, atom_paren(testlist_comp(#0.5, #'text number 0', w)))"), std::string::npos);
    EXPECT_NE(out.find("expr_stmt(v299, atom_paren(testlist_comp(#299.5, #'text number 299', w)))"),
              std::string::npos);
}

// Random and mutated sources in every input kind: each parses or raises a
// syntax, indentation or memory error, and nothing else happens (run it
// under the sanitizer build to see memory faults).
TEST_F(ParseTest, FuzzSmoke) {
    // Covers many statement and expression forms at once, so that a random edit can land in any of
    // them.
    const std::string base =
        "'''doc'''\nimport errno\n_H = const(7)\nS = const(_H * 2)\n"
        "def f(a, b=2, *args, c, **kw) -> int:\n    'doc'\n    return a + b + c + len(args)\n"
        "class C(B, metaclass=M):\n    def m(self):\n        return [i * i for i in r if i]\n"
        "x = {1: (2, 3), 'k': [4.5, 6j]}\ny = x[1:2, ::3] if not 0 else -~1 ** 2\n"
        "with a as b, c:\n    async def g():\n        await h(*p, **q)\n"
        "try:\n    pass\nexcept E as e:\n    raise T from e\nfinally:\n    del z\n"
        "lam = lambda u, *v: u or v and errno.ENOENT\nw = f'{x!r:>4}{y=}'\n";
    const char *const frags[] = {
        "(", ")", "[", "]", "{", "}", ",", ":", "=", "const(", "1", "x", "'s'", "not ", " or ", " and ",
        "**", "-", "~", "\n", "    ", "if ", "else", "lambda", "for ", " in ", "*", "errno.", ".",
        "1j", "2.5", "0x", "b'", "f'{", "}'", "@", ";", "yield ", "async ", "await ", "del ", "->",
        ":=", "...", "_X", "\\\n", "#", "(1, 2)", "X = const(", "1 / 0", "2 ** 99", "\t", "'''",
    };
    // The unedited source must parse, or the mutated half of the runs would start from an error.
    ASSERT_NE(parse(base), "!") << raised.message;
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing
    // source turns up again on the next run.
    std::mt19937 rng(20240601);
    // Answers a value from 0 to n - 1, so n must not be 0.
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    size_t counts[2] = {0, 0};
    for (int i = 0; i < 1500; ++i) {
        std::string src;
        if (i % 2) {
            // Odd rounds string together 1 to 40 fragments with no regard for grammar.
            for (size_t k = 1 + pick(40); k > 0; --k) {
                src += frags[pick(OX_ARRAY_SIZE(frags))];
            }
        } else {
            // Even rounds make 1 to 6 small edits to the valid source. Each edit removes at most
            // one character, so src cannot become empty and pick(src.size()) stays valid.
            src = base;
            for (size_t k = 1 + pick(6); k > 0; --k) {
                size_t pos = pick(src.size());
                std::string frag = frags[pick(OX_ARRAY_SIZE(frags))];
                switch (pick(3)) {
                    case 0: src.erase(pos, 1); break;
                    case 1: src.insert(pos, frag); break;
                    default: src.replace(pos, 1, frag); break;
                }
            }
        }
        // Each source goes through all three entry points, which makes 1500 * 3 = 4500 parses in
        // total.
        for (ox_parse_input_kind_t kind : {FILE_IN, EVAL_IN, SINGLE_IN}) {
            parse(src, kind);
            const ox_obj_type_t *t = raised.type;
            bool expected = t == nullptr || t == &ox_type_SyntaxError || t == &ox_type_IndentationError ||
                            t == &ox_type_MemoryError;
            // The type name is asked for only when something was raised; otherwise there is no
            // exception object to ask.
            EXPECT_TRUE(expected) << (t ? ox_obj_get_type_str(raised.exception) : "") << ": " << raised.message
                                  << "\nsource:\n" << src;
            // Slot 0 counts the parses that succeeded and slot 1 those that raised.
            ++counts[t == nullptr ? 0 : 1];
        }
    }
    // Both outcomes occur, so the mutations neither always break the source
    // nor leave it alone.
    EXPECT_GT(counts[0], 50u);
    // Both bounds are far below the 4500 runs, so moderate changes to the fragments or the grammar
    // do not upset them.
    EXPECT_GT(counts[1], 1000u);
}

}  // namespace
