// The simplifications the parser applies while it reduces a rule: redundant
// parentheses vanish, constant arithmetic and logic fold, constant tuples
// become ready-made tuple objects, names declared with const() are recorded,
// and attributes of compile-time constant modules become their numbers.
//
// Folding calls the runtime's operators under a handler: an operation that
// raises (division by zero, an unsupported pair, no memory) or yields a
// complex number leaves the expression as it is, to be evaluated (and to
// raise) at run time. None of this recurses: each step looks only at the
// results of the rule being reduced.

#include <cassert>

#include "py/errno_text.h"
#include "py/objtuple.h"
#include "py/parse_internal.h"
#include "py/runtime.h"

namespace {

// ---------------------------------------------------------------------------
// Operators under a handler.

bool is_complex(ox_obj_t o) { return ox_obj_is_type(o, &ox_type_complex); }

ox_obj_t binary_op_maybe(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t result = ox_binary_op(op, lhs, rhs);
        nlr_pop();
        return is_complex(result) ? OX_OBJ_NULL : result;
    }
    return OX_OBJ_NULL;
}

ox_obj_t unary_op_maybe(ox_unary_op_t op, ox_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t result = ox_unary_op(op, arg);
        nlr_pop();
        return result;
    }
    return OX_OBJ_NULL;
}

// Replaces the n results on top of the stack by the folded value.
void replace_results(ox_parser_t *parser, size_t src_line, size_t n, ox_obj_t value) {
    ox_parse_node_t *results = ox_parser_results(parser, n);
    ox_parser_give_back(parser, results, n);
    ox_parser_drop_results(parser, n);
    ox_parser_push_result(parser, ox_parser_node_from_obj(parser, src_line, value));
}

// ---------------------------------------------------------------------------
// Constant folding.

// expr, xor_expr, and_expr and power: operands only, one operator.
bool fixed_operator(unsigned rule, ox_binary_op_t *op) {
    switch (rule) {
        case OX_RULE_expr:
            *op = OX_BINARY_OP_OR;
            return true;
        case OX_RULE_xor_expr:
            *op = OX_BINARY_OP_XOR;
            return true;
        case OX_RULE_and_expr:
            *op = OX_BINARY_OP_AND;
            return true;
        case OX_RULE_power:
            *op = OX_BINARY_OP_POWER;
            return true;
        default:
            return false;
    }
}

// Token kinds of the shift, arithmetic and term operators are their binary
// operators plus this offset.
constexpr unsigned TOKEN_TO_BINARY_OP = 36;
static_assert(OX_TOKEN_OP_DBL_LESS - TOKEN_TO_BINARY_OP == OX_BINARY_OP_LSHIFT);
static_assert(OX_TOKEN_OP_PLUS - TOKEN_TO_BINARY_OP == OX_BINARY_OP_ADD);
static_assert(OX_TOKEN_OP_MINUS - TOKEN_TO_BINARY_OP == OX_BINARY_OP_SUBTRACT);
static_assert(OX_TOKEN_OP_AT - TOKEN_TO_BINARY_OP == OX_BINARY_OP_MAT_MULTIPLY);
static_assert(OX_TOKEN_OP_DBL_SLASH - TOKEN_TO_BINARY_OP == OX_BINARY_OP_FLOOR_DIVIDE);
static_assert(OX_TOKEN_OP_PERCENT - TOKEN_TO_BINARY_OP == OX_BINARY_OP_MODULO);

// Folds operand (operator operand)* from the left, all or nothing.
bool fold_binary(ox_parser_t *parser, size_t src_line, unsigned rule, size_t n) {
    ox_parse_node_t *results = ox_parser_results(parser, n);
    ox_obj_t acc;
    if (!ox_parse_node_get_number_maybe(results[0], &acc)) {
        return false;
    }
    ox_binary_op_t fixed_op;
    bool has_fixed_op = fixed_operator(rule, &fixed_op);
    for (size_t i = 1; i < n;) {
        ox_binary_op_t op = fixed_op;
        if (!has_fixed_op) {
            assert(ox_parse_node_is_token(results[i]));
            op = static_cast<ox_binary_op_t>(ox_parse_node_leaf_arg(results[i]) - TOKEN_TO_BINARY_OP);
            ++i;
        }
        ox_obj_t rhs;
        if (!ox_parse_node_get_number_maybe(results[i], &rhs)) {
            return false;
        }
        ++i;
        acc = binary_op_maybe(op, acc, rhs);
        if (acc == OX_OBJ_NULL) {
            return false;
        }
    }
    replace_results(parser, src_line, n, acc);
    return true;
}

