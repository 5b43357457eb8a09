// Interpreter instances: start-up state, the stored traceback, the
// collector's refusal to allocate once the instance is gone, and the outer
// heap's limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <zephyr/autoconf.h>

#include "py/gc.h"
#include "py/misc.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/ox_config.h"
#include "py/ox_state.h"
#include "py/runtime.h"
#include "shared/readline/readline.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/tavrix_main.h"
#include "supervisor/vm_state.h"
#include "supervisor_fixture.h"

namespace {

// There is no TearDown, so each test must pair its own start_mp with cleanup_after_vm. The board
// is set up once per process, and the outer heap carries over from test to test; usage is
// therefore compared with a baseline taken inside the test, never with zero.
class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override { supervisor_board_up(); }
};

// Copies by length into a std::string, so the result does not depend on a terminator or on the
// instance's heap staying alive.
std::string str_of(ox_obj_t s) {
    size_t len = 0;
    const char *data = ox_obj_str_get_data(s, &len);
    return std::string(data, len);
}

TEST_F(InstanceTest, StartsWithTheRunStateAProgramSees) {
    start_mp(SAFE_MODE_NONE);
    EXPECT_TRUE(vm_is_running());
    EXPECT_TRUE(gc_alloc_possible());
    size_t n = 0;
    ox_obj_t *items = nullptr;
    ox_obj_list_get(OX_STATE_VM(sys_path), &n, &items);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(str_of(items[0]), "");
    EXPECT_EQ(str_of(items[1]), "/");
    EXPECT_EQ(str_of(items[2]), "/lib");
    ox_obj_list_get(OX_STATE_VM(sys_argv), &n, &items);
    EXPECT_EQ(n, 0u);
    // The limit is a size, the stack's extent less the margin, while stack_top is an address.
    EXPECT_EQ(OX_STATE_THREAD(stack_limit), port_stack_get_size() - OX_CSTACK_MARGIN);
    EXPECT_EQ(OX_STATE_THREAD(stack_top), reinterpret_cast<char *>(port_stack_get_top()));
    cleanup_after_vm(OX_OBJ_NULL);
    EXPECT_FALSE(vm_is_running());
}

// The prompt's history lives in the heap of the instance that recorded it;
// the next instance must not see it.
TEST_F(InstanceTest, HistoryDoesNotOutliveItsHeap) {
    start_mp(SAFE_MODE_NONE);
    readline_push_history("x = 1");
    ASSERT_NE(OX_STATE_VM(readline_hist)[0], nullptr);
    cleanup_after_vm(OX_OBJ_NULL);
    start_mp(SAFE_MODE_NONE);
    for (const char *entry : OX_STATE_VM(readline_hist)) {
        EXPECT_EQ(entry, nullptr);
    }
    // A slot left over from the first instance would make this comparison read a heap that has
    // ended. Landing in slot 0 also shows that the equal text was not taken for a repeat.
    readline_push_history("x = 1");  // compares against the newest entry
    EXPECT_STREQ(OX_STATE_VM(readline_hist)[0], "x = 1");
    cleanup_after_vm(OX_OBJ_NULL);
}

