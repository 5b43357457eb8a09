// The bytecode emitter.
//
// Every scope is emitted in three or more passes over the same sequence of
// calls. The stack-size pass counts bytes with every jump at its long form
// and records label offsets (bytecode offsets from the first opcode). The
// code-size pass picks each jump's form from the offsets known so far and
// allocates the function data; emit passes write it, repeating until a pass
// fits the buffer exactly.
//
// Why the sizes converge: a jump's form is chosen from an upper bound of its
// distance (a forward label's offset from the previous pass can only be at
// or above its offset in this pass), and a jump that was short in the
// previous pass stays short. So no instruction ever grows from one pass to
// the next, every distance between an instruction and a label only shrinks,
// and a short jump stays in range. When a pass ends with the same bytecode
// size as the previous one, every instruction kept its size, every label
// kept its offset, and the offsets used for forward jumps were exact.

#include <cassert>
#include <cstring>

#include "py/bc.h"
#include "py/bc0.h"
#include "py/emit.h"
#include "py/misc.h"
#include "py/ox_state.h"
#include "py/runtime.h"

struct emit_t {
    pass_kind_t pass;
    bool suppress;  // dead code after an unconditional transfer, until the next label
    int stack_size;
    int max_stack_size;
    ox_emit_common_t *emit_common;
    scope_t *scope;

    size_t last_source_line_offset;
    size_t last_source_line;

    size_t max_num_labels;
    size_t *label_offsets;

    // Jump sites of the scope, numbered in call order in every pass; bit i
    // of jump_long says that site i took the long form in the previous pass.
    size_t num_jump_sites;
    size_t jump_long_bytes;
    uint8_t *jump_long;

    size_t code_info_offset;
    size_t code_info_size;
    size_t bytecode_offset;
    size_t bytecode_size;
    uint8_t *code_base;
    size_t code_base_alloc;

    size_t info_start;    // code-info offset just after the prelude size
    size_t n_info;        // code info found by the previous pass
    size_t n_info_field;  // n_info written into this pass's prelude size
    size_t n_cell;

    bool overflow;     // a long jump did not fit in 15 bits
    bool grew;         // a write did not fit the buffer
    bool short_stale;  // a kept short form did not fit (only in a pass that is not the last)
};

namespace {

[[noreturn]] void raise_bytecode_overflow() {
    ox_raise_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("bytecode overflow"));
}

size_t checked_add(size_t a, size_t b) {
    size_t sum;
    if (__builtin_add_overflow(a, b, &sum)) {
        m_malloc_fail(SIZE_MAX);
    }
    return sum;
}

// ---------------------------------------------------------------------------
// Writing. Before the emit pass only the offsets advance.

void write_code_info(emit_t *emit, const uint8_t *bytes, size_t n) {
    size_t at = emit->code_info_offset;
    emit->code_info_offset = checked_add(at, n);
    if (emit->pass != OX_PASS_EMIT) {
        return;
    }
    if (emit->code_info_offset > emit->code_info_size) {
        emit->grew = true;
        return;
    }
    std::memcpy(emit->code_base + at, bytes, n);
}

void write_code_info_uint(emit_t *emit, ox_uint_t value) {
    uint8_t buf[OX_ENCODE_UINT_MAX_BYTES];
    write_code_info(emit, buf, static_cast<size_t>(ox_encode_uint_to(buf, value) - buf));
}

void write_code_info_qstr(emit_t *emit, qstr qst) {
    write_code_info_uint(emit, ox_emit_common_use_qstr(emit->emit_common, qst));
}

void write_bytecode(emit_t *emit, const uint8_t *bytes, size_t n) {
    size_t at = emit->bytecode_offset;
    emit->bytecode_offset = checked_add(at, n);
    if (emit->pass != OX_PASS_EMIT) {
        return;
    }
    if (emit->bytecode_offset > emit->bytecode_size) {
        emit->grew = true;
        return;
    }
    std::memcpy(emit->code_base + emit->code_info_size + at, bytes, n);
}

void adjust_stack(emit_t *emit, int delta) {
    if (emit->pass == OX_PASS_SCOPE) {
        return;
    }
    assert(delta >= 0 || emit->stack_size >= -delta);
    emit->stack_size += delta;
    if (emit->stack_size > emit->max_stack_size) {
        emit->max_stack_size = emit->stack_size;
    }
}

// The stack effect of an opcode, from the opcode table.
int table_effect(uint8_t op) {
    int effect = ox_bc_opcode_info(op).stack_effect;
    assert(effect != OX_BC_STACK_VARIES);
    return effect;
}

void write_op_uint(emit_t *emit, uint8_t op, ox_uint_t value) {
    uint8_t buf[1 + OX_ENCODE_UINT_MAX_BYTES];
    buf[0] = op;
    write_bytecode(emit, buf, static_cast<size_t>(ox_encode_uint_to(buf + 1, value) - buf));
}

// The emitters below follow the opcode's stack effect; stack tracking
// continues through dead code, where nothing is written.

