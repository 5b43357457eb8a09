// The bytecode emitter driven by hand, as the compiler drives it: the
// function data of small emit sequences is compared with bytes derived from
// the format's tables, and random jump-heavy programs check that every jump
// lands on its label once the passes have converged.
//
// Interned-string indices in the expected bytes: 0 is the source file, then
// the indices follow first use (the scope's own name is 1).

#include <algorithm>
#include <cstdint>
#include <vector>

#include "py/bc.h"
#include "py/bc0.h"
#include "py/emit.h"
#include "py/emitglue.h"
#include "py/objstr.h"
#include "tests/unit/vm_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One scope and the emitter around it. It must live on the test's own frame:
// the collector finds the tables and the raw code only through it.
struct Rig {
    // Shared tables that the emitter fills: the name indices and the constants. They outlast a
    // single pass, which is why a name or a constant keeps its index when the same body is emitted
    // again.
    ox_emit_common_t ec;
    emit_t *emit;
    scope_t scope;
    // Backs scope.id_info, so a test may add at most eight names to one rig. The scope points into
    // this array, so the rig must stay where it is once a name has been added.
    id_info_t ids[8];

    // The order matters. The common tables come first, because the source file takes name index 0
    // there, and the emitter is built on them. The label table is sized next, since the passes
    // after the scope pass need it. The scope's own name gets its index when a pass first uses it.
    void init(const char *name, uint16_t num_locals) {
        ox_emit_common_init(&ec, qstr_from_str("test.py"));
        emit = emit_bc_new(&ec);
        // Labels passed to the emitter must be below 32. The random programs use the most of them,
        // up to 20.
        emit_bc_set_max_num_labels(emit, 32);
        new_scope(&scope, name, num_locals);
    }

    // Starts from a zeroed scope, so a scope that is set up again carries nothing over, and gives
    // it fresh raw code. Child scopes go through here too: they are never emitted themselves, but
    // their raw code must exist for the parent to list it.
    void new_scope(scope_t *s, const char *name, uint16_t num_locals) {
        *s = scope_t{};
        s->kind = SCOPE_FUNCTION;
        s->simple_name = static_cast<uint16_t>(qstr_from_str(name));
        // The locals share the frame's state with the value stack, so num_locals adds to the
        // expected n_state: one local and a stack depth of one give 2.
        s->num_locals = num_locals;
        s->raw_code = ox_emit_glue_new_raw_code();
    }

    // Appends one name. The old length is the index written, and length and allocation are then
    // kept equal, as if the table were exactly full. Slot is the local slot that the name
    // occupies.
    void add_id(qstr q, id_info_kind_t kind, uint8_t flags, uint16_t slot) {
        ids[scope.id_info_len] = id_info_t{kind, flags, slot, q};
        scope.id_info = ids;
        scope.id_info_len++;
        scope.id_info_alloc = scope.id_info_len;
    }

    // Copies the finished bytes, so a later pass over the same scope cannot change what a test
    // compares. It is meaningful only after emit_passes has returned without a raised exception,
    // hence the assertion on r.type that comes before it in the tests.
    Bytes fun_data() const {
        const ox_raw_code_t *rc = scope.raw_code;
        return Bytes(rc->fun_data, rc->fun_data + rc->fun_data_len);
    }
};

// The stack-size, code-size and emit passes of body over rig's scope, with
// the emit pass repeated as the emitter asks. Answers what was raised.
template <typename Body> vm_raised emit_passes(Rig &rig, Body body, int *n_emit_passes = nullptr) {
    int n = 0;
    vm_raised r = vm_catch([&] {
        // This pass finds the stack depth and gives the labels their first offsets, which the
        // code-size pass then needs in order to choose jump forms.
        ox_emit_bc_start_pass(rig.emit, OX_PASS_STACK_SIZE, &rig.scope);
        body(rig.emit);
        ox_emit_bc_end_pass(rig.emit);
        ox_emit_bc_start_pass(rig.emit, OX_PASS_CODE_SIZE, &rig.scope);
        body(rig.emit);
        ox_emit_bc_end_pass(rig.emit);
        // At least one emit pass runs. A false answer from the end of the pass asks for another;
        // the limit of 50 turns a sequence that does not settle into a result the caller can test
        // instead of an endless loop.
        do {
            ox_emit_bc_start_pass(rig.emit, OX_PASS_EMIT, &rig.scope);
            body(rig.emit);
            // Counted before the end of the pass is called, so the number includes the pass that
            // settles. A body that settles at once gives 1.
            n++;
        } while (!ox_emit_bc_end_pass(rig.emit) && n < 50);
    });
    // Stored even when something was raised, in which case it tells how many emit bodies had
    // completed.
    if (n_emit_passes != nullptr) {
        *n_emit_passes = n;
    }
    return r;
}

// n bytes of stack-neutral code: a 3-byte "48, POP_TOP" first when n is
// odd, then "1, POP_TOP" pairs.
void emit_filler(emit_t *emit, size_t n) {
    if (n % 2 == 1) {
        // The value 48 is the smallest that does not fit the one-byte integer form, so it takes an
        // opcode and one operand byte. With the POP_TOP that makes three bytes, which turns an odd
        // length into an even remainder.
        ox_emit_bc_load_const_small_int(emit, 48);
        ox_emit_bc_pop_top(emit);
        n -= 3;
    }
    for (size_t i = 0; i < n / 2; i++) {
        ox_emit_bc_load_const_small_int(emit, 1);
        ox_emit_bc_pop_top(emit);
    }
}

// The bytes emit_filler must produce for the same n, written out separately so that the comparison
// does not depend on the emitter. The two must be changed together, and n must not be 1 here
// either.
Bytes filler_bytes(size_t n) {
    Bytes out;
    if (n % 2 == 1) {
        out = {0x22, 0x30, 0x59};
        n -= 3;
    }
    for (size_t i = 0; i < n / 2; i++) {
        // One-byte integers start at 0x70 for -16, so 1 is 0x70 + 17 = 0x81.
        out.push_back(0x81);
        out.push_back(0x59);
    }
    return out;
}

// Joins the parts in order, which lets an expected function be written as prelude, filler and jump
// bytes side by side.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

class EmitTest : public VmTest {};

// ---------------------------------------------------------------------------
// Whole functions.

TEST_F(EmitTest, EmptyFunctionReturnsNone) {
    Rig rig;
    rig.init("f", 0);
    // The smallest complete function. Its one pushed value makes a stack depth of 1, and the
    // header stores n_state less one, so the first byte is 0.
    vm_raised r = emit_passes(rig, [](emit_t *e) {
        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE);
        ox_emit_bc_return_value(e);
    });
    ASSERT_EQ(r.type, nullptr) << r.message;
    EXPECT_EQ(rig.fun_data(), (Bytes{
                                  0x00,        // n_state 1, nothing else
                                  0x02,        // n_info 1, no cells
                                  0x01,        // name "f"
                                  0x51, 0x63,  // LOAD_CONST_NONE, RETURN_VALUE
                              }));
    // Besides the bytes, the emitter must fill in the raw code: its kind, no child table when no
    // function was made inside, and no generator mark.
    const ox_raw_code_t *rc = rig.scope.raw_code;
    EXPECT_EQ(rc->kind, OX_CODE_BYTECODE);
    EXPECT_EQ(rc->children, nullptr);
    EXPECT_EQ(rc->n_children, 0);
    EXPECT_FALSE(rc->is_generator);
    EXPECT_EQ(rig.scope.stack_size, 1);
}

