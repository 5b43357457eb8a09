// A small assembler for the bytecode format, for tests that run the
// interpreter on code written instruction by instruction.
//
//     BcModule m("t.py");
//     BcFun add(m, "add");
//     add.params({"a", "b"}).load_fast(0).load_fast(1).binop(OX_BINARY_OP_ADD).ret();
//     ox_obj_t fun = m.function(add);
//
// Jumps always take their two-byte form, so labels can be used before they
// are placed. The module context and everything made from it live in the
// collected heap and are reached from the BcModule, which a test keeps on
// its own frame (the collector scans that frame). BcFun only holds bytes.
// The state size is the locals plus a fixed stack allowance, which is more
// than any test's code needs.
#pragma once

#include <cassert>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "py/bc.h"
#include "py/bc0.h"
#include "py/emitglue.h"
#include "py/misc.h"
#include "py/objmodule.h"
#include "py/qstr.h"

// Builds callable functions out of hand-written instructions. BcModule owns the module context
// with its name and constant tables, shared by the functions assembled for it; BcFun collects code
// bytes, labels, jumps and line marks through chained calls. BcModule::function then asks
// raw_code() for the finished bytes, and raw_code() gets them from function_data(), which patches
// the jumps and puts the prelude in front. Every label a jump names must be placed by then, and
// the module must outlive its BcFun objects, which refer to it.
class BcModule {
public:
    static constexpr size_t kMaxQstrs = 64;
    static constexpr size_t kMaxConsts = 32;

    explicit BcModule(const char *source_file) {
        ctx_ = m_new<ox_module_context_t>(1);
        ctx_->module.base.type = &ox_type_module;
        ctx_->module.globals = static_cast<ox_obj_dict_t *>(ox_obj_new_dict(4));
        ox_module_context_alloc_tables(ctx_, kMaxQstrs, kMaxConsts);
        // The file name goes in before any function can add a string, so it has index 0.
        qstr_index(source_file);
    }

    ox_module_context_t *context() const { return ctx_; }
    ox_obj_t globals() const { return OX_OBJ_FROM_PTR(ctx_->module.globals); }

    // Returns the existing slot when the string is already in the table, so repeated names cost
    // one of the 64 slots between them.
    size_t qstr_index(const char *s) {
        qstr q = qstr_from_str(s);
        for (size_t i = 0; i < n_qstr_; i++) {
            if (ctx_->constants.qstr_table[i] == q) {
                return i;
            }
        }
        assert(n_qstr_ < kMaxQstrs);
        ctx_->constants.qstr_table[n_qstr_] = static_cast<uint16_t>(q);
        return n_qstr_++;
    }

    // Takes a new slot on each call, even for an object already stored. The table also keeps the
    // object reachable for the collector.
    size_t const_index(ox_obj_t o) {
        assert(n_const_ < kMaxConsts);
        ctx_->constants.obj_table[n_const_] = o;
        return n_const_++;
    }

    // A function object made the way MAKE_FUNCTION makes one.
    ox_obj_t function(class BcFun &f, const ox_obj_t *def_args = nullptr);

private:
    ox_module_context_t *ctx_;
    size_t n_qstr_ = 0;
    size_t n_const_ = 0;
};

class BcFun {
public:
    static constexpr size_t kStackAllowance = 16;

    BcFun(BcModule &m, const char *name) : m_(m), name_index_(m.qstr_index(name)) {}

    // Parameters in slot order: n_pos positional, then keyword-only.
    BcFun &params(std::initializer_list<const char *> names, size_t n_kwonly = 0, size_t n_def_pos = 0) {
        for (const char *n : names) {
            arg_names_.push_back(m_.qstr_index(n));
        }
        // Three names with n_kwonly 1 give two positional parameters. n_kwonly must not exceed the
        // number of names, since the subtraction is unsigned.
        sig_.n_pos_args = names.size() - n_kwonly;
        sig_.n_kwonly_args = n_kwonly;
        sig_.n_def_pos_args = n_def_pos;
        locals(names.size());
        return *this;
    }
    BcFun &flags(unsigned scope_flags) {
        sig_.scope_flags = scope_flags;
        return *this;
    }
    // Only ever raises the count, so params, load_fast and store_fast can each state their need in
    // any order.
    BcFun &locals(size_t n) {
        if (n > n_locals_) {
            n_locals_ = n;
        }
        return *this;
    }
    BcFun &cells(std::initializer_list<uint8_t> slots) {
        cells_.assign(slots);
        return *this;
    }
    // Zero counts as not set: function_data() then uses 4.
    BcFun &exc_depth(size_t n) {
        sig_.n_exc_stack = n;
        return *this;
    }