void emit_op(emit_t *emit, uint8_t op) {
    adjust_stack(emit, table_effect(op));
    if (!emit->suppress) {
        write_bytecode(emit, &op, 1);
    }
}

void emit_op_uint(emit_t *emit, uint8_t op, ox_uint_t value) {
    adjust_stack(emit, table_effect(op));
    if (!emit->suppress) {
        write_op_uint(emit, op, value);
    }
}

// For the opcodes whose stack effect depends on their operand.
void emit_op_uint_counted(emit_t *emit, int stack_adj, uint8_t op, ox_uint_t value) {
    assert(ox_bc_opcode_info(op).stack_effect == OX_BC_STACK_VARIES ||
           ox_bc_opcode_info(op).stack_effect == stack_adj);
    adjust_stack(emit, stack_adj);
    if (!emit->suppress) {
        write_op_uint(emit, op, value);
    }
}

// The index is only taken in live code, so dead code adds no names.
void emit_op_qstr(emit_t *emit, uint8_t op, qstr qst) {
    assert(ox_bc_opcode_info(op).operand == OX_BC_OPERAND_QSTR);
    adjust_stack(emit, table_effect(op));
    if (!emit->suppress) {
        write_op_uint(emit, op, ox_emit_common_use_qstr(emit->emit_common, qst));
    }
}

void emit_op_sint(emit_t *emit, uint8_t op, ox_int_t value) {
    adjust_stack(emit, table_effect(op));
    if (emit->suppress) {
        return;
    }
    uint8_t buf[1 + OX_ENCODE_SINT_MAX_BYTES];
    buf[0] = op;
    write_bytecode(emit, buf, static_cast<size_t>(ox_encode_sint_to(buf + 1, value) - buf));
}

void suppress_until_label(emit_t *emit) { emit->suppress = true; }

// ---------------------------------------------------------------------------
// Jumps.

bool jump_was_long(const emit_t *emit, size_t site) {
    return emit->pass == OX_PASS_CODE_SIZE || (emit->jump_long[site / 8] >> (site % 8)) & 1;
}

void record_jump_form(emit_t *emit, size_t site, bool is_long) {
    uint8_t bit = static_cast<uint8_t>(1u << (site % 8));
    if (is_long) {
        emit->jump_long[site / 8] |= bit;
    } else {
        emit->jump_long[site / 8] &= static_cast<uint8_t>(~bit);
    }
}

// Writes op and its label operand. Bytes the caller writes after it do not
// count in the offset, which runs from the end of the label operand.
void emit_op_label(emit_t *emit, uint8_t op, ox_uint_t label) {
    assert(ox_bc_operand_is_label(ox_bc_opcode_info(op).operand));
    adjust_stack(emit, table_effect(op));
    size_t site = emit->num_jump_sites++;
    if (emit->suppress) {
        return;
    }
    label &= OX_EMIT_LABEL_MASK;
    assert(label < emit->max_num_labels);
    uint8_t buf[3] = {op, 0, 0};
    if (emit->pass == OX_PASS_STACK_SIZE) {
        write_bytecode(emit, buf, 3);
        return;
    }
    bool is_signed = ox_bc_jump_is_signed(op);
    // d counts from the opcode; the operand's offset from its own end.
    ptrdiff_t d = static_cast<ptrdiff_t>(emit->label_offsets[label] - emit->bytecode_offset);
    bool is_long = jump_was_long(emit, site) && !ox_bc_jump_fits(is_signed, false, d - 2);
    record_jump_form(emit, site, is_long);
    ptrdiff_t offset = is_long ? d - 3 : d - 2;
    if (emit->pass == OX_PASS_EMIT) {
        if (ox_bc_jump_fits(is_signed, is_long, offset)) {
            ox_bc_encode_jump(buf + 1, is_signed, is_long, offset);
        } else if (is_long) {
            emit->overflow = true;
        } else {
            emit->short_stale = true;
        }
    }
    write_bytecode(emit, buf, is_long ? 3 : 2);
}

// ---------------------------------------------------------------------------
// Prelude and cells.

void write_prelude(emit_t *emit) {
    scope_t *scope = emit->scope;
    ox_bytecode_sig_t sig;
    sig.n_state = static_cast<size_t>(scope->num_locals) + scope->stack_size;
    if (sig.n_state == 0) {
        sig.n_state = 1;
    }
    sig.n_exc_stack = scope->exc_stack_size;
    sig.scope_flags = scope->scope_flags & OX_SCOPE_FLAG_PRELUDE_MASK;
    sig.n_pos_args = scope->num_pos_args;
    sig.n_kwonly_args = scope->num_kwonly_args;
    sig.n_def_pos_args = scope->num_def_pos_args;
    uint8_t buf[OX_BC_PRELUDE_SIG_MAX_BYTES];
    write_code_info(emit, buf, ox_bytecode_encode_prelude_sig(buf, &sig));

    if (emit->pass >= OX_PASS_CODE_SIZE) {
        uint8_t size_buf[OX_BC_PRELUDE_SIZE_MAX_BYTES];
        write_code_info(emit, size_buf, ox_bytecode_encode_prelude_size(size_buf, emit->n_info, emit->n_cell));
        emit->n_info_field = emit->n_info;
    }
    emit->info_start = emit->code_info_offset;
}