TEST_F(EmitTest, SmallIntegerForms) {
    Rig rig;
    rig.init("f", 1);
    vm_raised r = emit_passes(rig, [](emit_t *e) {
        // The values sit on both sides of each size limit. The one-byte form covers -16 to 47, so
        // 48 and -17 are the first to need an operand. One 7-bit group holds -64 to 63, so 64 and
        // -65 are the first to need two. As an example, -17 is 128 - 17 = 0x6F.
        for (ox_int_t v : {47, 48, -17, 64, -16, -65}) {
            // Every load is followed by a store, so the stack never holds more than one value and
            // the header stays at two slots of state.
            ox_emit_bc_load_const_small_int(e, v);
            ox_emit_bc_store_local(e, 0, 0, OX_EMIT_IDOP_LOCAL_FAST);
        }
        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE);
        ox_emit_bc_return_value(e);
    });
    ASSERT_EQ(r.type, nullptr) << r.message;
    EXPECT_EQ(rig.fun_data(), (Bytes{
                                  0x08, 0x02, 0x01,        // n_state 2 (1 local + 1 stack)
                                  0xAF, 0xC0,              // 47: one byte, STORE_FAST_MULTI slot 0
                                  0x22, 0x30, 0xC0,        // 48
                                  0x22, 0x6F, 0xC0,        // -17
                                  0x22, 0x80, 0x40, 0xC0,  // 64: leading 0 group for the sign
                                  0x70, 0xC0,              // -16: one byte
                                  0x22, 0xFF, 0x3F, 0xC0,  // -65: leading 0x7F group
                                  0x51, 0x63,
                              }));
}

TEST_F(EmitTest, LocalSlotForms) {
    Rig rig;
    // Eighteen locals make slots 15, 16 and 17 valid. With one stack slot n_state is 19, too large
    // for the four size bits of the first header byte, so this also covers the two-byte header.
    rig.init("f", 18);
    // The dereferencing operations below use slot 17, which is listed as a cell here so that the
    // prelude carries a cell byte.
    rig.add_id(qstr_from_str("c"), ID_INFO_KIND_CELL, 0, 17);
    vm_raised r = emit_passes(rig, [](emit_t *e) {
        // Slot 15 is the last with a one-byte opcode, 0xB0 + 15 = 0xBF to load and 0xC0 + 15 =
        // 0xCF to store; slot 16 needs an operand byte. The name argument is 0 throughout, as the
        // bytes identify a local by its slot alone.
        ox_emit_bc_load_local(e, 0, 15, OX_EMIT_IDOP_LOCAL_FAST);
        ox_emit_bc_store_local(e, 0, 16, OX_EMIT_IDOP_LOCAL_FAST);
        ox_emit_bc_load_local(e, 0, 16, OX_EMIT_IDOP_LOCAL_FAST);
        ox_emit_bc_store_local(e, 0, 15, OX_EMIT_IDOP_LOCAL_FAST);
        ox_emit_bc_load_local(e, 0, 17, OX_EMIT_IDOP_LOCAL_DEREF);
        ox_emit_bc_store_local(e, 0, 17, OX_EMIT_IDOP_LOCAL_DEREF);
        // Deleting a local takes nothing from the stack, so these two calls need no load before
        // them.
        ox_emit_bc_delete_local(e, 0, 16, OX_EMIT_IDOP_LOCAL_FAST);
        ox_emit_bc_delete_local(e, 0, 17, OX_EMIT_IDOP_LOCAL_DEREF);
        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE);
        ox_emit_bc_return_value(e);
    });
    ASSERT_EQ(r.type, nullptr) << r.message;
    EXPECT_EQ(rig.fun_data(), (Bytes{
                                  0x90, 0x10,  // n_state 19: S = 18, low 4 bits 2, then 1 in bits 4-5
                                  0x03,        // n_info 1, one cell
                                  0x01,        // name
                                  0x11,        // cell: slot 17
                                  0xBF,        // LOAD_FAST_MULTI 15
                                  0x26, 0x10,  // STORE_FAST_N 16
                                  0x24, 0x10,  // LOAD_FAST_N 16
                                  0xCF,        // STORE_FAST_MULTI 15
                                  0x25, 0x11,  // LOAD_DEREF 17
                                  0x27, 0x11,  // STORE_DEREF 17
                                  0x28, 0x10,  // DELETE_FAST 16
                                  0x29, 0x11,  // DELETE_DEREF 17
                                  0x51, 0x63,
                              }));
}

// A closure's leading slot carries a cell and is named "*"; a parameter
// that is a cell is listed in the cell bytes.
TEST_F(EmitTest, ArgumentNamesAndCells) {
    Rig rig;
    rig.init("f", 4);
    rig.scope.num_pos_args = 3;  // the free variable and a, b
    rig.scope.num_kwonly_args = 1;
    // A free variable sits in slot 0 and counts among the positional arguments without carrying
    // the parameter flag. It therefore gets the placeholder name, and it is left out of the cell
    // bytes because the caller passes in a ready cell.
    rig.add_id(qstr_from_str("x"), ID_INFO_KIND_FREE, 0, 0);
    // Both a cell and a parameter: it appears among the argument names at index 3 and again in the
    // cell bytes as slot 1.
    rig.add_id(qstr_from_str("a"), ID_INFO_KIND_CELL, ID_FLAG_IS_PARAM, 1);
    rig.add_id(qstr_from_str("b"), ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, 2);
    rig.add_id(qstr_from_str("c"), ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, 3);
    vm_raised r = emit_passes(rig, [](emit_t *e) {
        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE);
        ox_emit_bc_return_value(e);
    });
    ASSERT_EQ(r.type, nullptr) << r.message;
    EXPECT_EQ(rig.fun_data(), (Bytes{
                                  0xA3, 0x08,  // n_state 5, A = 3 in bits 0-1; K = 1 in the next byte
                                  0x0B,        // n_info 5, one cell
                                  0x01,        // name "f"
                                  0x02,        // slot 0: "*"
                                  0x03,        // a
                                  0x04,        // b
                                  0x05,        // c
                                  0x01,        // cell: slot 1 (a)
                                  0x51, 0x63,
                              }));
    // The bytes hold indices into a module-wide table, not names. The context is filled after the
    // passes, when every index has been given out, and its table turns the indices back into
    // names.
    ox_module_context_t context = {};
    vm_raised fill = vm_catch([&] { ox_emit_common_fill_module_context(&rig.ec, &context); });
    ASSERT_EQ(fill.type, nullptr);
    ox_bytecode_prelude_t p;
    ox_bytecode_prelude_decode(rig.scope.raw_code->fun_data, &p);
    const uint16_t *table = context.constants.qstr_table;
    EXPECT_EQ(table[0], qstr_from_str("test.py"));
    // The name's index is 1, and table[1] is "f". The decoder reaches the argument names the same
    // way, starting just after this entry.
    EXPECT_EQ(ox_bytecode_simple_name(&p, table), qstr_from_str("f"));
    EXPECT_EQ(ox_bytecode_arg_name(&p, 0, table), OX_QSTR__star_);
    // The keyword-only argument follows the three positional ones, so its number is 3.
    EXPECT_EQ(ox_bytecode_arg_name(&p, 3, table), qstr_from_str("c"));
}

