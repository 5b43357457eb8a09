// The prompt's continuation rule and name completion.
//
// Completion walks the interned strings in id order (so candidates come out
// in a stable order without sorting), testing each that starts with the typed
// prefix against the object being completed. Looking a name up may run the
// program's own attribute code; every exception it raises counts as "not
// found", so completing never disturbs the prompt.
#include "py/repl.h"

#include <cstring>

#include "py/builtin.h"
#include "py/map.h"
#include "py/objmodule.h"
#include "py/ox_state.h"
#include "py/qstr.h"
#include "py/runtime.h"

namespace {

// ---------------------------------------------------------------------------
// Continuation.

bool is_identifier_byte(char c) {
    unsigned char b = static_cast<unsigned char>(c);
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' || b >= 0x80;
}

// `str` begins with the word `head`, followed by its end or by a byte that
// cannot be part of an identifier.
bool str_startswith_word(const char *str, const char *head) {
    size_t i = 0;
    for (; head[i] != '\0'; i++) {
        if (str[i] != head[i]) {
            return false;
        }
    }
    return str[i] == '\0' || !is_identifier_byte(str[i]);
}

constexpr const char *COMPOUND_KEYWORDS[] = {"if", "while", "for", "try", "with", "def", "class", "async"};

bool is_compound_statement(const char *input) {
    if (input[0] == '@') {
        return true;
    }
    for (const char *keyword : COMPOUND_KEYWORDS) {
        if (str_startswith_word(input, keyword)) {
            return true;
        }
    }
    return false;
}

enum quote_state_t { OUTSIDE, IN_APOSTROPHE, IN_DOUBLE_QUOTE, IN_TRIPLE_APOSTROPHE, IN_TRIPLE_DOUBLE_QUOTE };

struct scan_t {
    quote_state_t quote = OUTSIDE;
    int parens = 0, brackets = 0, braces = 0;
};

bool three_in_a_row(const char *p) { return p[1] == p[0] && p[2] == p[0]; }

// A quote character at *p; answers how many bytes it used.
size_t scan_quote(scan_t *s, const char *p) {
    bool apostrophe = *p == '\'';
    quote_state_t single = apostrophe ? IN_APOSTROPHE : IN_DOUBLE_QUOTE;
    quote_state_t triple = apostrophe ? IN_TRIPLE_APOSTROPHE : IN_TRIPLE_DOUBLE_QUOTE;
    if (s->quote == OUTSIDE) {
        bool three = three_in_a_row(p);
        s->quote = three ? triple : single;
        return three ? 3 : 1;
    }
    if (s->quote == single) {
        s->quote = OUTSIDE;
    } else if (s->quote == triple && three_in_a_row(p)) {
        s->quote = OUTSIDE;
        return 3;
    }
    return 1;
}

void scan_bracket(scan_t *s, char c) {
    switch (c) {
        case '(':
            s->parens++;
            break;
        case ')':
            s->parens--;
            break;
        case '[':
            s->brackets++;
            break;
        case ']':
            s->brackets--;
            break;
        case '{':
            s->braces++;
            break;
        case '}':
            s->braces--;
            break;
        default:
            break;
    }
}

scan_t scan_statement(const char *input) {
    scan_t s;
    for (const char *p = input; *p != '\0';) {
        char c = *p;
        if (c == '\'' || c == '"') {
            p += scan_quote(&s, p);
        } else if (c == '\\' && s.quote != OUTSIDE && (p[1] == '\'' || p[1] == '"' || p[1] == '\\')) {
            p += 2;
        } else {
            if (s.quote == OUTSIDE) {
                scan_bracket(&s, c);
            }
            p++;
        }
    }
    return s;
}

// ---------------------------------------------------------------------------
// Completion.

constexpr char IMPORT_WORD[] = "import ";
constexpr size_t IMPORT_LEN = sizeof IMPORT_WORD - 1;
constexpr size_t LIST_COLUMN = 16;
constexpr size_t LIST_LINE = 64;

bool is_word_byte(char c) { return is_identifier_byte(c) || c == '.'; }

qstr qstr_total() {
    const qstr_pool_t *pool = OX_STATE_VM(last_pool);
    return pool->total_prev_len + pool->len;
}

bool in_module_table(const ox_obj_dict_t *table, qstr name) {
    return ox_map_lookup(const_cast<ox_map_t *>(&table->map), OX_OBJ_NEW_QSTR(name), OX_MAP_LOOKUP) != nullptr;
}

// What names are judged against: an object's attributes, or (obj null, for
// an import line) the built-in module tables.
bool test_qstr(ox_obj_t obj, qstr name) {
    if (obj == OX_OBJ_NULL) {
        return in_module_table(&ox_builtin_module_dict, name) ||
               in_module_table(&ox_builtin_extensible_module_dict, name);
    }
    ox_obj_t dest[2];
    ox_load_method_protected(obj, name, dest, true);
    return dest[0] != OX_OBJ_NULL;
}

bool is_candidate(ox_obj_t obj, qstr q, const char *prefix, size_t prefix_len) {
    size_t len;
    const char *text = reinterpret_cast<const char *>(qstr_data(q, &len));
    if (prefix_len == 0 ? (len > 0 && text[0] == '_') : (len < prefix_len || std::memcmp(text, prefix, prefix_len) != 0)) {
        return false;
    }
    return test_qstr(obj, q);
}

struct matches_t {
    qstr first = 0, last = 0;
    size_t count = 0;
    size_t common_len = 0;  // of the first match's text
};

matches_t find_matches(ox_obj_t obj, const char *prefix, size_t prefix_len) {
    matches_t m;
    for (qstr q = 2; q < qstr_total(); q++) {
        if (!is_candidate(obj, q, prefix, prefix_len)) {
            continue;
        }
        size_t len;
        const char *text = reinterpret_cast<const char *>(qstr_data(q, &len));
        if (m.count == 0) {
            m.first = q;
            m.common_len = len;
        } else {
            const char *first = qstr_str(m.first);
            size_t same = 0;
            while (same < m.common_len && same < len && first[same] == text[same]) {
                same++;
            }
            m.common_len = same;
        }
        m.last = q;
        m.count++;
    }
    return m;
}

void print_matches(const ox_print_t *print, ox_obj_t obj, const matches_t &m, const char *prefix,
                   size_t prefix_len) {
    size_t line_len = LIST_LINE;  // so that the first word starts a new line
    for (qstr q = m.first; q <= m.last; q++) {
        if (!is_candidate(obj, q, prefix, prefix_len)) {
            continue;
        }
        size_t len;
        const char *text = reinterpret_cast<const char *>(qstr_data(q, &len));
        size_t gap = (LIST_COLUMN - line_len % LIST_COLUMN) % LIST_COLUMN;
        if (gap < 2) {
            gap += LIST_COLUMN;
        }
        if (line_len + gap + len <= LIST_LINE) {
            for (size_t i = 0; i < gap; i++) {
                ox_print_str(print, " ");
            }
            ox_print_strn(print, text, len, 0, ' ', 0);
            line_len += gap + len;
        } else {
            ox_printf(print, "\n%.*s", int(len), text);
            line_len = len;
        }
    }
    ox_print_str(print, "\n");
}

// Walks the dotted parts before the last "." from __main__. Answers the
// object to complete on (null when a part is not found) and sets *prefix to
// the part after the last ".".
ox_obj_t walk_dotted(const char *word, const char *top, const char **prefix) {
    ox_obj_t obj = OX_OBJ_FROM_PTR(&ox_module___main__);
    const char *part = word;
    for (const char *p = word; p < top; p++) {
        if (*p != '.') {
            continue;
        }
        qstr q = qstr_find_strn(part, size_t(p - part));
        if (q == OX_QSTR_NULL) {
            return OX_OBJ_NULL;
        }
        ox_obj_t dest[2];
        ox_load_method_protected(obj, q, dest, true);
        if (dest[0] == OX_OBJ_NULL) {
            return OX_OBJ_NULL;
        }
        obj = dest[0];
        part = p + 1;
    }
    *prefix = part;
    return obj;
}

// "impo" at the start of a line completes to "import ".
int complete_import_word(const char *str, const char *word, size_t word_len, const char **compl_str) {
    if (word != str || word_len == 0 || word_len >= IMPORT_LEN || std::memcmp(word, IMPORT_WORD, word_len) != 0) {
        return 0;
    }
    *compl_str = IMPORT_WORD + word_len;
    return int(IMPORT_LEN - word_len);
}

}  // namespace

