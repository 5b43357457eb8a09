// Statements: assignments, del, flow control, loops, exception blocks,
// with, imports, global/nonlocal, assert and the async forms.

#include <cstring>

#include "py/compile_internal.h"
#include "py/misc.h"
#include "py/ox_state.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------
// Exception levels.

void compile_increase_except_level(compiler_t *comp, unsigned label, int kind) {
    // The setup instruction is emitted before the counter rises, so the level counts the blocks
    // open at the current point of the code. compile_break_continue subtracts from it, which is
    // why calls to this function and to compile_decrease_except_level have to pair up.
    ox_emit_bc_setup_block(comp->emit, label, kind);
    comp->cur_except_level++;
    // exc_stack_size is a high-water mark for the scope, not the current depth. Two nested try
    // blocks raise it to 2, and it stays 2 after both are closed and for shallower blocks that
    // follow.
    if (comp->cur_except_level > comp->scope_cur->exc_stack_size) {
        comp->scope_cur->exc_stack_size = comp->cur_except_level;
    }
}

// Closes the block opened last. As this also emits the end-finally instruction, it belongs where
// the handler code ends, not where the guarded body ends. An early exit has to come through here
// too: a level left too high would make a later break unwind blocks that are not open.
void compile_decrease_except_level(compiler_t *comp) {
    comp->cur_except_level--;
    ox_emit_bc_end_finally(comp->emit);
}

// The labels of the innermost loop, saved while a nested loop is compiled.
struct loop_labels_t {
    // Kept together with its OX_EMIT_BREAK_FROM_FOR flag, so that a while loop nested in an
    // iterator loop gives the outer loop its flagged label back unchanged.
    uint16_t break_label;
    uint16_t continue_label;
    // The exception level at which the enclosing loop began.
    uint16_t except_level;
};

// Takes the break label, then the continue label, and makes them current. The caller gets the
// plain numbers through the pointers, for placing the labels, while the copy in comp may later be
// given the break-from-for flag. The returned state has to go to end_loop before the else part is
// compiled.
static loop_labels_t start_loop(compiler_t *comp, unsigned *break_label, unsigned *continue_label) {
    loop_labels_t saved = {comp->break_label, comp->continue_label, comp->break_continue_except_level};
    *break_label = comp_next_label(comp);
    *continue_label = comp_next_label(comp);
    comp->break_label = static_cast<uint16_t>(*break_label);
    comp->continue_label = static_cast<uint16_t>(*continue_label);
    // Remembering the level at the loop's start lets a break count only the blocks opened inside
    // the loop. With a loop started at level 1 and a break inside one more try, at level 2, 2 - 1
    // = 1 block is unwound.
    comp->break_continue_except_level = comp->cur_except_level;
    return saved;
}

// From here on break and continue belong to the enclosing loop again (the
// else part of a loop is outside it).
static void end_loop(compiler_t *comp, const loop_labels_t &saved) {
    comp->break_label = saved.break_label;
    comp->continue_label = saved.continue_label;
    comp->break_continue_except_level = saved.except_level;
}

// ---------------------------------------------------------------------------
// Assignment.

// Unpacks the sequence on the stack into n targets, at most one starred.
static void c_assign_tuple(compiler_t *comp, size_t n, ox_parse_node_t *nodes) {
    // SIZE_MAX means that no star was found; it can't be the index of a target. The whole list is
    // scanned before anything is emitted, because the star decides which unpack instruction is
    // used.
    size_t star_index = SIZE_MAX;
    for (size_t i = 0; i < n; i++) {
        if (ox_parse_node_is_struct_kind(nodes[i], OX_RULE_star_expr)) {
            if (star_index != SIZE_MAX) {
                compile_syntax_error(comp, nodes[i], OX_ERROR_TEXT("multiple *x in assignment"));
                return;
            }
            star_index = i;
        }
    }
    if (star_index == SIZE_MAX) {
        ox_emit_bc_unpack_sequence(comp->emit, n);
    } else {
        // For a, *b, c, d the star index is 1 and n_right is 4 - 1 - 1 = 2: one value goes to the
        // left, two to the right, and the starred target takes the rest.
        size_t n_right = n - star_index - 1;
        // Each side may hold up to 255 targets. The starred one is counted on neither side.
        if (star_index > UINT8_MAX || n_right > UINT8_MAX) {
            // The operand counts each side in one byte.
            compile_syntax_error(comp, nodes[star_index], OX_ERROR_TEXT("too many args"));
            return;
        }
        ox_emit_bc_unpack_ex(comp->emit, star_index, n_right);
    }
    // The targets are stored from left to right and each store takes the value on top of the
    // stack, so this order depends on the unpack leaving the leftmost value on top.
    for (size_t i = 0; i < n; i++) {
        ox_parse_node_t target = nodes[i];
        if (i == star_index) {
            // The star wrapper is removed here because c_assign has no case for star_expr and
            // would record "can't assign to expression".
            target = ox_parse_node_struct(target)->nodes[0];
        }
        c_assign(comp, target, ASSIGN_STORE);
    }
}

// obj.attr or obj[index] as a target; the other trailers are compiled first.
static void c_assign_atom_expr(compiler_t *comp, ox_parse_node_struct_t *pns, assign_kind_t kind) {
    // For an augmented store the object, and the index if there is one, are still on the stack
    // from the ASSIGN_AUG_LOAD call. Compiling them again would evaluate them twice: f().x += 1
    // must call f once.
    if (kind != ASSIGN_AUG_STORE) {
        compile_node(comp, pns->nodes[0]);
    }
    ox_parse_node_t last = pns->nodes[1];
    if (ox_parse_node_is_struct_kind(last, OX_RULE_atom_expr_trailers)) {
        ox_parse_node_struct_t *trailers = ox_parse_node_struct(last);
        size_t n = ox_parse_node_struct_num_nodes(trailers);
        if (kind != ASSIGN_AUG_STORE) {
            // The last trailer is left out because it is the one stored to. For a.b[c].d = v this
            // loads a, then .b, then [c], and .d is handled below.
            for (size_t i = 0; i + 1 < n; i++) {
                compile_node(comp, trailers->nodes[i]);
            }
        }
        last = trailers->nodes[n - 1];
    }
    if (ox_parse_node_is_struct_kind(last, OX_RULE_trailer_bracket)) {
        ox_parse_node_struct_t *pns1 = ox_parse_node_struct(last);
        if (kind == ASSIGN_AUG_STORE) {
            // The stack holds obj, index, result. The rotation moves the top below the other two,
            // giving result, obj, index, which is the layout a plain store has after compiling the
            // value, the object and the index.
            ox_emit_bc_rot_three(comp->emit);
            ox_emit_bc_subscr(comp->emit, OX_EMIT_ATTR_STORE);
        } else {
            compile_node(comp, pns1->nodes[0]);
            if (kind == ASSIGN_AUG_LOAD) {
                // obj, index becomes obj, index, obj, index. The load uses up the upper pair and
                // leaves obj, index, old value, so the lower pair is there for the augmented
                // store.
                ox_emit_bc_dup_top_two(comp->emit);
                ox_emit_bc_subscr(comp->emit, OX_EMIT_ATTR_LOAD);
            } else {
                ox_emit_bc_subscr(comp->emit, OX_EMIT_ATTR_STORE);
            }
        }
        return;
    }
    if (ox_parse_node_is_struct_kind(last, OX_RULE_trailer_period)) {
        qstr attr = ox_parse_node_leaf_arg(ox_parse_node_struct(last)->nodes[0]);
        if (kind == ASSIGN_AUG_LOAD) {
            // One copy of the object is used up by the load and the other stays below the old
            // value for the store that follows.
            ox_emit_bc_dup_top(comp->emit);
            ox_emit_bc_attr(comp->emit, attr, OX_EMIT_ATTR_LOAD);
        } else {
            if (kind == ASSIGN_AUG_STORE) {
                // obj, result becomes result, obj, since the attribute store expects the object on
                // top and the value below it.
                ox_emit_bc_rot_two(comp->emit);
            }
            ox_emit_bc_attr(comp->emit, attr, OX_EMIT_ATTR_STORE);
        }
        return;
    }
    // Reached when the last trailer is a call, as in f() = 1 or a.b() = 1. What was emitted up to
    // here does not matter, because a recorded error keeps later passes from running.
    compile_syntax_error(comp, reinterpret_cast<ox_parse_node_t>(pns), OX_ERROR_TEXT("can't assign to expression"));
}

// A testlist_comp holds the items of a parenthesised or bracketed display,
// or an element and its comp_for (a comprehension, not a target).
static bool testlist_comp_is_comprehension(ox_parse_node_struct_t *pns) {
    // The child count alone does not settle it: (a, b) has two children as well. Only a comp_for
    // as the second child marks a comprehension.
    return ox_parse_node_struct_num_nodes(pns) == 2 && ox_parse_node_is_struct_kind(pns->nodes[1], OX_RULE_comp_for);
}

