// Non-local return: handler nesting, the Python-stack mark, jump callbacks
// and the jump with no handler.
#include <gtest/gtest.h>

#include <csetjmp>
#include <string>

#include "py/misc.h"
#include "py/nlr.h"
#include "py/ox_state.h"
#include "py/runtime.h"
#include "supervisor/safe_mode.h"
#include "vm_fixture.h"

namespace {

// Drives the non-local jump machinery from several call depths and checks what each jump leaves
// behind. Three per-thread chains are involved: the handler buffers at nlr_top, the jump callbacks
// at nlr_jump_callback_top and the Python stack. A jump lands in the innermost buffer, whose
// nlr_push then returns a second time with a non-zero result. On the way it runs newer callbacks
// and releases newer stack memory. Tests that touch a chain expect it back in its earlier state at
// the end, since buffers and nodes live in frames about to vanish.
class NlrTest : public VmTest {};

ox_obj_t word(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }

// Frames that a jump skips; noinline keeps each one a real frame.
// Reached through a pointer so that the compiler keeps every frame.
void (*volatile jump_through)(ox_obj_t) = nlr_jump;

// Recurses until depth is 0 and only then jumps, so a depth of 5 puts six of these frames between
// the jump and the handler. The returns matter only if the jump comes back, in which case control
// reaches the caller's FAIL().
__attribute__((noinline)) void jump_from_depth(int depth, ox_obj_t val) {
    if (depth == 0) {
        jump_through(val);
        return;
    }
    jump_from_depth(depth - 1, val);
}

TEST_F(NlrTest, NestedHandlersCatchInnermostFirstAndRestoreTheChain) {
    nlr_buf_t *before = OX_STATE_THREAD(nlr_top);
    nlr_buf_t outer;
    // Volatile because it is written after nlr_push(&outer) has returned once and read after it
    // returns again. A plain local could be held in a register that the jump rolls back to -1.
    volatile int inner_caught = -1;
    if (nlr_push(&outer) == 0) {
        nlr_buf_t inner;
        if (nlr_push(&inner) == 0) {
            EXPECT_EQ(OX_STATE_THREAD(nlr_top), &inner);
            EXPECT_EQ(inner.prev, &outer);
            jump_from_depth(5, word(1));
            FAIL() << "nlr_jump returned";
        } else {
            inner_caught = int(OX_OBJ_SMALL_INT_VALUE(inner.ret_val));
            // The jump unlinked the inner buffer: the outer one is innermost now.
            EXPECT_EQ(OX_STATE_THREAD(nlr_top), &outer);
        }
        // This runs in the zero branch of the outer push, after the inner catch, so the same
        // function now reaches `outer`.
        jump_from_depth(3, word(2));
        FAIL() << "nlr_jump returned";
    } else {
        EXPECT_EQ(inner_caught, 1);
        EXPECT_EQ(OX_OBJ_SMALL_INT_VALUE(outer.ret_val), 2);
        EXPECT_EQ(OX_STATE_THREAD(nlr_top), before);
    }
}

// Both pushes are undone by nlr_pop alone, without a jump: the first pop uncovers `a`, the second
// the handler that was there at entry.
TEST_F(NlrTest, PopUnlinksExactlyOneBuffer) {
    nlr_buf_t *before = OX_STATE_THREAD(nlr_top);
    nlr_buf_t a, b;
    ASSERT_EQ(nlr_push(&a), 0);
    ASSERT_EQ(nlr_push(&b), 0);
    nlr_pop();
    EXPECT_EQ(OX_STATE_THREAD(nlr_top), &a);
    nlr_pop();
    EXPECT_EQ(OX_STATE_THREAD(nlr_top), before);
}

TEST_F(NlrTest, JumpReleasesThePythonStackTakenSinceThePush) {
    void *below = ox_pystack_alloc(16);
    size_t mark = ox_pystack_usage();
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        // Neither block is freed by hand; the jump has to give back both.
        ox_pystack_alloc(64);
        ox_pystack_alloc(128);
        EXPECT_GT(ox_pystack_usage(), mark);
        nlr_jump(word(0));
    }
    // Reached by the second return of nlr_push, where the condition is false and the branch is
    // skipped.
    EXPECT_EQ(ox_pystack_usage(), mark);
    // What was taken before the push survives the jump.
    ox_pystack_free(below);
    EXPECT_LT(ox_pystack_usage(), mark);
}

// ---------------------------------------------------------------------------
// Jump callbacks.

std::string callback_log;

// `node` has to stay the first member: log_callback receives the node's address and casts it to
// the whole record to reach `tag`.
struct logged_node_t {
    nlr_jump_callback_node_t node;
    char tag;
};

void log_callback(void *ctx) { callback_log += static_cast<logged_node_t *>(ctx)->tag; }

// Registers a callback in a frame deeper than the caller's, then goes on
// deeper still (`then`) while the node stays alive.
template <typename F> __attribute__((noinline)) void with_callback(char tag, F &&then) {
    logged_node_t n;
    n.tag = tag;
    nlr_push_jump_callback(&n.node, log_callback);
    then();
    // Unlinks the node without running it when `then` returns normally. When `then` jumps, this
    // line is skipped and the jump itself must unlink the node before the frame is lost.
    nlr_pop_jump_callback(false);
}