TEST_F(EmitTest, OperatorsAttributesCallsAndImports) {
    Rig rig;
    rig.init("f", 0);
    // Making these names here gives them no index in the function. An index is taken when an
    // instruction first uses the name, so x, k, mod and name become 2 to 5 in the order of the
    // calls below.
    qstr x = qstr_from_str("x"), k = qstr_from_str("k"), mod = qstr_from_str("mod"), name = qstr_from_str("name");
    vm_raised r = emit_passes(rig, [&](emit_t *e) {
        // Nulls stand in for real operands, since nothing is executed: only the stack count has to
        // be right. Each binary operation takes two values and leaves one, which serves as the
        // left operand of the next.
        ox_emit_bc_load_null(e);
        ox_emit_bc_load_null(e);
        ox_emit_bc_binary_op(e, OX_BINARY_OP_NOT_IN);
        ox_emit_bc_load_null(e);
        ox_emit_bc_binary_op(e, OX_BINARY_OP_IS_NOT);
        ox_emit_bc_load_null(e);
        ox_emit_bc_binary_op(e, OX_BINARY_OP_ADD);
        ox_emit_bc_load_null(e);
        ox_emit_bc_binary_op(e, OX_BINARY_OP_POWER);
        ox_emit_bc_unary_op(e, OX_UNARY_OP_NEGATIVE);
        // Takes the remaining value and leaves the stack empty. There is no delete opcode in the
        // expected bytes: a null is loaded, rotated below the object and stored as the attribute.
        ox_emit_bc_attr(e, x, OX_EMIT_ATTR_DELETE);
        ox_emit_bc_load_null(e);
        ox_emit_bc_load_null(e);
        ox_emit_bc_subscr(e, OX_EMIT_ATTR_DELETE);
        ox_emit_bc_load_null(e);  // function
        ox_emit_bc_load_null(e);  // two positional arguments
        ox_emit_bc_load_null(e);
        ox_emit_bc_load_const_str(e, k);  // one keyword pair
        ox_emit_bc_load_null(e);
        // Function, two arguments and one keyword pair make five values, the deepest point and so
        // the n_state of 5. The operand packs the positional count in the low byte and the keyword
        // count above it: 2 + 256 * 1 = 258, written as the 7-bit groups 0x82, 0x02.
        ox_emit_bc_call_function(e, 2, 1, 0);
        ox_emit_bc_pop_top(e);
        ox_emit_bc_load_null(e);  // method and self
        ox_emit_bc_load_null(e);
        ox_emit_bc_load_null(e);  // one argument
        ox_emit_bc_load_null(e);  // star mask
        // The final 1 selects the star form, which takes the mask as one more value on top of the
        // arguments. The four loads above are method, self, one argument and the mask.
        ox_emit_bc_call_method(e, 1, 0, 1);
        ox_emit_bc_pop_top(e);
        ox_emit_bc_build(e, 3, OX_EMIT_BUILD_MAP);
        ox_emit_bc_pop_top(e);
        ox_emit_bc_load_null(e);
        // Two names before the star and one after it, with the starred list itself, leave four
        // values, which is why the loop below pops four.
        ox_emit_bc_unpack_ex(e, 2, 1);
        for (int i = 0; i < 4; i++) {
            ox_emit_bc_pop_top(e);
        }
        // The level and the list of names that IMPORT_NAME takes from the stack; it leaves the
        // module in their place.
        ox_emit_bc_load_const_small_int(e, 0);
        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE);
        ox_emit_bc_import(e, mod, OX_EMIT_IMPORT_NAME);
        // Pushes the imported name and keeps the module below it, so one pop follows and the
        // module is still there for IMPORT_STAR, which consumes it.
        ox_emit_bc_import(e, name, OX_EMIT_IMPORT_FROM);
        ox_emit_bc_pop_top(e);
        ox_emit_bc_import(e, 0, OX_EMIT_IMPORT_STAR);
        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE);
        ox_emit_bc_return_value(e);
    });
    ASSERT_EQ(r.type, nullptr) << r.message;
    EXPECT_EQ(rig.fun_data(), (Bytes{
                                  0x20, 0x02, 0x01,        // n_state 5 (deepest: the call)
                                  0x53, 0x53, 0xDD, 0xD3,  // in, then NOT
                                  0x53, 0xDE, 0xD3,        // is, then NOT
                                  0x53, 0xF2,              // ADD = 0xd7 + 27
                                  0x53, 0xF9,              // POWER = 0xd7 + 34
                                  0xD1,                    // NEGATIVE
                                  0x53, 0x5A, 0x18, 0x02,  // del .x: LOAD_NULL, ROT_TWO, STORE_ATTR x
                                  0x53, 0x53,
                                  0x53, 0x5B, 0x56,        // del [..]: LOAD_NULL, ROT_THREE, STORE_SUBSCR
                                  0x53, 0x53, 0x53,
                                  0x10, 0x03, 0x53,        // LOAD_CONST_STRING k
                                  0x34, 0x82, 0x02,        // CALL_FUNCTION 2 + 256 * 1
                                  0x59,
                                  0x53, 0x53, 0x53, 0x53,
                                  0x37, 0x01,              // CALL_METHOD_VAR_KW 1
                                  0x59,
                                  0x2C, 0x03, 0x59,        // BUILD_MAP 3
                                  0x53, 0x31, 0x82, 0x02,  // UNPACK_EX 2 + 256 * 1
                                  0x59, 0x59, 0x59, 0x59,
                                  0x80, 0x51,
                                  0x1B, 0x04,              // IMPORT_NAME mod
                                  0x1C, 0x05,              // IMPORT_FROM name
                                  0x59, 0x69,              // IMPORT_STAR
                                  0x51, 0x63,
                              }));
}