// The name of argument slot i: the parameter's name, or "*" for a leading
// slot that passes a closed-over cell.
qstr arg_slot_name(const scope_t *scope, size_t slot) {
    for (size_t j = 0; j < scope->id_info_len; j++) {
        const id_info_t *id = &scope->id_info[j];
        if ((id->flags & ID_FLAG_IS_PARAM) && id->kind != ID_INFO_KIND_FREE && id->local_num == slot) {
            return id->qst;
        }
    }
    return OX_QSTR__star_;
}

void write_names(emit_t *emit) {
    const scope_t *scope = emit->scope;
    write_code_info_qstr(emit, scope->simple_name);
    size_t n_args = static_cast<size_t>(scope->num_pos_args) + scope->num_kwonly_args;
    for (size_t i = 0; i < n_args; i++) {
        write_code_info_qstr(emit, arg_slot_name(scope, i));
    }
}

size_t write_cells(emit_t *emit) {
    const scope_t *scope = emit->scope;
    size_t n_cell = 0;
    for (size_t j = 0; j < scope->id_info_len; j++) {
        const id_info_t *id = &scope->id_info[j];
        if (id->kind == ID_INFO_KIND_CELL) {
            if (id->local_num > UINT8_MAX) {
                raise_bytecode_overflow();
            }
            uint8_t slot = static_cast<uint8_t>(id->local_num);
            write_code_info(emit, &slot, 1);
            n_cell++;
        }
    }
    return n_cell;
}

// ---------------------------------------------------------------------------
// Buffers.

void reset_pass_state(emit_t *emit) {
    emit->stack_size = 0;
    emit->max_stack_size = 0;
    emit->suppress = false;
    emit->overflow = false;
    emit->grew = false;
    emit->short_stale = false;
    emit->last_source_line_offset = 0;
    emit->last_source_line = 1;
    emit->code_info_offset = 0;
    emit->bytecode_offset = 0;
    emit->num_jump_sites = 0;
    emit->emit_common->ct_cur_child = 0;
}

// Room for one bit per jump site measured by the stack-size pass.
void prepare_jump_forms(emit_t *emit) {
    size_t bytes = emit->num_jump_sites / 8 + 1;
    if (bytes > emit->jump_long_bytes) {
        m_free(emit->jump_long);
        emit->jump_long = nullptr;
        emit->jump_long_bytes = 0;
        emit->jump_long = static_cast<uint8_t *>(m_malloc_without_collect(bytes));
        emit->jump_long_bytes = bytes;
    }
    std::memset(emit->jump_long, 0, emit->jump_long_bytes);
}

// A buffer that holds the recorded sizes. A smaller one is replaced and
// becomes garbage; nothing else points at it before the raw code is filled.
void ensure_code_buffer(emit_t *emit) {
    size_t total = checked_add(emit->code_info_size, emit->bytecode_size);
    if (emit->code_base != nullptr && total <= emit->code_base_alloc) {
        return;
    }
    emit->code_base = nullptr;
    emit->code_base = static_cast<uint8_t *>(m_malloc_without_collect(total));
    emit->code_base_alloc = total;
}

void finish_stack_size_pass(emit_t *emit) {
    scope_t *scope = emit->scope;
    // A frame counts its words in 16 bits.
    if (static_cast<size_t>(emit->max_stack_size) + scope->num_locals > UINT16_MAX) {
        raise_bytecode_overflow();
    }
    scope->stack_size = static_cast<uint16_t>(emit->max_stack_size);
}

void assign_raw_code(emit_t *emit) {
    scope_t *scope = emit->scope;
    ox_emit_common_t *ec = emit->emit_common;
    size_t total = emit->code_info_size + emit->bytecode_size;
    if (total < emit->code_base_alloc) {
        // Give back the tail that the shrinking passes freed, in place.
        m_realloc_maybe(emit->code_base, total, false);
    }
    ox_raw_code_t **children = ec->ct_cur_child != 0 ? ec->children : nullptr;
    ox_emit_glue_assign_bytecode(scope->raw_code, emit->code_base, total, children, ec->ct_cur_child,
                                 scope->scope_flags);
    emit->code_base = nullptr;
    emit->code_base_alloc = 0;
}

// After an emit pass: whether its bytes are the final function data.
bool emit_pass_is_exact(const emit_t *emit, size_t n_info) {
    return !emit->grew && emit->code_info_offset == emit->code_info_size &&
           emit->bytecode_offset == emit->bytecode_size && n_info == emit->n_info_field;
}