    // Instructions.
    BcFun &op(uint8_t opcode) {
        code_.push_back(opcode);
        return *this;
    }
    BcFun &op_uint(uint8_t opcode, size_t v) {
        op(opcode);
        uint8_t buf[OX_ENCODE_UINT_MAX_BYTES];
        // The encoder returns the end of what it wrote, so only the bytes in use are appended.
        code_.insert(code_.end(), buf, ox_encode_uint_to(buf, v));
        return *this;
    }
    BcFun &op_qstr(uint8_t opcode, const char *name) { return op_uint(opcode, m_.qstr_index(name)); }
    BcFun &load_int(ox_int_t v) {
        if (v >= OX_BC_SMALL_INT_MULTI_MIN && v <= OX_BC_SMALL_INT_MULTI_MAX) {
            // Small values are folded into the opcode byte itself; negative ones land below the
            // opcode for zero.
            return op(static_cast<uint8_t>(OX_BC_SMALL_INT_MULTI_ZERO + v));
        }
        op(OX_BC_LOAD_CONST_SMALL_INT);
        uint8_t buf[OX_ENCODE_SINT_MAX_BYTES];
        code_.insert(code_.end(), buf, ox_encode_sint_to(buf, v));
        return *this;
    }
    BcFun &load_const(ox_obj_t o) { return op_uint(OX_BC_LOAD_CONST_OBJ, m_.const_index(o)); }
    BcFun &load_str(const char *s) { return op_qstr(OX_BC_LOAD_CONST_STRING, s); }
    BcFun &load_none() { return op(OX_BC_LOAD_CONST_NONE); }
    BcFun &load_fast(size_t slot) {
        locals(slot + 1);
        // Slots 0 to 15 are part of the opcode byte, while slot 16 and up need an operand.
        return slot < 16 ? op(static_cast<uint8_t>(OX_BC_LOAD_FAST_MULTI + slot)) : op_uint(OX_BC_LOAD_FAST_N, slot);
    }
    BcFun &store_fast(size_t slot) {
        locals(slot + 1);
        return slot < 16 ? op(static_cast<uint8_t>(OX_BC_STORE_FAST_MULTI + slot)) : op_uint(OX_BC_STORE_FAST_N, slot);
    }
    BcFun &load_global(const char *name) { return op_qstr(OX_BC_LOAD_GLOBAL, name); }
    BcFun &store_global(const char *name) { return op_qstr(OX_BC_STORE_GLOBAL, name); }
    BcFun &binop(ox_binary_op_t o) { return op(static_cast<uint8_t>(OX_BC_BINARY_OP_MULTI + o)); }
    BcFun &unop(ox_unary_op_t o) { return op(static_cast<uint8_t>(OX_BC_UNARY_OP_MULTI + o)); }
    // The operand carries both counts: 2 positional and 1 keyword argument give 258. n_pos must
    // therefore stay below 256.
    BcFun &call(size_t n_pos, size_t n_kw = 0) { return op_uint(OX_BC_CALL_FUNCTION, n_pos + 256 * n_kw); }
    BcFun &call_method(size_t n_pos, size_t n_kw = 0) { return op_uint(OX_BC_CALL_METHOD, n_pos + 256 * n_kw); }
    BcFun &ret() { return op(OX_BC_RETURN_VALUE); }

    // Jumps to a label, placed before or after.
    BcFun &jump(uint8_t opcode, int label) {
        op(opcode);
        // Records where the operand starts and leaves two zero bytes there, which function_data()
        // overwrites once the label positions are known.
        fixups_.push_back({code_.size(), label, ox_bc_jump_is_signed(opcode)});
        code_.insert(code_.end(), 2, 0);
        return *this;
    }
    BcFun &unwind_jump(int label, uint8_t n) {
        jump(OX_BC_UNWIND_JUMP, label);
        // The extra byte follows the jump operand; the offset is still measured from the end of
        // that operand, in front of this byte.
        code_.push_back(n);
        return *this;
    }
    BcFun &label(int l) {
        if (labels_.size() <= static_cast<size_t>(l)) {
            // SIZE_MAX marks labels that have not been placed, so that assembling can detect a
            // jump to one of them.
            labels_.resize(l + 1, SIZE_MAX);
        }
        labels_[l] = code_.size();
        return *this;
    }

    // The instructions from here on belong to `line`.
    BcFun &line(size_t line) {
        // Line numbers must not go down from one call to the next, and start at 1, because the
        // differences are taken as unsigned values.
        lines_.push_back({code_.size(), line});
        return *this;
    }