TEST_F(NlrTest, JumpRunsOnlyCallbacksNewerThanTheCatchingBufferNewestFirst) {
    callback_log.clear();
    nlr_buf_t outer;
    if (nlr_push(&outer) == 0) {
        with_callback('a', [&] {
            nlr_buf_t inner;
            if (nlr_push(&inner) == 0) {
                with_callback('b', [] { with_callback('c', [] { nlr_jump(word(1)); }); });
            }
            // Only the two nodes registered after `inner` ran, newest first.
            EXPECT_EQ(callback_log, "cb");
            // Node 'a' is older than `inner` and still linked here. The mark separates the two
            // jumps in the log, so the second one, to `outer`, must add exactly "a" after it.
            callback_log += '|';
            nlr_jump(word(2));
        });
    }
    EXPECT_EQ(callback_log, "cb|a");
    EXPECT_EQ(OX_STATE_THREAD(nlr_jump_callback_top), nullptr);
}

TEST_F(NlrTest, PoppedCallbackRunsOnlyWhenAsked) {
    callback_log.clear();
    logged_node_t n1{{}, 'x'};
    logged_node_t n2{{}, 'y'};
    nlr_push_jump_callback(&n1.node, log_callback);
    nlr_push_jump_callback(&n2.node, log_callback);
    // Drops n2 silently, so 'y' does not appear in the log; the pop with true below then runs n1
    // and logs 'x'.
    nlr_pop_jump_callback(false);
    EXPECT_EQ(OX_STATE_THREAD(nlr_jump_callback_top), &n1.node);
    nlr_pop_jump_callback(true);
    EXPECT_EQ(callback_log, "x");
    EXPECT_EQ(OX_STATE_THREAD(nlr_jump_callback_top), nullptr);
}

TEST_F(NlrTest, SavedNamespacesComeBackWhenAnExceptionPasses) {
    ox_obj_dict_t *globals = OX_STATE_THREAD(dict_globals);
    ox_obj_dict_t *locals = OX_STATE_THREAD(dict_locals);
    ox_obj_t temp = ox_obj_new_dict(0);
    vm_raised r = vm_catch([&] {
        nlr_jump_callback_node_globals_locals_t saved;
        // Both pointers are filled in before the node is registered, because the callback restores
        // whatever the record holds when the exception passes.
        saved.globals = globals;
        saved.locals = locals;
        nlr_push_jump_callback(&saved.callback, ox_globals_locals_set_from_nlr_jump_callback);
        OX_STATE_THREAD(dict_globals) = OX_OBJ_TO_PTR<ox_obj_dict_t>(temp);
        OX_STATE_THREAD(dict_locals) = OX_OBJ_TO_PTR<ox_obj_dict_t>(temp);
        ox_raise_ValueError(nullptr);
    });
    EXPECT_EQ(r.type, &ox_type_ValueError);
    EXPECT_EQ(OX_STATE_THREAD(dict_globals), globals);
    EXPECT_EQ(OX_STATE_THREAD(dict_locals), locals);
}

int cleanup_calls;
void count_cleanup(void *arg) { cleanup_calls += *static_cast<int *>(arg); }

TEST_F(NlrTest, NativeCleanUpRunsWhenAnExceptionPasses) {
    cleanup_calls = 0;
    // The callback adds this weight to a counter that starts at 0, so a total of 3 means one call
    // with the right argument; two calls would give 6.
    static int weight = 3;
    vm_raised r = vm_catch([&] {
        nlr_jump_callback_node_call_function_1_t cleanup;
        cleanup.func = count_cleanup;
        cleanup.arg = &weight;
        nlr_push_jump_callback(&cleanup.callback, ox_call_function_1_from_nlr_jump_callback);
        ox_raise_RuntimeError(nullptr);
    });
    EXPECT_EQ(r.type, &ox_type_RuntimeError);
    EXPECT_EQ(cleanup_calls, 3);
}

// ---------------------------------------------------------------------------
// A jump with no handler resets into safe mode.

jmp_buf escape_from_safe_mode;
safe_mode_t reason_seen;
safe_mode_exit_t exit_seen;

// Stands in for the real exit, which must not return. It stores both arguments first and then
// leaves by longjmp to the setjmp in the test below.
[[noreturn]] void escape_exit(safe_mode_t reason, safe_mode_exit_t how) {
    reason_seen = reason;
    exit_seen = how;
    longjmp(escape_from_safe_mode, 1);
}

TEST_F(NlrTest, JumpWithoutHandlerResetsIntoSafeModeForNlrJumpFail) {
    nlr_buf_t *saved_top = OX_STATE_THREAD(nlr_top);
    safe_mode_exit_fn_t saved_exit = safe_mode_set_exit_fn(escape_exit);
    // Cleared so that a value left from earlier cannot pass for the expected reason.
    reason_seen = SAFE_MODE_NONE;
    if (setjmp(escape_from_safe_mode) == 0) {
        OX_STATE_THREAD(nlr_top) = nullptr;
        nlr_jump(word(7));
    }
    // The handler chain and the exit function are put back before the checks, so that even a
    // failing check leaves later code with its handlers.
    OX_STATE_THREAD(nlr_top) = saved_top;
    safe_mode_set_exit_fn(saved_exit);
    EXPECT_EQ(reason_seen, SAFE_MODE_NLR_JUMP_FAIL);
    EXPECT_EQ(exit_seen, safe_mode_exit_t::RESET);
}

}  // namespace