// (a, b) and [a, b] as targets: answers false when pn is no target list.
static bool c_assign_display(compiler_t *comp, ox_parse_node_t pn) {
    ox_parse_node_t inner = ox_parse_node_struct(pn)->nodes[0];
    bool is_list = ox_parse_node_is_struct_kind(pn, OX_RULE_atom_bracket);
    if (ox_parse_node_is_null(inner)) {
        if (!is_list) {
            return false;  // () is a constant
        }
        // [] = v still emits an unpack, with a count of 0, so the value is taken off the stack.
        // The null array is never read, as both loops in c_assign_tuple run zero times.
        c_assign_tuple(comp, 0, nullptr);
        return true;
    }
    if (ox_parse_node_is_struct_kind(inner, OX_RULE_testlist_comp)) {
        ox_parse_node_struct_t *pns = ox_parse_node_struct(inner);
        if (testlist_comp_is_comprehension(pns)) {
            return false;
        }
        c_assign_tuple(comp, ox_parse_node_struct_num_nodes(pns), pns->nodes);
        return true;
    }
    // Only brackets make a target list out of a single item. For parentheses the answer is false,
    // and c_assign then records the error.
    if (!is_list) {
        return false;
    }
    // The single child is passed as an array of length 1, so [x] = v takes the same unpacking path
    // as longer lists, and [*x] = v gets its star handled there.
    c_assign_tuple(comp, 1, &ox_parse_node_struct(pn)->nodes[0]);  // [x] = ...
    return true;
}

// For ASSIGN_STORE the value is on top of the stack and is used up. The two augmented kinds work
// as a pair on the same node: the load leaves what the store will need below the old value, and
// the store expects exactly that below the result.
void c_assign(compiler_t *comp, ox_parse_node_t pn, assign_kind_t kind) {
    // Target lists recurse through c_assign_tuple, one level for each nested list as in ((a, b),
    // c) = v, so the depth is set by the source text.
    ox_cstack_check();
    if (ox_parse_node_is_id(pn)) {
        qstr name = ox_parse_node_leaf_arg(pn);
        if (kind == ASSIGN_AUG_LOAD) {
            compile_load_id(comp, name);
        } else {
            compile_store_id(comp, name);
        }
        return;
    }
    if (ox_parse_node_is_struct(pn)) {
        ox_parse_node_struct_t *pns = ox_parse_node_struct(pn);
        switch (ox_parse_node_struct_kind(pns)) {
            case OX_RULE_atom_expr_normal:
                c_assign_atom_expr(comp, pns, kind);
                return;
            case OX_RULE_testlist_star_expr:
            case OX_RULE_exprlist:
                // Only a plain store can unpack. With a, b += v, or with a display as an augmented
                // target, the switch is left and the error at the end is recorded.
                if (kind == ASSIGN_STORE) {
                    c_assign_tuple(comp, ox_parse_node_struct_num_nodes(pns), pns->nodes);
                    return;
                }
                break;
            case OX_RULE_atom_paren:
            case OX_RULE_atom_bracket:
                if (kind == ASSIGN_STORE && c_assign_display(comp, pn)) {
                    return;
                }
                break;
            default:
                break;
        }
    }
    compile_syntax_error(comp, pn, OX_ERROR_TEXT("can't assign to expression"));
}

// ---------------------------------------------------------------------------
// Expression statements.

static void compile_bare_expr_stmt(compiler_t *comp, ox_parse_node_t pn) {
    // At the prompt, the value of an expression statement at module level is handed to
    // __repl_print__. The function is loaded before its argument, as the call needs, and its
    // result is dropped. Expressions inside a def typed at the prompt take the ordinary path
    // below.
    if (comp->is_repl && comp->scope_cur->kind == SCOPE_MODULE) {
        compile_load_id(comp, OX_QSTR___repl_print__);
        compile_node(comp, pn);
        ox_emit_bc_call_function(comp->emit, 1, 0, 0);
        ox_emit_bc_pop_top(comp->emit);
        return;
    }
    // This test comes after the prompt case, so a constant typed there is still printed. A lone
    // name is not skipped, because loading it can raise NameError.
    if ((ox_parse_node_is_leaf(pn) && !ox_parse_node_is_id(pn)) ||
        ox_parse_node_is_struct_kind(pn, OX_RULE_const_object)) {
        return;  // a lone constant does nothing
    }
    compile_node(comp, pn);
    // The value has no user and must go, or the stack would grow by one slot with each such
    // statement.
    ox_emit_bc_pop_top(comp->emit);
}

// x: ann [= v]; the annotation is never evaluated.
static void compile_annassign(compiler_t *comp, ox_parse_node_t pn_target, ox_parse_node_struct_t *pns1) {
    // The children are the annotation and the value, so x: int = 3 compiles just like x = 3.
    if (!ox_parse_node_is_null(pns1->nodes[1])) {
        compile_node(comp, pns1->nodes[1]);
        c_assign(comp, pn_target, ASSIGN_STORE);
        return;
    }
    // Inside a function the annotation alone still makes the name a local.
    if (comp->pass == OX_PASS_SCOPE && comp->scope_cur->kind == SCOPE_FUNCTION && ox_parse_node_is_id(pn_target)) {
        // Only the scope pass may change name records. Elsewhere, such as in a module or class, or
        // when the target is an attribute, an annotation without a value has no effect here.
        scope_find_or_add_id(comp->scope_cur, ox_parse_node_leaf_arg(pn_target), ID_INFO_KIND_LOCAL);
    }
}

// For a[i] += v the stack goes from a, i, old to a, i, old, v; the operator replaces the top two
// with the result, and the store uses up the three that remain. Both c_assign calls must get the
// same target node, since the second relies on what the first left behind.
static void compile_augassign(compiler_t *comp, ox_parse_node_t pn_target, ox_parse_node_struct_t *pns1) {
    c_assign(comp, pn_target, ASSIGN_AUG_LOAD);
    compile_node(comp, pns1->nodes[1]);
    // The augmented-assignment tokens are ordered like the in-place operators.
    unsigned tok = static_cast<unsigned>(ox_parse_node_leaf_arg(pns1->nodes[0]));
    // The mapping is a fixed distance between two enumerations, so inserting or moving a token or
    // an in-place operator means that this constant has to be checked again.
    ox_emit_bc_binary_op(comp->emit, static_cast<ox_binary_op_t>(tok - 62));
    c_assign(comp, pn_target, ASSIGN_AUG_STORE);
}

// t1 = t2 = ... = v: v once, then each target left to right.
static void compile_assign_list(compiler_t *comp, ox_parse_node_t pn_first, ox_parse_node_struct_t *pns1) {
    // The last child is the value and the others are the further targets. For a = b = c = v the
    // children are b, c, v and rhs is 2. One copy is made for a and one for b, and c uses up the
    // original, so the stack ends level.
    size_t rhs = ox_parse_node_struct_num_nodes(pns1) - 1;
    compile_node(comp, pns1->nodes[rhs]);
    ox_emit_bc_dup_top(comp->emit);
    c_assign(comp, pn_first, ASSIGN_STORE);
    for (size_t i = 0; i < rhs; i++) {
        if (i + 1 < rhs) {
            ox_emit_bc_dup_top(comp->emit);
        }
        c_assign(comp, pns1->nodes[i], ASSIGN_STORE);
    }
}

// a, b = c, d without a star needs no tuple: both values, swapped, stored.
static bool compile_two_way_assign(compiler_t *comp, ox_parse_node_t pn_lhs, ox_parse_node_t pn_rhs) {
    // Answers false without having emitted anything, so the caller can go on with the general
    // path. A starred target needs unpacking into a list and is left to that path as well.
    if (!ox_parse_node_is_struct_kind(pn_lhs, OX_RULE_testlist_star_expr) ||
        !ox_parse_node_is_struct_kind(pn_rhs, OX_RULE_testlist_star_expr)) {
        return false;
    }
    ox_parse_node_struct_t *lhs = ox_parse_node_struct(pn_lhs);
    ox_parse_node_struct_t *rhs = ox_parse_node_struct(pn_rhs);
    if (ox_parse_node_struct_num_nodes(lhs) != 2 || ox_parse_node_struct_num_nodes(rhs) != 2 ||
        ox_parse_node_is_struct_kind(lhs->nodes[0], OX_RULE_star_expr) ||
        ox_parse_node_is_struct_kind(lhs->nodes[1], OX_RULE_star_expr)) {
        return false;
    }
    compile_node(comp, rhs->nodes[0]);
    compile_node(comp, rhs->nodes[1]);
    // After both values are compiled the second is on top; the swap brings up the first, for the
    // left target. Both values are evaluated before either store, so a, b = b, a exchanges the
    // two.
    ox_emit_bc_rot_two(comp->emit);
    c_assign(comp, lhs->nodes[0], ASSIGN_STORE);
    c_assign(comp, lhs->nodes[1], ASSIGN_STORE);
    return true;
}

