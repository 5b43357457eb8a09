// The parsing engine: a top-down parse with one token of look-ahead, driven
// by the generated grammar tables, with explicit stacks so that deep nesting
// in the source costs heap and never machine stack.
//
// It backtracks only where a rule fails on its very first element, which in
// this grammar means that no token has been consumed yet; any later mismatch
// is a syntax error at the current token.

#include <cassert>
#include <cstring>

#include "py/misc.h"
#include "py/objstr.h"
#include "py/parse_internal.h"
#include "py/parsenum.h"
#include "py/runtime.h"

#include "genhdr/grammar_tables.generated.h"

namespace {

// An action byte packs a rule's kind in bits 4 and 5, two flags in bits 6 and 7, and a number in
// the low four bits: the element count for OR and AND rules, the form (1, 2 or 3) for LIST rules.
// So 0x62 is an AND rule of two elements that may pass a single result through.
constexpr uint8_t RULE_ACT_ARG_MASK = 0x0f;
constexpr uint8_t RULE_ACT_KIND_MASK = 0x30;
constexpr uint8_t RULE_ACT_OR = 0x10;
constexpr uint8_t RULE_ACT_AND = 0x20;
constexpr uint8_t RULE_ACT_LIST = 0x30;
constexpr uint8_t RULE_ACT_PASS_THROUGH = 0x40;
constexpr uint8_t RULE_ACT_ADD_BLANK = 0x80;

// An argument packs its kind in the top four bits and a token kind or rule id in the low twelve.
// 0x3023 is thus the optional rule 35, OX_RULE_expr.
constexpr uint16_t RULE_ARG_KIND_MASK = 0xf000;
constexpr uint16_t RULE_ARG_ARG_MASK = 0x0fff;
constexpr uint16_t RULE_ARG_TOK = 0x1000;
constexpr uint16_t RULE_ARG_RULE = 0x2000;
constexpr uint16_t RULE_ARG_OPT_RULE = 0x3000;

constexpr size_t RULE_STACK_INITIAL = 64;
constexpr size_t RESULT_STACK_INITIAL = 32;
constexpr size_t STACK_GROWTH = 16;
constexpr size_t CHUNK_MIN_BYTES = 16;
// Strings up to this length are interned; longer ones (doc strings) are only
// looked up.
constexpr size_t STRING_INTERN_MAX_LEN = 10;
// Interned strings hold at most this many bytes.
constexpr size_t QSTR_MAX_BYTES = 255;

// These two sizes equal the rule count only while a table entry is one byte, which is why an
// argument offset above 255 needs the correction in rule_args.
static_assert(OX_RULE_NUMBER_OF == sizeof(rule_act_table));
static_assert(OX_RULE_NUMBER_OF == sizeof(rule_arg_offset_table));
static_assert(OX_TOKEN_NUMBER_OF <= RULE_ARG_ARG_MASK + 1 && OX_RULE_NUMBER_OF <= RULE_ARG_ARG_MASK + 1);

const uint16_t *rule_args(unsigned rule) {
    size_t offset = rule_arg_offset_table[rule];
    // The stored byte holds only the low part of the offset. From this rule id on, a stored 10
    // means index 266 of the combined table.
    if (rule >= OX_GRAMMAR_HIGH_OFFSET_FROM_RULE) {
        offset += 256;
    }
    return &rule_arg_combined_table[offset];
}

// ---------------------------------------------------------------------------
// Stacks.

// Grows a stack by STACK_GROWTH entries; an impossible size raises
// MemoryError like a failed allocation.
template <typename T> void grow_stack(T **stack, size_t *alloc) {
    // Tested before the addition, because a wrapped sum would ask for a tiny block that later
    // pushes overrun.
    if (*alloc > SIZE_MAX - STACK_GROWTH) {
        m_malloc_fail(SIZE_MAX);
    }
    *stack = m_renew<T>(*stack, *alloc + STACK_GROWTH);
    *alloc += STACK_GROWTH;
}

// Room for `want` entries, halving down to 2 while the heap refuses.
template <typename T> T *new_stack_maybe(size_t want, size_t *alloc) {
    for (; want > 1; want /= 2) {
        T *stack = m_new_maybe<T>(want);
        if (stack != nullptr) {
            *alloc = want;
            return stack;
        }
    }
    *alloc = 0;
    return nullptr;
}

// An entry keeps 24 bits of line: later lines (a source can hold that many
// blank lines) all report the last one that fits rather than a wrapped one.
constexpr size_t RULE_STACK_MAX_LINE = 0xffffff;

void push_rule(ox_parser_t *parser, size_t src_line, unsigned rule, size_t arg_i) {
    if (parser->rule_stack_top == parser->rule_stack_alloc) {
        grow_stack(&parser->rule_stack, &parser->rule_stack_alloc);
    }
    if (src_line > RULE_STACK_MAX_LINE) {
        src_line = RULE_STACK_MAX_LINE;
    }
    ox_parse_rule_stack_entry_t *entry = &parser->rule_stack[parser->rule_stack_top++];
    entry->src_line_rule = static_cast<uint32_t>(src_line << 8) | rule;
    entry->arg_i = static_cast<uint32_t>(arg_i);
}

// Starts the rule at element 0 on the line of the current token, which is the rule's first. The
// kind bits are dropped here, so only the parent, looking at its own argument again, knows whether
// the rule was optional.
void push_rule_from_arg(ox_parser_t *parser, uint16_t arg) {
    push_rule(parser, parser->lexer->tok_line, arg & RULE_ARG_ARG_MASK, 0);
}

// The stack must not be empty; run() tests that. A step that still has elements to try after a
// child pushes its entry again with the next index.
void pop_rule(ox_parser_t *parser, unsigned *rule, size_t *arg_i, size_t *src_line) {
    const ox_parse_rule_stack_entry_t *entry = &parser->rule_stack[--parser->rule_stack_top];
    *rule = entry->src_line_rule & 0xff;
    *src_line = entry->src_line_rule >> 8;
    *arg_i = entry->arg_i;
}

// ---------------------------------------------------------------------------
// Node memory.

size_t node_bytes(size_t num_nodes) {
    return sizeof(ox_parse_node_struct_t) + num_nodes * sizeof(ox_parse_node_t);
}

// Shrinks the current chunk to its used size and links it into the tree.
void retire_chunk(ox_parser_t *parser) {
    ox_parse_chunk_t *chunk = parser->cur_chunk;
    // No chunk is being filled when the parse has made no inner node since the last one was
    // retired.
    if (chunk == nullptr) {
        return;
    }
    (void)m_realloc_maybe(chunk, sizeof(ox_parse_chunk_t) + chunk->used, false);
    // `used` and `next` share one word, so the size has to be saved before the link overwrites it.
    chunk->alloc = chunk->used;
    chunk->next = parser->tree.chunk;
    parser->tree.chunk = chunk;
    parser->cur_chunk = nullptr;
}

// Hands out bytes from the end of the current chunk. Nodes are referred to by plain pointers from
// the result stack and from other nodes, so a chunk may be extended where it lies but never moved.
void *parser_alloc(ox_parser_t *parser, size_t num_bytes) {
    ox_parse_chunk_t *chunk = parser->cur_chunk;
    // `used` never exceeds `alloc`, so this subtraction cannot wrap, whereas adding the request to
    // `used` could.
    if (chunk != nullptr && chunk->alloc - chunk->used < num_bytes) {
        // Grown in place by exactly the request, so that nothing moves.
        if (m_realloc_maybe(chunk, sizeof(ox_parse_chunk_t) + chunk->alloc + num_bytes, false) != nullptr) {
            // Room left over is kept: with alloc 16, used 8 and a request of 24, alloc becomes 40
            // and used 32, leaving 8 bytes for a later node.
            chunk->alloc += num_bytes;
        } else {
            // The heap cannot extend the block, so it is closed at its used size and the request
            // goes to a new chunk.
            retire_chunk(parser);
            chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        size_t alloc = num_bytes > CHUNK_MIN_BYTES ? num_bytes : CHUNK_MIN_BYTES;
        chunk = static_cast<ox_parse_chunk_t *>(m_malloc(sizeof(ox_parse_chunk_t) + alloc));
        chunk->alloc = alloc;
        chunk->used = 0;
        // Set only once the allocation has succeeded. If m_malloc raises, cur_chunk is still null
        // and the earlier chunks are on the tree's list, where parser_cleanup finds them.
        parser->cur_chunk = chunk;
    }
    void *node = chunk->data + chunk->used;
    chunk->used += num_bytes;
    return node;
}

// Fills in the header only. The children hold whatever the memory held before, so the caller must
// store all n of them.
ox_parse_node_struct_t *new_struct_node(ox_parser_t *parser, size_t src_line, unsigned rule, size_t n) {
    // The count has 24 bits; no heap can hold that many results, but an
    // impossible node must not wrap its count.
    if (n >= (size_t(1) << 24)) {
        m_malloc_fail(SIZE_MAX);
    }
    auto *pns = static_cast<ox_parse_node_struct_t *>(parser_alloc(parser, node_bytes(n)));
    pns->source_line = static_cast<uint32_t>(src_line);
    // Rule 35 with two children gives 35 + 512, or 0x223.
    pns->kind_num_nodes = static_cast<uint32_t>(rule | (n << 8));
    return pns;
}

// ---------------------------------------------------------------------------
// Token results.

ox_parse_node_t name_result(ox_parser_t *parser, unsigned rule) {
    ox_lexer_t *lex = parser->lexer;
    qstr id = qstr_from_strn(lex->vstr.buf, lex->vstr.len);
    // Only a name read as an atom, that is, as a value, is replaced by its constant. A name
    // matched by another rule stays an identifier leaf even if a constant of that name exists.
    if (rule == OX_RULE_atom) {
        ox_map_elem_t *elem = ox_map_lookup(&parser->consts, OX_OBJ_NEW_QSTR(id), OX_MAP_LOOKUP);
        if (elem != nullptr) {
            return ox_parser_node_from_obj(parser, lex->tok_line, elem->value);
        }
    }
    return ox_parse_node_new_leaf(OX_PARSE_NODE_ID, id);
}

// Up to 10 bytes the text is interned; from 11 to 255 bytes it becomes a leaf only if that string
// is interned already; beyond 255 no lookup is made, since no interned string is that long.
// Whatever gets no qstr becomes a str object in a const_object node.
ox_parse_node_t string_result(ox_parser_t *parser) {
    ox_lexer_t *lex = parser->lexer;
    const char *text = lex->vstr.buf;
    size_t len = lex->vstr.len;
    qstr q = OX_QSTR_NULL;
    if (len <= STRING_INTERN_MAX_LEN) {
        q = qstr_from_strn(text, len);
    } else if (len <= QSTR_MAX_BYTES) {
        q = qstr_find_strn(text, len);
    }
    if (q != OX_QSTR_NULL) {
        return ox_parse_node_new_leaf(OX_PARSE_NODE_STRING, q);
    }
    ox_obj_t str = ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const uint8_t *>(text), len);
    return ox_parser_node_from_obj(parser, lex->tok_line, str);
}

// Reads the token's text out of the lexer's own buffer, so it has to run before ox_lexer_to_next
// moves on to the next token.
ox_parse_node_t token_result(ox_parser_t *parser, unsigned rule) {
    ox_lexer_t *lex = parser->lexer;
    const char *text = lex->vstr.buf;
    size_t len = lex->vstr.len;
    switch (lex->tok_kind) {
        case OX_TOKEN_NAME:
            return name_result(parser, rule);
        case OX_TOKEN_INTEGER:
            return ox_parser_node_from_obj(parser, lex->tok_line, ox_parse_num_integer(text, len, 0, lex));
        case OX_TOKEN_FLOAT_OR_IMAG:
            return ox_parser_node_from_obj(parser, lex->tok_line,
                                           ox_parse_num_decimal(text, len, true, false, lex));
        case OX_TOKEN_STRING:
            return string_result(parser);
        case OX_TOKEN_BYTES:
            return ox_parser_node_from_obj(parser, lex->tok_line,
                                           ox_obj_new_bytes(reinterpret_cast<const uint8_t *>(text), len));
        default:
            return ox_parse_node_new_leaf(OX_PARSE_NODE_TOKEN, lex->tok_kind);
    }
}

void push_token_result(ox_parser_t *parser, unsigned rule) {
    ox_parser_push_result(parser, token_result(parser, rule));
}

// ---------------------------------------------------------------------------
// Errors.

[[noreturn]] void raise_syntax_error(ox_parser_t *parser) {
    // The current token is the one that no rule could take, so its kind alone selects the
    // exception and text, and its line is the one reported.
    const ox_obj_type_t *type = &ox_type_SyntaxError;
    ox_rom_error_text_t msg;
    switch (parser->lexer->tok_kind) {
        case OX_TOKEN_INDENT:
            type = &ox_type_IndentationError;
            msg = OX_ERROR_TEXT("unexpected indent");
            break;
        case OX_TOKEN_DEDENT_MISMATCH:
            type = &ox_type_IndentationError;
            msg = OX_ERROR_TEXT("unindent doesn't match any outer indent level");
            break;
        case OX_TOKEN_MALFORMED_FSTRING:
            msg = OX_ERROR_TEXT("malformed f-string");
            break;
        default:
            msg = OX_ERROR_TEXT("invalid syntax");
            break;
    }
    ox_parser_raise_at(parser, type, msg, parser->lexer->tok_line);
}

// ---------------------------------------------------------------------------
// Reductions.

void push_result_rule(ox_parser_t *parser, size_t src_line, unsigned rule, size_t n) {
    // n goes by address because a simplification may fold some of the results away and still leave
    // the node to be made here from those that remain.
    if (!ox_parser_simplify(parser, src_line, rule, &n)) {
        ox_parser_push_node(parser, src_line, rule, n);
    }
}

// Identifier leaves do not qualify: evaluating a name can raise NameError, so such a statement has
// an effect.
bool is_const_statement_value(ox_parse_node_t pn) {
    return ox_parse_node_is_string(pn) || ox_parse_node_is_small_int(pn) || ox_parse_node_is_token(pn) ||
           ox_parse_node_is_struct_kind(pn, OX_RULE_const_object);
}

// A sequence whose n elements all matched.
void finish_and(ox_parser_t *parser, size_t src_line, unsigned rule, const uint16_t *args, size_t n) {
    // A bare constant expression statement in a file (a doc string, say)
    // does nothing; at the prompt it stays so that its value is printed.
    if (rule == OX_RULE_expr_stmt && parser->input_kind != OX_PARSE_SINGLE_INPUT &&
        ox_parser_peek_result(parser, 0) == OX_PARSE_NODE_NULL &&
        is_const_statement_value(ox_parser_peek_result(parser, 1))) {
        // The two results are the expression and, above it, the null for the absent optional part.
        // A childless pass_stmt replaces them, so the enclosing rule still gets one result for
        // this statement.
        ox_parser_drop_results(parser, 2);
        push_result_rule(parser, src_line, OX_RULE_pass_stmt, 0);
        return;
    }

    // Counts the results this rule has on the stack. Each rule element left exactly one, a null if
    // it was absent, while a token left one only if it was a NAME. A rule of token, rule, token
    // therefore counts 1. This must agree with what step_and pushes, or the reduction would take
    // results belonging to an outer rule.
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        uint16_t kind = args[i] & RULE_ARG_KIND_MASK;
        if (kind != RULE_ARG_TOK || (args[i] & RULE_ARG_ARG_MASK) == OX_TOKEN_NAME) {
            ++count;
        }
    }
    uint8_t act = rule_act_table[rule];
    if (act & RULE_ACT_PASS_THROUGH) {
        size_t non_null = 0;
        ox_parse_node_t only = OX_PARSE_NODE_NULL;
        for (size_t pos = 0; pos < count; ++pos) {
            ox_parse_node_t pn = ox_parser_peek_result(parser, pos);
            if (pn != OX_PARSE_NODE_NULL) {
                ++non_null;
                only = pn;
            }
        }
        // With exactly one non-null result, that result stands for the whole rule and the nulls
        // vanish: (x, null) becomes x. With none, or with two or more, a node is made so that the
        // positions of the children are kept.
        if (non_null == 1) {
            ox_parser_drop_results(parser, count);
            ox_parser_push_result(parser, only);
            return;
        }
    }
    // Gives the node one more child, a null in last place: three results make a node of four. It
    // comes after the pass-through test because a result passed through has no node to hold the
    // slot.
    if (act & RULE_ACT_ADD_BLANK) {
        ox_parser_push_result(parser, OX_PARSE_NODE_NULL);
        ++count;
    }
    push_result_rule(parser, src_line, rule, count);
}

