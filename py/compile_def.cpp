// Function, lambda and class definitions: parameters, default values,
// closures and decorators.

#include "py/compile_internal.h"

// ---------------------------------------------------------------------------
// Parameters, declared in the new scope's own scope pass.

// The three parameter rules of one parameter-list kind.
struct param_rules_t {
    unsigned name;
    unsigned star;
    unsigned dbl_star;
};
static constexpr param_rules_t typed_param_rules = {OX_RULE_typedargslist_name, OX_RULE_typedargslist_star,
                                                    OX_RULE_typedargslist_dbl_star};
static constexpr param_rules_t lambda_param_rules = {OX_RULE_varargslist_name, OX_RULE_varargslist_star,
                                                     OX_RULE_varargslist_dbl_star};

// A plain parameter counts as positional before the star and keyword-only after it.
static bool compile_count_plain_param(compiler_t *comp, ox_parse_node_t pn) {
    scope_t *scope = comp->scope_cur;
    return compile_count_up(comp, pn, comp->have_star ? &scope->num_kwonly_args : &scope->num_pos_args);
}

// The name of a star parameter (null for a bare star): a name leaf, or a
// tfpdef node holding the name and its annotation.
static qstr star_param_name(ox_parse_node_t pn) {
    if (ox_parse_node_is_null(pn)) {
        return OX_QSTR_NULL;
    }
    if (ox_parse_node_is_id(pn)) {
        return ox_parse_node_leaf_arg(pn);
    }
    return ox_parse_node_leaf_arg(ox_parse_node_struct(pn)->nodes[0]);
}

// Works out the name and flags of one parameter; false after an error.
static bool compile_param_name(compiler_t *comp, ox_parse_node_t pn, const param_rules_t &rules,
                               qstr *name, uint8_t *flags) {
    scope_t *scope = comp->scope_cur;
    *name = OX_QSTR_NULL;
    *flags = ID_FLAG_IS_PARAM;
    if (ox_parse_node_is_id(pn)) {
        *name = ox_parse_node_leaf_arg(pn);
        return compile_count_plain_param(comp, pn);
    }
    ox_parse_node_struct_t *pns = ox_parse_node_struct(pn);
    unsigned kind = ox_parse_node_struct_kind(pns);
    if (kind == rules.name) {
        *name = ox_parse_node_leaf_arg(pns->nodes[0]);
        return compile_count_plain_param(comp, pn);
    }
    if (kind == rules.star) {
        if (comp->have_star) {
            compile_syntax_error(comp, pn, OX_ERROR_TEXT("invalid syntax"));
            return false;
        }
        comp->have_star = true;
        *name = star_param_name(pns->nodes[0]);
        if (*name != OX_QSTR_NULL) {
            *flags = ID_FLAG_IS_PARAM | ID_FLAG_IS_STAR_PARAM;
            scope->scope_flags |= OX_SCOPE_FLAG_VARARGS;
        }
        return true;
    }
    // The double-star parameter.
    *name = ox_parse_node_leaf_arg(pns->nodes[0]);
    *flags = ID_FLAG_IS_PARAM | ID_FLAG_IS_DBL_STAR_PARAM;
    scope->scope_flags |= OX_SCOPE_FLAG_VARKEYWORDS;
    return true;
}

static void compile_scope_param(compiler_t *comp, ox_parse_node_t pn, const param_rules_t &rules) {
    if (comp->scope_cur->scope_flags & OX_SCOPE_FLAG_VARKEYWORDS) {
        // Nothing may follow **kwargs.
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("invalid syntax"));
        return;
    }
    qstr name;
    uint8_t flags;
    if (!compile_param_name(comp, pn, rules, &name, &flags) || name == OX_QSTR_NULL) {
        return;
    }
    id_info_t *id = scope_find_or_add_id(comp->scope_cur, name, ID_INFO_KIND_UNDECIDED);
    if (id->kind != ID_INFO_KIND_UNDECIDED) {
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("argument name reused"));
        return;
    }
    id->kind = ID_INFO_KIND_LOCAL;
    id->flags = flags;
}

