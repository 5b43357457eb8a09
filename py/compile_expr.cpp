// Expressions: conditions, operators, atoms, trailers, calls and displays.

#include "py/compile_internal.h"
#include "py/misc.h"

// ---------------------------------------------------------------------------
// Conditions and logic.

// Jumps to label when pn's truth equals jump_if; and/or/not become jumps
// instead of values.
void c_if_cond(compiler_t *comp, ox_parse_node_t pn, bool jump_if, unsigned label) {
    // Nested and, or and not recurse here directly without passing through compile_node, so a
    // deeply nested condition needs this stack check of its own.
    ox_cstack_check();
    // A constant condition is settled now: either an unconditional jump or no code at all. With
    // jump_if false, a constant true operand emits nothing and execution simply falls through.
    if (ox_parse_node_is_const_false(pn) || ox_parse_node_is_const_true(pn)) {
        if (ox_parse_node_is_const_true(pn) == jump_if) {
            ox_emit_bc_jump(comp->emit, label);
        }
        return;
    }
    if (ox_parse_node_is_struct(pn)) {
        ox_parse_node_struct_t *pns = ox_parse_node_struct(pn);
        unsigned kind = ox_parse_node_struct_kind(pns);
        size_t n = ox_parse_node_struct_num_nodes(pns);
        if (kind == OX_RULE_or_test || kind == OX_RULE_and_test) {
            // "or" jumping on true and "and" jumping on false: each operand
            // can jump straight to label.
            if ((kind == OX_RULE_or_test) == jump_if) {
                // For "a or b" with jump_if true, this emits "a: jump to label if true" and then
                // "b: jump to label if true". If neither jumps, the whole condition was false and
                // execution falls through.
                for (size_t i = 0; i < n; i++) {
                    c_if_cond(comp, pns->nodes[i], jump_if, label);
                }
                return;
            }
            // Otherwise every operand but the last decides the opposite way,
            // skipping the final test.
            unsigned label_past = comp_next_label(comp);
            // For "a or b" with jump_if false, a true a jumps to label_past, because the result is
            // already known to be true and label must not be taken. Only b, the last operand, can
            // jump to label. label_past is placed right after that test, so both ways of not
            // jumping meet there.
            for (size_t i = 0; i + 1 < n; i++) {
                c_if_cond(comp, pns->nodes[i], !jump_if, label_past);
            }
            c_if_cond(comp, pns->nodes[n - 1], jump_if, label);
            ox_emit_bc_label_assign(comp->emit, label_past);
            return;
        }
        if (kind == OX_RULE_not_test_2) {
            // The operand is tested with the opposite sense and no NOT instruction is emitted.
            // "not (a or b)" with jump_if false therefore becomes "a or b" with jump_if true, the
            // case in which each operand jumps straight to label.
            c_if_cond(comp, pns->nodes[0], !jump_if, label);
            return;
        }
    }
    // Anything else is computed as an ordinary value, and the jump pops it on both paths, so a
    // condition leaves nothing on the stack.
    compile_node(comp, pn);
    ox_emit_bc_pop_jump_if(comp->emit, jump_if, label);
}

// name := value. Inside a comprehension the name binds in the enclosing
// scope, honouring a global or nonlocal declaration there.
static void compile_namedexpr_helper(compiler_t *comp, ox_parse_node_t pn_name, ox_parse_node_t pn_expr) {
    // Only a bare name may be the target; an attribute or a subscript is refused before any code
    // is emitted for the value.
    if (!ox_parse_node_is_id(pn_name)) {
        compile_syntax_error(comp, pn_name, OX_ERROR_TEXT("can't assign to expression"));
        return;
    }
    compile_node(comp, pn_expr);
    // The store at the end consumes one copy, and the other stays on the stack as the value of the
    // whole expression.
    ox_emit_bc_dup_top(comp->emit);
    qstr target = ox_parse_node_leaf_arg(pn_name);
    scope_t *scope = comp->scope_cur;
    // The binding is decided once, in the scope pass, and later passes find the recorded id
    // through the ordinary store. The range test relies on the comprehension kinds lying together
    // between SCOPE_LIST_COMP and SCOPE_GEN_EXPR.
    if (comp->pass == OX_PASS_SCOPE && scope->kind >= SCOPE_LIST_COMP && scope->kind <= SCOPE_GEN_EXPR) {
        // Asking for the id as one being modified makes the assignment count as a binding in the
        // parent scope, even though the store instruction is emitted in the comprehension.
        id_info_t *outer = ox_emit_common_get_id_for_modification(scope->parent, target);
        if (outer->kind == ID_INFO_KIND_GLOBAL_EXPLICIT) {
            scope_find_or_add_id(scope, target, ID_INFO_KIND_GLOBAL_EXPLICIT);
        } else {
            id_info_t *id = scope_find_or_add_id(scope, target, ID_INFO_KIND_UNDECIDED);
            // A parent without a parent of its own is the module. For "[y := x for x in s]" at
            // module level y is declared global in the comprehension; inside a function it is
            // declared nonlocal and reaches the function's variable through a closure.
            bool is_global = scope->parent->parent == nullptr;
            if (!is_global && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                // Already read as a global: it must now be closed over.
                id->kind = ID_INFO_KIND_UNDECIDED;
            }
            compile_declare_global_or_nonlocal(comp, pn_name, id, is_global);
        }
    }
    compile_store_id(comp, target);
}