// A list that ended at element j (the first one that did not match).
// Returns false when the list failed on its first item.
bool finish_list(ox_parser_t *parser, size_t src_line, unsigned rule, const uint16_t *args, size_t j) {
    // Form 1 is items with separators between them, form 2 is items alone, and form 3 is like form
    // 1 but allows a separator at the end.
    unsigned form = rule_act_table[rule] & RULE_ACT_ARG_MASK;
    if (j == 0) {
        return false;
    }
    bool trailing_sep = false;
    // In a separated list even indexes are items, so an even j above 0 means a separator was
    // consumed and no item followed.
    if (form != 2 && (j & 1) == 0) {
        // An item failed after a separator.
        if (form == 1) {
            raise_syntax_error(parser);
        }
        trailing_sep = true;
    }
    size_t n = j;
    if (form != 2 && (args[1] & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
        // Separator tokens leave no result, so only items count: "a , b" ends at j = 3 and "a , b
        // ," at j = 4, and both give 2. When the separator is a rule its result is on the stack
        // too, and n stays j.
        n = (j + 1) / 2;
    }
    // A lone item needs no node, as its own result already lies on the stack. "a ," also has n = 1
    // but does get a node, which is what tells it apart from plain "a".
    if (n != 1 || trailing_sep) {
        push_result_rule(parser, src_line, rule, n);
    }
    return true;
}

// One step of the main loop for each rule kind. Each answers whether the
// rule failed (the backtrack flag for the next step).

bool step_or(ox_parser_t *parser, size_t src_line, unsigned rule, size_t i, bool backtrack) {
    // An index above 0 means the entry is being resumed after alternative i - 1. If that one
    // succeeded, its result is already on the stack and serves as this rule's result.
    if (i > 0 && !backtrack) {
        return false;  // the alternative tried last succeeded
    }
    const uint16_t *args = rule_args(rule);
    size_t n = rule_act_table[rule] & RULE_ACT_ARG_MASK;
    for (; i < n; ++i) {
        uint16_t arg = args[i];
        if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
            if (parser->lexer->tok_kind == (arg & RULE_ARG_ARG_MASK)) {
                // Here any matching token leaves a result, unlike in step_and, because the parent
                // has to learn which alternative was taken.
                push_token_result(parser, rule);
                ox_lexer_to_next(parser->lexer);
                return false;
            }
            continue;
        }
        // The last alternative leaves no entry behind, since its outcome is also the outcome of
        // this rule. With three alternatives the entry is pushed again with 1 and then 2, and a
        // failure of the third goes straight to the enclosing rule.
        if (i + 1 < n) {
            push_rule(parser, src_line, rule, i + 1);
        }
        push_rule_from_arg(parser, arg);
        return false;
    }
    // No alternative matched. No token was consumed and no result pushed, so the parent can try
    // something else.
    return true;
}

