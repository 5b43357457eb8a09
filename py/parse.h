// The parser: tokens from a lexer to a compact parse tree for the compiler.
//
// Invariant: a parse node is one word.
//   0                       null node (an absent optional element)
//   ...vvvv vvv1            small-integer leaf (the small-integer object word)
//   qqqq ... qqqq 0010      identifier leaf, qstr = word >> 4
//   qqqq ... qqqq 0110      string leaf, qstr = word >> 4 (the interned-string
//                           object word)
//   kkkk ... kkkk 1010      token leaf, token kind = word >> 4
//   pppp ... pp00, not 0    inner node: pointer to an ox_parse_node_struct_t
// An inner node holds its rule id and child count in kind_num_nodes (rule in
// the low 8 bits, count above) and its children in order. A node of rule
// OX_RULE_const_object has exactly one child, which is an object word
// (ox_obj_t), not a parse node. Inner nodes live in the chunks listed from
// ox_parse_tree_t::chunk; the tree is valid until ox_parse_tree_clear.
// Rule ids, element order, flags and list forms come from py/grammar.txt; the
// compiler has a handler for each rule id below OX_RULE_const_object + 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "genhdr/grammar_rules.generated.h"
#include "py/lexer.h"
#include "py/obj.h"

typedef uintptr_t ox_parse_node_t;

inline constexpr ox_parse_node_t OX_PARSE_NODE_NULL = 0;

// Low four bits of the leaf kinds other than small integers.
inline constexpr uintptr_t OX_PARSE_NODE_SMALL_INT = 0x1;
inline constexpr uintptr_t OX_PARSE_NODE_ID = 0x02;
inline constexpr uintptr_t OX_PARSE_NODE_STRING = 0x06;
inline constexpr uintptr_t OX_PARSE_NODE_TOKEN = 0x0a;

// Rule ids OX_RULE_<name>, numbered in the order of py/grammar.txt.
#define OX_PARSE_RULE_ENUM_ENTRY(name) OX_RULE_##name,
enum ox_parse_rule_id_t : uint8_t { OX_FOR_EACH_PARSE_RULE(OX_PARSE_RULE_ENUM_ENTRY) OX_RULE_NUMBER_OF };
#undef OX_PARSE_RULE_ENUM_ENTRY
static_assert(OX_RULE_NUMBER_OF == 176);
// The ids the parser's simplifications and the compiler rely on.
static_assert(OX_RULE_expr_stmt == 5 && OX_RULE_testlist_star_expr == 6);
static_assert(OX_RULE_or_test == 30 && OX_RULE_and_test == 31 && OX_RULE_not_test_2 == 32);
static_assert(OX_RULE_expr == 35 && OX_RULE_term == 40 && OX_RULE_factor_2 == 41);
static_assert(OX_RULE_power == 42 && OX_RULE_atom_expr_normal == 44 && OX_RULE_atom_paren == 45);
static_assert(OX_RULE_subscriptlist == 51 && OX_RULE_testlist == 54);
static_assert(OX_RULE_const_object == 58 && OX_RULE_generic_colon_test == 59);
static_assert(OX_RULE_atom == 144 && OX_RULE_testlist_comp == 146);
static_assert(OX_RULE_testlist_comp_3b == 149 && OX_RULE_testlist_comp_3c == 150);
static_assert(OX_RULE_yield_arg_from == 175);

struct ox_parse_node_struct_t {
    uint32_t source_line;     // line of the rule's first token
    uint32_t kind_num_nodes;  // rule id | child count << 8
    ox_parse_node_t nodes[];
};

// A chunk of node memory: `alloc` bytes of data. While it is being filled,
// `used` counts the bytes in use; once retired into the tree's list, the same
// word is `next`, the link to the next chunk.
struct ox_parse_chunk_t {
    size_t alloc;
    union {
        size_t used;
        ox_parse_chunk_t *next;
    };
    uint8_t data[];
};

struct ox_parse_tree_t {
    ox_parse_node_t root;
    ox_parse_chunk_t *chunk;
};

enum ox_parse_input_kind_t : uint8_t {
    OX_PARSE_SINGLE_INPUT = 0,  // one interactive statement (single_input)
    OX_PARSE_FILE_INPUT = 1,    // a module (file_input)
    OX_PARSE_EVAL_INPUT = 2,    // an expression (eval_input)
};