// expr_stmt: target-or-expression, then null, an annassign, an augassign,
// an assignment list, or the value of a single assignment.
void compile_expr_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_t pn_rhs = pns->nodes[1];
    if (ox_parse_node_is_null(pn_rhs)) {
        compile_bare_expr_stmt(comp, pns->nodes[0]);
        return;
    }
    if (ox_parse_node_is_struct(pn_rhs)) {
        ox_parse_node_struct_t *pns1 = ox_parse_node_struct(pn_rhs);
        switch (ox_parse_node_struct_kind(pns1)) {
            case OX_RULE_annassign:
                compile_annassign(comp, pns->nodes[0], pns1);
                return;
            case OX_RULE_expr_stmt_augassign:
                compile_augassign(comp, pns->nodes[0], pns1);
                return;
            case OX_RULE_expr_stmt_assign_list:
                compile_assign_list(comp, pns->nodes[0], pns1);
                return;
            default:
                break;
        }
    }
    // Tried only when the right side is none of the special kinds above. A case like a, b = f()
    // has no pair on the right and goes on to the general path, where c_assign unpacks the value.
    if (compile_two_way_assign(comp, pns->nodes[0], pn_rhs)) {
        return;
    }
    // The value is compiled before the target's own subexpressions, as Python requires: in x[i()]
    // = v() the call of v comes first.
    compile_node(comp, pn_rhs);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
}

// ---------------------------------------------------------------------------
// del, pass, flow.

static void c_del_stmt(compiler_t *comp, ox_parse_node_t pn);

// Hands each item back to c_del_stmt, so nested displays work: del (a, [b, c]) deletes a, b and c
// in that order. A comprehension has the same node kind as a list of items and has to be told
// apart first.
static void c_del_display(compiler_t *comp, ox_parse_node_t pn) {
    ox_parse_node_t inner = ox_parse_node_struct(pn)->nodes[0];
    if (ox_parse_node_is_struct_kind(inner, OX_RULE_testlist_comp)) {
        ox_parse_node_struct_t *pns = ox_parse_node_struct(inner);
        if (testlist_comp_is_comprehension(pns)) {
            compile_syntax_error(comp, pn, OX_ERROR_TEXT("can't delete expression"));
            return;
        }
        size_t n = ox_parse_node_struct_num_nodes(pns);
        for (size_t i = 0; i < n; i++) {
            c_del_stmt(comp, pns->nodes[i]);
        }
        return;
    }
    // () and [] delete nothing; [x] deletes x.
    c_del_stmt(comp, inner);
}

// Loads all but the last trailer and then deletes through the last one. For del a.b[c] the stack
// holds a.b and then c when the delete instruction runs. Unlike an assignment, there is no value
// below them.
static void c_del_atom_expr(compiler_t *comp, ox_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    ox_parse_node_t last = pns->nodes[1];
    if (ox_parse_node_is_struct_kind(last, OX_RULE_atom_expr_trailers)) {
        ox_parse_node_struct_t *trailers = ox_parse_node_struct(last);
        size_t n = ox_parse_node_struct_num_nodes(trailers);
        for (size_t i = 0; i + 1 < n; i++) {
            compile_node(comp, trailers->nodes[i]);
        }
        last = trailers->nodes[n - 1];
    }
    if (ox_parse_node_is_struct_kind(last, OX_RULE_trailer_bracket)) {
        compile_node(comp, ox_parse_node_struct(last)->nodes[0]);
        ox_emit_bc_subscr(comp->emit, OX_EMIT_ATTR_DELETE);
    } else if (ox_parse_node_is_struct_kind(last, OX_RULE_trailer_period)) {
        ox_emit_bc_attr(comp->emit, ox_parse_node_leaf_arg(ox_parse_node_struct(last)->nodes[0]),
                        OX_EMIT_ATTR_DELETE);
    } else {
        // A call as the last trailer, as in del f(), names nothing that could be deleted.
        compile_syntax_error(comp, reinterpret_cast<ox_parse_node_t>(pns), OX_ERROR_TEXT("can't delete expression"));
    }
}

static void c_del_stmt(compiler_t *comp, ox_parse_node_t pn) {
    ox_cstack_check();
    // c_del_display passes a null child for () and [], so this check has to come before the kind
    // tests, which would end in the error.
    if (ox_parse_node_is_null(pn)) {
        return;
    }
    if (ox_parse_node_is_id(pn)) {
        compile_delete_id(comp, ox_parse_node_leaf_arg(pn));
    } else if (ox_parse_node_is_struct_kind(pn, OX_RULE_atom_expr_normal)) {
        c_del_atom_expr(comp, ox_parse_node_struct(pn));
    } else if (ox_parse_node_is_struct_kind(pn, OX_RULE_atom_paren) ||
               ox_parse_node_is_struct_kind(pn, OX_RULE_atom_bracket)) {
        c_del_display(comp, pn);
    } else if (ox_parse_node_is_struct_kind(pn, OX_RULE_exprlist)) {
        apply_to_single_or_list(comp, pn, OX_RULE_exprlist, c_del_stmt);
    } else {
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("can't delete expression"));
    }
}

void compile_del_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    apply_to_single_or_list(comp, pns->nodes[0], OX_RULE_exprlist, c_del_stmt);
}

void compile_pass_stmt(compiler_t *, ox_parse_node_struct_t *) {}

static void compile_break_continue(compiler_t *comp, ox_parse_node_struct_t *pns, uint16_t label) {
    if (label == COMP_NO_LABEL) {
        compile_syntax_error(comp, reinterpret_cast<ox_parse_node_t>(pns),
                             OX_ERROR_TEXT("'break'/'continue' outside loop"));
        return;
    }
    // The third operand is the number of exception blocks between this point and the loop. In a
    // loop at level 0, a break inside a with inside a try is at level 2, so both blocks are
    // unwound and their cleanup code gets its turn.
    ox_emit_bc_unwind_jump(comp->emit, label, comp->cur_except_level - comp->break_continue_except_level);
}

void compile_break_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // In an iterator loop this label carries the break-from-for flag. The continue label is left
    // without it, because the next round still needs the iterator.
    compile_break_continue(comp, pns, comp->break_label);
}

void compile_continue_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    compile_break_continue(comp, pns, comp->continue_label);
}

void compile_return_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // Lambda, class and module scopes have other kinds, so a return statement is refused there.
    if (comp->scope_cur->kind != SCOPE_FUNCTION) {
        compile_syntax_error(comp, reinterpret_cast<ox_parse_node_t>(pns), OX_ERROR_TEXT("'return' outside function"));
        return;
    }
    if (ox_parse_node_is_null(pns->nodes[0])) {
        ox_emit_bc_load_const_tok(comp->emit, OX_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    ox_emit_bc_return_value(comp->emit);
}

void compile_yield_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    // A yield expression leaves the value sent back into the generator. As a statement it has no
    // use for that value, so the slot is freed.
    ox_emit_bc_pop_top(comp->emit);
}

// raise_stmt: null, the exception, or a raise_stmt_arg (exception, cause).
void compile_raise_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_t arg = pns->nodes[0];
    // The operand of the raise instruction is the number of values pushed: 0 for a bare raise, 1
    // for raise E, and 2 for raise E from C, with E below C.
    if (ox_parse_node_is_null(arg)) {
        ox_emit_bc_raise_varargs(comp->emit, 0);
    } else if (ox_parse_node_is_struct_kind(arg, OX_RULE_raise_stmt_arg)) {
        ox_parse_node_struct_t *pns_arg = ox_parse_node_struct(arg);
        compile_node(comp, pns_arg->nodes[0]);
        compile_node(comp, pns_arg->nodes[1]);
        ox_emit_bc_raise_varargs(comp->emit, 2);
    } else {
        compile_node(comp, arg);
        ox_emit_bc_raise_varargs(comp->emit, 1);
    }
}

// ---------------------------------------------------------------------------
// Imports.