// namedexpr_test: name, value.
void compile_namedexpr_test(compiler_t *comp, ox_parse_node_struct_t *pns) {
    compile_namedexpr_helper(comp, pns->nodes[0], pns->nodes[1]);
}

// test_if_expr: value, test_if_else (condition, other value).
void compile_test_if_expr(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_struct_t *pns_else = ox_parse_node_struct(pns->nodes[1]);
    unsigned l_fail = comp_next_label(comp);
    unsigned l_end = comp_next_label(comp);
    // The condition is evaluated first although the value comes before it in the source and in the
    // node. Exactly one of the two values is computed: a false condition jumps over the first one
    // to l_fail.
    c_if_cond(comp, pns_else->nodes[0], false, l_fail);
    compile_node(comp, pns->nodes[0]);
    ox_emit_bc_jump(comp->emit, l_end);
    ox_emit_bc_label_assign(comp->emit, l_fail);
    ox_emit_bc_adjust_stack_size(comp->emit, -1);  // only one of the two values is pushed
    compile_node(comp, pns_else->nodes[1]);
    ox_emit_bc_label_assign(comp->emit, l_end);
}

// Leaves the deciding operand itself on the stack, not a boolean. For "a or b or c" there are two
// jumps: a true a stays as the result and goes to l_end, otherwise it is popped and b is tried.
// The last operand has no test, since it is the result whatever its truth. c_if_cond handles the
// same nodes where only the truth matters.
void compile_or_and_test(compiler_t *comp, ox_parse_node_struct_t *pns) {
    bool cond = ox_parse_node_struct_kind(pns) == OX_RULE_or_test;
    unsigned l_end = comp_next_label(comp);
    size_t n = ox_parse_node_struct_num_nodes(pns);
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
        if (i + 1 < n) {
            ox_emit_bc_jump_if_or_pop(comp->emit, cond, l_end);
        }
    }
    ox_emit_bc_label_assign(comp->emit, l_end);
}

// Used where the negation is needed as a value; in a condition c_if_cond swaps the jump sense
// instead.
void compile_not_test_2(compiler_t *comp, ox_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    ox_emit_bc_unary_op(comp->emit, OX_UNARY_OP_NOT);
}

// The operator of a comp_op: a token (< > == <= >= != in) or a node
// (not in; is with an optional not).
static ox_binary_op_t comparison_op(ox_parse_node_t pn) {
    if (ox_parse_node_is_token(pn)) {
        unsigned tok = static_cast<unsigned>(ox_parse_node_leaf_arg(pn));
        if (tok == OX_TOKEN_KW_IN) {
            return OX_BINARY_OP_IN;
        }
        // The comparison tokens and the operators run in the same order, so the distance from LESS
        // carries over from one enumeration to the other. The static_assert below compares the two
        // distances at NOT_EQUAL; reordering either enumeration in between would pass it and still
        // select wrong operators.
        return static_cast<ox_binary_op_t>(OX_BINARY_OP_LESS + (tok - OX_TOKEN_OP_LESS));
    }
    ox_parse_node_struct_t *pns = ox_parse_node_struct(pn);
    if (ox_parse_node_struct_kind(pns) == OX_RULE_comp_op_not_in) {
        return OX_BINARY_OP_NOT_IN;
    }
    // The node's only use here is to show whether the optional "not" was present: null means plain
    // "is".
    return ox_parse_node_is_null(pns->nodes[0]) ? OX_BINARY_OP_IS : OX_BINARY_OP_IS_NOT;
}
static_assert(OX_TOKEN_OP_NOT_EQUAL - OX_TOKEN_OP_LESS == OX_BINARY_OP_NOT_EQUAL - OX_BINARY_OP_LESS);

// comparison: operand, op, operand, op, ... A chain keeps each middle
// operand for the next test and stops at the first false.
void compile_comparison(compiler_t *comp, ox_parse_node_struct_t *pns) {
    size_t n = ox_parse_node_struct_num_nodes(pns);
    emit_t *emit = comp->emit;
    compile_node(comp, pns->nodes[0]);
    // The nodes alternate operand and operator, so "a < b" has three and "a < b < c" has five.
    // Only a chain needs the fail label and the clean-up after the loop.
    bool chained = n > 3;
    unsigned l_fail = chained ? comp_next_label(comp) : 0;
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        bool more = i + 2 < n;
        if (more) {
            // With a and b on the stack, the copy and the rotation give b, a, b. The operator
            // takes the upper two and leaves b under the result. If the result is false it stays
            // and control goes to l_fail; otherwise it is popped and b becomes the left operand of
            // the next test. Each operand is thus evaluated at most once.
            ox_emit_bc_dup_top(emit);
            ox_emit_bc_rot_three(emit);
        }
        ox_emit_bc_binary_op(emit, comparison_op(pns->nodes[i]));
        if (more) {
            ox_emit_bc_jump_if_or_pop(emit, false, l_fail);
        }
    }
    if (chained) {
        unsigned l_end = comp_next_label(comp);
        // The last test has used up the kept operand, so the normal path holds just the result and
        // must skip the clean-up. A path that arrives at l_fail still has the kept operand below
        // its false result; the swap and pop remove it, and both paths reach l_end with one value.
        ox_emit_bc_jump(emit, l_end);
        ox_emit_bc_label_assign(emit, l_fail);
        ox_emit_bc_adjust_stack_size(emit, 1);  // the kept operand under the result
        ox_emit_bc_rot_two(emit);
        ox_emit_bc_pop_top(emit);
        ox_emit_bc_label_assign(emit, l_end);
    }
}