void compile_scope_func_param(compiler_t *comp, ox_parse_node_t pn) {
    compile_scope_param(comp, pn, typed_param_rules);
}

void compile_scope_lambda_param(compiler_t *comp, ox_parse_node_t pn) {
    compile_scope_param(comp, pn, lambda_param_rules);
}

// ---------------------------------------------------------------------------
// Default values, compiled in the defining scope.

// The parameter's name node and default (null when it has none), for a
// plain parameter; false for star and double-star parameters.
static bool default_param_parts(compiler_t *comp, ox_parse_node_t pn, ox_parse_node_t *pn_id,
                                ox_parse_node_t *pn_equal) {
    if (!ox_parse_node_is_struct(pn)) {
        *pn_id = pn;
        *pn_equal = OX_PARSE_NODE_NULL;
        return true;
    }
    ox_parse_node_struct_t *pns = ox_parse_node_struct(pn);
    switch (ox_parse_node_struct_kind(pns)) {
        case OX_RULE_typedargslist_star:
        case OX_RULE_varargslist_star:
            comp->have_star = true;
            return false;
        case OX_RULE_typedargslist_dbl_star:
        case OX_RULE_varargslist_dbl_star:
            return false;
        case OX_RULE_typedargslist_name:
            *pn_id = pns->nodes[0];
            *pn_equal = pns->nodes[2];  // nodes[1] is the annotation, never evaluated
            return true;
        default:  // varargslist_name
            *pn_id = pns->nodes[0];
            *pn_equal = pns->nodes[1];
            return true;
    }
}

// Keyword-only defaults go into a dict; the positional defaults before them
// are first closed into a tuple (or a null when there are none).
static void compile_kwonly_default(compiler_t *comp, ox_parse_node_t pn, ox_parse_node_t pn_id,
                                   ox_parse_node_t pn_equal) {
    if (!compile_count_up(comp, pn, &comp->num_dict_params)) {
        return;
    }
    if (comp->num_dict_params == 1) {
        if (comp->num_default_params > 0) {
            ox_emit_bc_build(comp->emit, comp->num_default_params, OX_EMIT_BUILD_TUPLE);
        } else {
            ox_emit_bc_load_null(comp->emit);
        }
        ox_emit_bc_build(comp->emit, 0, OX_EMIT_BUILD_MAP);
    }
    compile_node(comp, pn_equal);
    ox_emit_bc_load_const_str(comp->emit, ox_parse_node_leaf_arg(pn_id));
    ox_emit_bc_store_map(comp->emit);
}

static void compile_funcdef_lambdef_param(compiler_t *comp, ox_parse_node_t pn) {
    ox_parse_node_t pn_id;
    ox_parse_node_t pn_equal;
    if (!default_param_parts(comp, pn, &pn_id, &pn_equal)) {
        return;
    }
    if (ox_parse_node_is_null(pn_equal)) {
        if (!comp->have_star && comp->num_default_params != 0) {
            compile_syntax_error(comp, pn, OX_ERROR_TEXT("non-default argument follows default argument"));
        }
        return;
    }
    if (comp->have_star) {
        compile_kwonly_default(comp, pn, pn_id, pn_equal);
    } else if (compile_count_up(comp, pn, &comp->num_default_params)) {
        compile_node(comp, pn_equal);
    }
}