size_t use_child(emit_t *emit, scope_t *child) {
    ox_emit_common_t *ec = emit->emit_common;
    if (emit->pass == OX_PASS_SCOPE) {
        return 0;
    }
    size_t index = ec->ct_cur_child++;
    if (emit->pass >= OX_PASS_CODE_SIZE) {
        ec->children[index] = child->raw_code;
    }
    return index;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle.

emit_t *emit_bc_new(ox_emit_common_t *emit_common) {
    emit_t *emit = m_new<emit_t>(1);
    emit->emit_common = emit_common;
    return emit;
}

void emit_bc_set_max_num_labels(emit_t *emit, size_t n) {
    assert(n <= OX_EMIT_LABEL_MASK + 1);
    m_free(emit->label_offsets);
    emit->label_offsets = nullptr;
    emit->max_num_labels = 0;
    emit->label_offsets = static_cast<size_t *>(m_malloc_without_collect(m_array_bytes(n ? n : 1, sizeof(size_t))));
    emit->max_num_labels = n;
}

void emit_bc_free(emit_t *emit) {
    m_free(emit->label_offsets);
    m_free(emit->jump_long);
    m_free(emit);
}

void ox_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope) {
    ox_emit_common_t *ec = emit->emit_common;
    emit->pass = pass;
    emit->scope = scope;
    ec->pass = pass;
    if (pass == OX_PASS_SCOPE) {
        // The compiler may run its scope pass through the emitter: then
        // everything is dead code, so nothing is counted, written or
        // registered (labels do not revive it).
        emit->suppress = true;
        return;
    }
    if (pass == OX_PASS_STACK_SIZE) {
        // Unassigned labels read as far away, so a jump to one overflows.
        if (emit->max_num_labels != 0) {
            std::memset(emit->label_offsets, 0xFF, emit->max_num_labels * sizeof(size_t));
        }
        ec->children = nullptr;
        emit->n_info = 0;
        emit->n_cell = 0;
    } else if (pass == OX_PASS_CODE_SIZE) {
        ec->children = ec->ct_cur_child != 0 ? m_new<ox_raw_code_t *>(ec->ct_cur_child) : nullptr;
        prepare_jump_forms(emit);
    }
    reset_pass_state(emit);
    write_prelude(emit);
    write_names(emit);
}

bool ox_emit_bc_end_pass(emit_t *emit) {
    if (emit->pass == OX_PASS_SCOPE) {
        return true;
    }
    assert(emit->stack_size == 0);
    size_t n_info = emit->code_info_offset - emit->info_start;
    emit->n_cell = write_cells(emit);

    switch (emit->pass) {
        case OX_PASS_STACK_SIZE:
            finish_stack_size_pass(emit);
            emit->n_info = n_info;
            return true;
        case OX_PASS_CODE_SIZE:
            emit->n_info = n_info;
            emit->code_info_size = emit->code_info_offset;
            emit->bytecode_size = emit->bytecode_offset;
            ensure_code_buffer(emit);
            return true;
        default:
            break;
    }
    if (!emit_pass_is_exact(emit, n_info)) {
        emit->n_info = n_info;
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        ensure_code_buffer(emit);
        return false;
    }
    assert(!emit->short_stale);
    if (emit->overflow) {
        raise_bytecode_overflow();
    }
    assign_raw_code(emit);
    return true;
}

// ---------------------------------------------------------------------------
// Lines.

void ox_emit_bc_set_source_line(emit_t *emit, size_t line) {
    if (emit->pass == OX_PASS_SCOPE || OX_STATE_VM(ox_optimise_value) >= 3 || line <= emit->last_source_line) {
        return;
    }
    size_t bytes = emit->bytecode_offset - emit->last_source_line_offset;
    size_t lines = line - emit->last_source_line;
    while (bytes != 0 || lines != 0) {
        uint8_t entry[OX_BC_LINE_ENTRY_MAX_BYTES];
        write_code_info(emit, entry, ox_bytecode_encode_line_entry(entry, &bytes, &lines));
    }
    emit->last_source_line_offset = emit->bytecode_offset;
    emit->last_source_line = line;
}

// ---------------------------------------------------------------------------
// Constants.

void ox_emit_bc_load_const_tok(emit_t *emit, ox_token_kind_t tok) {
    switch (tok) {
        case OX_TOKEN_KW_FALSE:
        case OX_TOKEN_KW_NONE:
        case OX_TOKEN_KW_TRUE:
            emit_op(emit, static_cast<uint8_t>(tok + (OX_BC_LOAD_CONST_FALSE - OX_TOKEN_KW_FALSE)));
            break;
        case OX_TOKEN_KW___DEBUG__:
            emit_op(emit, OX_STATE_VM(ox_optimise_value) == 0 ? OX_BC_LOAD_CONST_TRUE : OX_BC_LOAD_CONST_FALSE);
            break;
        case OX_TOKEN_ELLIPSIS:
            ox_emit_bc_load_const_obj(emit, ox_const_ellipsis);
            break;
        default:
            assert(!"a token without a constant");
            break;
    }
}
static_assert(OX_BC_LOAD_CONST_FALSE - OX_TOKEN_KW_FALSE == 66 && OX_TOKEN_KW_NONE == OX_TOKEN_KW_FALSE + 1 &&
              OX_TOKEN_KW_TRUE == OX_TOKEN_KW_FALSE + 2);