// A starred expression that is compiled as a value is always an error. Starred call arguments do
// not come here: they are arglist_star nodes, which compile_star_arg handles.
void compile_star_expr(compiler_t *comp, ox_parse_node_struct_t *pns) {
    compile_syntax_error(comp, reinterpret_cast<ox_parse_node_t>(pns), OX_ERROR_TEXT("*x must be assignment target"));
}

// expr, xor_expr, and_expr: operands only, one operator for the rule.
void compile_binary_op(compiler_t *comp, ox_parse_node_struct_t *pns) {
    static_assert(OX_RULE_xor_expr == OX_RULE_expr + 1 && OX_RULE_and_expr == OX_RULE_expr + 2);
    static_assert(OX_BINARY_OP_XOR == OX_BINARY_OP_OR + 1 && OX_BINARY_OP_AND == OX_BINARY_OP_OR + 2);
    // The operator is the rule's distance from OX_RULE_expr added to OX_BINARY_OP_OR, which is why
    // the rules and the operators must keep the same order.
    auto op = static_cast<ox_binary_op_t>(OX_BINARY_OP_OR + (ox_parse_node_struct_kind(pns) - OX_RULE_expr));
    size_t n = ox_parse_node_struct_num_nodes(pns);
    compile_node(comp, pns->nodes[0]);
    // Applying the operator after each further operand groups to the left: "a | b | c" is a, b,
    // OR, c, OR.
    for (size_t i = 1; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
        ox_emit_bc_binary_op(comp->emit, op);
    }
}

// shift_expr, arith_expr, term: operand, operator token, operand, ...; the
// operator tokens are numbered 36 above their binary operators.
void compile_term_like(compiler_t *comp, ox_parse_node_struct_t *pns) {
    static_assert(OX_TOKEN_OP_DBL_LESS - 36 == OX_BINARY_OP_LSHIFT && OX_TOKEN_OP_PERCENT - 36 == OX_BINARY_OP_MODULO);
    size_t n = ox_parse_node_struct_num_nodes(pns);
    compile_node(comp, pns->nodes[0]);
    // Operands sit at even indexes and operator tokens at odd ones. "a - b + c" emits a, b, the
    // subtraction, c, the addition, so the grouping is from the left.
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        unsigned tok = static_cast<unsigned>(ox_parse_node_leaf_arg(pns->nodes[i]));
        ox_emit_bc_binary_op(comp->emit, static_cast<ox_binary_op_t>(tok - 36));
    }
}

// factor_2: operator token, operand.
void compile_factor_2(compiler_t *comp, ox_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[1]);
    unsigned tok = static_cast<unsigned>(ox_parse_node_leaf_arg(pns->nodes[0]));
    // Any token other than plus or minus is taken as the inversion, so a new unary operator token
    // would need its own case here.
    ox_unary_op_t op = tok == OX_TOKEN_OP_PLUS    ? OX_UNARY_OP_POSITIVE
                       : tok == OX_TOKEN_OP_MINUS ? OX_UNARY_OP_NEGATIVE
                                                  : OX_UNARY_OP_INVERT;
    ox_emit_bc_unary_op(comp->emit, op);
}

// power: base, exponent.
void compile_power(compiler_t *comp, ox_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_node(comp, pns->nodes[1]);
    ox_emit_bc_binary_op(comp->emit, OX_BINARY_OP_POWER);
}

// ---------------------------------------------------------------------------
// yield and await.

void compile_yield_from(compiler_t *comp) {
    // Expects the iterable on top of the stack and replaces it with its iterator. The None above
    // it is the first value sent, as starting a generator requires.
    ox_emit_bc_get_iter(comp->emit, false);
    ox_emit_bc_load_const_tok(comp->emit, OX_TOKEN_KW_NONE);
    ox_emit_bc_yield(comp->emit, OX_EMIT_YIELD_FROM);
}

// Calls the given method of the object on top of the stack with no arguments, then delegates to
// what it returned. Unlike compile_yield_from there is no get_iter step, because an __await__
// method already returns an iterator.
void compile_await_object_method(compiler_t *comp, qstr method) {
    ox_emit_bc_load_method(comp->emit, method, false);
    ox_emit_bc_call_method(comp->emit, 0, 0, 0);
    ox_emit_bc_load_const_tok(comp->emit, OX_TOKEN_KW_NONE);
    ox_emit_bc_yield(comp->emit, OX_EMIT_YIELD_FROM);
}