void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, unsigned n_pos_defaults,
                              unsigned n_kw_defaults) {
    if (n_kw_defaults > 0) {
        this_scope->scope_flags |= OX_SCOPE_FLAG_DEFKWARGS;
    }
    this_scope->num_def_pos_args = static_cast<uint16_t>(n_pos_defaults);

    // The cells go in the order of the defining scope's records, which is
    // the order the new scope numbered its free variables in.
    unsigned n_free = 0;
    scope_t *cur = comp->scope_cur;
    if (cur->kind != SCOPE_MODULE) {
        for (size_t i = 0; i < cur->id_info_len; i++) {
            const id_info_t *id = &cur->id_info[i];
            if (id->kind != ID_INFO_KIND_CELL && id->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            if (scope_find_free(this_scope, id->qst) != nullptr) {
                ox_emit_bc_load_local(comp->emit, id->qst, id->local_num, OX_EMIT_IDOP_LOCAL_FAST);
                n_free++;
            }
        }
    }
    if (n_free == 0) {
        ox_emit_bc_make_function(comp->emit, this_scope, n_pos_defaults, n_kw_defaults);
        return;
    }
    if (n_free > UINT8_MAX) {
        // The closure operand counts its cells in one byte.
        compile_syntax_error(comp, this_scope->pn, OX_ERROR_TEXT("too many args"));
        return;
    }
    ox_emit_bc_make_closure(comp->emit, this_scope, n_free, n_pos_defaults, n_kw_defaults);
}

// Defaults, then the function object. A default may itself hold a lambda,
// which comes back here: the parameter-list state is saved around it.
static void compile_funcdef_lambdef(compiler_t *comp, scope_t *scope, ox_parse_node_t pn_params,
                                    unsigned pn_list_kind) {
    uint8_t orig_have_star = comp->have_star;
    uint16_t orig_num_dict_params = comp->num_dict_params;
    uint16_t orig_num_default_params = comp->num_default_params;

    comp->have_star = false;
    comp->num_dict_params = 0;
    comp->num_default_params = 0;
    apply_to_single_or_list(comp, pn_params, pn_list_kind, compile_funcdef_lambdef_param);
    if (comp->compile_error != OX_OBJ_NULL) {
        return;
    }
    if (comp->num_default_params > 0 && comp->num_dict_params == 0) {
        ox_emit_bc_build(comp->emit, comp->num_default_params, OX_EMIT_BUILD_TUPLE);
        ox_emit_bc_load_null(comp->emit);
    }
    close_over_variables_etc(comp, scope, comp->num_default_params, comp->num_dict_params);

    comp->have_star = orig_have_star;
    comp->num_dict_params = orig_num_dict_params;
    comp->num_default_params = orig_num_default_params;
}

// ---------------------------------------------------------------------------
// def, lambda, class.

// funcdef: NAME, parameters, return annotation, body, scope (the blank).
qstr compile_funcdef_helper(compiler_t *comp, ox_parse_node_struct_t *pns, uint16_t emit_options) {
    if (comp->pass == OX_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, SCOPE_FUNCTION, reinterpret_cast<ox_parse_node_t>(pns),
                                        ox_parse_node_leaf_arg(pns->nodes[0]), emit_options);
        pns->nodes[4] = reinterpret_cast<ox_parse_node_t>(s);
    }
    scope_t *fscope = compile_scope_of(pns, 4);
    compile_funcdef_lambdef(comp, fscope, pns->nodes[1], OX_RULE_typedargslist);
    return fscope->simple_name;
}

void compile_funcdef(compiler_t *comp, ox_parse_node_struct_t *pns) {
    qstr name = compile_funcdef_helper(comp, pns, comp->scope_cur->emit_options);
    compile_store_id(comp, name);
}

// lambdef: parameters, body, scope.
void compile_lambdef(compiler_t *comp, ox_parse_node_struct_t *pns) {
    if (comp->pass == OX_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, SCOPE_LAMBDA, reinterpret_cast<ox_parse_node_t>(pns),
                                        OX_QSTR_NULL, comp->scope_cur->emit_options);
        pns->nodes[2] = reinterpret_cast<ox_parse_node_t>(s);
    }
    compile_funcdef_lambdef(comp, compile_scope_of(pns, 2), pns->nodes[0], OX_RULE_varargslist);
}

// classdef: NAME, bases, body, scope. Leaves the class on the stack.
static qstr compile_classdef_helper(compiler_t *comp, ox_parse_node_struct_t *pns, uint16_t emit_options) {
    if (comp->pass == OX_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, SCOPE_CLASS, reinterpret_cast<ox_parse_node_t>(pns),
                                        ox_parse_node_leaf_arg(pns->nodes[0]), emit_options);
        pns->nodes[3] = reinterpret_cast<ox_parse_node_t>(s);
    }
    ox_emit_bc_load_build_class(comp->emit);
    scope_t *cscope = compile_scope_of(pns, 3);
    close_over_variables_etc(comp, cscope, 0, 0);
    ox_emit_bc_load_const_str(comp->emit, cscope->simple_name);
    // `class C():` leaves an empty classdef_2 node: no bases.
    ox_parse_node_t bases = pns->nodes[1];
    if (ox_parse_node_is_struct_kind(bases, OX_RULE_classdef_2)) {
        bases = OX_PARSE_NODE_NULL;
    }
    compile_trailer_paren_helper(comp, bases, false, 2);
    return cscope->simple_name;
}