// A child's number is its position in the parent's list, given out in the order the functions are
// made. The numbers restart with each pass; otherwise three passes over this body would number
// twelve children instead of four.
TEST_F(EmitTest, ChildrenInCreationOrder) {
    Rig rig;
    rig.init("f", 0);
    scope_t children[4];
    for (scope_t &c : children) {
        rig.new_scope(&c, "g", 0);
    }
    vm_raised r = emit_passes(rig, [&](emit_t *e) {
        ox_emit_bc_make_function(e, &children[0], 0, 0);
        ox_emit_bc_pop_top(e);
        ox_emit_bc_load_null(e);  // defaults tuple and dict
        ox_emit_bc_load_null(e);
        // One positional default is enough to select the form with defaults. It takes both the
        // tuple and the dict, so two values are needed although there are no keyword defaults.
        ox_emit_bc_make_function(e, &children[1], 1, 0);
        ox_emit_bc_pop_top(e);
        ox_emit_bc_load_null(e);  // two cells
        ox_emit_bc_load_null(e);
        // The argument after the child is the number of closed-over cells. It follows the child's
        // number as a byte of its own, giving 0x02, 0x02 for child 2 with two cells.
        ox_emit_bc_make_closure(e, &children[2], 2, 0, 0);
        ox_emit_bc_pop_top(e);
        // The order on the stack is fixed: tuple and dict first, the two cells above them. These
        // four values are also the deepest point of the function.
        for (int i = 0; i < 4; i++) {  // defaults, then cells
            ox_emit_bc_load_null(e);
        }
        ox_emit_bc_make_closure(e, &children[3], 2, 0, 1);
        ox_emit_bc_pop_top(e);
        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE);
        ox_emit_bc_return_value(e);
    });
    ASSERT_EQ(r.type, nullptr) << r.message;
    Bytes data = rig.fun_data();
    // The three prelude bytes are skipped here so that the comparison shows code alone. The header
    // byte is checked separately below: n_state 4 is stored as 3 in the size bits, 3 * 8 = 0x18.
    EXPECT_EQ(Bytes(data.begin() + 3, data.end()), (Bytes{
                                                       0x32, 0x00, 0x59,              // MAKE_FUNCTION child 0
                                                       0x53, 0x53, 0x33, 0x01, 0x59,  // MAKE_FUNCTION_DEFARGS child 1
                                                       0x53, 0x53, 0x20, 0x02, 0x02, 0x59,  // MAKE_CLOSURE child 2, 2 cells
                                                       0x53, 0x53, 0x53, 0x53,
                                                       0x21, 0x03, 0x02, 0x59,        // MAKE_CLOSURE_DEFARGS child 3
                                                       0x51, 0x63,
                                                   }));
    EXPECT_EQ(data[0], 0x18);  // n_state 4: the defaults and cells of the last closure
    const ox_raw_code_t *rc = rig.scope.raw_code;
    // Stops the test on a wrong count, since the loop below would otherwise read past the child
    // table.
    ASSERT_EQ(rc->n_children, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(rc->children[i], children[i].raw_code) << i;
    }
}

TEST_F(EmitTest, WithBlockCountsItsStack) {
    Rig rig;
    rig.init("f", 0);
    // The body loads a single null by hand, so the rest of the five slots must come from the
    // emitter's own accounting of the with statement.
    vm_raised r = emit_passes(rig, [](emit_t *e) {
        ox_emit_bc_load_null(e);  // the context manager
        ox_emit_bc_setup_block(e, 0, OX_EMIT_SETUP_BLOCK_WITH);
        ox_emit_bc_pop_top(e);  // the __enter__ result
        // Emits the None for the normal exit and then places label 0 itself, which is why the body
        // has no label_assign. The jump skips the POP_TOP and that None, two bytes, and lands on
        // WITH_CLEANUP.
        ox_emit_bc_with_cleanup(e, 0);
        ox_emit_bc_end_finally(e);
        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE);
        ox_emit_bc_return_value(e);
    });
    ASSERT_EQ(r.type, nullptr) << r.message;
    EXPECT_EQ(rig.fun_data(), (Bytes{
                                  0x20, 0x02, 0x01,  // n_state 5: exit, self, marker and __exit__'s room
                                  0x53,
                                  0x47, 0x02,        // SETUP_WITH, forward 2 to the WITH_CLEANUP
                                  0x59,
                                  0x51,              // None: no exception
                                  0x5C, 0x5D,        // WITH_CLEANUP, END_FINALLY
                                  0x51, 0x63,
                              }));
}

TEST_F(EmitTest, YieldMakesAGenerator) {
    Rig rig;
    rig.init("f", 0);
    vm_raised r = emit_passes(rig, [](emit_t *e) {
        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE);
        // The yielded value is taken and the value sent in replaces it on the stack, so the pop
        // below keeps the count level and n_state stays 1.
        ox_emit_bc_yield(e, OX_EMIT_YIELD_VALUE);
        ox_emit_bc_pop_top(e);
        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE);
        ox_emit_bc_return_value(e);
    });
    ASSERT_EQ(r.type, nullptr) << r.message;
    // The top bit of 0x80 says that a second header byte follows, and 0x40 in that byte is the
    // generator mark. A plain function of this size would need just one header byte, 0x00.
    EXPECT_EQ(rig.fun_data(), (Bytes{0x80, 0x40, 0x02, 0x01, 0x51, 0x67, 0x59, 0x51, 0x63}));
    EXPECT_TRUE(rig.scope.raw_code->is_generator);
}

// The compiler runs its scope pass through the emitter too, before the label
// table exists: that pass must write, count and register nothing.
TEST_F(EmitTest, ScopePassLeavesNoTrace) {
    Rig rig;
    ox_emit_common_init(&rig.ec, qstr_from_str("test.py"));
    rig.emit = emit_bc_new(&rig.ec);
    rig.new_scope(&rig.scope, "f", 0);
    scope_t child;
    rig.new_scope(&child, "g", 0);
    qstr late = qstr_from_str("late");
    // The body touches everything that could leave a trace: a name, a jump and a label, a child
    // function and plain code. It is used unchanged for the scope pass and for the real passes.
    auto body = [&](emit_t *e) {
        ox_emit_bc_load_const_str(e, late);
        ox_emit_bc_pop_jump_if(e, true, 0);
        ox_emit_bc_make_function(e, &child, 0, 0);
        ox_emit_bc_pop_top(e);
        ox_emit_bc_label_assign(e, 0);
        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE);
        ox_emit_bc_return_value(e);
    };
    vm_raised r = vm_catch([&] {
        ox_emit_bc_start_pass(rig.emit, OX_PASS_SCOPE, &rig.scope);
        body(rig.emit);
        ox_emit_bc_end_pass(rig.emit);
    });
    ASSERT_EQ(r.type, nullptr) << r.message;
    EXPECT_EQ(rig.ec.qstr_map.used, 1u);  // only the source file
    // The label table must exist before the passes in emit_passes, which record and read label
    // offsets.
    emit_bc_set_max_num_labels(rig.emit, 4);
    r = emit_passes(rig, body);
    ASSERT_EQ(r.type, nullptr) << r.message;
    EXPECT_EQ(rig.fun_data(), (Bytes{
                                  0x00, 0x02,
                                  0x01,              // the name takes index 1: the scope pass took none
                                  0x10, 0x02,        // LOAD_CONST_STRING late
                                  0x43, 0x43,        // POP_JUMP_IF_TRUE +3
                                  0x32, 0x00, 0x59,  // the only child
                                  0x51, 0x63,
                              }));
    // A child registered during the scope pass would show up here as a second entry or as a child
    // number other than 0 in the bytes.
    EXPECT_EQ(rig.scope.raw_code->n_children, 1);
}