void ox_emit_bc_load_const_small_int(emit_t *emit, ox_int_t value) {
    if (value >= OX_BC_SMALL_INT_MULTI_MIN && value <= OX_BC_SMALL_INT_MULTI_MAX) {
        emit_op(emit, static_cast<uint8_t>(OX_BC_SMALL_INT_MULTI_ZERO + value));
    } else {
        emit_op_sint(emit, OX_BC_LOAD_CONST_SMALL_INT, value);
    }
}

void ox_emit_bc_load_const_str(emit_t *emit, qstr qst) { emit_op_qstr(emit, OX_BC_LOAD_CONST_STRING, qst); }

void ox_emit_bc_load_const_obj(emit_t *emit, ox_obj_t obj) {
    if (emit->suppress) {
        adjust_stack(emit, table_effect(OX_BC_LOAD_CONST_OBJ));
        return;
    }
    emit_op_uint(emit, OX_BC_LOAD_CONST_OBJ, ox_emit_common_use_const_obj(emit->emit_common, obj));
}

void ox_emit_bc_load_null(emit_t *emit) { emit_op(emit, OX_BC_LOAD_NULL); }

// ---------------------------------------------------------------------------
// Names.

void ox_emit_bc_load_local(emit_t *emit, qstr, ox_uint_t local_num, int kind) {
    if (kind == OX_EMIT_IDOP_LOCAL_DEREF) {
        emit_op_uint(emit, OX_BC_LOAD_DEREF, local_num);
    } else if (local_num < OX_BC_LOAD_FAST_MULTI_COUNT) {
        emit_op(emit, static_cast<uint8_t>(OX_BC_LOAD_FAST_MULTI + local_num));
    } else {
        emit_op_uint(emit, OX_BC_LOAD_FAST_N, local_num);
    }
}

void ox_emit_bc_store_local(emit_t *emit, qstr, ox_uint_t local_num, int kind) {
    if (kind == OX_EMIT_IDOP_LOCAL_DEREF) {
        emit_op_uint(emit, OX_BC_STORE_DEREF, local_num);
    } else if (local_num < OX_BC_STORE_FAST_MULTI_COUNT) {
        emit_op(emit, static_cast<uint8_t>(OX_BC_STORE_FAST_MULTI + local_num));
    } else {
        emit_op_uint(emit, OX_BC_STORE_FAST_N, local_num);
    }
}

void ox_emit_bc_delete_local(emit_t *emit, qstr, ox_uint_t local_num, int kind) {
    emit_op_uint(emit, kind == OX_EMIT_IDOP_LOCAL_DEREF ? OX_BC_DELETE_DEREF : OX_BC_DELETE_FAST, local_num);
}

void ox_emit_bc_load_global(emit_t *emit, qstr qst, int kind) {
    emit_op_qstr(emit, kind == OX_EMIT_IDOP_GLOBAL_GLOBAL ? OX_BC_LOAD_GLOBAL : OX_BC_LOAD_NAME, qst);
}

void ox_emit_bc_store_global(emit_t *emit, qstr qst, int kind) {
    emit_op_qstr(emit, kind == OX_EMIT_IDOP_GLOBAL_GLOBAL ? OX_BC_STORE_GLOBAL : OX_BC_STORE_NAME, qst);
}

void ox_emit_bc_delete_global(emit_t *emit, qstr qst, int kind) {
    emit_op_qstr(emit, kind == OX_EMIT_IDOP_GLOBAL_GLOBAL ? OX_BC_DELETE_GLOBAL : OX_BC_DELETE_NAME, qst);
}

const ox_emit_method_table_id_ops_t ox_emit_bc_method_table_load_id_ops = {ox_emit_bc_load_local,
                                                                          ox_emit_bc_load_global};
const ox_emit_method_table_id_ops_t ox_emit_bc_method_table_store_id_ops = {ox_emit_bc_store_local,
                                                                           ox_emit_bc_store_global};
const ox_emit_method_table_id_ops_t ox_emit_bc_method_table_delete_id_ops = {ox_emit_bc_delete_local,
                                                                            ox_emit_bc_delete_global};

// ---------------------------------------------------------------------------
// Attributes and items.

void ox_emit_bc_attr(emit_t *emit, qstr qst, int kind) {
    if (kind == OX_EMIT_ATTR_LOAD) {
        emit_op_qstr(emit, OX_BC_LOAD_ATTR, qst);
        return;
    }
    if (kind == OX_EMIT_ATTR_DELETE) {
        // A null value below the object asks STORE_ATTR to delete.
        ox_emit_bc_load_null(emit);
        ox_emit_bc_rot_two(emit);
    }
    emit_op_qstr(emit, OX_BC_STORE_ATTR, qst);
}