void compile_classdef(compiler_t *comp, ox_parse_node_struct_t *pns) {
    qstr name = compile_classdef_helper(comp, pns, comp->scope_cur->emit_options);
    compile_store_id(comp, name);
}

// ---------------------------------------------------------------------------
// Decorators.

// @ostrin.X decorators are instructions to the compiler; answers whether
// the decorator was one (an unknown X is an error).
static bool compile_built_in_decorator(compiler_t *comp, size_t name_len, ox_parse_node_t *name_nodes,
                                       uint16_t *emit_options) {
    if (ox_parse_node_leaf_arg(name_nodes[0]) != OX_QSTR_ostrin) {
        return false;
    }
    if (name_len != 2) {
        compile_syntax_error(comp, name_nodes[0], OX_ERROR_TEXT("invalid ostrin decorator"));
        return true;
    }
    if (ox_parse_node_leaf_arg(name_nodes[1]) == OX_QSTR_bytecode) {
        *emit_options = OX_EMIT_OPT_BYTECODE;
    } else {
        compile_syntax_error(comp, name_nodes[1], OX_ERROR_TEXT("invalid ostrin decorator"));
    }
    return true;
}

// decorator: dotted name, arguments (null without a call).
static bool compile_decorator(compiler_t *comp, ox_parse_node_t pn, uint16_t *emit_options) {
    ox_parse_node_struct_t *pns = ox_parse_node_struct(pn);
    ox_parse_node_t *name_nodes;
    size_t name_len = ox_parse_node_extract_list(&pns->nodes[0], OX_RULE_dotted_name, &name_nodes);
    if (compile_built_in_decorator(comp, name_len, name_nodes, emit_options)) {
        return true;
    }
    compile_node(comp, name_nodes[0]);
    for (size_t j = 1; j < name_len; j++) {
        ox_emit_bc_attr(comp->emit, ox_parse_node_leaf_arg(name_nodes[j]), OX_EMIT_ATTR_LOAD);
    }
    if (!ox_parse_node_is_null(pns->nodes[1])) {
        compile_node(comp, pns->nodes[1]);  // the trailer_paren: calls it
    }
    return false;
}

// decorated: decorators, then a funcdef, an async_funcdef or a classdef.
void compile_decorated(compiler_t *comp, ox_parse_node_struct_t *pns) {
    ox_parse_node_t *nodes;
    size_t n = ox_parse_node_extract_list(&pns->nodes[0], OX_RULE_decorators, &nodes);
    uint16_t emit_options = comp->scope_cur->emit_options;
    size_t n_built_in = 0;
    for (size_t i = 0; i < n; i++) {
        if (compile_decorator(comp, nodes[i], &emit_options)) {
            n_built_in++;
        }
    }

    ox_parse_node_struct_t *pns_body = ox_parse_node_struct(pns->nodes[1]);
    qstr name;
    switch (ox_parse_node_struct_kind(pns_body)) {
        case OX_RULE_funcdef:
            name = compile_funcdef_helper(comp, pns_body, emit_options);
            break;
        case OX_RULE_async_funcdef: {
            ox_parse_node_struct_t *pns_def = ox_parse_node_struct(pns_body->nodes[0]);
            name = compile_funcdef_helper(comp, pns_def, emit_options);
            compile_scope_of(pns_def, 4)->scope_flags |= OX_SCOPE_FLAG_GENERATOR | OX_SCOPE_FLAG_ASYNC;
            break;
        }
        default:
            name = compile_classdef_helper(comp, pns_body, emit_options);
            break;
    }

    for (size_t i = n_built_in; i < n; i++) {
        ox_emit_bc_call_function(comp->emit, 1, 0, 0);
    }
    compile_store_id(comp, name);
}