// ---------------------------------------------------------------------------
// Jumps.

// Backward: the short form reaches back to -64 from the operand's end.
TEST_F(EmitTest, BackwardJumpForms) {
    struct Case {
        size_t body;
        Bytes jump;
    } cases[] = {
        {62, {0x42, 0x00}},        // -64
        {63, {0x42, 0xBE, 0x7F}},  // -66 in the long form: 0x4000 - 66 = 0x3FBE
        {64, {0x42, 0xBD, 0x7F}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        Rig rig;
        rig.init("f", 0);
        vm_raised r = emit_passes(rig, [&](emit_t *e) {
            ox_emit_bc_label_assign(e, 0);
            emit_filler(e, c.body);
            ox_emit_bc_jump(e, 0);
            // Code after an unconditional jump is suppressed until a label is placed. The expected
            // bytes therefore end with the jump, without a return.
            ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE);  // dead: no bytes
            ox_emit_bc_return_value(e);
        });
        ASSERT_EQ(r.type, nullptr) << r.message;
        EXPECT_EQ(rig.fun_data(), cat({{0x00, 0x02, 0x01}, filler_bytes(c.body), c.jump}));
    }
}

// Forward: the form is chosen from the label's offset of the previous pass,
// where this jump still had its long form, so a distance that would just
// fit the short form after shrinking keeps the long one.
TEST_F(EmitTest, ForwardJumpForms) {
    struct Case {
        bool forward_opcode;  // JUMP_IF_FALSE_OR_POP, else POP_JUMP_IF_FALSE
        size_t body;
        Bytes jump;
    } cases[] = {
        {false, 62, {0x44, 0x7E}},        // 62 + 64
        {false, 63, {0x44, 0xBF, 0x80}},  // 63 + 0x4000
        {true, 125, {0x46, 0x7D}},
        {true, 126, {0x46, 0x7E}},
        {true, 127, {0x46, 0xFF, 0x00}},  // 127 in the long form
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.forward_opcode << " " << c.body);
        Rig rig;
        rig.init("f", 0);
        vm_raised r = emit_passes(rig, [&](emit_t *e) {
            ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_TRUE);
            if (c.forward_opcode) {
                ox_emit_bc_jump_if_or_pop(e, false, 0);
            } else {
                ox_emit_bc_pop_jump_if(e, false, 0);
            }
            emit_filler(e, c.body);
            ox_emit_bc_label_assign(e, 0);
            ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE);
            ox_emit_bc_return_value(e);
        });
        ASSERT_EQ(r.type, nullptr) << r.message;
        // The long operand is written low group first: 63 + 0x4000 = 0x403F becomes 0xBF, 0x80,
        // where the top bit of the first byte says that a second one follows.
        EXPECT_EQ(rig.fun_data(), cat({{0x00, 0x02, 0x01, 0x52}, c.jump, filler_bytes(c.body), {0x51, 0x63}}));
    }
}

// The outer jump fits its short form only once the inner jump has shrunk,
// which the code-size pass cannot see yet: the emit pass runs twice.
TEST_F(EmitTest, ShrinkingInnerJumpShortensOuterJump) {
    Rig rig;
    rig.init("f", 0);
    int n_emit = 0;
    vm_raised r = emit_passes(
        rig,
        [](emit_t *e) {
            ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_TRUE);
            ox_emit_bc_jump_if_or_pop(e, false, 0);
            ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_TRUE);
            ox_emit_bc_jump_if_or_pop(e, false, 1);
            emit_filler(e, 4);
            ox_emit_bc_label_assign(e, 1);
            emit_filler(e, 119);
            ox_emit_bc_label_assign(e, 0);
            ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE);
            ox_emit_bc_return_value(e);
        },
        &n_emit);
    ASSERT_EQ(r.type, nullptr) << r.message;
    // Shrinking the outer jump moves the labels behind it, so the first emit pass cannot be the
    // final one. The second finds the offsets unchanged.
    EXPECT_EQ(n_emit, 2);
    EXPECT_EQ(rig.fun_data(), cat({{0x00, 0x02, 0x01},
                                   {0x52, 0x46, 0x7E},  // 1 + 2 + 4 + 119 bytes ahead
                                   {0x52, 0x46, 0x04},
                                   filler_bytes(4),
                                   filler_bytes(119),
                                   {0x51, 0x63}}));
}

// Shows the three shapes of a jump out of loops and blocks, with the for-loop flag combined into
// the label argument. Every jump ends live code, so the next label is what makes the following
// jump appear in the bytes at all.
TEST_F(EmitTest, UnwindJumps) {
    Rig rig;
    rig.init("f", 0);
    vm_raised r = emit_passes(rig, [](emit_t *e) {
        ox_emit_bc_label_assign(e, 0);
        // Without exception blocks to unwind no UNWIND_JUMP is needed: the iterator is popped and
        // a plain jump follows.
        ox_emit_bc_unwind_jump(e, 0 | OX_EMIT_BREAK_FROM_FOR, 0);
        ox_emit_bc_label_assign(e, 1);
        // With a block to unwind, the for-loop flag moves into the top bit of the count byte
        // instead: 1 + 0x80 = 0x81. The offset is measured from the end of the jump operand,
        // before the count byte, hence -2 for a jump to itself.
        ox_emit_bc_unwind_jump(e, 1 | OX_EMIT_BREAK_FROM_FOR, 1);
        ox_emit_bc_label_assign(e, 2);
        ox_emit_bc_unwind_jump(e, 0, 2);
        ox_emit_bc_label_assign(e, 3);
        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE);
        ox_emit_bc_return_value(e);
    });
    ASSERT_EQ(r.type, nullptr) << r.message;
    EXPECT_EQ(rig.fun_data(), (Bytes{
                                  0x00, 0x02, 0x01,
                                  0x59, 0x59, 0x59, 0x59,  // the iterator's four slots
                                  0x42, 0x3A,              // JUMP -6 (from 4 back to 0, less 2)
                                  0x40, 0x3E, 0x81,        // UNWIND_JUMP -2 to itself, 1 block, leaving a for
                                  0x40, 0x35, 0x02,        // UNWIND_JUMP -11 back to 0, 2 blocks
                                  0x51, 0x63,
                              }));
}