bool step_and(ox_parser_t *parser, size_t src_line, unsigned rule, size_t i, bool backtrack) {
    const uint16_t *args = rule_args(rule);
    size_t n = rule_act_table[rule] & RULE_ACT_ARG_MASK;
    // The flag is never set at i = 0, so args[i - 1] exists: a step that pushes a child returns
    // false, and the child is the next entry popped.
    if (backtrack) {
        // The element at i - 1 failed on its first token.
        if ((args[i - 1] & RULE_ARG_KIND_MASK) == RULE_ARG_OPT_RULE) {
            // The null holds the place of the absent element, so that later children keep their
            // positions.
            ox_parser_push_result(parser, OX_PARSE_NODE_NULL);
        } else if (i == 1) {
            // The first element failed, so nothing has been consumed and the failure can be handed
            // to the parent.
            return true;
        } else {
            raise_syntax_error(parser);
        }
    }
    for (; i < n; ++i) {
        uint16_t arg = args[i];
        if ((arg & RULE_ARG_KIND_MASK) != RULE_ARG_TOK) {
            // Pushed even when i + 1 equals n, unlike in step_or: the rule must be resumed after
            // its last element so that finish_and can reduce it.
            push_rule(parser, src_line, rule, i + 1);
            push_rule_from_arg(parser, arg);
            return false;
        }
        ox_token_kind_t want = static_cast<ox_token_kind_t>(arg & RULE_ARG_ARG_MASK);
        if (parser->lexer->tok_kind != want) {
            if (i == 0) {
                return true;
            }
            raise_syntax_error(parser);
        }
        // Other tokens are implied by the rule itself and leave nothing; finish_and counts on the
        // same distinction.
        if (want == OX_TOKEN_NAME) {
            push_token_result(parser, rule);
        }
        ox_lexer_to_next(parser->lexer);
    }
    finish_and(parser, src_line, rule, args, n);
    return false;
}