    // MAKE_FUNCTION (and the other child operations) of `child`.
    BcFun &make_function(BcFun &child, uint8_t opcode = OX_BC_MAKE_FUNCTION) {
        // Only the pointer is kept, so the child must still exist when the parent is assembled;
        // its code may be completed until then.
        children_.push_back(&child);
        return op_uint(opcode, children_.size() - 1);
    }
    BcFun &make_closure(BcFun &child, uint8_t n_closed, uint8_t opcode = OX_BC_MAKE_CLOSURE) {
        make_function(child, opcode);
        code_.push_back(n_closed);
        return *this;
    }

    // Assembles this function and its children into raw codes.
    ox_raw_code_t *raw_code() {
        ox_raw_code_t **children = nullptr;
        if (!children_.empty()) {
            children = m_new<ox_raw_code_t *>(children_.size());
            for (size_t i = 0; i < children_.size(); i++) {
                // Children are assembled anew each time their parent is.
                children[i] = children_[i]->raw_code();
            }
        }
        std::vector<uint8_t> data = function_data();
        // The vector ends with this call, so the bytes are copied into the interpreter's heap.
        uint8_t *fun_data = static_cast<uint8_t *>(m_malloc_without_collect(data.size()));
        std::memcpy(fun_data, data.data(), data.size());
        ox_raw_code_t *rc = ox_emit_glue_new_raw_code();
        ox_emit_glue_assign_bytecode(rc, fun_data, data.size(), children, children_.size(),
                                     static_cast<uint16_t>(sig_.scope_flags));
        return rc;
    }

    size_t code_size() const { return code_.size(); }

private:
    struct fixup_t {
        size_t pos;
        int label;
        bool is_signed;
    };
    struct line_t {
        size_t offset;
        size_t line;
    };

    std::vector<uint8_t> function_data() {
        for (const fixup_t &f : fixups_) {
            assert(static_cast<size_t>(f.label) < labels_.size() && labels_[f.label] != SIZE_MAX);
            // Offsets count from the end of the two-byte operand. With the operand at 11, a label
            // at 20 gives 7 and a label at 0 gives -13. Patching rewrites the same bytes each
            // time, so a function can be assembled more than once.
            ptrdiff_t offset = static_cast<ptrdiff_t>(labels_[f.label]) - static_cast<ptrdiff_t>(f.pos + 2);
            assert(ox_bc_jump_fits(f.is_signed, true, offset));
            ox_bc_encode_jump(&code_[f.pos], f.is_signed, true, offset);
        }
        std::vector<uint8_t> info;
        uint8_t buf[OX_BC_PRELUDE_SIG_MAX_BYTES];
        // The info block holds the name index, then the parameter name indices, then the line
        // entries.
        info.insert(info.end(), buf, ox_encode_uint_to(buf, name_index_));
        for (size_t a : arg_names_) {
            info.insert(info.end(), buf, ox_encode_uint_to(buf, a));
        }
        size_t at_offset = 0, at_line = 1;
        for (const line_t &l : lines_) {
            size_t bytes = l.offset - at_offset, lines = l.line - at_line;
            // One entry may cover only part of the step; the encoder lowers both counts through
            // the pointers until nothing is left.
            while (bytes != 0 || lines != 0) {
                info.insert(info.end(), buf, buf + ox_bytecode_encode_line_entry(buf, &bytes, &lines));
            }
            at_offset = l.offset;
            at_line = l.line;
        }
        // Three locals give a state of 19 slots.
        sig_.n_state = n_locals_ + kStackAllowance;
        if (sig_.n_exc_stack == 0) {
            sig_.n_exc_stack = 4;
        }
        std::vector<uint8_t> data;
        data.insert(data.end(), buf, buf + ox_bytecode_encode_prelude_sig(buf, &sig_));
        // The size field needs the final lengths of the info block and cell list, so it is written
        // after both are complete. Info, cells and code follow in that order.
        data.insert(data.end(), buf, buf + ox_bytecode_encode_prelude_size(buf, info.size(), cells_.size()));
        data.insert(data.end(), info.begin(), info.end());
        data.insert(data.end(), cells_.begin(), cells_.end());
        data.insert(data.end(), code_.begin(), code_.end());
        return data;
    }

    BcModule &m_;
    size_t name_index_;
    ox_bytecode_sig_t sig_{};
    size_t n_locals_ = 0;
    std::vector<size_t> arg_names_;
    std::vector<uint8_t> cells_;
    std::vector<uint8_t> code_;
    std::vector<size_t> labels_;
    std::vector<fixup_t> fixups_;
    std::vector<line_t> lines_;
    // Not owned; an entry's position is the operand of the instruction that makes the child.
    std::vector<BcFun *> children_;
};

inline ox_obj_t BcModule::function(BcFun &f, const ox_obj_t *def_args) {
    return ox_make_function_from_proto_fun(f.raw_code(), ctx_, def_args);
}