void ox_emit_bc_subscr(emit_t *emit, int kind) {
    if (kind == OX_EMIT_ATTR_LOAD) {
        emit_op(emit, OX_BC_LOAD_SUBSCR);
        return;
    }
    if (kind == OX_EMIT_ATTR_DELETE) {
        ox_emit_bc_load_null(emit);
        ox_emit_bc_rot_three(emit);
    }
    emit_op(emit, OX_BC_STORE_SUBSCR);
}

void ox_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super) {
    emit_op_qstr(emit, is_super ? OX_BC_LOAD_SUPER_METHOD : OX_BC_LOAD_METHOD, qst);
}

void ox_emit_bc_load_build_class(emit_t *emit) { emit_op(emit, OX_BC_LOAD_BUILD_CLASS); }

// ---------------------------------------------------------------------------
// Stack.

void ox_emit_bc_dup_top(emit_t *emit) { emit_op(emit, OX_BC_DUP_TOP); }
void ox_emit_bc_dup_top_two(emit_t *emit) { emit_op(emit, OX_BC_DUP_TOP_TWO); }
void ox_emit_bc_pop_top(emit_t *emit) { emit_op(emit, OX_BC_POP_TOP); }
void ox_emit_bc_rot_two(emit_t *emit) { emit_op(emit, OX_BC_ROT_TWO); }
void ox_emit_bc_rot_three(emit_t *emit) { emit_op(emit, OX_BC_ROT_THREE); }
void ox_emit_bc_adjust_stack_size(emit_t *emit, int delta) { adjust_stack(emit, delta); }

// ---------------------------------------------------------------------------
// Control.

void ox_emit_bc_label_assign(emit_t *emit, ox_uint_t l) {
    if (emit->pass == OX_PASS_SCOPE) {
        return;
    }
    emit->suppress = false;
    l &= OX_EMIT_LABEL_MASK;
    assert(l < emit->max_num_labels);
    size_t offset = emit->bytecode_offset;
    // Instructions never grow, so a label never moves up (see the top).
    assert(emit->pass == OX_PASS_STACK_SIZE || offset <= emit->label_offsets[l]);
    emit->label_offsets[l] = offset;
}

void ox_emit_bc_jump(emit_t *emit, ox_uint_t l) {
    emit_op_label(emit, OX_BC_JUMP, l);
    suppress_until_label(emit);
}

void ox_emit_bc_pop_jump_if(emit_t *emit, bool cond, ox_uint_t l) {
    emit_op_label(emit, cond ? OX_BC_POP_JUMP_IF_TRUE : OX_BC_POP_JUMP_IF_FALSE, l);
}

void ox_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, ox_uint_t l) {
    emit_op_label(emit, cond ? OX_BC_JUMP_IF_TRUE_OR_POP : OX_BC_JUMP_IF_FALSE_OR_POP, l);
}

void ox_emit_bc_unwind_jump(emit_t *emit, ox_uint_t l, ox_uint_t except_depth) {
    bool from_for = (l & OX_EMIT_BREAK_FROM_FOR) != 0;
    if (except_depth == 0) {
        if (from_for && !emit->suppress) {
            // The iterator's four slots; the stack count is left as it is,
            // since the code that follows (dead until a label) still sees
            // the loop's stack.
            static const uint8_t pops[4] = {OX_BC_POP_TOP, OX_BC_POP_TOP, OX_BC_POP_TOP, OX_BC_POP_TOP};
            write_bytecode(emit, pops, sizeof pops);
        }
        ox_emit_bc_jump(emit, l);
        return;
    }
    if (except_depth > 0x7F) {
        raise_bytecode_overflow();
    }
    emit_op_label(emit, OX_BC_UNWIND_JUMP, l);
    if (!emit->suppress) {
        uint8_t n = static_cast<uint8_t>(except_depth | (from_for ? OX_BC_UNWIND_FROM_FOR : 0));
        write_bytecode(emit, &n, 1);
    }
    suppress_until_label(emit);
}

void ox_emit_bc_setup_block(emit_t *emit, ox_uint_t l, int kind) {
    switch (kind) {
        case OX_EMIT_SETUP_BLOCK_WITH:
            emit_op_label(emit, OX_BC_SETUP_WITH, l);
            break;
        case OX_EMIT_SETUP_BLOCK_EXCEPT:
            emit_op_label(emit, OX_BC_SETUP_EXCEPT, l);
            break;
        default:
            assert(kind == OX_EMIT_SETUP_BLOCK_FINALLY);
            emit_op_label(emit, OX_BC_SETUP_FINALLY, l);
            break;
    }
}

void ox_emit_bc_with_cleanup(emit_t *emit, ox_uint_t l) {
    ox_emit_bc_load_const_tok(emit, OX_TOKEN_KW_NONE);
    ox_emit_bc_label_assign(emit, l);
    emit_op(emit, OX_BC_WITH_CLEANUP);
    adjust_stack(emit, -4);
}

