// Scope records: name tables, closing over, slot layout.
//
// The scope pass decides each name's kind; this file holds the rules that
// turn those decisions into closures and slot numbers. Scopes live in the
// collected heap, reachable from the compiler's scope list on its frame.

#include "py/scope.h"

#include <cassert>

#include "py/emitglue.h"
#include "py/misc.h"
#include "py/runtime.h"

static constexpr uint16_t SCOPE_ID_INFO_INITIAL = 4;
static constexpr uint16_t SCOPE_ID_INFO_GROWTH = 6;

// The fixed names of the scopes that are not named by their definition.
static qstr scope_fixed_name(scope_kind_t kind) {
    switch (kind) {
        case SCOPE_MODULE: return OX_QSTR__lt_module_gt_;
        case SCOPE_LAMBDA: return OX_QSTR__lt_lambda_gt_;
        case SCOPE_LIST_COMP: return OX_QSTR__lt_listcomp_gt_;
        case SCOPE_DICT_COMP: return OX_QSTR__lt_dictcomp_gt_;
        case SCOPE_SET_COMP: return OX_QSTR__lt_setcomp_gt_;
        case SCOPE_GEN_EXPR: return OX_QSTR__lt_genexpr_gt_;
        default: return OX_QSTR_NULL;
    }
}

scope_t *scope_new(scope_kind_t kind, uintptr_t pn, qstr simple_name, uint16_t emit_options) {
    scope_t *scope = m_new<scope_t>(1);
    scope->kind = kind;
    scope->pn = pn;
    scope->emit_options = emit_options;
    qstr fixed = scope_fixed_name(kind);
    scope->simple_name = static_cast<uint16_t>(fixed != OX_QSTR_NULL ? fixed : simple_name);
    scope->raw_code = ox_emit_glue_new_raw_code();
    scope->id_info_alloc = SCOPE_ID_INFO_INITIAL;
    scope->id_info = m_new<id_info_t>(SCOPE_ID_INFO_INITIAL);
    return scope;
}

void scope_free(scope_t *scope) {
    m_free(scope->id_info);
    m_free(scope);
}