// The interned name "a.b.c" of a dotted_name node.
static qstr dotted_name_qstr(ox_parse_node_struct_t *pns) {
    size_t n = ox_parse_node_struct_num_nodes(pns);
    // Each part is an interned string (at most 255 bytes), so the sum of the
    // parts and dots cannot wrap; the interner rejects what is too long.
    size_t len = n - 1;
    // The length starts with the dots, one fewer than the parts. For os.path that gives 1 + 2 + 4
    // = 7, and the copy loop below fills exactly those bytes. There is no terminator, so the
    // length has to be passed on with the buffer.
    for (size_t i = 0; i < n; i++) {
        len += qstr_len(ox_parse_node_leaf_arg(pns->nodes[i]));
    }
    char *buf = m_new<char>(len);
    char *dest = buf;
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            *dest++ = '.';
        }
        size_t part_len;
        const uint8_t *part = qstr_data(ox_parse_node_leaf_arg(pns->nodes[i]), &part_len);
        std::memcpy(dest, part, part_len);
        dest += part_len;
    }
    qstr q = qstr_from_strn(buf, len);
    m_free(buf);
    return q;
}

// Imports the module named by pn (null: the package itself, a plain name or
// a dotted_name, optionally inside a dotted_as_name) and answers the name
// to bind: the top package, or the `as` name (after loading the
// submodules' attributes).
static qstr do_import_name(compiler_t *comp, ox_parse_node_t pn) {
    // The caller has already pushed the import level and the from-list (or None). The import
    // instruction takes both and leaves one module on the stack, which the caller stores or
    // imports names from.
    qstr bind = OX_QSTR_NULL;
    bool is_as = false;
    if (ox_parse_node_is_struct_kind(pn, OX_RULE_dotted_as_name)) {
        ox_parse_node_struct_t *pns = ox_parse_node_struct(pn);
        bind = ox_parse_node_leaf_arg(pns->nodes[1]);
        pn = pns->nodes[0];
        is_as = true;
    }
    // Only the from form gets here, when the source consists of dots alone, as in from . import x.
    // It does not use the answered name.
    if (ox_parse_node_is_null(pn)) {
        ox_emit_bc_import(comp->emit, OX_QSTR_, OX_EMIT_IMPORT_NAME);
        return OX_QSTR_;
    }
    if (ox_parse_node_is_id(pn)) {
        qstr name = ox_parse_node_leaf_arg(pn);
        ox_emit_bc_import(comp->emit, name, OX_EMIT_IMPORT_NAME);
        return is_as ? bind : name;
    }
    ox_parse_node_struct_t *pns = ox_parse_node_struct(pn);
    ox_emit_bc_import(comp->emit, dotted_name_qstr(pns), OX_EMIT_IMPORT_NAME);
    // With no from-list, importing a.b.c leaves the top package on the stack, so the name to bind
    // is the first part, a.
    if (!is_as) {
        return ox_parse_node_leaf_arg(pns->nodes[0]);
    }
    size_t n = ox_parse_node_struct_num_nodes(pns);
    // For import a.b.c as d, the stack holds a. The loop starts at 1 and loads .b and then .c, so
    // that d is bound to the submodule and not to the top package.
    for (size_t i = 1; i < n; i++) {
        ox_emit_bc_attr(comp->emit, ox_parse_node_leaf_arg(pns->nodes[i]), OX_EMIT_ATTR_LOAD);
    }
    return bind;
}

static void compile_dotted_as_name(compiler_t *comp, ox_parse_node_t pn) {
    // Level 0 makes the import absolute, and None as the from-list makes it answer the top
    // package. Both must be on the stack before do_import_name emits the import.
    ox_emit_bc_load_const_small_int(comp->emit, 0);
    ox_emit_bc_load_const_tok(comp->emit, OX_TOKEN_KW_NONE);
    compile_store_id(comp, do_import_name(comp, pn));
}

void compile_import_name(compiler_t *comp, ox_parse_node_struct_t *pns) {
    apply_to_single_or_list(comp, pns->nodes[0], OX_RULE_dotted_as_names, compile_dotted_as_name);
}

// The level of a relative import (each "." counts 1, each "..." 3); moves
// *pn_source to the module name after the dots (null for dots only).
static ox_int_t import_from_level(ox_parse_node_t *pn_source) {
    ox_parse_node_t pn_dots;
    // A lone token is a source of one "." or "...", and the list rule is a longer run of dots;
    // neither has a module name. An import_from_2b holds the dots and then the name, as in from
    // ..a import b. Any other source has no dots and gives level 0.
    if (ox_parse_node_is_token(*pn_source) ||
        ox_parse_node_is_struct_kind(*pn_source, OX_RULE_one_or_more_period_or_ellipsis)) {
        pn_dots = *pn_source;
        *pn_source = OX_PARSE_NODE_NULL;
    } else if (ox_parse_node_is_struct_kind(*pn_source, OX_RULE_import_from_2b)) {
        ox_parse_node_struct_t *pns = ox_parse_node_struct(*pn_source);
        pn_dots = pns->nodes[0];
        *pn_source = pns->nodes[1];
    } else {
        return 0;
    }
    ox_parse_node_t *nodes;
    size_t n = ox_parse_node_extract_list(&pn_dots, OX_RULE_one_or_more_period_or_ellipsis, &nodes);
    ox_int_t level = 0;
    for (size_t i = 0; i < n; i++) {
        // A run of dots reaches the parser as a mix of both tokens. Four dots arrive as "..." and
        // ".", giving 3 + 1 = 4.
        level += ox_parse_node_is_token_kind(nodes[i], OX_TOKEN_DEL_PERIOD) ? 1 : 3;
    }
    return level;
}

// import_from: the source (dots and/or dotted name), then "*" or the names.
void compile_import_from(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_t pn_source = pns->nodes[0];
    ox_int_t level = import_from_level(&pn_source);

    if (ox_parse_node_is_token_kind(pns->nodes[1], OX_TOKEN_OP_STAR)) {
        // The names that a star import binds are known only when it runs, while the names of a
        // function or class scope are sorted out by the scope pass.
        if (comp->scope_cur->kind != SCOPE_MODULE) {
            compile_syntax_error(comp, reinterpret_cast<ox_parse_node_t>(pns),
                                 OX_ERROR_TEXT("import * not at module level"));
            return;
        }
        ox_emit_bc_load_const_small_int(comp->emit, level);
        ox_emit_bc_load_const_str(comp->emit, OX_QSTR__star_);
        ox_emit_bc_build(comp->emit, 1, OX_EMIT_BUILD_TUPLE);
        do_import_name(comp, pn_source);
        // The star import uses up the module itself, so no pop follows here, unlike at the end of
        // the path for listed names.
        ox_emit_bc_import(comp->emit, OX_QSTR_NULL, OX_EMIT_IMPORT_STAR);
        return;
    }

    ox_emit_bc_load_const_small_int(comp->emit, level);
    ox_parse_node_t *names;
    size_t n = ox_parse_node_extract_list(&pns->nodes[1], OX_RULE_import_as_names, &names);
    // The tuple holds the names as the module knows them, not the as names: from m import a as b,
    // c asks for ("a", "c"). Binding to b happens only in the second loop.
    for (size_t i = 0; i < n; i++) {
        ox_emit_bc_load_const_str(comp->emit, ox_parse_node_leaf_arg(ox_parse_node_struct(names[i])->nodes[0]));
    }
    ox_emit_bc_build(comp->emit, n, OX_EMIT_BUILD_TUPLE);
    do_import_name(comp, pn_source);
    // import_as_name: the name, then the `as` name or null.
    for (size_t i = 0; i < n; i++) {
        ox_parse_node_struct_t *pns_name = ox_parse_node_struct(names[i]);
        qstr name = ox_parse_node_leaf_arg(pns_name->nodes[0]);
        // The module stays on the stack while its attribute is pushed above it and stored, so it
        // serves all the names and is popped once after the loop.
        ox_emit_bc_import(comp->emit, name, OX_EMIT_IMPORT_FROM);
        if (!ox_parse_node_is_null(pns_name->nodes[1])) {
            name = ox_parse_node_leaf_arg(pns_name->nodes[1]);
        }
        compile_store_id(comp, name);
    }
    ox_emit_bc_pop_top(comp->emit);
}

// ---------------------------------------------------------------------------
// global, nonlocal (scope pass only; nothing is emitted).

static void compile_declare_global(compiler_t *comp, ox_parse_node_t pn, id_info_t *id_info) {
    // Undecided means that this statement has just entered the name. Another kind shows that the
    // scope used it before, so x = 1 followed by global x is an error. Repeating the declaration
    // is allowed.
    if (id_info->kind != ID_INFO_KIND_UNDECIDED && id_info->kind != ID_INFO_KIND_GLOBAL_EXPLICIT) {
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("identifier redefined as global"));
        return;
    }
    id_info->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    // The module's own record of the name, if there is one, is made explicit too, so that both
    // scopes agree on how it is looked up.
    id_info_t *module_id = scope_find_global(comp->scope_cur, id_info->qst);
    if (module_id != nullptr) {
        module_id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    }
}