void ox_emit_bc_end_finally(emit_t *emit) { emit_op(emit, OX_BC_END_FINALLY); }

void ox_emit_bc_get_iter(emit_t *emit, bool use_stack) {
    if (use_stack) {
        emit_op(emit, OX_BC_GET_ITER_STACK);
    } else {
        emit_op(emit, OX_BC_GET_ITER);
    }
}

void ox_emit_bc_for_iter(emit_t *emit, ox_uint_t l) { emit_op_label(emit, OX_BC_FOR_ITER, l); }
void ox_emit_bc_for_iter_end(emit_t *emit) { adjust_stack(emit, -4); }

void ox_emit_bc_pop_except_jump(emit_t *emit, ox_uint_t l) {
    emit_op_label(emit, OX_BC_POP_EXCEPT_JUMP, l);
    suppress_until_label(emit);
}

void ox_emit_bc_start_except_handler(emit_t *emit) { adjust_stack(emit, 4); }
void ox_emit_bc_end_except_handler(emit_t *emit) { adjust_stack(emit, -3); }

void ox_emit_bc_async_with_setup_finally(emit_t *emit, ox_uint_t label_aexit_no_exc,
                                         ox_uint_t label_finally_block, ox_uint_t label_ret_unwind_jump) {
    // The body ended normally: None tells the exit code that nothing is
    // propagating.
    ox_emit_bc_load_const_tok(emit, OX_TOKEN_KW_NONE);
    ox_emit_bc_rot_two(emit);
    ox_emit_bc_jump(emit, label_aexit_no_exc);
    // The finally block: an exception, or an unwinding return or jump.
    ox_emit_bc_label_assign(emit, label_finally_block);
    ox_emit_bc_dup_top(emit);
    ox_emit_bc_load_global(emit, OX_QSTR_BaseException, OX_EMIT_IDOP_GLOBAL_GLOBAL);
    ox_emit_bc_binary_op(emit, OX_BINARY_OP_EXCEPTION_MATCH);
    ox_emit_bc_pop_jump_if(emit, false, label_ret_unwind_jump);
}

void ox_emit_bc_return_value(emit_t *emit) {
    emit_op(emit, OX_BC_RETURN_VALUE);
    suppress_until_label(emit);
}

void ox_emit_bc_raise_varargs(emit_t *emit, ox_uint_t n_args) {
    assert(n_args <= 2);
    emit_op(emit, static_cast<uint8_t>(OX_BC_RAISE_LAST + n_args));
    suppress_until_label(emit);
}
static_assert(OX_BC_RAISE_OBJ == OX_BC_RAISE_LAST + 1 && OX_BC_RAISE_FROM == OX_BC_RAISE_LAST + 2);

void ox_emit_bc_yield(emit_t *emit, int kind) {
    emit_op(emit, static_cast<uint8_t>(OX_BC_YIELD_VALUE + kind));
    emit->scope->scope_flags |= OX_SCOPE_FLAG_GENERATOR;
}
static_assert(OX_BC_YIELD_FROM == OX_BC_YIELD_VALUE + OX_EMIT_YIELD_FROM);

// ---------------------------------------------------------------------------
// Operators.

void ox_emit_bc_unary_op(emit_t *emit, ox_unary_op_t op) {
    assert(op < OX_BC_UNARY_OP_MULTI_COUNT);
    emit_op(emit, static_cast<uint8_t>(OX_BC_UNARY_OP_MULTI + op));
}

void ox_emit_bc_binary_op(emit_t *emit, ox_binary_op_t op) {
    bool invert = false;
    if (op == OX_BINARY_OP_NOT_IN) {
        invert = true;
        op = OX_BINARY_OP_IN;
    } else if (op == OX_BINARY_OP_IS_NOT) {
        invert = true;
        op = OX_BINARY_OP_IS;
    }
    assert(op < OX_BC_BINARY_OP_MULTI_COUNT);
    emit_op(emit, static_cast<uint8_t>(OX_BC_BINARY_OP_MULTI + op));
    if (invert) {
        ox_emit_bc_unary_op(emit, OX_UNARY_OP_NOT);
    }
}

// ---------------------------------------------------------------------------
// Building.

void ox_emit_bc_build(emit_t *emit, ox_uint_t n_args, int kind) {
    assert(kind >= OX_EMIT_BUILD_TUPLE && kind <= OX_EMIT_BUILD_SLICE);
    int stack_adj = kind == OX_EMIT_BUILD_MAP ? 1 : 1 - static_cast<int>(n_args);
    emit_op_uint_counted(emit, stack_adj, static_cast<uint8_t>(OX_BC_BUILD_TUPLE + kind), n_args);
}
static_assert(OX_BC_BUILD_LIST == OX_BC_BUILD_TUPLE + OX_EMIT_BUILD_LIST &&
              OX_BC_BUILD_MAP == OX_BC_BUILD_TUPLE + OX_EMIT_BUILD_MAP &&
              OX_BC_BUILD_SET == OX_BC_BUILD_TUPLE + OX_EMIT_BUILD_SET &&
              OX_BC_BUILD_SLICE == OX_BC_BUILD_TUPLE + OX_EMIT_BUILD_SLICE);