bool step_list(ox_parser_t *parser, size_t src_line, unsigned rule, size_t i, bool backtrack) {
    const uint16_t *args = rule_args(rule);
    unsigned form = rule_act_table[rule] & RULE_ACT_ARG_MASK;
    if (backtrack) {
        // Element i - 1 is the one that failed, so it is the end of the list. finish_list answers
        // whether the list matched, which is the opposite of the backtrack flag.
        return !finish_list(parser, src_line, rule, args, i - 1);
    }
    for (;;) {
        // Form 2 has its low bit clear, so this is always false and every element is an item.
        // Forms 1 and 3 have it set, so odd indexes are separators.
        bool is_sep = (i & 1 & form) != 0;
        uint16_t arg = args[is_sep ? 1 : 0];
        if ((arg & RULE_ARG_KIND_MASK) != RULE_ARG_TOK) {
            push_rule(parser, src_line, rule, i + 1);
            push_rule_from_arg(parser, arg);
            return false;
        }
        if (parser->lexer->tok_kind != (arg & RULE_ARG_ARG_MASK)) {
            return !finish_list(parser, src_line, rule, args, i);
        }
        // Separator tokens are consumed without a result, which is why finish_list halves the
        // count.
        if (!is_sep) {
            push_token_result(parser, rule);
        }
        ox_lexer_to_next(parser->lexer);
        ++i;
    }
}