// Module and class bodies are excluded, and so are comprehension scopes: a yield or await written
// inside a list comprehension is refused even when a function encloses it, because the current
// scope is then the comprehension's.
static bool scope_may_yield(const scope_t *scope) {
    return scope->kind == SCOPE_FUNCTION || scope->kind == SCOPE_LAMBDA;
}

// yield_expr: null, the value, or a yield_arg_from (the iterable).
void compile_yield_expr(compiler_t *comp, ox_parse_node_struct_t *pns) {
    if (!scope_may_yield(comp->scope_cur)) {
        compile_syntax_error(comp, reinterpret_cast<ox_parse_node_t>(pns), OX_ERROR_TEXT("'yield' outside function"));
        return;
    }
    ox_parse_node_t arg = pns->nodes[0];
    if (ox_parse_node_is_struct_kind(arg, OX_RULE_yield_arg_from)) {
        // Only the delegating form is refused in an async function; a plain yield goes on to the
        // code below.
        if (comp->scope_cur->scope_flags & OX_SCOPE_FLAG_ASYNC) {
            compile_syntax_error(comp, arg, OX_ERROR_TEXT("'yield from' inside async function"));
            return;
        }
        compile_node(comp, ox_parse_node_struct(arg)->nodes[0]);
        compile_yield_from(comp);
        return;
    }
    // A bare "yield" hands out None, so the yield instruction has a value to take in either form.
    if (ox_parse_node_is_null(arg)) {
        ox_emit_bc_load_const_tok(comp->emit, OX_TOKEN_KW_NONE);
    } else {
        compile_node(comp, arg);
    }
    ox_emit_bc_yield(comp->emit, OX_EMIT_YIELD_VALUE);
}

// atom_expr_await: atom, trailers (or null).
void compile_atom_expr_await(compiler_t *comp, ox_parse_node_struct_t *pns) {
    if (!scope_may_yield(comp->scope_cur)) {
        compile_syntax_error(comp, reinterpret_cast<ox_parse_node_t>(pns), OX_ERROR_TEXT("'await' outside function"));
        return;
    }
    // The operand is compiled with all its trailers first, so "await o.m(x)" awaits the result of
    // the call and not o.
    compile_atom_expr_normal(comp, pns);
    compile_await_object_method(comp, OX_QSTR___await__);
}

// ---------------------------------------------------------------------------
// Calls.

struct call_args_t {
    // Counts the positional values on the stack, including those the caller of
    // compile_trailer_paren_helper had already pushed. A starred argument counts as one, since it
    // is expanded only when the call runs.
    unsigned n_positional;
    // Counts pairs, not stack values: each one is a name, or a null for **, with its value above
    // it.
    unsigned n_keyword;
    unsigned star_flags;  // 1: some *x, 2: some **x
    ox_int_t star_mask;   // bit i: positional value i is a *x to expand
};

static constexpr unsigned CALL_STAR_SINGLE = 1;
static constexpr unsigned CALL_STAR_DOUBLE = 2;
// Bits of a positive small integer, for the star mask.
static constexpr unsigned CALL_STAR_MASK_BITS = 30;

static bool compile_star_arg(compiler_t *comp, ox_parse_node_struct_t *pns_arg, call_args_t *a) {
    ox_parse_node_t pn = reinterpret_cast<ox_parse_node_t>(pns_arg);
    // This test comes before the keyword count because a ** argument also raises n_keyword; in the
    // other order its own message would never be given.
    if (a->star_flags & CALL_STAR_DOUBLE) {
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("* arg after **"));
        return false;
    }
    if (a->n_keyword > 0) {
        // Its values would land among the keyword pairs on the stack.
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("positional arg after keyword arg"));
        return false;
    }
    // The mask has bits 0 to 29, so a starred argument may follow at most 29 positional values.
    // The limit concerns starred arguments only; plain ones have no mask bit and are bounded by
    // the byte check at the end of the call.
    if (a->n_positional >= CALL_STAR_MASK_BITS) {
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("too many args"));
        return false;
    }
    a->star_flags |= CALL_STAR_SINGLE;
    // In "f(a, *b)" the count is 1 when b is reached, so bit 1 is set and the mask is 2. The bit
    // must be set before n_positional is raised, because it names b's own position.
    a->star_mask |= ox_int_t(1) << a->n_positional;
    compile_node(comp, pns_arg->nodes[0]);
    a->n_positional++;
    return true;
}

// argument: test, then a comp_for (a generator argument), argument_3
// (name := value) or the value of a keyword argument.
static bool compile_argument_node(compiler_t *comp, ox_parse_node_struct_t *pns_arg, call_args_t *a) {
    ox_parse_node_t rest = pns_arg->nodes[1];
    if (ox_parse_node_is_struct_kind(rest, OX_RULE_argument_3)) {
        compile_namedexpr_helper(comp, pns_arg->nodes[0], ox_parse_node_struct(rest)->nodes[0]);
        a->n_positional++;
        return true;
    }
    if (ox_parse_node_is_struct_kind(rest, OX_RULE_comp_for)) {
        compile_comprehension(comp, pns_arg, SCOPE_GEN_EXPR);
        a->n_positional++;
        return true;
    }
    if (!ox_parse_node_is_id(pns_arg->nodes[0])) {
        compile_syntax_error(comp, reinterpret_cast<ox_parse_node_t>(pns_arg),
                             OX_ERROR_TEXT("LHS of keyword arg must be an id"));
        return false;
    }
    // The name goes on the stack as a string below its value, the same layout as the null and
    // value of a ** argument, so the call can walk both as pairs.
    ox_emit_bc_load_const_str(comp->emit, ox_parse_node_leaf_arg(pns_arg->nodes[0]));
    compile_node(comp, rest);
    a->n_keyword++;
    return true;
}