static void compile_declare_nonlocal(compiler_t *comp, ox_parse_node_t pn, id_info_t *id_info) {
    if (id_info->kind == ID_INFO_KIND_UNDECIDED) {
        // The implicit-global kind is set as a probe: scope_check_to_close_over changes it when an
        // enclosing scope has a binding to close over. If the kind is still the same afterwards,
        // nothing was found and the statement is an error.
        id_info->kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
        scope_check_to_close_over(comp->scope_cur, id_info);
        if (id_info->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            compile_syntax_error(comp, pn, OX_ERROR_TEXT("no binding for nonlocal found"));
        }
    } else if (id_info->kind != ID_INFO_KIND_FREE) {
        // Free means that the name is already closed over, by an earlier nonlocal or an earlier
        // use, and may be declared again. A name that was assigned first is local by now and ends
        // here.
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("identifier redefined as nonlocal"));
    }
}

void compile_declare_global_or_nonlocal(compiler_t *comp, ox_parse_node_t pn, id_info_t *id_info,
                                        bool is_global) {
    if (is_global) {
        compile_declare_global(comp, pn, id_info);
    } else {
        compile_declare_nonlocal(comp, pn, id_info);
    }
}

void compile_global_nonlocal_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // The scope pass takes no labels and emits nothing for this statement either, so leaving at
    // once in the later passes keeps the numbering equal.
    if (comp->pass != OX_PASS_SCOPE) {
        return;
    }
    bool is_global = ox_parse_node_struct_kind(pns) == OX_RULE_global_stmt;
    ox_parse_node_t pn = reinterpret_cast<ox_parse_node_t>(pns);
    // A module has no enclosing function whose variable could be meant. A global statement at
    // module level is accepted.
    if (!is_global && comp->scope_cur->kind == SCOPE_MODULE) {
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("can't declare nonlocal in outer code"));
        return;
    }
    ox_parse_node_t *nodes;
    size_t n = ox_parse_node_extract_list(&pns->nodes[0], OX_RULE_name_list, &nodes);
    for (size_t i = 0; i < n; i++) {
        qstr qst = ox_parse_node_leaf_arg(nodes[i]);
        // A name that is new to the scope is entered as undecided, which is how the two declare
        // functions tell an unused name from one with an earlier use.
        id_info_t *id_info = scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_UNDECIDED);
        compile_declare_global_or_nonlocal(comp, pn, id_info, is_global);
    }
}

// assert_stmt: condition, message (or null).
void compile_assert_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    // With optimisation on, the condition is not evaluated at all, so its side effects vanish as
    // well. The setting has to stay the same through all passes of a unit, because this path takes
    // no label.
    if (OX_STATE_VM(ox_optimise_value) != 0) {
        return;
    }
    unsigned l_end = comp_next_label(comp);
    c_if_cond(comp, pns->nodes[0], true, l_end);
    // Loaded directly as a global and not through compile_load_id, so a local variable called
    // AssertionError does not get in the way. Without a message the class itself is raised; with
    // one, the call replaces it by an instance.
    ox_emit_bc_load_global(comp->emit, OX_QSTR_AssertionError, OX_EMIT_IDOP_GLOBAL_GLOBAL);
    if (!ox_parse_node_is_null(pns->nodes[1])) {
        compile_node(comp, pns->nodes[1]);
        ox_emit_bc_call_function(comp->emit, 1, 0, 0);
    }
    ox_emit_bc_raise_varargs(comp->emit, 1);
    ox_emit_bc_label_assign(comp->emit, l_end);
}

// ---------------------------------------------------------------------------
// if, while.

// One branch (if or elif) with its condition; answers whether the
// condition is constant true, which ends the chain.
static bool compile_if_branch(compiler_t *comp, ox_parse_node_t pn_cond, ox_parse_node_t pn_body,
                              bool another_follows, unsigned l_end) {
    if (ox_parse_node_is_const_false(pn_cond)) {
        return false;  // the branch can never run
    }
    unsigned l_fail = comp_next_label(comp);
    c_if_cond(comp, pn_cond, false, l_fail);
    compile_node(comp, pn_body);
    // The fail label stays unplaced, since a condition that cannot fail needs no way out. The
    // answer makes compile_if_stmt drop the remaining elif branches and the else.
    if (ox_parse_node_is_const_true(pn_cond)) {
        return true;
    }
    // With nothing after this branch the end label comes next anyway, so the jump is left out.
    if (another_follows) {
        ox_emit_bc_jump(comp->emit, l_end);
    }
    ox_emit_bc_label_assign(comp->emit, l_fail);
    return false;
}

// if_stmt: condition, body, elif list (or one elif, or null), else (or null).
void compile_if_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    unsigned l_end = comp_next_label(comp);
    ox_parse_node_t *elifs;
    size_t n_elif = ox_parse_node_extract_list(&pns->nodes[2], OX_RULE_if_stmt_elif_list, &elifs);
    bool has_else = !ox_parse_node_is_null(pns->nodes[3]);
    bool done = compile_if_branch(comp, pns->nodes[0], pns->nodes[1], n_elif > 0 || has_else, l_end);
    // In if a: ... elif True: ... else: ... the second branch answers true, the loop stops, and
    // the else is not compiled.
    for (size_t i = 0; i < n_elif && !done; i++) {
        ox_parse_node_struct_t *pns_elif = ox_parse_node_struct(elifs[i]);
        done = compile_if_branch(comp, pns_elif->nodes[0], pns_elif->nodes[1], i + 1 < n_elif || has_else, l_end);
    }
    if (!done) {
        compile_node(comp, pns->nodes[3]);
    }
    ox_emit_bc_label_assign(comp->emit, l_end);
}

// while_stmt: condition, body, else (or null).
void compile_while_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    unsigned break_label;
    unsigned continue_label;
    loop_labels_t saved = start_loop(comp, &break_label, &continue_label);
    // A loop that can never start compiles neither its body nor its test. The continue label then
    // stays unplaced, and nothing can refer to it because the body was skipped. Only the else part
    // remains.
    if (!ox_parse_node_is_const_false(pns->nodes[0])) {
        unsigned top_label = comp_next_label(comp);
        // The test sits below the body, so a round costs one conditional jump. The first entry has
        // to jump down to it, except for while True, which can run straight into the body.
        if (!ox_parse_node_is_const_true(pns->nodes[0])) {
            ox_emit_bc_jump(comp->emit, continue_label);
        }
        ox_emit_bc_label_assign(comp->emit, top_label);
        compile_node(comp, pns->nodes[1]);
        ox_emit_bc_label_assign(comp->emit, continue_label);
        c_if_cond(comp, pns->nodes[0], true, top_label);
    }
    end_loop(comp, saved);
    compile_node(comp, pns->nodes[2]);
    // Placed after the else part, so a break skips it, while a failed condition falls through into
    // it.
    ox_emit_bc_label_assign(comp->emit, break_label);
}

// ---------------------------------------------------------------------------
// for.

struct range_args_t {
    // These are parse nodes, not values. For range(5), match_range_call fills in 0 as start, 5 as
    // stop and 1 as step.
    ox_parse_node_t start;
    ox_parse_node_t stop;
    // After a successful match this is a non-zero small-integer leaf, which compile_for_range
    // relies on when it reads the sign.
    ox_parse_node_t step;
};

// An argument that is an ordinary expression (not *x, **x, k=v or a
// generator argument).
static bool is_plain_argument(ox_parse_node_t pn) {
    return !(ox_parse_node_is_struct_kind(pn, OX_RULE_arglist_star) ||
             ox_parse_node_is_struct_kind(pn, OX_RULE_arglist_dbl_star) ||
             ox_parse_node_is_struct_kind(pn, OX_RULE_argument));
}

// `range(...)` with 1 to 3 plain arguments and, if given, a non-zero
// small-integer step. The name range is deliberately not looked up.
static bool match_range_call(ox_parse_node_t pn_iter, range_args_t *range) {
    if (!ox_parse_node_is_struct_kind(pn_iter, OX_RULE_atom_expr_normal)) {
        return false;
    }
    ox_parse_node_struct_t *pns_it = ox_parse_node_struct(pn_iter);
    // The base must be the bare name with the call as its only trailer: m.range(3) and
    // range(3)[1:] both fail here and take the general path.
    if (!ox_parse_node_is_id(pns_it->nodes[0]) || ox_parse_node_leaf_arg(pns_it->nodes[0]) != OX_QSTR_range ||
        !ox_parse_node_is_struct_kind(pns_it->nodes[1], OX_RULE_trailer_paren)) {
        return false;
    }
    ox_parse_node_t *args;
    size_t n_args = ox_parse_node_extract_list(&ox_parse_node_struct(pns_it->nodes[1])->nodes[0], OX_RULE_arglist, &args);
    // A call with no arguments or too many is left to the general path, where calling it raises
    // the proper error at run time.
    if (n_args < 1 || n_args > 3) {
        return false;
    }
    range->start = n_args == 1 ? ox_parse_node_new_small_int(0) : args[0];
    range->stop = n_args == 1 ? args[0] : args[1];
    range->step = n_args == 3 ? args[2] : ox_parse_node_new_small_int(1);
    // The step must be known now because its sign picks the comparison and it is compiled again in
    // each round. A zero step goes to the general path, so the call itself can raise its error.
    if (!ox_parse_node_is_small_int(range->step) || ox_parse_node_leaf_small_int(range->step) == 0) {
        return false;
    }
    return is_plain_argument(range->start) && is_plain_argument(range->stop);
}