// factor_2: a unary operator token and its operand.
bool fold_unary(ox_parser_t *parser, size_t src_line, size_t n) {
    assert(n == 2);
    ox_parse_node_t *results = ox_parser_results(parser, n);
    ox_obj_t arg;
    if (!ox_parse_node_get_number_maybe(results[1], &arg)) {
        return false;
    }
    ox_unary_op_t op;
    switch (ox_parse_node_leaf_arg(results[0])) {
        case OX_TOKEN_OP_PLUS:
            op = OX_UNARY_OP_POSITIVE;
            break;
        case OX_TOKEN_OP_MINUS:
            op = OX_UNARY_OP_NEGATIVE;
            break;
        default:
            assert(ox_parse_node_is_token_kind(results[0], OX_TOKEN_OP_TILDE));
            if (!ox_obj_is_int(arg)) {
                return false;
            }
            op = OX_UNARY_OP_INVERT;
            break;
    }
    ox_obj_t value = unary_op_maybe(op, arg);
    if (value == OX_OBJ_NULL) {
        return false;
    }
    replace_results(parser, src_line, n, value);
    return true;
}

// ---------------------------------------------------------------------------
// Compile-time constant modules: `errno.ENOENT` is the number itself.

struct const_attr_t {
    qstr name;
    ox_int_t value;
};

#define OX_ERRNO_CONST_ATTR(sym, num, name) {name, num},
constexpr const_attr_t errno_attrs[] = {OX_FOR_EACH_ERRNO(OX_ERRNO_CONST_ATTR)};
#undef OX_ERRNO_CONST_ATTR

struct const_module_t {
    qstr name;
    const const_attr_t *attrs;
    size_t num_attrs;
};

constexpr const_module_t const_modules[] = {
    {OX_QSTR_errno, errno_attrs, OX_ARRAY_SIZE(errno_attrs)},
};

bool const_module_attr(qstr module, qstr attr, ox_int_t *value) {
    for (const const_module_t &m : const_modules) {
        if (m.name != module) {
            continue;
        }
        for (size_t i = 0; i < m.num_attrs; ++i) {
            if (m.attrs[i].name == attr) {
                *value = m.attrs[i].value;
                return true;
            }
        }
    }
    return false;
}

bool fold_module_attr(ox_parser_t *parser, size_t n) {
    assert(n == 2);
    ox_parse_node_t *results = ox_parser_results(parser, n);
    if (!ox_parse_node_is_id(results[0]) || !ox_parse_node_is_struct_kind(results[1], OX_RULE_trailer_period)) {
        return false;
    }
    ox_parse_node_t attr = ox_parse_node_struct(results[1])->nodes[0];
    ox_int_t value;
    if (!const_module_attr(ox_parse_node_leaf_arg(results[0]), ox_parse_node_leaf_arg(attr), &value)) {
        return false;
    }
    ox_parser_give_back(parser, results, n);
    ox_parser_drop_results(parser, n);
    ox_parser_push_result(parser, ox_parse_node_new_small_int(value));
    return true;
}

// ---------------------------------------------------------------------------
// Constant tuples.

bool all_const(const ox_parse_node_t *nodes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (!ox_parse_node_is_const(nodes[i])) {
            return false;
        }
    }
    return true;
}

