// The parser's own state, shared by the parsing engine (parse.cpp) and the
// simplifications it applies while it reduces rules (parse_simplify.cpp).
//
// Invariant: the result stack holds the results of the rules being parsed,
// in the order they were pushed; every inner node it refers to lies in a
// chunk reachable from `tree.chunk` or `cur_chunk`, and every object such a
// node holds lies in that chunk's words, so the collector finds all of them
// through the parser record on the machine stack. The rule stack holds, for
// each rule being parsed, its source line (24 bits) and id (8 bits) and the
// index of its next element.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/nlr.h"
#include "py/parse.h"

struct ox_parse_rule_stack_entry_t {
    uint32_t src_line_rule;  // source line << 8 | rule id
    uint32_t arg_i;          // index of the next element
};

struct ox_parser_t {
    // First member: the jump callback's context is the parser itself. It
    // frees the lexer and the stacks when an exception leaves the parse.
    nlr_jump_callback_node_t cleanup;

    size_t rule_stack_alloc;
    size_t rule_stack_top;
    ox_parse_rule_stack_entry_t *rule_stack;

    size_t result_stack_alloc;
    size_t result_stack_top;
    ox_parse_node_t *result_stack;

    ox_lexer_t *lexer;
    ox_parse_input_kind_t input_kind;
    ox_parse_tree_t tree;          // retired chunks
    ox_parse_chunk_t *cur_chunk;   // the chunk being filled
    ox_map_t consts;               // names given by const(): qstr object -> value
};

// Result stack: pos 0 is the top.
inline ox_parse_node_t ox_parser_peek_result(const ox_parser_t *parser, size_t pos) {
    return parser->result_stack[parser->result_stack_top - 1 - pos];
}
// The n results of the rule being reduced, oldest first.
inline ox_parse_node_t *ox_parser_results(ox_parser_t *parser, size_t n) {
    return parser->result_stack + parser->result_stack_top - n;
}
inline void ox_parser_drop_results(ox_parser_t *parser, size_t n) { parser->result_stack_top -= n; }
void ox_parser_push_result(ox_parser_t *parser, ox_parse_node_t pn);

// Rule stack: the id of the rule `pos` entries below the top (0 is the top),
// or OX_RULE_NUMBER_OF when there is none.
unsigned ox_parser_rule_below(const ox_parser_t *parser, size_t pos);
inline void ox_parser_drop_rules(ox_parser_t *parser, size_t n) { parser->rule_stack_top -= n; }

// Pops n results into a new inner node of `rule` and pushes the node.
void ox_parser_push_node(ox_parser_t *parser, size_t src_line, unsigned rule, size_t n);
// A small-integer leaf for a small integer, else a new const_object node.
ox_parse_node_t ox_parser_node_from_obj(ox_parser_t *parser, size_t src_line, ox_obj_t obj);
// Gives the memory of the inner nodes among `nodes` (newest last) back to the
// current chunk where they are its latest allocations. The nodes must no
// longer be used.
void ox_parser_give_back(ox_parser_t *parser, const ox_parse_node_t *nodes, size_t n);

// Raises exc_type with msg, located at the lexer's source and `line`.
[[noreturn]] void ox_parser_raise_at(ox_parser_t *parser, const ox_obj_type_t *exc_type,
                                     ox_rom_error_text_t msg, size_t line);

// Applies the simplification of `rule` to its *n results on top of the
// result stack. Returns true when it has pushed the rule's result itself;
// false when the caller is to make the node, of *n (possibly fewer) results.
bool ox_parser_simplify(ox_parser_t *parser, size_t src_line, unsigned rule, size_t *n);