id_info_t *scope_find(scope_t *scope, qstr qst) {
    for (size_t i = 0; i < scope->id_info_len; i++) {
        if (scope->id_info[i].qst == qst) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

id_info_t *scope_find_free(scope_t *scope, qstr qst) {
    for (size_t i = 0; i < scope->id_info_len; i++) {
        if (scope->id_info[i].qst == qst && scope->id_info[i].kind == ID_INFO_KIND_FREE) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

id_info_t *scope_find_global(scope_t *scope, qstr qst) {
    while (scope->parent != nullptr) {
        scope = scope->parent;
    }
    return scope_find(scope, qst);
}

static id_info_t *scope_add_id(scope_t *scope, qstr qst, id_info_kind_t kind) {
    if (scope->id_info_len == scope->id_info_alloc) {
        if (scope->id_info_alloc > UINT16_MAX - SCOPE_ID_INFO_GROWTH) {
            m_malloc_fail(SIZE_MAX);
        }
        uint16_t new_alloc = static_cast<uint16_t>(scope->id_info_alloc + SCOPE_ID_INFO_GROWTH);
        scope->id_info = m_renew(scope->id_info, new_alloc);
        scope->id_info_alloc = new_alloc;
    }
    id_info_t *id = &scope->id_info[scope->id_info_len++];
    id->kind = kind;
    id->flags = 0;
    id->local_num = 0;
    id->qst = qst;
    return id;
}

id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind) {
    id_info_t *found = scope_find(scope, qst);
    return found != nullptr ? found : scope_add_id(scope, qst, kind);
}

static bool id_kind_is_bound_in_function(uint8_t kind) {
    return kind == ID_INFO_KIND_LOCAL || kind == ID_INFO_KIND_CELL || kind == ID_INFO_KIND_FREE;
}

void scope_check_to_close_over(scope_t *scope, id_info_t *id) {
    // The nearest enclosing scope below the module that knows the name. A
    // class's own names (global kinds there) are not visible to the
    // functions inside it, so the search goes on past them.
    scope_t *binder = nullptr;
    id_info_t *bound = nullptr;
    for (scope_t *s = scope->parent; s != nullptr && s->parent != nullptr; s = s->parent) {
        bound = scope_find(s, id->qst);
        if (bound != nullptr && (s->kind != SCOPE_CLASS || id_kind_is_bound_in_function(bound->kind))) {
            binder = s;
            break;
        }
    }
    if (binder == nullptr || !id_kind_is_bound_in_function(bound->kind)) {
        return;  // a global after all
    }
    qstr qst = id->qst;
    id->kind = ID_INFO_KIND_FREE;
    // The scopes in between pass the cell through, each with a FREE record:
    // a new one, or a second one beside a class's own name of that spelling.
    // binder's table is not touched here, so `bound` stays valid.
    for (scope_t *s = scope->parent; s != binder; s = s->parent) {
        if (scope_find_free(s, qst) == nullptr) {
            scope_add_id(s, qst, ID_INFO_KIND_FREE);
        }
    }
    if (bound->kind == ID_INFO_KIND_LOCAL) {
        bound->kind = ID_INFO_KIND_CELL;
    }
}

// Positional parameters first, then *args, then **kwargs: the star
// parameter trades places with the last plain parameter recorded after it.
static void scope_move_star_param_last(scope_t *scope) {
    id_info_t *last_plain = nullptr;
    for (size_t i = scope->id_info_len; i-- > 0;) {
        id_info_t *id = &scope->id_info[i];
        if (id->flags & ID_FLAG_IS_STAR_PARAM) {
            if (last_plain != nullptr) {
                id_info_t tmp = *last_plain;
                *last_plain = *id;
                *id = tmp;
            }
            return;
        }
        if (last_plain == nullptr && id->flags == ID_FLAG_IS_PARAM) {
            last_plain = id;
        }
    }
}

// Free variables take slots 0..n-1 in the order the parent holds its cell
// and free records (the order in which the closure is built), and every
// other record moves up by n.
static void scope_number_free_vars(scope_t *scope) {
    scope_t *parent = scope->parent;
    uint16_t num_free = 0;
    for (size_t i = 0; i < parent->id_info_len; i++) {
        const id_info_t *outer = &parent->id_info[i];
        if (outer->kind != ID_INFO_KIND_CELL && outer->kind != ID_INFO_KIND_FREE) {
            continue;
        }
        id_info_t *inner = scope_find_free(scope, outer->qst);
        if (inner != nullptr) {
            assert(!(inner->flags & ID_FLAG_IS_PARAM));
            inner->local_num = num_free++;
        }
    }
    if (num_free == 0) {
        return;
    }
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind != ID_INFO_KIND_FREE || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = static_cast<uint16_t>(id->local_num + num_free);
        }
    }
    // Every counted name is a distinct record, so the sums stay below the
    // record count (at most 65535).
    scope->num_pos_args = static_cast<uint16_t>(scope->num_pos_args + num_free);
    scope->num_locals = static_cast<uint16_t>(scope->num_locals + num_free);
}

void scope_compute_layout(scope_t *scope) {
    if (scope->scope_flags & OX_SCOPE_FLAG_VARARGS) {
        scope_move_star_param_last(scope);
    }
    bool func_like = scope_kind_is_function_like(scope->kind);
    uint16_t n = 0;
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        if (scope->kind == SCOPE_CLASS && id->qst == OX_QSTR___class__) {
            continue;  // a slot only if a method made it a cell (below)
        }
        if (func_like && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        }
        // A parameter keeps its slot even when it is also a cell.
        if (id->kind == ID_INFO_KIND_LOCAL || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = n++;
        }
    }
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL && !(id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = n++;
        }
    }
    scope->num_locals = n;
    if (scope->parent != nullptr) {
        scope_number_free_vars(scope);
    }
}