// Replaces n constant results by one const_object node holding their tuple.
void push_const_tuple(ox_parser_t *parser, size_t src_line, size_t n) {
    // The items stay reachable through their nodes until the tuple holds them.
    ox_obj_t tuple = ox_obj_new_tuple(n, nullptr);
    ox_parse_node_t *results = ox_parser_results(parser, n);
    auto *items = OX_OBJ_TO_PTR<ox_obj_tuple_t>(tuple)->items;
    for (size_t i = 0; i < n; ++i) {
        items[i] = ox_parse_node_convert_to_obj(results[i]);
    }
    ox_parser_give_back(parser, results, n);
    ox_parser_drop_results(parser, n);
    ox_parser_push_result(parser, ox_parser_node_from_obj(parser, src_line, tuple));
}

bool try_const_tuple(ox_parser_t *parser, size_t src_line, size_t n) {
    if (!all_const(ox_parser_results(parser, n), n)) {
        return false;
    }
    push_const_tuple(parser, src_line, n);
    return true;
}

// ---------------------------------------------------------------------------
// Parenthesised and bracketed item lists.

// testlist_comp: an item and what followed it.
bool simplify_testlist_comp(ox_parser_t *parser, size_t src_line, size_t *n) {
    assert(*n == 2);
    ox_parse_node_t tail = ox_parser_peek_result(parser, 0);
    if (ox_parse_node_is_struct_kind(tail, OX_RULE_testlist_comp_3b)) {
        // One item and a comma.
        ox_parser_give_back(parser, &tail, 1);
        ox_parser_drop_results(parser, 1);
        *n = 1;
    } else if (ox_parse_node_is_struct_kind(tail, OX_RULE_testlist_comp_3c)) {
        // The node already holds the first item: it becomes the list itself.
        ox_parser_drop_results(parser, 1);
        ox_parse_node_struct_t *pns = ox_parse_node_struct(ox_parser_peek_result(parser, 0));
        pns->kind_num_nodes = (pns->kind_num_nodes & ~0xffu) | OX_RULE_testlist_comp;
        return true;
    }
    return ox_parser_rule_below(parser, 0) == OX_RULE_atom_paren && try_const_tuple(parser, src_line, *n);
}

// testlist_comp_3c: the items after the first comma. The first item lies just
// below them on the result stack, and below this rule on the rule stack are
// testlist_comp_3b and testlist_comp.
bool simplify_testlist_comp_3c(ox_parser_t *parser, size_t src_line, size_t n) {
    assert(ox_parser_rule_below(parser, 0) == OX_RULE_testlist_comp_3b);
    assert(ox_parser_rule_below(parser, 1) == OX_RULE_testlist_comp);
    ++n;
    if (ox_parser_rule_below(parser, 2) == OX_RULE_atom_paren && all_const(ox_parser_results(parser, n), n)) {
        push_const_tuple(parser, src_line, n);
        ox_parser_drop_rules(parser, 2);
        return true;
    }
    ox_parser_push_node(parser, src_line, OX_RULE_testlist_comp_3c, n);
    ox_parser_push_result(parser, ox_parser_peek_result(parser, 0));
    return true;
}

// ---------------------------------------------------------------------------
// Logic.

// or_test and and_test: an operand whose constant value decides the result
// ends the list; one that cannot change it is dropped unless it is the last.
bool simplify_logic(ox_parser_t *parser, unsigned rule, size_t *n) {
    bool deciding = rule == OX_RULE_or_test;
    ox_parse_node_t *results = ox_parser_results(parser, *n);
    size_t kept = 0;
    for (size_t i = 0; i < *n; ++i) {
        ox_parse_node_t pn = results[i];
        bool decides = deciding ? ox_parse_node_is_const_true(pn) : ox_parse_node_is_const_false(pn);
        bool neutral = deciding ? ox_parse_node_is_const_false(pn) : ox_parse_node_is_const_true(pn);
        if (neutral && i + 1 < *n) {
            continue;
        }
        results[kept++] = pn;
        if (decides) {
            break;
        }
    }
    ox_parser_drop_results(parser, *n - kept);
    *n = kept;
    return kept == 1;
}