// A counting loop: the counter (and stop, unless constant) stay on the
// stack, so the loop allocates nothing.
static void compile_for_range(compiler_t *comp, ox_parse_node_t pn_var, const range_args_t &range,
                              ox_parse_node_t pn_body, ox_parse_node_t pn_else) {
    unsigned break_label;
    unsigned continue_label;
    loop_labels_t saved = start_loop(comp, &break_label, &continue_label);
    unsigned top_label = comp_next_label(comp);
    unsigned entry_label = comp_next_label(comp);
    emit_t *emit = comp->emit;

    // A small-integer stop is pushed afresh for each test. A different expression is evaluated
    // once, before the loop, and kept below the counter, so changing a variable used in it does
    // not move the limit.
    bool stop_on_stack = !ox_parse_node_is_small_int(range.stop);
    if (stop_on_stack) {
        compile_node(comp, range.stop);
    }
    compile_node(comp, range.start);
    // The test runs before the first round, so range(0) never enters the body.
    ox_emit_bc_jump(emit, entry_label);
    ox_emit_bc_label_assign(emit, top_label);
    // The variable gets a copy, so assigning to it in the body does not disturb the count. It also
    // keeps its last value afterwards: for range(0, 10, 4) the counter goes 0, 4, 8, 12 and stops,
    // but the variable still holds 8.
    ox_emit_bc_dup_top(emit);
    c_assign(comp, pn_var, ASSIGN_STORE);
    compile_node(comp, pn_body);
    ox_emit_bc_label_assign(emit, continue_label);
    compile_node(comp, range.step);
    ox_emit_bc_binary_op(emit, OX_BINARY_OP_INPLACE_ADD);
    ox_emit_bc_label_assign(emit, entry_label);
    if (stop_on_stack) {
        // stop, counter becomes stop, counter, stop, counter, and the swap makes the upper pair
        // counter, stop. The comparison uses up that pair and leaves the lower one for the next
        // round.
        ox_emit_bc_dup_top_two(emit);
        ox_emit_bc_rot_two(emit);
    } else {
        ox_emit_bc_dup_top(emit);
        compile_node(comp, range.stop);
    }
    // For range(5, 0, -2) the counter goes 5, 3, 1, -1 and the loop runs while it is greater than
    // 0. With "less than" it would never start.
    bool ascending = ox_parse_node_leaf_small_int(range.step) > 0;
    ox_emit_bc_binary_op(emit, ascending ? OX_BINARY_OP_LESS : OX_BINARY_OP_MORE);
    ox_emit_bc_pop_jump_if(emit, true, top_label);
    end_loop(comp, saved);

    // The else part may break out of an enclosing loop: the counter goes first.
    int n_on_stack = stop_on_stack ? 2 : 1;
    unsigned end_label = 0;
    bool has_else = !ox_parse_node_is_null(pn_else);
    if (has_else) {
        for (int i = 0; i < n_on_stack; i++) {
            ox_emit_bc_pop_top(emit);
        }
        compile_node(comp, pn_else);
        end_label = comp_next_label(comp);
        ox_emit_bc_jump(emit, end_label);
        // After the else part the emitter's depth no longer includes the loop's slots, but a break
        // arrives with them still in place. Raising the depth by 1 or 2 makes it true again at the
        // break label.
        ox_emit_bc_adjust_stack_size(emit, n_on_stack);
    }
    ox_emit_bc_label_assign(emit, break_label);
    // A break in this loop carries no break-from-for flag, so its slots are dropped here. Without
    // an else part the normal end falls through to the same pops.
    for (int i = 0; i < n_on_stack; i++) {
        ox_emit_bc_pop_top(emit);
    }
    if (has_else) {
        ox_emit_bc_label_assign(emit, end_label);
    }
}

// for_stmt: target, iterable, body, else (or null).
void compile_for_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    range_args_t range;
    if (ox_parse_node_is_id(pns->nodes[0]) && match_range_call(pns->nodes[1], &range)) {
        compile_for_range(comp, pns->nodes[0], range, pns->nodes[2], pns->nodes[3]);
        return;
    }
    unsigned break_label;
    unsigned continue_label;
    loop_labels_t saved = start_loop(comp, &break_label, &continue_label);
    // A break must drop the iterator's stack slots.
    comp->break_label = static_cast<uint16_t>(comp->break_label | OX_EMIT_BREAK_FROM_FOR);
    unsigned pop_label = comp_next_label(comp);

    compile_node(comp, pns->nodes[1]);
    ox_emit_bc_get_iter(comp->emit, true);
    // A continue goes back to fetching the next item; the iterator itself was made once, above.
    ox_emit_bc_label_assign(comp->emit, continue_label);
    ox_emit_bc_for_iter(comp->emit, pop_label);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);
    ox_emit_bc_jump(comp->emit, continue_label);
    // An exhausted iterator comes here and goes on to the else part. A break has dropped the
    // iterator by way of its flag and lands after the else.
    ox_emit_bc_label_assign(comp->emit, pop_label);
    ox_emit_bc_for_iter_end(comp->emit);
    end_loop(comp, saved);

    compile_node(comp, pns->nodes[3]);
    ox_emit_bc_label_assign(comp->emit, break_label);
}

// ---------------------------------------------------------------------------
// try.

// try_stmt_except: the exception expression (null for a bare except, or a
// try_stmt_as_name of expression and name), then the body.
static void compile_except_clause(compiler_t *comp, ox_parse_node_t pn_except, bool is_last, unsigned l_end) {
    ox_parse_node_struct_t *pns = ox_parse_node_struct(pn_except);
    emit_t *emit = comp->emit;
    qstr exc_name = OX_QSTR_NULL;
    unsigned next_clause = comp_next_label(comp);

    if (ox_parse_node_is_null(pns->nodes[0])) {
        // A bare except catches whatever reaches it, so clauses after it could never run.
        if (!is_last) {
            compile_syntax_error(comp, pn_except, OX_ERROR_TEXT("default 'except' must be last"));
            return;
        }
    } else {
        ox_parse_node_t pn_type = pns->nodes[0];
        if (ox_parse_node_is_struct_kind(pn_type, OX_RULE_try_stmt_as_name)) {
            ox_parse_node_struct_t *pns_as = ox_parse_node_struct(pn_type);
            pn_type = pns_as->nodes[0];
            exc_name = ox_parse_node_leaf_arg(pns_as->nodes[1]);
        }
        // The match uses up the copy. The instance itself stays on the stack, either to be bound
        // or dropped by this clause or to be tested by the next one.
        ox_emit_bc_dup_top(emit);
        compile_node(comp, pn_type);
        ox_emit_bc_binary_op(emit, OX_BINARY_OP_EXCEPTION_MATCH);
        ox_emit_bc_pop_jump_if(emit, false, next_clause);
    }

    if (exc_name == OX_QSTR_NULL) {
        ox_emit_bc_pop_top(emit);
        compile_node(comp, pns->nodes[1]);
    } else {
        // The name is unbound after the clause, however the body ends:
        //   try: <body> finally: name = None; del name
        compile_store_id(comp, exc_name);
        unsigned l_finally = comp_next_label(comp);
        compile_increase_except_level(comp, l_finally, OX_EMIT_SETUP_BLOCK_FINALLY);
        compile_node(comp, pns->nodes[1]);
        // None marks a normal end of the body: end finally then has nothing to resume. An
        // exception enters at the label with itself in that place.
        ox_emit_bc_load_const_tok(emit, OX_TOKEN_KW_NONE);
        ox_emit_bc_label_assign(emit, l_finally);
        ox_emit_bc_adjust_stack_size(emit, 1);  // a return value may sit below the marker
        // The body may have deleted the name itself. Storing None first makes sure that it is
        // bound, so the delete that follows cannot fail.
        ox_emit_bc_load_const_tok(emit, OX_TOKEN_KW_NONE);
        compile_store_id(comp, exc_name);
        compile_delete_id(comp, exc_name);
        ox_emit_bc_adjust_stack_size(emit, -1);
        compile_decrease_except_level(comp);
    }
    // A finished clause jumps past the other clauses and past the else part, which belongs to a
    // body that raised nothing.
    ox_emit_bc_pop_except_jump(emit, l_end);
    ox_emit_bc_label_assign(emit, next_clause);
    ox_emit_bc_adjust_stack_size(emit, 1);  // the exception instance, at the next clause
}