// Parses everything the lexer gives and frees the lexer, also when it raises.
// Raises SyntaxError "invalid syntax" (and the other syntax texts) with a
// traceback entry at the lexer's source name and the line of the offending
// token, IndentationError, MemoryError, and what the lexer and the number
// parsers raise.
ox_parse_tree_t ox_parse(ox_lexer_t *lex, ox_parse_input_kind_t input_kind);
// Frees every chunk and sets `chunk` to null; objects held by const_object
// nodes stay (they belong to the collected heap).
void ox_parse_tree_clear(ox_parse_tree_t *tree);

// Node accessors.
inline bool ox_parse_node_is_null(ox_parse_node_t pn) { return pn == OX_PARSE_NODE_NULL; }
inline bool ox_parse_node_is_leaf(ox_parse_node_t pn) { return (pn & 3) != 0; }
inline bool ox_parse_node_is_struct(ox_parse_node_t pn) { return pn != OX_PARSE_NODE_NULL && (pn & 3) == 0; }
inline bool ox_parse_node_is_small_int(ox_parse_node_t pn) { return (pn & 1) != 0; }
inline bool ox_parse_node_is_id(ox_parse_node_t pn) { return (pn & 0x0f) == OX_PARSE_NODE_ID; }
inline bool ox_parse_node_is_string(ox_parse_node_t pn) { return (pn & 0x0f) == OX_PARSE_NODE_STRING; }
inline bool ox_parse_node_is_token(ox_parse_node_t pn) { return (pn & 0x0f) == OX_PARSE_NODE_TOKEN; }
inline bool ox_parse_node_is_token_kind(ox_parse_node_t pn, ox_token_kind_t tok) {
    return pn == ((static_cast<uintptr_t>(tok) << 4) | OX_PARSE_NODE_TOKEN);
}
// The low four bits of a leaf other than a small integer.
inline uintptr_t ox_parse_node_leaf_kind(ox_parse_node_t pn) { return pn & 0x0f; }
// The qstr of an identifier or string leaf, the token kind of a token leaf.
inline uintptr_t ox_parse_node_leaf_arg(ox_parse_node_t pn) { return pn >> 4; }
inline ox_int_t ox_parse_node_leaf_small_int(ox_parse_node_t pn) { return static_cast<ox_int_t>(pn) >> 1; }
// kind is OX_PARSE_NODE_ID, _STRING or _TOKEN.
inline ox_parse_node_t ox_parse_node_new_leaf(uintptr_t kind, uintptr_t arg) { return (arg << 4) | kind; }
// v must satisfy OX_SMALL_INT_FITS.
inline ox_parse_node_t ox_parse_node_new_small_int(ox_int_t v) { return (static_cast<uintptr_t>(v) << 1) | 1; }

inline ox_parse_node_struct_t *ox_parse_node_struct(ox_parse_node_t pn) {
    return reinterpret_cast<ox_parse_node_struct_t *>(pn);
}
inline unsigned ox_parse_node_struct_kind(const ox_parse_node_struct_t *pns) { return pns->kind_num_nodes & 0xff; }
inline size_t ox_parse_node_struct_num_nodes(const ox_parse_node_struct_t *pns) { return pns->kind_num_nodes >> 8; }
inline bool ox_parse_node_is_struct_kind(ox_parse_node_t pn, unsigned rule) {
    return ox_parse_node_is_struct(pn) && ox_parse_node_struct_kind(ox_parse_node_struct(pn)) == rule;
}

// A node is constant when it is a small-integer or string leaf, a token leaf
// of ELLIPSIS, KW_FALSE, KW_NONE or KW_TRUE, a const_object node, or an
// atom_paren node whose child is null (the empty tuple).
bool ox_parse_node_is_const(ox_parse_node_t pn);
bool ox_parse_node_is_const_false(ox_parse_node_t pn);
bool ox_parse_node_is_const_true(ox_parse_node_t pn);
// True, with the object in *o, for a small-integer leaf or a const_object
// node holding an int or a float.
bool ox_parse_node_get_number_maybe(ox_parse_node_t pn, ox_obj_t *o);
// The object for a constant node (see ox_parse_node_is_const).
ox_obj_t ox_parse_node_convert_to_obj(ox_parse_node_t pn);
// The children of pn when it is an inner node of rule pn_kind; no children
// for a null pn; otherwise pn itself as a list of one (nodes then points at
// pn, so pn must stay alive while *nodes is used). Returns the count.
size_t ox_parse_node_extract_list(ox_parse_node_t *pn, unsigned pn_kind, ox_parse_node_t **nodes);
