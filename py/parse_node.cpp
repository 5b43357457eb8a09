// Queries on parse nodes: constants, numbers and child lists, as the parser's
// simplifications and the compiler read them.

#include <cassert>

#include "py/objtuple.h"
#include "py/parse.h"

// Constants are recognised from the tag bits of the word first, and a node is dereferenced only
// once it is known to be an inner node, so null and identifier leaves fall through to false. The
// constant test gates the rest: conversion asserts it, and the two truth tests run it before they
// convert and ask the runtime for the value's truth.
bool ox_parse_node_is_const(ox_parse_node_t pn) {
    if (ox_parse_node_is_small_int(pn) || ox_parse_node_is_string(pn)) {
        return true;
    }
    if (ox_parse_node_is_token(pn)) {
        switch (ox_parse_node_leaf_arg(pn)) {
            case OX_TOKEN_ELLIPSIS:
            case OX_TOKEN_KW_FALSE:
            case OX_TOKEN_KW_NONE:
            case OX_TOKEN_KW_TRUE:
                return true;
            default:
                return false;
        }
    }
    if (ox_parse_node_is_struct_kind(pn, OX_RULE_const_object)) {
        return true;
    }
    // The parser keeps an atom_paren node for an empty pair or around a testlist_comp; only the
    // empty one is constant.
    return ox_parse_node_is_struct_kind(pn, OX_RULE_atom_paren) &&
           ox_parse_node_struct(pn)->nodes[0] == OX_PARSE_NODE_NULL;
}

// Not the opposite of ox_parse_node_is_const_true: an identifier fails both, which is how
// simplify_logic knows to keep it. The word 1, integer 0, passes here.
bool ox_parse_node_is_const_false(ox_parse_node_t pn) {
    return ox_parse_node_is_const(pn) && !ox_obj_is_true(ox_parse_node_convert_to_obj(pn));
}

bool ox_parse_node_is_const_true(ox_parse_node_t pn) {
    return ox_parse_node_is_const(pn) && ox_obj_is_true(ox_parse_node_convert_to_obj(pn));
}

// *o is written only on success. Keyword tokens are not numbers here, so True + 1 is left
// unfolded.
bool ox_parse_node_get_number_maybe(ox_parse_node_t pn, ox_obj_t *o) {
    if (ox_parse_node_is_small_int(pn)) {
        *o = reinterpret_cast<ox_obj_t>(pn);
        return true;
    }
    if (!ox_parse_node_is_struct_kind(pn, OX_RULE_const_object)) {
        return false;
    }
    ox_obj_t obj = reinterpret_cast<ox_obj_t>(ox_parse_node_struct(pn)->nodes[0]);
    // A const_object may also hold a tuple from push_const_tuple.
    if (!ox_obj_is_int(obj) && !ox_obj_is_float(obj)) {
        return false;
    }
    *o = obj;
    return true;
}

ox_obj_t ox_parse_node_convert_to_obj(ox_parse_node_t pn) {
    assert(ox_parse_node_is_const(pn));
    if (ox_parse_node_is_small_int(pn) || ox_parse_node_is_string(pn)) {
        // The same words as the small-integer and interned-string objects.
        return reinterpret_cast<ox_obj_t>(pn);
    }
    if (ox_parse_node_is_token(pn)) {
        switch (ox_parse_node_leaf_arg(pn)) {
            case OX_TOKEN_KW_FALSE:
                return ox_const_false;
            case OX_TOKEN_KW_NONE:
                return ox_const_none;
            case OX_TOKEN_KW_TRUE:
                return ox_const_true;
            // Given the precondition, only ELLIPSIS is left.
            default:
                return ox_const_ellipsis;
        }
    }
    ox_parse_node_struct_t *pns = ox_parse_node_struct(pn);
    if (ox_parse_node_struct_kind(pns) == OX_RULE_const_object) {
        return reinterpret_cast<ox_obj_t>(pns->nodes[0]);
    }
    return ox_const_empty_tuple;  // atom_paren without items
}

size_t ox_parse_node_extract_list(ox_parse_node_t *pn, unsigned pn_kind, ox_parse_node_t **nodes) {
    if (ox_parse_node_is_null(*pn)) {
        *nodes = nullptr;
        return 0;
    }
    // Only one level is opened: children of the same rule stay single items.
    if (ox_parse_node_is_struct_kind(*pn, pn_kind)) {
        ox_parse_node_struct_t *pns = ox_parse_node_struct(*pn);
        *nodes = pns->nodes;
        return ox_parse_node_struct_num_nodes(pns);
    }
    *nodes = pn;
    return 1;
}