static void compile_try_except(compiler_t *comp, ox_parse_node_t pn_body, size_t n_except,
                               ox_parse_node_t *pn_excepts, ox_parse_node_t pn_else) {
    emit_t *emit = comp->emit;
    unsigned l_handler = comp_next_label(comp);
    unsigned l_else = comp_next_label(comp);

    compile_increase_except_level(comp, l_handler, OX_EMIT_SETUP_BLOCK_EXCEPT);
    compile_node(comp, pn_body);
    // A body that ends normally leaves the block first and only then reaches the else part, so an
    // exception raised there is not caught by these clauses.
    ox_emit_bc_pop_except_jump(emit, l_else);

    ox_emit_bc_label_assign(emit, l_handler);
    ox_emit_bc_start_except_handler(emit);
    unsigned l_end = comp_next_label(comp);
    // The clauses are compiled with the level still raised, so a break or continue in one of them
    // counts this block among those to unwind.
    for (size_t i = 0; i < n_except; i++) {
        compile_except_clause(comp, pn_excepts[i], i + 1 == n_except, l_end);
        if (comp->compile_error != OX_OBJ_NULL) {
            // Even when giving up, the level is lowered again, so the enclosing code sees the
            // value it had before the try.
            compile_decrease_except_level(comp);
            return;
        }
    }
    // No clause matched: end finally re-raises the exception.
    compile_decrease_except_level(comp);
    ox_emit_bc_end_except_handler(emit);

    ox_emit_bc_label_assign(emit, l_else);
    compile_node(comp, pn_else);
    ox_emit_bc_label_assign(emit, l_end);
}

static void compile_try_finally(compiler_t *comp, ox_parse_node_t pn_body, size_t n_except,
                                ox_parse_node_t *pn_excepts, ox_parse_node_t pn_else, ox_parse_node_t pn_finally) {
    unsigned l_finally = comp_next_label(comp);
    compile_increase_except_level(comp, l_finally, OX_EMIT_SETUP_BLOCK_FINALLY);
    if (n_except == 0) {
        // Room for what a break or return through this block pushes.
        ox_emit_bc_adjust_stack_size(comp->emit, 3);
        compile_node(comp, pn_body);
        ox_emit_bc_adjust_stack_size(comp->emit, -3);
    } else {
        // The whole try/except/else is nested inside the finally block. An exception raised in an
        // except clause or in the else part therefore still runs the finally body.
        compile_try_except(comp, pn_body, n_except, pn_excepts, pn_else);
    }
    // On a normal end None takes the single slot that an exception would occupy at the label, so
    // the finally body sees the same depth either way.
    ox_emit_bc_load_const_tok(comp->emit, OX_TOKEN_KW_NONE);
    ox_emit_bc_label_assign(comp->emit, l_finally);
    // A return or a break/continue passing through this block leaves its
    // value or destination below the marker while the finally body runs, so
    // the body's stack starts one slot higher than the marker alone.
    ox_emit_bc_adjust_stack_size(comp->emit, 1);
    compile_node(comp, pn_finally);
    ox_emit_bc_adjust_stack_size(comp->emit, -1);
    compile_decrease_except_level(comp);
}

// try_stmt: body, then a try_stmt_finally, a try_stmt_except_and_more
// (excepts, else, finally), or the except clause(s) alone.
void compile_try_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_struct_t *pns2 = ox_parse_node_struct(pns->nodes[1]);
    unsigned kind = ox_parse_node_struct_kind(pns2);
    ox_parse_node_t *excepts;
    if (kind == OX_RULE_try_stmt_finally) {
        compile_try_finally(comp, pns->nodes[0], 0, nullptr, OX_PARSE_NODE_NULL, pns2->nodes[0]);
    } else if (kind == OX_RULE_try_stmt_except_and_more) {
        size_t n = ox_parse_node_extract_list(&pns2->nodes[0], OX_RULE_try_stmt_except_list, &excepts);
        // With only except and else parts no outer finally block is opened, and the plain form is
        // enough.
        if (ox_parse_node_is_null(pns2->nodes[2])) {
            compile_try_except(comp, pns->nodes[0], n, excepts, pns2->nodes[1]);
        } else {
            compile_try_finally(comp, pns->nodes[0], n, excepts, pns2->nodes[1],
                                ox_parse_node_struct(pns2->nodes[2])->nodes[0]);
        }
    } else {
        size_t n = ox_parse_node_extract_list(&pns->nodes[1], OX_RULE_try_stmt_except_list, &excepts);
        compile_try_except(comp, pns->nodes[0], n, excepts, OX_PARSE_NODE_NULL);
    }
}

// ---------------------------------------------------------------------------
// with.

// One with item per level of nesting, the body innermost.
static void compile_with_items(compiler_t *comp, size_t n, ox_parse_node_t *nodes, ox_parse_node_t body) {
    ox_cstack_check();
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    unsigned l_end = comp_next_label(comp);
    if (ox_parse_node_is_struct_kind(nodes[0], OX_RULE_with_item)) {
        ox_parse_node_struct_t *pns = ox_parse_node_struct(nodes[0]);
        compile_node(comp, pns->nodes[0]);
        compile_increase_except_level(comp, l_end, OX_EMIT_SETUP_BLOCK_WITH);
        // The target is stored after the block is open, so if unpacking or storing the entered
        // value fails, the context manager is still cleaned up.
        c_assign(comp, pns->nodes[1], ASSIGN_STORE);
    } else {
        compile_node(comp, nodes[0]);
        compile_increase_except_level(comp, l_end, OX_EMIT_SETUP_BLOCK_WITH);
        // Without a target the value from entering the context manager is unused and must be
        // dropped.
        ox_emit_bc_pop_top(comp->emit);
    }
    // The remaining items and the body are compiled inside this block: with a as x, b enters a,
    // stores x, enters b, runs the body, then cleans up b before a.
    compile_with_items(comp, n - 1, nodes + 1, body);
    ox_emit_bc_with_cleanup(comp->emit, l_end);
    compile_decrease_except_level(comp);
}

// with_stmt: items (one or a with_stmt_list), body.
void compile_with_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_t *nodes;
    size_t n = ox_parse_node_extract_list(&pns->nodes[0], OX_RULE_with_stmt_list, &nodes);
    compile_with_items(comp, n, nodes, pns->nodes[1]);
}

// ---------------------------------------------------------------------------
// async for, async with, async def.

// The hidden local holding the async iterator of a loop at this nesting
// depth: not an identifier, so it cannot clash with the program's names,
// and the same in every pass.
static qstr async_for_iter_name(unsigned depth) {
    char buf[16] = "$aiter";
    size_t len = 6;
    char digits[10];
    size_t n = 0;
    // The digits come out lowest first and are copied back in reverse: a depth of 12 yields 2, 1
    // and the name $aiter12. Testing at the end of the loop gives depth 0 a digit as well,
    // $aiter0. The buffer has no terminator, so its length goes to the interner.
    do {
        digits[n++] = static_cast<char>('0' + depth % 10);
        depth /= 10;
    } while (depth != 0);
    while (n > 0) {
        buf[len++] = digits[--n];
    }
    return qstr_from_strn(buf, len);
}