bool simplify_not(ox_parser_t *parser, size_t n) {
    assert(n == 1);
    ox_parse_node_t arg = ox_parser_peek_result(parser, 0);
    ox_token_kind_t value;
    if (ox_parse_node_is_const_false(arg)) {
        value = OX_TOKEN_KW_TRUE;
    } else if (ox_parse_node_is_const_true(arg)) {
        value = OX_TOKEN_KW_FALSE;
    } else {
        return false;
    }
    ox_parser_give_back(parser, &arg, 1);
    ox_parser_drop_results(parser, 1);
    ox_parser_push_result(parser, ox_parse_node_new_leaf(OX_PARSE_NODE_TOKEN, value));
    return true;
}

// ---------------------------------------------------------------------------
// NAME = const(X).

// The X of a const(X) call, or null when pn is no such call.
bool const_call_arg(ox_parse_node_t pn, ox_parse_node_t *arg) {
    if (!ox_parse_node_is_struct_kind(pn, OX_RULE_atom_expr_normal)) {
        return false;
    }
    ox_parse_node_struct_t *pns = ox_parse_node_struct(pn);
    if (ox_parse_node_struct_num_nodes(pns) != 2 ||
        pns->nodes[0] != ox_parse_node_new_leaf(OX_PARSE_NODE_ID, OX_QSTR_const) ||
        !ox_parse_node_is_struct_kind(pns->nodes[1], OX_RULE_trailer_paren)) {
        return false;
    }
    *arg = ox_parse_node_struct(pns->nodes[1])->nodes[0];
    return true;
}

bool simplify_expr_stmt(ox_parser_t *parser, size_t src_line, size_t n) {
    assert(n == 2);
    ox_parse_node_t target = ox_parser_peek_result(parser, 1);
    ox_parse_node_t value = ox_parser_peek_result(parser, 0);
    ox_parse_node_t arg;
    if (!ox_parse_node_is_id(target) || !const_call_arg(value, &arg)) {
        return false;
    }
    if (!ox_parse_node_is_const(arg)) {
        ox_parser_raise_at(parser, &ox_type_SyntaxError, OX_ERROR_TEXT("not a constant"),
                           ox_parse_node_struct(value)->source_line);
    }
    qstr name = ox_parse_node_leaf_arg(target);
    ox_map_lookup(&parser->consts, OX_OBJ_NEW_QSTR(name), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
        ox_parse_node_convert_to_obj(arg);
    if (qstr_str(name)[0] == '_') {
        // The name exists only while compiling.
        ox_parser_drop_results(parser, 2);
        ox_parser_push_node(parser, src_line, OX_RULE_pass_stmt, 0);
        return true;
    }
    ox_parser_results(parser, 1)[0] = arg;
    return false;
}

}  // namespace

bool ox_parser_simplify(ox_parser_t *parser, size_t src_line, unsigned rule, size_t *n) {
    switch (rule) {
        case OX_RULE_atom_paren: {
            // A parenthesised expression stands for itself.
            ox_parse_node_t inner = ox_parser_peek_result(parser, 0);
            return inner != OX_PARSE_NODE_NULL && !ox_parse_node_is_struct_kind(inner, OX_RULE_testlist_comp);
        }
        case OX_RULE_testlist_comp:
            return simplify_testlist_comp(parser, src_line, n);
        case OX_RULE_testlist_comp_3c:
            return simplify_testlist_comp_3c(parser, src_line, *n);
        case OX_RULE_or_test:
        case OX_RULE_and_test:
            return simplify_logic(parser, rule, n);
        case OX_RULE_not_test_2:
            return simplify_not(parser, *n);
        case OX_RULE_expr_stmt:
            return simplify_expr_stmt(parser, src_line, *n);
        case OX_RULE_expr:
        case OX_RULE_xor_expr:
        case OX_RULE_and_expr:
        case OX_RULE_power:
        case OX_RULE_shift_expr:
        case OX_RULE_arith_expr:
        case OX_RULE_term:
            return fold_binary(parser, src_line, rule, *n);
        case OX_RULE_factor_2:
            return fold_unary(parser, src_line, *n);
        case OX_RULE_atom_expr_normal:
            return fold_module_attr(parser, *n);
        case OX_RULE_testlist_star_expr:
        case OX_RULE_testlist:
        case OX_RULE_subscriptlist:
            return try_const_tuple(parser, src_line, *n);
        default:
            return false;
    }
}