TEST_F(EmitTest, LongestJumpsAndOverflow) {
    // From an opcode at 16381 back to 0: -16384 from the operand's end.
    Rig rig;
    rig.init("f", 0);
    vm_raised r = emit_passes(rig, [](emit_t *e) {
        ox_emit_bc_label_assign(e, 0);
        // An odd length, made of the 3-byte sequence and 8189 pairs. The jump's opcode is then at
        // 16381 and its two-byte operand ends at 16384, which is exactly the bias of the long
        // form, so the stored value is 0.
        emit_filler(e, 16381);
        ox_emit_bc_jump(e, 0);
    });
    ASSERT_EQ(r.type, nullptr) << r.message;
    ox_bytecode_prelude_t p;
    ox_bytecode_prelude_decode(rig.scope.raw_code->fun_data, &p);
    const uint8_t *ip = p.opcodes + 16381;
    ASSERT_EQ(ip[0], OX_BC_JUMP);
    // The decoder expects a pointer to the operand and moves it to the operand's end. Offsets
    // count from there, so adding the offset to the moved pointer gives the target.
    ip++;
    ptrdiff_t offset = ox_bc_decode_jump(&ip, true);
    EXPECT_EQ(offset, -16384);
    EXPECT_EQ(ip + offset, p.opcodes);

    Rig too_far;
    too_far.init("f", 0);
    r = emit_passes(too_far, [](emit_t *e) {
        ox_emit_bc_label_assign(e, 0);
        // One byte further the offset would be -16385, which would be stored as a negative number;
        // the emitter must raise instead of wrapping it.
        emit_filler(e, 16382);
        ox_emit_bc_jump(e, 0);
    });
    EXPECT_EQ(r.type, &ox_type_RuntimeError);
    EXPECT_EQ(r.message, "bytecode overflow");
    // After the exception the raw code has not been marked as bytecode, so a failed function
    // cannot be mistaken for a finished one.
    EXPECT_EQ(too_far.scope.raw_code->kind, OX_CODE_RESERVED);
}

// Packed operands that would spill into their neighbour are refused.
TEST_F(EmitTest, OperandsThatDoNotFitTheirByte) {
    scope_t child;
    struct Case {
        const char *what;
        // A plain function pointer, so the lambdas cannot capture anything; the child scope is
        // handed in as an argument instead.
        void (*emit)(emit_t *e, scope_t *child);
    } cases[] = {
        {"256 positional arguments",
         [](emit_t *e, scope_t *) {
             // Accounts for the function and its 256 arguments without emitting a push for each.
             // Packed without a check, 256 would read as no positional and one keyword argument.
             ox_emit_bc_adjust_stack_size(e, 257);
             ox_emit_bc_call_function(e, 256, 0, 0);
         }},
        {"256 keyword arguments",
         [](emit_t *e, scope_t *) {
             // Method and self, then two values for each of the 256 keyword pairs: 2 + 512 = 514.
             ox_emit_bc_adjust_stack_size(e, 514);
             ox_emit_bc_call_method(e, 0, 256, 0);
         }},
        {"256 names before a star",
         [](emit_t *e, scope_t *) {
             ox_emit_bc_load_null(e);
             ox_emit_bc_unpack_ex(e, 256, 0);
         }},
        {"256 closed-over cells",
         [](emit_t *e, scope_t *c) {
             // The cell count has one byte to itself in the instruction, where 256 would become 0.
             ox_emit_bc_adjust_stack_size(e, 256);
             ox_emit_bc_make_closure(e, c, 256, 0, 0);
         }},
        {"128 exception blocks",
         [](emit_t *e, scope_t *) {
             ox_emit_bc_label_assign(e, 0);
             // The count shares its byte with the for-loop flag, leaving seven bits. A count of
             // 128 is 0x80, which would read as no blocks and a jump that leaves a for loop.
             ox_emit_bc_unwind_jump(e, 0, 128);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.init("f", 0);
        rig.new_scope(&child, "g", 0);
        vm_raised r = vm_catch([&] {
            // One pass is enough: the operands are checked as they are packed, even in the pass
            // that measures the stack. The pass is not ended, as the exception is expected before
            // that.
            ox_emit_bc_start_pass(rig.emit, OX_PASS_STACK_SIZE, &rig.scope);
            c.emit(rig.emit, &child);
        });
        EXPECT_EQ(r.type, &ox_type_RuntimeError);
        EXPECT_EQ(r.message, "bytecode overflow");
    }
}

// ---------------------------------------------------------------------------
// Random programs: every jump must land on its label's marker.

struct Program {
    struct Item {
        enum Kind { FILLER, LABEL, JUMP } kind;
        // Jumps leave this at 0; fillers and labels leave op and label at 0. The items are built
        // positionally, so the order of these fields must match the initialisers in
        // random_program.
        size_t n;       // filler bytes, or label number
        int op;         // for jumps: which emit operation
        size_t label;
    };
    std::vector<Item> items;
    size_t n_labels;
};

// Jump operations: 0 POP_JUMP_IF_TRUE, 1 POP_JUMP_IF_FALSE, 2 JUMP (just
// before a label, so that nothing live is suppressed), 3 JUMP_IF_TRUE_OR_POP
// (forward), 4 SETUP_EXCEPT (forward), 5 UNWIND_JUMP (just before a label).
Program random_program(uint32_t *seed) {
    // A linear congruential generator in wrapping 32-bit arithmetic. Its lowest bits repeat
    // quickly, so they are shifted out before the remainder is taken. The bound n must not be 0.
    auto next = [seed](uint32_t n) {
        *seed = *seed * 1103515245u + 12345u;
        return (*seed >> 8) % n;
    };
    Program prog;
    // Between 1 and 20 labels, which stays inside the 32 that Rig::init allows.
    prog.n_labels = 1 + next(20);
    // Label positions among the items, in order.
    std::vector<size_t> label_item;
    size_t n_items = prog.n_labels * 4;
    for (size_t l = 0; l < prog.n_labels; l++) {
        // Positions may coincide, in which case the labels are placed one after another with just
        // their markers between them.
        label_item.push_back(next(static_cast<uint32_t>(n_items)));
    }
    std::sort(label_item.begin(), label_item.end());
    size_t next_label = 0;
    for (size_t i = 0; i < n_items; i++) {
        // A while loop, because several labels can share position i. They are placed in number
        // order, so next_label is at all times the first label not yet placed.
        while (next_label < prog.n_labels && label_item[next_label] == i) {
            if (next(3) == 0) {
                // An unconditional jump right before the label.
                size_t target = next(static_cast<uint32_t>(prog.n_labels));
                // The target may be any label, before or behind, since both operations have signed
                // offsets. The label that follows makes code live again, so no later jump or
                // marker is lost.
                prog.items.push_back({Program::Item::JUMP, 0, next(2) ? 2 : 5, target});
            }
            prog.items.push_back({Program::Item::LABEL, next_label, 0, 0});
            next_label++;
        }
        uint32_t what = next(3);
        if (what == 0) {
            // Most lengths stay below 70, around the signed short limit of 63; one filler in four
            // may reach 399, so that jumps across it need the long form.
            size_t big = next(4) == 0 ? next(400) : next(70);
            // A length of 1 cannot be built by emit_filler and is raised to 2.
            prog.items.push_back({Program::Item::FILLER, big == 1 ? 2 : big, 0, 0});
        } else {
            // One jump in four is a forward-only kind, operation 3 or 4; the others are
            // conditional jumps that may go either way.
            int op = static_cast<int>(next(4) == 0 ? 3 + next(2) : next(2));
            size_t target;
            if (op >= 3) {
                // Behind the last label a forward-only jump has nowhere to go, so it becomes a
                // POP_JUMP_IF_TRUE, which can jump back.
                if (next_label >= prog.n_labels) {
                    op = 0;
                    target = next(static_cast<uint32_t>(prog.n_labels));
                } else {
                    // Chosen from the labels not yet placed. With 10 labels and next_label at 7,
                    // the target is 7, 8 or 9.
                    target = next_label + next(static_cast<uint32_t>(prog.n_labels - next_label));
                }
            } else {
                target = next(static_cast<uint32_t>(prog.n_labels));
            }
            prog.items.push_back({Program::Item::JUMP, 0, op, target});
        }
    }
    while (next_label < prog.n_labels) {
        prog.items.push_back({Program::Item::LABEL, next_label++, 0, 0});
    }
    return prog;
}

// Called once for each pass with the same program, so the calls are identical every time, as
// emit_passes requires.
void emit_program(emit_t *e, const Program &prog) {
    for (const Program::Item &item : prog.items) {
        switch (item.kind) {
            case Program::Item::FILLER:
                emit_filler(e, item.n);
                break;
            case Program::Item::LABEL:
                ox_emit_bc_label_assign(e, item.n);
                // The marker: a unique small integer, popped again.
                ox_emit_bc_load_const_small_int(e, 1000 + static_cast<ox_int_t>(item.n));
                ox_emit_bc_pop_top(e);
                break;
            case Program::Item::JUMP:
                switch (item.op) {
                    case 0:
                    case 1:
                        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_TRUE);
                        ox_emit_bc_pop_jump_if(e, item.op == 0, item.label);
                        break;
                    case 2:
                        ox_emit_bc_jump(e, item.label);
                        break;
                    case 3:
                        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_TRUE);
                        ox_emit_bc_jump_if_or_pop(e, true, item.label);
                        break;
                    case 4:
                        ox_emit_bc_setup_block(e, item.label, OX_EMIT_SETUP_BLOCK_EXCEPT);
                        break;
                    default:
                        // Unwinds one block, so the instruction carries a count byte after its
                        // offset and is not reduced to a plain jump.
                        ox_emit_bc_unwind_jump(e, item.label, 1);
                        break;
                }
                break;
        }
    }
    ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE);
    ox_emit_bc_return_value(e);
}