// Handles an ordinary positional argument. Positional values must lie together below the keyword
// pairs, hence the refusal once any pair has been pushed; ** is tested first because it counts as
// a pair too.
static bool compile_plain_arg(compiler_t *comp, ox_parse_node_t pn, call_args_t *a) {
    if (a->star_flags & CALL_STAR_DOUBLE) {
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("positional arg after **"));
        return false;
    }
    if (a->n_keyword > 0) {
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("positional arg after keyword arg"));
        return false;
    }
    compile_node(comp, pn);
    a->n_positional++;
    return true;
}

static bool compile_call_arg(compiler_t *comp, ox_parse_node_t pn, call_args_t *a) {
    if (ox_parse_node_is_struct(pn)) {
        ox_parse_node_struct_t *pns_arg = ox_parse_node_struct(pn);
        switch (ox_parse_node_struct_kind(pns_arg)) {
            case OX_RULE_arglist_star:
                return compile_star_arg(comp, pns_arg, a);
            case OX_RULE_arglist_dbl_star:
                // A ** argument travels as a keyword pair with a null name.
                a->star_flags |= CALL_STAR_DOUBLE;
                ox_emit_bc_load_null(comp->emit);
                compile_node(comp, pns_arg->nodes[0]);
                a->n_keyword++;
                return true;
            case OX_RULE_argument:
                return compile_argument_node(comp, pns_arg, a);
            default:
                break;
        }
    }
    return compile_plain_arg(comp, pn, a);
}

// Compiles the arguments and the call for a callee already on the stack. n_extra is the number of
// positional values pushed above the callee beforehand: a class definition passes 2, for the body
// function and the class name, and its bases follow as further positional arguments. In "class
// C(*b)" b is therefore at position 2 and the mask is 4. An error returns before the call is
// emitted.
void compile_trailer_paren_helper(compiler_t *comp, ox_parse_node_t pn_arglist, bool is_method_call,
                                  unsigned n_extra) {
    ox_parse_node_t *args;
    size_t n_args = ox_parse_node_extract_list(&pn_arglist, OX_RULE_arglist, &args);
    call_args_t a = {n_extra, 0, 0, 0};
    for (size_t i = 0; i < n_args; i++) {
        if (!compile_call_arg(comp, args[i], &a)) {
            return;
        }
    }
    // The call's operand holds each count in one byte.
    if (a.n_positional > UINT8_MAX || a.n_keyword > UINT8_MAX) {
        compile_syntax_error(comp, pn_arglist, OX_ERROR_TEXT("too many args"));
        return;
    }
    // The mask is pushed last, on top of all arguments, and only when a star flag is set. With
    // nothing but ** it is pushed as 0, so the flags alone tell whether it is there.
    if (a.star_flags != 0) {
        ox_emit_bc_load_const_small_int(comp->emit, a.star_mask);
    }
    if (is_method_call) {
        ox_emit_bc_call_method(comp->emit, a.n_positional, a.n_keyword, a.star_flags);
    } else {
        ox_emit_bc_call_function(comp->emit, a.n_positional, a.n_keyword, a.star_flags);
    }
}

// ---------------------------------------------------------------------------
// Atoms with trailers.

// super() in a method (super itself loaded): loads __class__ and the first
// parameter; then either
// the method lookup of super().m(...) (answers 3: trailers consumed) or the
// two-argument super call (answers 1).
static size_t compile_super_call(compiler_t *comp, ox_parse_node_struct_t **trail, size_t num_trail) {
    // This also records __class__ as a name used by the method, so that it can be resolved like
    // any other variable from the enclosing scopes.
    compile_load_id(comp, OX_QSTR___class__);
    const scope_t *scope = comp->scope_cur;
    const id_info_t *self = nullptr;
    // Parameters were marked when the function's parameter list was declared, so the first marked
    // record is the one to use, whatever its name.
    for (size_t i = 0; i < scope->id_info_len; i++) {
        if (scope->id_info[i].flags & ID_FLAG_IS_PARAM) {
            self = &scope->id_info[i];
            break;
        }
    }
    if (self == nullptr) {
        compile_syntax_error(comp, reinterpret_cast<ox_parse_node_t>(trail[0]),
                             OX_ERROR_TEXT("super() can't find self"));
        // Claiming every trailer as consumed ends the loop in compile_atom_expr_normal.
        return num_trail;
    }
    compile_load_id(comp, self->qst);
    // trail[0] is the empty call of super itself, so ".m" and "(...)" are the second and third
    // trailers. Looking the method up directly avoids creating a super object for each such call.
    // "super().x" without a call takes the other way, and its ".x" is left to the caller's loop.
    if (num_trail >= 3 && ox_parse_node_struct_kind(trail[1]) == OX_RULE_trailer_period &&
        ox_parse_node_struct_kind(trail[2]) == OX_RULE_trailer_paren) {
        ox_emit_bc_load_method(comp->emit, ox_parse_node_leaf_arg(trail[1]->nodes[0]), true);
        compile_trailer_paren_helper(comp, trail[2]->nodes[0], true, 0);
        return 3;
    }
    ox_emit_bc_call_function(comp->emit, 2, 0, 0);
    return 1;
}