// ---------------------------------------------------------------------------
// Set-up and tear-down.

void free_stacks(ox_parser_t *parser) {
    m_free(parser->rule_stack);
    m_free(parser->result_stack);
    parser->rule_stack = nullptr;
    parser->result_stack = nullptr;
    ox_map_deinit(&parser->consts);
}

void free_chunks(ox_parse_chunk_t *chunk) {
    while (chunk != nullptr) {
        // The link is read first because the chunk that holds it is about to be freed.
        ox_parse_chunk_t *next = chunk->next;
        m_free(chunk);
        chunk = next;
    }
}

// Runs when an exception leaves the parse, and at its normal end (when the
// tree has already been handed over and its chunks are no longer listed
// here): frees the lexer and whatever the parse still holds.
void parser_cleanup(void *ctx) {
    auto *parser = static_cast<ox_parser_t *>(ctx);
    free_stacks(parser);
    // Freed apart from the list: in a chunk still being filled the link word holds a byte count,
    // so free_chunks must not walk into it.
    m_free(parser->cur_chunk);
    free_chunks(parser->tree.chunk);
    parser->cur_chunk = nullptr;
    parser->tree.chunk = nullptr;
    ox_lexer_free(parser->lexer);
    parser->lexer = nullptr;
}

void init_parser(ox_parser_t *parser) {
    parser->rule_stack = new_stack_maybe<ox_parse_rule_stack_entry_t>(RULE_STACK_INITIAL, &parser->rule_stack_alloc);
    parser->result_stack = new_stack_maybe<ox_parse_node_t>(RESULT_STACK_INITIAL, &parser->result_stack_alloc);
    // Both pointers are stored in the parser before this test, so if only one allocation
    // succeeded, the cleanup callback still frees it.
    if (parser->rule_stack == nullptr || parser->result_stack == nullptr) {
        ox_raise_msg(&ox_type_MemoryError, OX_ERROR_TEXT("Unable to init parser"));
    }
    ox_map_init(&parser->consts, 0);
}