bool ox_repl_continue_with_input(const char *input) {
    if (input[0] == '\0') {
        return false;
    }
    scan_t s = scan_statement(input);
    if (s.quote == IN_TRIPLE_APOSTROPHE || s.quote == IN_TRIPLE_DOUBLE_QUOTE) {
        return true;
    }
    bool in_single = s.quote == IN_APOSTROPHE || s.quote == IN_DOUBLE_QUOTE;
    if ((s.parens > 0 || s.brackets > 0 || s.braces > 0) && !in_single) {
        return true;
    }
    char last = input[std::strlen(input) - 1];
    if (last == '\\') {
        return true;
    }
    return is_compound_statement(input) && last != '\n';
}

namespace {

void restore_warnings_action(void *ctx) {
    OX_STATE_THREAD(warnings_action) = *static_cast<warnings_action_t *>(ctx);
}

int autocomplete_quietly(const char *str, size_t len, const ox_print_t *print, const char **compl_str) {
    const char *top = str + len;
    const char *word = top;
    while (word > str && is_word_byte(word[-1])) {
        word--;
    }
    const char *prefix = word;
    ox_obj_t obj = walk_dotted(word, top, &prefix);
    if (obj == OX_OBJ_NULL) {
        return 0;
    }
    if (len > IMPORT_LEN - 1 && std::memcmp(str, IMPORT_WORD, IMPORT_LEN) == 0) {
        obj = OX_OBJ_NULL;  // judged against the module tables
    }
    size_t prefix_len = size_t(top - prefix);
    matches_t m = find_matches(obj, prefix, prefix_len);
    if (m.count == 0) {
        return prefix == word ? complete_import_word(str, word, prefix_len, compl_str) : 0;
    }
    if (m.count == 1 || m.common_len > prefix_len) {
        *compl_str = qstr_str(m.first) + prefix_len;
        return int(m.common_len - prefix_len);
    }
    print_matches(print, obj, m, prefix, prefix_len);
    return -1;
}

}  // namespace

// Probing attributes may run code that warns; the warnings stay silent while
// the completion looks, and the filter is put back however it ends.
int ox_repl_autocomplete(const char *str, size_t len, const ox_print_t *print, const char **compl_str) {
    warnings_action_t saved = OX_STATE_THREAD(warnings_action);
    nlr_jump_callback_node_call_function_1_t guard;
    guard.func = restore_warnings_action;
    guard.arg = &saved;
    nlr_push_jump_callback(&guard.callback, ox_call_function_1_from_nlr_jump_callback);
    OX_STATE_THREAD(warnings_action) = WARNINGS_IGNORE;
    int n = autocomplete_quietly(str, len, print, compl_str);
    nlr_pop_jump_callback(true);
    return n;
}