static void compile_atom_brace_helper(compiler_t *comp, ox_parse_node_struct_t *pns, bool create_map);

// A dict display (not a set, nor a comprehension): the argument of
// OrderedDict({...}) whose entries can be stored straight into the result.
static bool is_dict_display(ox_parse_node_t pn) {
    if (!ox_parse_node_is_struct_kind(pn, OX_RULE_atom_brace)) {
        return false;
    }
    ox_parse_node_t inner = ox_parse_node_struct(pn)->nodes[0];
    // A display with a single pair has no enclosing dictorsetmaker node, so "{}" and "{k: v}" are
    // recognised here and longer ones below.
    if (ox_parse_node_is_null(inner) || ox_parse_node_is_struct_kind(inner, OX_RULE_dictorsetmaker_item)) {
        return true;
    }
    if (!ox_parse_node_is_struct_kind(inner, OX_RULE_dictorsetmaker)) {
        return false;
    }
    ox_parse_node_struct_t *pns = ox_parse_node_struct(inner);
    // The second node must be checked as well: a dict comprehension also begins with a key and
    // value pair, but it builds its own result and cannot store into a dict that is already on the
    // stack.
    return ox_parse_node_is_struct_kind(pns->nodes[0], OX_RULE_dictorsetmaker_item) &&
           ox_parse_node_is_struct_kind(pns->nodes[1], OX_RULE_dictorsetmaker_list);
}

// With the subject on the stack, compiles the leading trailers that are
// handled specially (super(), OrderedDict({...})) and answers how many it
// consumed.
static size_t compile_special_call(compiler_t *comp, ox_parse_node_t subject, ox_parse_node_struct_t **trail,
                                   size_t num_trail) {
    if (!ox_parse_node_is_id(subject) || ox_parse_node_struct_kind(trail[0]) != OX_RULE_trailer_paren) {
        return 0;
    }
    qstr name = ox_parse_node_leaf_arg(subject);
    ox_parse_node_t args = trail[0]->nodes[0];
    // Only the form without arguments is special, and only directly in a function scope; "super(C,
    // self)" or a super() in a lambda is compiled as an ordinary call.
    if (name == OX_QSTR_super && comp->scope_cur->kind == SCOPE_FUNCTION && ox_parse_node_is_null(args)) {
        return compile_super_call(comp, trail, num_trail);
    }
    if (name == OX_QSTR_OrderedDict && is_dict_display(args)) {
        // Calls OrderedDict with no arguments and then stores each pair into the result in source
        // order. Building a plain dict first and passing it would make the result depend on the
        // order that dict keeps.
        ox_emit_bc_call_function(comp->emit, 0, 0, 0);
        compile_atom_brace_helper(comp, ox_parse_node_struct(args), false);
        return 1;
    }
    return 0;
}

// atom_expr_normal (and atom_expr_await): the subject, then one trailer or
// an atom_expr_trailers list; o.m(...) becomes a method call.
void compile_atom_expr_normal(compiler_t *comp, ox_parse_node_struct_t *pns) {
    if (ox_parse_node_is_null(pns->nodes[1])) {
        compile_node(comp, pns->nodes[0]);
        return;
    }
    size_t num_trail = 1;
    // A single trailer is treated as an array of one by pointing at its slot in the node; a
    // trailers list replaces that with its own array. The code after this sees the same shape in
    // both cases.
    ox_parse_node_struct_t **trail = reinterpret_cast<ox_parse_node_struct_t **>(&pns->nodes[1]);
    if (ox_parse_node_struct_kind(trail[0]) == OX_RULE_atom_expr_trailers) {
        num_trail = ox_parse_node_struct_num_nodes(trail[0]);
        trail = reinterpret_cast<ox_parse_node_struct_t **>(&trail[0]->nodes[0]);
    }
    compile_node(comp, pns->nodes[0]);
    size_t i = compile_special_call(comp, pns->nodes[0], trail, num_trail);
    // Starts after the trailers the special call consumed and stops at the first error, since the
    // rest would be compiled against a stack that no longer matches.
    for (; i < num_trail && comp->compile_error == OX_OBJ_NULL; i++) {
        if (i + 1 < num_trail && ox_parse_node_struct_kind(trail[i]) == OX_RULE_trailer_period &&
            ox_parse_node_struct_kind(trail[i + 1]) == OX_RULE_trailer_paren) {
            // Joining the lookup and the call avoids making a bound method object just to call it.
            // The extra increment skips the parenthesis trailer, which has been used here. In
            // "o.a.m(x)" the first period is followed by another period, so it is an ordinary
            // attribute load.
            ox_emit_bc_load_method(comp->emit, ox_parse_node_leaf_arg(trail[i]->nodes[0]), false);
            compile_trailer_paren_helper(comp, trail[i + 1]->nodes[0], true, 0);
            i++;
        } else {
            compile_node(comp, reinterpret_cast<ox_parse_node_t>(trail[i]));
        }
    }
}