void ox_emit_bc_store_map(emit_t *emit) { emit_op(emit, OX_BC_STORE_MAP); }

void ox_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, ox_uint_t collection_stack_index) {
    unsigned collection;
    ox_uint_t n = 0;
    if (kind == SCOPE_LIST_COMP) {
        collection = OX_BC_STORE_COMP_LIST;
    } else if (kind == SCOPE_DICT_COMP) {
        collection = OX_BC_STORE_COMP_DICT;
        n = 1;  // the value sits between the key and the dict
    } else {
        assert(kind == SCOPE_SET_COMP);
        collection = OX_BC_STORE_COMP_SET;
    }
    emit_op_uint_counted(emit, -1 - static_cast<int>(n), OX_BC_STORE_COMP,
                 ((collection_stack_index + n) << 2) | collection);
}

void ox_emit_bc_unpack_sequence(emit_t *emit, ox_uint_t n_args) {
    emit_op_uint_counted(emit, static_cast<int>(n_args) - 1, OX_BC_UNPACK_SEQUENCE, n_args);
}

void ox_emit_bc_unpack_ex(emit_t *emit, ox_uint_t n_left, ox_uint_t n_right) {
    // Both counts travel in one byte each.
    if (n_left > UINT8_MAX || n_right > UINT8_MAX) {
        raise_bytecode_overflow();
    }
    emit_op_uint_counted(emit, static_cast<int>(n_left + n_right), OX_BC_UNPACK_EX, n_left | (n_right << 8));
}

void ox_emit_bc_import(emit_t *emit, qstr qst, int kind) {
    switch (kind) {
        case OX_EMIT_IMPORT_NAME:
            emit_op_qstr(emit, OX_BC_IMPORT_NAME, qst);
            break;
        case OX_EMIT_IMPORT_FROM:
            emit_op_qstr(emit, OX_BC_IMPORT_FROM, qst);
            break;
        default:
            assert(kind == OX_EMIT_IMPORT_STAR);
            emit_op(emit, OX_BC_IMPORT_STAR);
            break;
    }
}

// ---------------------------------------------------------------------------
// Functions.

void ox_emit_bc_make_function(emit_t *emit, scope_t *scope, ox_uint_t n_pos_defaults,
                              ox_uint_t n_kw_defaults) {
    size_t child = use_child(emit, scope);
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        emit_op_uint(emit, OX_BC_MAKE_FUNCTION, child);
    } else {
        emit_op_uint(emit, OX_BC_MAKE_FUNCTION_DEFARGS, child);
    }
}

void ox_emit_bc_make_closure(emit_t *emit, scope_t *scope, ox_uint_t n_closed_over,
                             ox_uint_t n_pos_defaults, ox_uint_t n_kw_defaults) {
    // The count of cells travels in one byte.
    if (n_closed_over > UINT8_MAX) {
        raise_bytecode_overflow();
    }
    size_t child = use_child(emit, scope);
    int cells = static_cast<int>(n_closed_over);
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        emit_op_uint_counted(emit, 1 - cells, OX_BC_MAKE_CLOSURE, child);
    } else {
        emit_op_uint_counted(emit, -1 - cells, OX_BC_MAKE_CLOSURE_DEFARGS, child);
    }
    if (!emit->suppress) {
        uint8_t n = static_cast<uint8_t>(n_closed_over);
        write_bytecode(emit, &n, 1);
    }
}

namespace {

// Positional and keyword counts travel in one byte each.
void emit_call(emit_t *emit, int extra_popped, uint8_t op, ox_uint_t n_positional, ox_uint_t n_keyword) {
    if (n_positional > UINT8_MAX || n_keyword > UINT8_MAX) {
        raise_bytecode_overflow();
    }
    int popped = static_cast<int>(n_positional + 2 * n_keyword) + extra_popped;
    emit_op_uint_counted(emit, -popped, op, n_positional | (n_keyword << 8));
}

}  // namespace

void ox_emit_bc_call_function(emit_t *emit, ox_uint_t n_positional, ox_uint_t n_keyword,
                              ox_uint_t star_flags) {
    if (star_flags != 0) {
        emit_call(emit, 1, OX_BC_CALL_FUNCTION_VAR_KW, n_positional, n_keyword);
    } else {
        emit_call(emit, 0, OX_BC_CALL_FUNCTION, n_positional, n_keyword);
    }
}

void ox_emit_bc_call_method(emit_t *emit, ox_uint_t n_positional, ox_uint_t n_keyword,
                            ox_uint_t star_flags) {
    if (star_flags != 0) {
        emit_call(emit, 2, OX_BC_CALL_METHOD_VAR_KW, n_positional, n_keyword);
    } else {
        emit_call(emit, 1, OX_BC_CALL_METHOD, n_positional, n_keyword);
    }
}