TEST_F(EmitTest, RandomJumpsLandOnTheirLabels) {
    // A fixed seed makes the rounds repeatable. It is carried from round to round, so reaching the
    // program of a given round means generating the earlier ones first.
    uint32_t seed = 2024;
    for (int round = 0; round < 300; round++) {
        Program prog = random_program(&seed);
        Rig rig;
        rig.init("f", 0);
        int n_emit = 0;
        vm_raised r = emit_passes(rig, [&](emit_t *e) { emit_program(e, prog); }, &n_emit);
        ASSERT_EQ(r.type, nullptr) << "round " << round << ": " << r.message;
        // A count of 50 means that the loop in emit_passes stopped at its limit, not that the
        // offsets had settled.
        ASSERT_LT(n_emit, 50) << "round " << round << ": the passes did not settle";

        ox_bytecode_prelude_t p;
        ox_bytecode_prelude_decode(rig.scope.raw_code->fun_data, &p);
        const uint8_t *end = rig.scope.raw_code->fun_data + rig.scope.raw_code->fun_data_len;
        // Where each label's marker is.
        std::vector<const uint8_t *> marker(prog.n_labels, nullptr);
        // Stepping by instruction size keeps ip on opcodes; scanning byte by byte could take an
        // operand for a marker.
        for (const uint8_t *ip = p.opcodes; ip < end; ip += ox_bytecode_instruction_size(ip)) {
            if (ip[0] == OX_BC_LOAD_CONST_SMALL_INT) {
                const uint8_t *q = ip + 1;
                ox_int_t v = ox_decode_sint(&q);
                if (v >= 1000) {
                    marker[static_cast<size_t>(v - 1000)] = ip;
                }
            }
        }
        for (size_t l = 0; l < prog.n_labels; l++) {
            // A missing marker means that the label's code was dropped, or that the walk lost its
            // place in the instructions.
            ASSERT_NE(marker[l], nullptr) << "round " << round << " label " << l;
        }
        // A second walk, because a forward jump comes before the marker it aims at, and all
        // markers must be known before the first jump is judged.
        for (const uint8_t *ip = p.opcodes; ip < end; ip += ox_bytecode_instruction_size(ip)) {
            ox_bc_operand_kind_t kind = ox_bc_opcode_info(ip[0]).operand;
            if (!ox_bc_operand_is_label(kind)) {
                continue;
            }
            const uint8_t *q = ip + 1;
            // Whether the offset is signed depends on the opcode, and using the wrong reading
            // would shift the target by the bias. The decoder leaves q at the end of the offset,
            // the point from which it is measured.
            ptrdiff_t offset = ox_bc_decode_jump(&q, ox_bc_jump_is_signed(ip[0]));
            const uint8_t *target = q + offset;
            ASSERT_GE(target, p.opcodes);
            ASSERT_LT(target, end);
            bool on_marker = false;
            for (const uint8_t *m : marker) {
                on_marker |= m == target;
            }
            EXPECT_TRUE(on_marker) << "round " << round << " jump at " << (ip - p.opcodes);
        }
    }
}

// ---------------------------------------------------------------------------
// Lines.