void compile_trailer_paren(compiler_t *comp, ox_parse_node_struct_t *pns) {
    compile_trailer_paren_helper(comp, pns->nodes[0], false, 0);
}

void compile_trailer_bracket(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // The subject is already on the stack, so the index or slice goes above it and the load
    // replaces both.
    compile_node(comp, pns->nodes[0]);
    ox_emit_bc_subscr(comp->emit, OX_EMIT_ATTR_LOAD);
}

// Serves attribute loads that are not called at once; a period followed by parentheses becomes a
// method call in compile_atom_expr_normal.
void compile_trailer_period(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_emit_bc_attr(comp->emit, ox_parse_node_leaf_arg(pns->nodes[0]), OX_EMIT_ATTR_LOAD);
}

// subscript_2 (start, subscript_3) or subscript_3 alone (no start). The
// subscript_3 holds null ([a:]), a subscript_3c ([a::c]), a subscript_3d
// (stop, sliceop) or the stop itself.
void compile_subscript(compiler_t *comp, ox_parse_node_struct_t *pns) {
    emit_t *emit = comp->emit;
    // Start and stop are always pushed, with None for one left out, while the step is pushed only
    // when present. "a[1:]" gives 1, None and a slice of two; "a[::2]" gives None, None, 2 and a
    // slice of three.
    if (ox_parse_node_struct_kind(pns) == OX_RULE_subscript_2) {
        compile_node(comp, pns->nodes[0]);
        pns = ox_parse_node_struct(pns->nodes[1]);
    } else {
        ox_emit_bc_load_const_tok(emit, OX_TOKEN_KW_NONE);
    }
    ox_parse_node_t pn = pns->nodes[0];
    ox_parse_node_t pn_step = OX_PARSE_NODE_NULL;
    if (ox_parse_node_is_null(pn)) {
        ox_emit_bc_load_const_tok(emit, OX_TOKEN_KW_NONE);
    } else if (ox_parse_node_is_struct_kind(pn, OX_RULE_subscript_3c)) {
        ox_emit_bc_load_const_tok(emit, OX_TOKEN_KW_NONE);
        pn_step = ox_parse_node_struct(pn)->nodes[0];
    } else if (ox_parse_node_is_struct_kind(pn, OX_RULE_subscript_3d)) {
        ox_parse_node_struct_t *pns_3d = ox_parse_node_struct(pn);
        compile_node(comp, pns_3d->nodes[0]);
        // The sliceop may be empty, as in "a[1:2:]"; pn_step is then null and the two-part slice
        // is built.
        pn_step = ox_parse_node_struct(pns_3d->nodes[1])->nodes[0];  // the sliceop's
    } else {
        compile_node(comp, pn);
    }
    if (ox_parse_node_is_null(pn_step)) {
        ox_emit_bc_build(emit, 2, OX_EMIT_BUILD_SLICE);
    } else {
        compile_node(comp, pn_step);
        ox_emit_bc_build(emit, 3, OX_EMIT_BUILD_SLICE);
    }
}

// ---------------------------------------------------------------------------
// Displays.

static bool testlist_comp_has_comp_for(ox_parse_node_struct_t *pns) {
    // The number of nodes alone is not enough: "(a, b)" has two as well, and only the kind of the
    // second tells it from a generator expression.
    return ox_parse_node_struct_num_nodes(pns) == 2 && ox_parse_node_is_struct_kind(pns->nodes[1], OX_RULE_comp_for);
}

// Leaves the items on the stack in source order and collects them with one instruction, so the
// count must match the number of nodes compiled.
void compile_generic_tuple(compiler_t *comp, ox_parse_node_struct_t *pns) {
    size_t n = ox_parse_node_struct_num_nodes(pns);
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
    }
    ox_emit_bc_build(comp->emit, n, OX_EMIT_BUILD_TUPLE);
}

// atom_paren: null (the empty tuple) or a testlist_comp (the items of a
// tuple, or a generator expression).
void compile_atom_paren(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_t inner = pns->nodes[0];
    if (ox_parse_node_is_null(inner)) {
        ox_emit_bc_build(comp->emit, 0, OX_EMIT_BUILD_TUPLE);
        return;
    }
    ox_parse_node_struct_t *pns_list = ox_parse_node_struct(inner);
    if (testlist_comp_has_comp_for(pns_list)) {
        compile_comprehension(comp, pns_list, SCOPE_GEN_EXPR);
    } else {
        compile_generic_tuple(comp, pns_list);
    }
}