unsigned start_rule(ox_parse_input_kind_t input_kind) {
    switch (input_kind) {
        case OX_PARSE_SINGLE_INPUT:
            return OX_RULE_single_input;
        case OX_PARSE_EVAL_INPUT:
            return OX_RULE_eval_input;
        default:
            return OX_RULE_file_input;
    }
}

// Each pass takes one entry and lets its step push more, return success or return failure. The
// flag carries the outcome of that step to the entry popped next, which is either a new child or
// the rule that was waiting. When the stack runs empty, the start rule has succeeded or failed.
void run(ox_parser_t *parser) {
    bool backtrack = false;
    while (parser->rule_stack_top > 0) {
        unsigned rule;
        size_t i, src_line;
        pop_rule(parser, &rule, &i, &src_line);
        switch (rule_act_table[rule] & RULE_ACT_KIND_MASK) {
            case RULE_ACT_OR:
                backtrack = step_or(parser, src_line, rule, i, backtrack);
                break;
            case RULE_ACT_AND:
                backtrack = step_and(parser, src_line, rule, i, backtrack);
                break;
            default:
                assert((rule_act_table[rule] & RULE_ACT_KIND_MASK) == RULE_ACT_LIST);
                backtrack = step_list(parser, src_line, rule, i, backtrack);
                break;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers for the simplifications.

void ox_parser_push_result(ox_parser_t *parser, ox_parse_node_t pn) {
    // Growing may move the stack, so a pointer taken from ox_parser_results must not be used after
    // a push.
    if (parser->result_stack_top == parser->result_stack_alloc) {
        grow_stack(&parser->result_stack, &parser->result_stack_alloc);
    }
    parser->result_stack[parser->result_stack_top++] = pn;
}

// While a rule is being reduced its own entry is already popped, so pos 0 is the rule waiting for
// the result. An OR rule that is on its last alternative has no entry and is passed over. The
// value for "none" equals no rule id, so callers can compare it directly.
unsigned ox_parser_rule_below(const ox_parser_t *parser, size_t pos) {
    if (pos >= parser->rule_stack_top) {
        return OX_RULE_NUMBER_OF;
    }
    return parser->rule_stack[parser->rule_stack_top - 1 - pos].src_line_rule & 0xff;
}

void ox_parser_push_node(ox_parser_t *parser, size_t src_line, unsigned rule, size_t n) {
    // The results stay on the stack until they are copied, so they are still reachable if this
    // allocation collects garbage. With n = 0 the node simply has no children.
    ox_parse_node_struct_t *pns = new_struct_node(parser, src_line, rule, n);
    std::memcpy(pns->nodes, ox_parser_results(parser, n), n * sizeof(ox_parse_node_t));
    ox_parser_drop_results(parser, n);
    ox_parser_push_result(parser, reinterpret_cast<ox_parse_node_t>(pns));
}

ox_parse_node_t ox_parser_node_from_obj(ox_parser_t *parser, size_t src_line, ox_obj_t obj) {
    if (ox_obj_is_small_int(obj)) {
        // A small integer has the same word as an object and as a leaf, so it needs no node.
        return reinterpret_cast<ox_parse_node_t>(obj);
    }
    // The object lives only in this frame until it is stored in the node;
    // the allocation below may collect, and the frame is scanned.
    ox_parse_node_struct_t *pns = new_struct_node(parser, src_line, OX_RULE_const_object, 1);
    pns->nodes[0] = reinterpret_cast<ox_parse_node_t>(obj);
    return reinterpret_cast<ox_parse_node_t>(pns);
}

// Walks from the newest node to the oldest, lowering `used` past each one that ends exactly where
// the used bytes end. With used = 48 and two nodes of 24 bytes, the newer brings it to 24 and the
// older to 0. Leaves are skipped as they occupy no chunk memory.
void ox_parser_give_back(ox_parser_t *parser, const ox_parse_node_t *nodes, size_t n) {
    ox_parse_chunk_t *chunk = parser->cur_chunk;
    for (size_t i = n; i-- > 0 && chunk != nullptr;) {
        if (!ox_parse_node_is_struct(nodes[i])) {
            continue;
        }
        auto *pns = ox_parse_node_struct(nodes[i]);
        size_t bytes = node_bytes(ox_parse_node_struct_num_nodes(pns));
        // A node followed by another allocation stops the walk, as lowering `used` past it would
        // hand out live memory again. The second test rejects a node that starts before this
        // chunk's data, for which the subtraction below would wrap.
        if (reinterpret_cast<uint8_t *>(pns) + bytes != chunk->data + chunk->used ||
            reinterpret_cast<uint8_t *>(pns) < chunk->data) {
            return;
        }
        chunk->used -= bytes;
    }
}

void ox_parser_raise_at(ox_parser_t *parser, const ox_obj_type_t *exc_type, ox_rom_error_text_t msg,
                        size_t line) {
    ox_obj_t exc = ox_obj_new_exception_msg(exc_type, msg);
    // The lexer is read before nlr_raise, because the unwinding runs parser_cleanup, which frees
    // it.
    ox_obj_exception_add_traceback(exc, parser->lexer->source_name, line, OX_QSTR_NULL);
    nlr_raise(exc);
}

// ---------------------------------------------------------------------------

ox_parse_tree_t ox_parse(ox_lexer_t *lex, ox_parse_input_kind_t input_kind) {
    // Plain data only: an exception skips this frame.
    ox_parser_t parser;
    // parser_cleanup may run before init_parser has finished, so every field it reads needs a
    // defined value before the callback is registered.
    std::memset(&parser, 0, sizeof parser);
    parser.lexer = lex;
    parser.input_kind = input_kind;
    nlr_push_jump_callback(&parser.cleanup, parser_cleanup);

    init_parser(&parser);
    // Uses the line of the lexer's current token, so the lexer must already hold its first token
    // when ox_parse is called.
    push_rule(&parser, lex->tok_line, start_rule(input_kind), 0);
    run(&parser);

    // Has to come before the tree is built below, since tree.chunk lists retired chunks only.
    retire_chunk(&parser);
    // No result means the start rule failed on its very first token; any token other than END
    // means input was left that the grammar did not take.
    if (lex->tok_kind != OX_TOKEN_END || parser.result_stack_top == 0) {
        raise_syntax_error(&parser);
    }
    assert(parser.result_stack_top == 1);
    ox_parse_tree_t tree = {parser.result_stack[0], parser.tree.chunk};
    // Detached before the callback runs, which would otherwise free the chunks that the returned
    // tree points into.
    parser.tree.chunk = nullptr;
    nlr_pop_jump_callback(true);
    return tree;
}

// The root is left as it was. If it is an inner node it now points to freed memory and must not be
// followed, but a second call finds a null list and does nothing.
void ox_parse_tree_clear(ox_parse_tree_t *tree) {
    free_chunks(tree->chunk);
    tree->chunk = nullptr;
}
