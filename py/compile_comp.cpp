// Comprehensions and generator expressions: each is a function of its own
// whose single parameter is the iterator over the first iterable.

#include "py/compile_internal.h"
#include "py/misc.h"

// The node of a comprehension has two children: the element (a
// dictorsetmaker_item for a dict) and the comp_for. comp_for: target,
// iterable, the next comp_for or comp_if (or null), scope.
void compile_comprehension(compiler_t *comp, ox_parse_node_struct_t *pns, scope_kind_t kind) {
    ox_parse_node_struct_t *pns_comp_for = ox_parse_node_struct(pns->nodes[1]);
    if (comp->pass == OX_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, kind, reinterpret_cast<ox_parse_node_t>(pns), OX_QSTR_NULL,
                                        comp->scope_cur->emit_options);
        pns_comp_for->nodes[3] = reinterpret_cast<ox_parse_node_t>(s);
    }
    close_over_variables_etc(comp, compile_scope_of(pns_comp_for, 3), 0, 0);
    // The first iterable belongs to the enclosing scope.
    compile_node(comp, pns_comp_for->nodes[1]);
    if (kind == SCOPE_GEN_EXPR) {
        ox_emit_bc_get_iter(comp->emit, false);
    }
    ox_emit_bc_call_function(comp->emit, 1, 0, 0);
}

// One for clause, its if clauses and what they nest, down to the element.
// Each open loop keeps its iterator in 4 stack slots above the collection.
static void compile_comp_iter(compiler_t *comp, ox_parse_node_struct_t *pns_comp_for, ox_parse_node_t pn_element,
                              unsigned for_depth) {
    ox_cstack_check();
    emit_t *emit = comp->emit;
    unsigned l_top = comp_next_label(comp);
    unsigned l_end = comp_next_label(comp);
    ox_emit_bc_label_assign(emit, l_top);
    ox_emit_bc_for_iter(emit, l_end);
    c_assign(comp, pns_comp_for->nodes[0], ASSIGN_STORE);

    // comp_if: condition, then the next comp_for or comp_if (or null).
    ox_parse_node_t pn_iter = pns_comp_for->nodes[2];
    while (ox_parse_node_is_struct_kind(pn_iter, OX_RULE_comp_if)) {
        ox_parse_node_struct_t *pns_if = ox_parse_node_struct(pn_iter);
        c_if_cond(comp, pns_if->nodes[0], false, l_top);
        pn_iter = pns_if->nodes[1];
    }
    if (ox_parse_node_is_null(pn_iter)) {
        compile_node(comp, pn_element);
        if (comp->scope_cur->kind == SCOPE_GEN_EXPR) {
            ox_emit_bc_yield(emit, OX_EMIT_YIELD_VALUE);
            ox_emit_bc_pop_top(emit);
        } else {
            ox_emit_bc_store_comp(emit, comp->scope_cur->kind, 4 * for_depth + 5);
        }
    } else {
        ox_parse_node_struct_t *pns_inner_for = ox_parse_node_struct(pn_iter);
        compile_node(comp, pns_inner_for->nodes[1]);
        ox_emit_bc_get_iter(emit, true);
        compile_comp_iter(comp, pns_inner_for, pn_element, for_depth + 1);
    }
    ox_emit_bc_jump(emit, l_top);
    ox_emit_bc_label_assign(emit, l_end);
    ox_emit_bc_for_iter_end(emit);
}

void compile_scope_comprehension(compiler_t *comp, scope_t *scope) {
    emit_t *emit = comp->emit;
    ox_parse_node_struct_t *pns = ox_parse_node_struct(scope->pn);
    ox_parse_node_struct_t *pns_comp_for = ox_parse_node_struct(pns->nodes[1]);
    // The iterator parameter is named by the empty string, which no program
    // name can equal.
    qstr param = OX_QSTR_;
    if (comp->pass == OX_PASS_SCOPE) {
        scope_find_or_add_id(scope, param, ID_INFO_KIND_LOCAL)->flags = ID_FLAG_IS_PARAM;
        scope->num_pos_args = 1;
    }
    ox_emit_bc_set_source_line(emit, pns->source_line);
    switch (scope->kind) {
        case SCOPE_LIST_COMP: ox_emit_bc_build(emit, 0, OX_EMIT_BUILD_LIST); break;
        case SCOPE_DICT_COMP: ox_emit_bc_build(emit, 0, OX_EMIT_BUILD_MAP); break;
        case SCOPE_SET_COMP: ox_emit_bc_build(emit, 0, OX_EMIT_BUILD_SET); break;
        default: break;
    }
    if (scope->kind == SCOPE_GEN_EXPR) {
        // The parameter is already an iterator: it fills the four slots as
        // a heap iterator (null in the first slot).
        ox_emit_bc_load_null(emit);
        compile_load_id(comp, param);
        ox_emit_bc_load_null(emit);
        ox_emit_bc_load_null(emit);
    } else {
        compile_load_id(comp, param);
        ox_emit_bc_get_iter(emit, true);
    }
    compile_comp_iter(comp, pns_comp_for, pns->nodes[0], 0);
    if (scope->kind == SCOPE_GEN_EXPR) {
        ox_emit_bc_load_const_tok(emit, OX_TOKEN_KW_NONE);
    }
    ox_emit_bc_return_value(emit);
}