// for_stmt inside async_stmt: target, async iterable, body, else.
static void compile_async_for_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    emit_t *emit = comp->emit;
    // Loops that follow one another at the same depth share a name, as the first iterator is no
    // longer needed when the second starts. Nested loops need different names, which the depth
    // provides.
    qstr it_name = async_for_iter_name(comp->async_for_depth);
    unsigned while_else_label = comp_next_label(comp);
    unsigned try_exception_label = comp_next_label(comp);
    unsigned try_else_label = comp_next_label(comp);
    unsigned try_finally_label = comp_next_label(comp);

    compile_node(comp, pns->nodes[1]);
    ox_emit_bc_load_method(emit, OX_QSTR___aiter__, false);
    ox_emit_bc_call_method(emit, 0, 0, 0);
    compile_store_id(comp, it_name);

    unsigned break_label;
    unsigned continue_label;
    // The iterator lives in a local and not on the stack, so a break has no slots to drop and its
    // label stays without the break-from-for flag.
    loop_labels_t saved = start_loop(comp, &break_label, &continue_label);
    ox_emit_bc_label_assign(emit, continue_label);
    compile_increase_except_level(comp, try_exception_label, OX_EMIT_SETUP_BLOCK_EXCEPT);
    compile_load_id(comp, it_name);
    ox_emit_bc_load_method(emit, OX_QSTR___anext__, false);
    ox_emit_bc_call_method(emit, 0, 0, 0);
    compile_await_object_method(comp, OX_QSTR___await__);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    // The block guards the fetch and the store, not the loop body: it is left before the body
    // runs, so a StopAsyncIteration raised in the body does not look like the end of the loop.
    ox_emit_bc_pop_except_jump(emit, try_else_label);

    // StopAsyncIteration ends the loop; anything else propagates.
    ox_emit_bc_label_assign(emit, try_exception_label);
    ox_emit_bc_start_except_handler(emit);
    ox_emit_bc_dup_top(emit);
    ox_emit_bc_load_global(emit, OX_QSTR_StopAsyncIteration, OX_EMIT_IDOP_GLOBAL_GLOBAL);
    ox_emit_bc_binary_op(emit, OX_BINARY_OP_EXCEPTION_MATCH);
    ox_emit_bc_pop_jump_if(emit, false, try_finally_label);
    // The exception was expected and is dropped, and the loop goes on to its else part just like
    // an exhausted ordinary one.
    ox_emit_bc_pop_top(emit);
    ox_emit_bc_pop_except_jump(emit, while_else_label);
    ox_emit_bc_label_assign(emit, try_finally_label);
    ox_emit_bc_adjust_stack_size(emit, 1);  // the exception, when jumped to
    compile_decrease_except_level(comp);
    ox_emit_bc_end_except_handler(emit);

    ox_emit_bc_label_assign(emit, try_else_label);
    // Raised for the body alone. The else part runs when this iterator is finished, so a loop
    // there may use the same name again.
    comp->async_for_depth++;  // the body may hold another async for
    compile_node(comp, pns->nodes[2]);
    comp->async_for_depth--;
    ox_emit_bc_jump(emit, continue_label);
    end_loop(comp, saved);

    ox_emit_bc_label_assign(emit, while_else_label);
    compile_node(comp, pns->nodes[3]);
    ox_emit_bc_label_assign(emit, break_label);
}

// Calls __aexit__ for an exception on top of the stack, (..., cm, exc), and
// leaves (..., exc) to re-raise, or (..., None) when __aexit__ swallowed it.
static void compile_async_with_exc_exit(compiler_t *comp, unsigned l_end) {
    emit_t *emit = comp->emit;
    // A copy of the exception is kept at the bottom, because the method call uses up the context
    // manager and the three arguments. It is needed again if the exception has to go on.
    ox_emit_bc_dup_top(emit);                                // cm exc exc
    ox_emit_bc_rot_three(emit);                              // exc cm exc
    ox_emit_bc_rot_two(emit);                                // exc exc cm
    ox_emit_bc_load_method(emit, OX_QSTR___aexit__, false);  // exc exc aexit cm
    ox_emit_bc_rot_three(emit);                              // exc cm exc aexit
    ox_emit_bc_rot_three(emit);                              // exc aexit cm exc
    ox_emit_bc_dup_top(emit);                                // exc aexit cm exc exc
    ox_emit_bc_attr(emit, OX_QSTR___class__, OX_EMIT_ATTR_LOAD);
    ox_emit_bc_rot_two(emit);                                // exc aexit cm type exc
    // The third argument stands in the traceback position of __aexit__ and is None here.
    ox_emit_bc_load_const_tok(emit, OX_TOKEN_KW_NONE);
    ox_emit_bc_call_method(emit, 3, 0, 0);                   // exc result
    compile_await_object_method(comp, OX_QSTR___await__);
    // A false result leaves the exception on the stack for end finally to raise again. A true one
    // replaces it with None, so both ways reach the end label with one slot.
    ox_emit_bc_pop_jump_if(emit, false, l_end);
    ox_emit_bc_pop_top(emit);
    ox_emit_bc_load_const_tok(emit, OX_TOKEN_KW_NONE);
    ox_emit_bc_jump(emit, l_end);
}

static void compile_async_with_items(compiler_t *comp, size_t n, ox_parse_node_t *nodes, ox_parse_node_t body) {
    ox_cstack_check();
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    emit_t *emit = comp->emit;
    unsigned l_finally_block = comp_next_label(comp);
    unsigned l_aexit_no_exc = comp_next_label(comp);
    unsigned l_ret_unwind_jump = comp_next_label(comp);
    unsigned l_end = comp_next_label(comp);

    bool has_target = ox_parse_node_is_struct_kind(nodes[0], OX_RULE_with_item);
    ox_parse_node_struct_t *pns_item = has_target ? ox_parse_node_struct(nodes[0]) : nullptr;
    compile_node(comp, has_target ? pns_item->nodes[0] : nodes[0]);
    // One copy is used up by __aenter__; the other stays below for __aexit__. If __aenter__ fails,
    // the block is not open yet and __aexit__ is not called.
    ox_emit_bc_dup_top(emit);
    ox_emit_bc_load_method(emit, OX_QSTR___aenter__, false);
    ox_emit_bc_call_method(emit, 0, 0, 0);
    compile_await_object_method(comp, OX_QSTR___await__);
    if (has_target) {
        c_assign(comp, pns_item->nodes[1], ASSIGN_STORE);
    } else {
        ox_emit_bc_pop_top(emit);
    }

    // The context manager stays on the stack; __aexit__ is looked up only
    // when it is needed, keeping the stack within reach of rot_three.
    compile_increase_except_level(comp, l_finally_block, OX_EMIT_SETUP_BLOCK_FINALLY);
    // As in compile_try_finally, this leaves room for what a return or jump out of the body pushes
    // while it passes through.
    ox_emit_bc_adjust_stack_size(emit, 3);
    compile_async_with_items(comp, n - 1, nodes + 1, body);
    ox_emit_bc_adjust_stack_size(emit, -3);

    // Normal end: (..., cm); exception: (..., cm, exc); return or jump in
    // progress: (..., cm, data, marker).
    ox_emit_bc_async_with_setup_finally(emit, l_aexit_no_exc, l_finally_block, l_ret_unwind_jump);
    compile_async_with_exc_exit(comp, l_end);
    // The code above ends with one slot, None or the exception, in place of the context manager.
    // The next label is reached with three, cm, data and marker, so the depth is raised by two.
    ox_emit_bc_adjust_stack_size(emit, 2);

    ox_emit_bc_label_assign(emit, l_ret_unwind_jump);
    ox_emit_bc_rot_three(emit);
    // Two rotations turn cm, data, marker into marker, cm, data and then into data, marker, cm,
    // bringing the context manager to the top for the lookup.
    ox_emit_bc_rot_three(emit);  // data marker cm
    ox_emit_bc_label_assign(emit, l_aexit_no_exc);
    ox_emit_bc_load_method(emit, OX_QSTR___aexit__, false);
    // Three times None tells __aexit__ that there was no exception. Its result is dropped below,
    // as there is nothing to swallow.
    ox_emit_bc_load_const_tok(emit, OX_TOKEN_KW_NONE);
    ox_emit_bc_dup_top(emit);
    ox_emit_bc_dup_top(emit);
    ox_emit_bc_call_method(emit, 3, 0, 0);
    compile_await_object_method(comp, OX_QSTR___await__);
    ox_emit_bc_pop_top(emit);
    // The path for a return or jump still holds data and marker, while the end label is counted
    // with one slot, so the depth is lowered by one.
    ox_emit_bc_adjust_stack_size(emit, -1);

    // (..., None), (..., exc) or (..., data, marker): end finally goes on.
    ox_emit_bc_label_assign(emit, l_end);
    compile_decrease_except_level(comp);
}

// async_stmt: a funcdef, with_stmt or for_stmt.
void compile_async_stmt(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_struct_t *pns0 = ox_parse_node_struct(pns->nodes[0]);
    unsigned kind = ox_parse_node_struct_kind(pns0);
    if (kind == OX_RULE_funcdef) {
        compile_funcdef(comp, pns0);
        // Child 4 holds the function's scope, which the scope pass creates during compile_funcdef,
        // so the flags can be set only after that call. Setting them again in later passes changes
        // nothing.
        compile_scope_of(pns0, 4)->scope_flags |= OX_SCOPE_FLAG_GENERATOR | OX_SCOPE_FLAG_ASYNC;
        return;
    }
    if (!(comp->scope_cur->scope_flags & OX_SCOPE_FLAG_GENERATOR)) {
        compile_syntax_error(comp, reinterpret_cast<ox_parse_node_t>(pns0),
                             OX_ERROR_TEXT("async for/with outside async function"));
        return;
    }
    if (kind == OX_RULE_for_stmt) {
        compile_async_for_stmt(comp, pns0);
    } else {
        ox_parse_node_t *nodes;
        // What is left is a with_stmt, with the same children as in compile_with_stmt: the items,
        // then the body.
        size_t n = ox_parse_node_extract_list(&pns0->nodes[0], OX_RULE_with_stmt_list, &nodes);
        compile_async_with_items(comp, n, nodes, pns0->nodes[1]);
    }
}