// atom_bracket: null, a testlist_comp (items or a comprehension), or one item.
void compile_atom_bracket(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_t inner = pns->nodes[0];
    if (ox_parse_node_is_null(inner)) {
        ox_emit_bc_build(comp->emit, 0, OX_EMIT_BUILD_LIST);
        return;
    }
    // A lone item without a testlist_comp around it may be a leaf or a node of some other kind, so
    // it has to be dealt with before the cast below.
    if (!ox_parse_node_is_struct_kind(inner, OX_RULE_testlist_comp)) {
        compile_node(comp, inner);
        ox_emit_bc_build(comp->emit, 1, OX_EMIT_BUILD_LIST);
        return;
    }
    ox_parse_node_struct_t *pns_list = ox_parse_node_struct(inner);
    if (testlist_comp_has_comp_for(pns_list)) {
        compile_comprehension(comp, pns_list, SCOPE_LIST_COMP);
        return;
    }
    size_t n = ox_parse_node_struct_num_nodes(pns_list);
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, pns_list->nodes[i]);
    }
    ox_emit_bc_build(comp->emit, n, OX_EMIT_BUILD_LIST);
}

// The remaining items of a display with two or more: the first decides
// whether it is a dict or a set, and every other must agree.
static void compile_dict_or_set_items(compiler_t *comp, ox_parse_node_struct_t *pns, bool create_map) {
    emit_t *emit = comp->emit;
    ox_parse_node_t *rest;
    size_t n = ox_parse_node_extract_list(&ox_parse_node_struct(pns->nodes[1])->nodes[0],
                                          OX_RULE_dictorsetmaker_list2, &rest);
    bool is_dict = ox_parse_node_is_struct_kind(pns->nodes[0], OX_RULE_dictorsetmaker_item);
    if (is_dict && create_map) {
        // The dict is created before its items because each pair is stored as soon as it is
        // computed. The count given is the number of pairs: "{a: 1, b: 2}" has one in rest and
        // asks for 2. A set works the other way round, with all values waiting on the stack for a
        // single build at the end.
        ox_emit_bc_build(emit, 1 + n, OX_EMIT_BUILD_MAP);
    }
    compile_node(comp, pns->nodes[0]);
    if (is_dict) {
        ox_emit_bc_store_map(emit);
    }
    for (size_t i = 0; i < n; i++) {
        bool is_key_value = ox_parse_node_is_struct_kind(rest[i], OX_RULE_dictorsetmaker_item);
        if (is_key_value != is_dict) {
            compile_syntax_error(comp, reinterpret_cast<ox_parse_node_t>(pns),
                                 is_dict ? OX_ERROR_TEXT("expecting key:value for dict")
                                         : OX_ERROR_TEXT("expecting just a value for set"));
            return;
        }
        compile_node(comp, rest[i]);
        if (is_dict) {
            ox_emit_bc_store_map(emit);
        }
    }
    if (!is_dict) {
        ox_emit_bc_build(emit, 1 + n, OX_EMIT_BUILD_SET);
    }
}

// The contents of an atom_brace; create_map false when the dict is already
// on the stack (OrderedDict).
static void compile_atom_brace_helper(compiler_t *comp, ox_parse_node_struct_t *pns, bool create_map) {
    emit_t *emit = comp->emit;
    ox_parse_node_t inner = pns->nodes[0];
    if (ox_parse_node_is_null(inner)) {
        if (create_map) {
            ox_emit_bc_build(emit, 0, OX_EMIT_BUILD_MAP);
        }
        return;
    }
    if (ox_parse_node_is_struct_kind(inner, OX_RULE_dictorsetmaker_item)) {
        if (create_map) {
            ox_emit_bc_build(emit, 1, OX_EMIT_BUILD_MAP);
        }
        compile_node(comp, inner);
        ox_emit_bc_store_map(emit);
        return;
    }
    if (ox_parse_node_is_struct_kind(inner, OX_RULE_dictorsetmaker)) {
        ox_parse_node_struct_t *pns_maker = ox_parse_node_struct(inner);
        // create_map is not consulted for a comprehension, which makes its own container;
        // is_dict_display keeps comprehensions away from the call that passes false.
        if (ox_parse_node_is_struct_kind(pns_maker->nodes[1], OX_RULE_comp_for)) {
            bool is_dict = ox_parse_node_is_struct_kind(pns_maker->nodes[0], OX_RULE_dictorsetmaker_item);
            compile_comprehension(comp, pns_maker, is_dict ? SCOPE_DICT_COMP : SCOPE_SET_COMP);
        } else {
            compile_dict_or_set_items(comp, pns_maker, create_map);
        }
        return;
    }
    // A lone value must be a set, since an empty display and a single pair were handled above. The
    // OrderedDict path cannot get here, because is_dict_display refuses such a display.
    compile_node(comp, inner);  // a set of one item
    ox_emit_bc_build(emit, 1, OX_EMIT_BUILD_SET);
}

void compile_atom_brace(compiler_t *comp, ox_parse_node_struct_t *pns) {
    compile_atom_brace_helper(comp, pns, true);
}

// dictorsetmaker_item: key, value; the value is evaluated first.
void compile_dictorsetmaker_item(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // The store-map instruction expects the key on top with the value beneath it.
    // compile_kwonly_default pushes a default and then its name for the same reason, so this order
    // cannot be changed in one place alone.
    compile_node(comp, pns->nodes[1]);
    compile_node(comp, pns->nodes[0]);
}

void compile_const_object(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // The node's slot holds the object itself and not a child node, so it must not be passed to
    // compile_node.
    ox_emit_bc_load_const_obj(comp->emit, reinterpret_cast<ox_obj_t>(pns->nodes[0]));
}
