// Raw codes and the tables of a module context.

#include "py/emitglue.h"

#include <cassert>

#include "py/misc.h"
#include "py/scope.h"

ox_raw_code_t *ox_emit_glue_new_raw_code() {
    // A scanned block: fun_data and children must keep their blocks alive.
    ox_raw_code_t *rc = m_new<ox_raw_code_t>(1);
    rc->kind = OX_CODE_RESERVED;
    return rc;
}

void ox_emit_glue_assign_bytecode(ox_raw_code_t *rc, const uint8_t *fun_data, size_t fun_data_len,
                                  ox_raw_code_t **children, size_t n_children, uint16_t scope_flags) {
    assert(n_children <= UINT16_MAX);
    assert((n_children == 0) == (children == nullptr));
    rc->kind = OX_CODE_BYTECODE;
    rc->is_generator = (scope_flags & OX_SCOPE_FLAG_GENERATOR) != 0;
    rc->is_async = (scope_flags & OX_SCOPE_FLAG_ASYNC) != 0;
    rc->fun_data = fun_data;
    rc->fun_data_len = fun_data_len;
    rc->children = children;
    rc->n_children = static_cast<uint16_t>(n_children);
}

void ox_module_context_alloc_tables(ox_module_context_t *context, size_t n_qstr, size_t n_obj) {
    // The qstr entries are rounded up to whole words so that obj_table is
    // word-aligned; each step is checked so that an impossible count raises
    // MemoryError instead of yielding a short block.
    size_t qstr_bytes = m_array_bytes(n_qstr, sizeof(uint16_t));
    if (qstr_bytes > SIZE_MAX - (sizeof(ox_obj_t) - 1)) {
        m_malloc_fail(SIZE_MAX);
    }
    qstr_bytes = (qstr_bytes + sizeof(ox_obj_t) - 1) & ~(sizeof(ox_obj_t) - 1);
    size_t obj_bytes = m_array_bytes(n_obj, sizeof(ox_obj_t));
    if (obj_bytes > SIZE_MAX - qstr_bytes) {
        m_malloc_fail(SIZE_MAX);
    }
    // Scanned: obj_table holds objects. qstr_table points at the block's
    // start, which is what keeps the block alive.
    uint8_t *block = static_cast<uint8_t *>(m_malloc(qstr_bytes + obj_bytes));
    context->constants.qstr_table = reinterpret_cast<uint16_t *>(block);
    context->constants.obj_table = reinterpret_cast<ox_obj_t *>(block + qstr_bytes);
}