TEST_F(InstanceTest, AllocationAfterTeardownResetsIntoSafeMode) {
    start_mp(SAFE_MODE_NONE);
    EXPECT_NE(gc_alloc(16, 0), nullptr);
    cleanup_after_vm(OX_OBJ_NULL);
    EXPECT_FALSE(gc_alloc_possible());
    safe_mode_caught caught = catch_safe_mode([] { gc_alloc(16, 0); });
    EXPECT_TRUE(caught.called);
    EXPECT_EQ(caught.reason, SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
    EXPECT_EQ(caught.how, safe_mode_exit_t::RESET);
    // The variant that may fail must reset as well, not just return null. catch_safe_mode clears
    // its record first, so called can only be true because of this second call.
    caught = catch_safe_mode([] { m_malloc_maybe(100); });
    EXPECT_TRUE(caught.called);
    EXPECT_EQ(caught.reason, SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
}

TEST_F(InstanceTest, TeardownReturnsEveryOuterHeapBlock) {
    start_mp(SAFE_MODE_NONE);
    cleanup_after_vm(OX_OBJ_NULL);
    // Measured after one full cycle, so anything the first instance sets up for good belongs to
    // the baseline and does not count as a leak.
    size_t used = port_heap_get_used_size();
    for (int i = 0; i < 3; i++) {
        start_mp(SAFE_MODE_NONE);
        // Make the heap grow by an extra area from the outer heap.
        for (int j = 0; j < 256; j++) {
            // The strings stay reachable through sys_argv, so a collection cannot reclaim them:
            // 256 times 26 is 6656 bytes of text per run, before any overhead.
            ox_obj_list_append(OX_STATE_VM(sys_argv), ox_obj_new_str("0123456789abcdef0123456789", 26));
        }
        cleanup_after_vm(OX_OBJ_NULL);
        EXPECT_EQ(port_heap_get_used_size(), used) << "run " << i;
    }
}

// The steps build on each other, since each one checks what the previous ending left stored. The
// text is read after cleanup, so it has to outlive the heap that held the exception.
TEST_F(InstanceTest, KeepsTheTracebackTextOfTheLastUncaughtException) {
    start_mp(SAFE_MODE_NONE);
    cleanup_after_vm(ox_obj_new_exception_msg(&ox_type_ValueError, OX_ERROR_TEXT("bad value")));
    ASSERT_NE(supervisor_previous_traceback(), nullptr);
    EXPECT_STREQ(supervisor_previous_traceback(), "ValueError: bad value\n");

    // A prompt visit leaves it alone.
    start_mp(SAFE_MODE_NONE);
    // The sentinel marks a prompt visit and keeps the stored text, whereas OX_OBJ_NULL, used at
    // the end, clears it.
    cleanup_after_vm(OX_OBJ_SENTINEL);
    ASSERT_NE(supervisor_previous_traceback(), nullptr);
    EXPECT_STREQ(supervisor_previous_traceback(), "ValueError: bad value\n");

    // A reload request is not a failure worth keeping.
    start_mp(SAFE_MODE_NONE);
    cleanup_after_vm(&OX_STATE_VM(ox_reload_exception));
    EXPECT_EQ(supervisor_previous_traceback(), nullptr);

    // The reload left nothing stored, so this failure gives the final clean ending something to
    // clear. Without a message, the colon and space still appear.
    start_mp(SAFE_MODE_NONE);
    cleanup_after_vm(ox_obj_new_exception(&ox_type_KeyboardInterrupt));
    ASSERT_NE(supervisor_previous_traceback(), nullptr);
    EXPECT_STREQ(supervisor_previous_traceback(), "KeyboardInterrupt: \n");

    start_mp(SAFE_MODE_NONE);
    cleanup_after_vm(OX_OBJ_NULL);
    EXPECT_EQ(supervisor_previous_traceback(), nullptr);
}

TEST_F(InstanceTest, FreeingAnObjectGoesToTheHeapItLivesIn) {
    start_mp(SAFE_MODE_NONE);
    void *collected = m_malloc(32);
    // Taken after the collected block exists, so any outer memory that allocation needed is
    // already counted.
    size_t used = port_heap_get_used_size();
    void *outer = port_malloc(100, false);
    ASSERT_NE(outer, nullptr);
    EXPECT_GT(port_heap_get_used_size(), used);
    tavrix_free_obj(OX_OBJ_FROM_PTR(outer));
    EXPECT_EQ(port_heap_get_used_size(), used);
    tavrix_free_obj(OX_OBJ_FROM_PTR(collected));
    EXPECT_EQ(gc_nbytes(collected), 0u);
    // None lives in neither heap, so freeing it must change nothing.
    tavrix_free_obj(ox_const_none);
    EXPECT_EQ(port_heap_get_used_size(), used);
    cleanup_after_vm(OX_OBJ_NULL);
}

TEST_F(InstanceTest, BehindAFullPoolOnlyTheCLibrarysArenaIsLeft) {
    EXPECT_EQ(port_malloc(256 * 1024, false), nullptr) << "more than the board's RAM";
    std::vector<void *> pool_blocks;
    // Each pass takes the largest free block until none of 64 bytes remains, which leaves the pool
    // unable to serve the half-arena requests below.
    for (size_t largest; (largest = port_heap_get_largest_free_size()) >= 64;) {
        void *block = port_malloc(largest, false);
        ASSERT_NE(block, nullptr) << largest;
        pool_blocks.push_back(block);
    }
    constexpr size_t half = CONFIG_COMMON_LIBC_MALLOC_ARENA_SIZE / 2;
    void *first = port_malloc(half, false);
    ASSERT_NE(first, nullptr) << "the C library's arena serves what the pool cannot";
    // Two halves would fill the arena exactly, so the first block's header already leaves too
    // little for the second.
    EXPECT_EQ(port_malloc(half, false), nullptr) << "each block's header counts against the arena";
    // A failed realloc leaves the old block valid, so first still has to be freed.
    EXPECT_EQ(port_realloc(first, CONFIG_COMMON_LIBC_MALLOC_ARENA_SIZE, false), nullptr);
    port_free(first);
    void *again = port_malloc(half, false);
    EXPECT_NE(again, nullptr) << "a freed block goes back to the arena";
    port_free(again);
    // Later tests in the process share this pool, so every block must go back.
    for (void *block : pool_blocks) {
        port_free(block);
    }
}

}  // namespace