TEST_F(EmitTest, LineTableFromSourceLines) {
    Rig rig;
    rig.init("f", 0);
    auto body = [](emit_t *e) {
        ox_emit_bc_set_source_line(e, 1);
        emit_filler(e, 10);
        // Closes the stretch before it: 10 bytes of code and 40 lines forward. So many lines do
        // not fit the one-byte entry, hence 0x8A with the bytes in its low bits and 0x28 for the
        // lines.
        ox_emit_bc_set_source_line(e, 41);
        emit_filler(e, 40);
        // Forty bytes exceed the 31 that a one-byte entry can hold, so the stretch is split: 0x1F
        // is 31 bytes and no lines, and 0x49 is 9 bytes with 2 in the line bits, 2 * 32 + 9.
        ox_emit_bc_set_source_line(e, 43);
        ox_emit_bc_set_source_line(e, 42);  // not greater: nothing
        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE);
        ox_emit_bc_return_value(e);
    };
    vm_raised r = emit_passes(rig, body);
    ASSERT_EQ(r.type, nullptr) << r.message;
    Bytes data = rig.fun_data();
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 7), (Bytes{
                                                         0x00,
                                                         0x0A,        // n_info 5
                                                         0x01,        // name
                                                         0x8A, 0x28,  // 10 bytes, 40 lines: one two-byte entry
                                                         0x1F, 0x49,  // 40 bytes, 2 lines: 31 bytes, then 9 and 2 lines
                                                     }));
    ox_bytecode_prelude_t p;
    ox_bytecode_prelude_decode(rig.scope.raw_code->fun_data, &p);
    struct {
        size_t offset, line;
    } lookups[] = {{0, 1}, {9, 1}, {10, 41}, {49, 41}, {50, 43}, {51, 43}};
    for (auto l : lookups) {
        EXPECT_EQ(ox_bytecode_get_source_line(p.line_info, p.line_info_top, l.offset), l.line) << l.offset;
    }

    // Optimisation level 3 drops the line table.
    Rig bare;
    bare.init("f", 0);
    OX_STATE_VM(ox_optimise_value) = 3;
    r = emit_passes(bare, body);
    // Restored before the assertion below, which leaves the test when it fails and would otherwise
    // let the level carry over. An exception cannot skip this line, since emit_passes catches it.
    OX_STATE_VM(ox_optimise_value) = 0;
    ASSERT_EQ(r.type, nullptr) << r.message;
    EXPECT_EQ(bare.fun_data()[1], 0x02);  // n_info 1: the name only
}

// ---------------------------------------------------------------------------
// Constants.

TEST_F(EmitTest, ConstantsAreSharedOnlyWhenStrictlyEqual) {
    Rig rig;
    rig.init("f", 0);
    struct Pair {
        const char *what;
        ox_obj_t a, b;
        bool shared;
    };
    ox_obj_t one = OX_OBJ_NEW_SMALL_INT(1);
    ox_obj_t two_items[] = {one, ox_obj_new_float(2.0f)};
    ox_obj_t zero_items[] = {ox_obj_new_float(0.0f)};
    // Zero and minus zero compare equal as numbers, so sharing by ordinary equality would lose the
    // sign. The tuple cases check that the strict comparison also reaches into the items.
    ox_obj_t neg_zero_items[] = {ox_obj_new_float(-0.0f)};
    ox_obj_t true_items[] = {ox_const_true};
    // The pairs marked as shared are built by separate calls, so that they test equality of type
    // and value, not just the same object handed in twice.
    Pair pairs[] = {
        {"equal tuples", ox_obj_new_tuple(2, two_items), ox_obj_new_tuple(2, two_items), true},
        {"0.0 and -0.0", ox_obj_new_float(0.0f), ox_obj_new_float(-0.0f), false},
        {"(0.0,) and (-0.0,)", ox_obj_new_tuple(1, zero_items), ox_obj_new_tuple(1, neg_zero_items), false},
        {"(1,) and (True,)", ox_obj_new_tuple(1, &one), ox_obj_new_tuple(1, true_items), false},
        {"complex zeros", ox_obj_new_complex(0.0f, 0.0f), ox_obj_new_complex(0.0f, -0.0f), false},
        {"equal complex", ox_obj_new_complex(1.5f, -2.0f), ox_obj_new_complex(1.5f, -2.0f), true},
        {"equal big ints", ox_obj_new_int_from_ll(1LL << 40), ox_obj_new_int_from_ll(1LL << 40), true},
        {"equal strings", ox_obj_new_str("a long text", 11), ox_obj_new_str("a long text", 11), true},
        {"1 and 1.0", one, ox_obj_new_float(1.0f), false},
    };
    for (const Pair &pair : pairs) {
        SCOPED_TRACE(pair.what);
        size_t ia = 0, ib = 0;
        vm_raised r = vm_catch([&] {
            // Returns the index of an equal constant already in the table, or of a new entry. All
            // pairs go into one table, so equal indices mean one shared entry.
            ia = ox_emit_common_use_const_obj(&rig.ec, pair.a);
            ib = ox_emit_common_use_const_obj(&rig.ec, pair.b);
        });
        ASSERT_EQ(r.type, nullptr) << r.message;
        EXPECT_EQ(ia == ib, pair.shared);
    }
}

TEST_F(EmitTest, ConstantOperandsIndexTheModuleTable) {
    Rig rig;
    rig.init("f", 0);
    ox_obj_t big = ox_obj_new_int_from_ll(1LL << 40);
    vm_raised r = emit_passes(rig, [&](emit_t *e) {
        // The ellipsis has no opcode of its own here, unlike None and True; it goes through the
        // object table and takes index 0.
        ox_emit_bc_load_const_tok(e, OX_TOKEN_ELLIPSIS);
        ox_emit_bc_load_const_obj(e, big);
        // Builds a new object in each pass, and every one of them must resolve to index 1, or the
        // table would grow from pass to pass.
        ox_emit_bc_load_const_obj(e, ox_obj_new_int_from_ll(1LL << 40));  // the same constant
        ox_emit_bc_pop_top(e);
        ox_emit_bc_pop_top(e);
        ox_emit_bc_return_value(e);
    });
    ASSERT_EQ(r.type, nullptr) << r.message;
    Bytes data = rig.fun_data();
    EXPECT_EQ(Bytes(data.begin() + 3, data.end()), (Bytes{0x23, 0x00, 0x23, 0x01, 0x23, 0x01, 0x59, 0x59, 0x63}));
    ox_module_context_t context = {};
    r = vm_catch([&] { ox_emit_common_fill_module_context(&rig.ec, &context); });
    ASSERT_EQ(r.type, nullptr);
    EXPECT_EQ(context.constants.obj_table[0], ox_const_ellipsis);
    // The entry is the object that was handed in first; the equal ones made later were matched
    // against it and not stored.
    EXPECT_EQ(context.constants.obj_table[1], big);
}

TEST_F(EmitTest, ContextTablesOfImpossibleSizeRaiseMemoryError) {
    ox_module_context_t context = {};
    // At two bytes for each name this product wraps to exactly 0, so an unchecked allocation would
    // appear to succeed with no room for the names.
    vm_raised r = vm_catch([&] { ox_module_context_alloc_tables(&context, SIZE_MAX / 2 + 1, 1); });
    EXPECT_EQ(r.type, &ox_type_MemoryError);
    // Here the names are few and the objects fill nearly the whole size range or more, so the sum
    // of both tables must be checked as well as the single products.
    r = vm_catch([&] { ox_module_context_alloc_tables(&context, 4, SIZE_MAX / 4); });
    EXPECT_EQ(r.type, &ox_type_MemoryError);
    r = vm_catch([&] { ox_module_context_alloc_tables(&context, 3, 2); });
    ASSERT_EQ(r.type, nullptr);
    // Three 16-bit entries round up to two words; the objects follow.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(context.constants.obj_table) -
                  reinterpret_cast<uint8_t *>(context.constants.qstr_table),
              8);
}

}  // namespace
