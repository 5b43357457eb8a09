// The collected heap: block layout, first-fit allocation, reallocation,
// marking (including mark-stack overflow), finalisers, growth from the outer
// heap and the return of empty areas; the allocation front end; the Python
// stack and the machine-stack check.

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "py/gc.h"
#include "py/misc.h"
#include "py/objfun.h"
#include "py/ox_state.h"
#include "supervisor/port_heap.h"
#include "supervisor/safe_mode.h"
#include "tests/unit/vm_fixture.h"

namespace {

constexpr size_t kBlock = 16;

// A collected heap of its own over a static buffer, with no interpreter
// instance: the allocator alone. Collections that must not see the machine
// stack are run from explicit roots (collect_from).
class GcTest : public ::testing::Test {
protected:
    static constexpr size_t kHeapBytes = 8192;
    alignas(16) static inline uint8_t heap[kHeapBytes];

    void SetUp() override {
        std::memset(heap, 0x5A, sizeof heap);
        ox_pystack_init(nullptr, nullptr);
        gc_init(heap, heap + sizeof heap);
    }
    void TearDown() override {
        gc_deinit();
        OX_STATE_THREAD(gc_lock_depth) = 0;
    }

    static void collect_from(std::initializer_list<void *> roots) {
        gc_collect_start();
        for (void *r : roots) {
            gc_collect_ptr(r);
        }
        gc_collect_end();
    }
    static size_t n_areas() {
        size_t n = 0;
        for (ox_state_mem_area_t *a = &OX_STATE_MEM(area); a != nullptr; a = a->next) {
            n++;
        }
        return n;
    }
    static size_t area_blocks(const ox_state_mem_area_t *a) { return a->gc_alloc_table_byte_len * 4; }
    static size_t block_index(const void *p) {
        return (static_cast<const uint8_t *>(p) - OX_STATE_MEM(area).gc_pool_start) / kBlock;
    }
    static bool flag_bit(const uint8_t *table, size_t block) { return (table[block / 8] >> (block % 8)) & 1; }
    static bool has_finaliser_bit(const void *p) {
        return flag_bit(OX_STATE_MEM(area).gc_finaliser_table_start, block_index(p));
    }
    static bool has_scan_bit(const void *p) {
        return flag_bit(OX_STATE_MEM(area).gc_collect_table_start, block_index(p));
    }
    static gc_info_t info() {
        gc_info_t i;
        gc_info(&i);
        return i;
    }
    static bool alive(const void *p) { return gc_nbytes(p) != 0; }
};

// ---------------------------------------------------------------------------
// Layout.

TEST_F(GcTest, AreaLayoutFollowsTheTableFormula) {
    // 8192 bytes: A = 8191 * 8 / 528 = 124 table bytes, so 496 blocks.
    const ox_state_mem_area_t &a = OX_STATE_MEM(area);
    EXPECT_EQ(a.gc_alloc_table_byte_len, 124u);
    EXPECT_EQ(a.gc_alloc_table_start, heap);
    EXPECT_EQ(a.gc_finaliser_table_start, heap + 124 + 1);
    EXPECT_EQ(a.gc_collect_table_start, heap + 124 + 1 + 62);
    EXPECT_EQ(a.gc_pool_end, heap + sizeof heap);
    EXPECT_EQ(a.gc_pool_start, heap + sizeof heap - 64 * 124);
    EXPECT_EQ(info().total, 64u * 124u);
    EXPECT_EQ(info().free, 64u * 124u);
}

TEST_F(GcTest, TablesNeverOverlapThePoolForAnyRegionSize) {
    // Regions of 66 * A + 1 bytes with A odd put the formula's last flag
    // byte on the pool's first byte; the area must shrink instead.
    for (size_t total = 67; total < 2200; total++) {
        gc_init(heap, heap + total);
        const ox_state_mem_area_t &a = OX_STATE_MEM(area);
        size_t ftb = (a.gc_alloc_table_byte_len * 4 + 7) / 8;
        ASSERT_LE(a.gc_collect_table_start + ftb, a.gc_pool_start) << "region of " << total << " bytes";
        ASSERT_LE(a.gc_pool_end, heap + total);
        ASSERT_GE(a.gc_alloc_table_byte_len + 1, (total - 1) * 8 / 528) << "region of " << total << " bytes";
    }
}

// ---------------------------------------------------------------------------
// Allocation.

TEST_F(GcTest, ZeroBytesGiveNullAndSeventeenTakeTwoZeroedBlocks) {
    EXPECT_EQ(gc_alloc(0, 0), nullptr);
    EXPECT_EQ(m_malloc(0), nullptr);  // the raising form does not raise for 0
    EXPECT_EQ(m_malloc_maybe(0), nullptr);

    // Dirty two blocks, free them, and take 17 bytes: first fit reuses them,
    // and all 32 bytes come back zeroed.
    auto *dirty = static_cast<uint8_t *>(gc_alloc(32, 0));
    std::memset(dirty, 0xEE, 32);
    gc_free(dirty);
    auto *p = static_cast<uint8_t *>(gc_alloc(17, 0));
    ASSERT_EQ(p, dirty);
    EXPECT_EQ(gc_nbytes(p), 32u);
    for (size_t i = 0; i < 32; i++) {
        ASSERT_EQ(p[i], 0) << "byte " << i;
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
}

TEST_F(GcTest, FirstFitReusesTheFirstHoleThatIsLargeEnough) {
    void *a = gc_alloc(16, 0);
    void *b = gc_alloc(32, 0);  // blocks 1-2
    void *c = gc_alloc(16, 0);  // block 3
    gc_free(b);
    void *wide = gc_alloc(48, 0);  // three blocks do not fit the 2-block hole
    EXPECT_EQ(block_index(wide), 4u);
    void *d = gc_alloc(16, 0);
    EXPECT_EQ(d, b);
    void *e = gc_alloc(16, 0);
    EXPECT_EQ(block_index(e), 2u);
    (void)a;
    (void)c;
}

TEST_F(GcTest, SingleBlockAllocationsMoveTheHintAndFreeingLowersIt) {
    ox_state_mem_area_t &area = OX_STATE_MEM(area);
    void *blocks[9];
    for (size_t i = 0; i < 9; i++) {
        blocks[i] = gc_alloc(16, 0);
        ASSERT_EQ(block_index(blocks[i]), i);
        EXPECT_EQ(area.gc_last_free_atb_index, (i + 1) / 4) << "after block " << i;
    }
    EXPECT_EQ(area.gc_last_used_block, 8u);
    // A multi-block allocation leaves the hint where it is.
    void *wide = gc_alloc(64, 0);
    EXPECT_EQ(block_index(wide), 9u);
    EXPECT_EQ(area.gc_last_free_atb_index, 2u);
    EXPECT_EQ(area.gc_last_used_block, 12u);
    gc_free(blocks[1]);
    EXPECT_EQ(area.gc_last_free_atb_index, 0u);
    EXPECT_EQ(gc_alloc(16, 0), blocks[1]);
}

TEST_F(GcTest, AllocationFlagsSetTheFinaliserAndScanBits) {
    struct Case {
        unsigned flags;
        bool finaliser;
        bool scan;
    } cases[] = {
        {0, false, true},
        {GC_ALLOC_FLAG_HAS_FINALISER, true, true},
        {GC_ALLOC_FLAG_DO_NOT_SCAN, false, false},
        {GC_ALLOC_FLAG_HAS_FINALISER | GC_ALLOC_FLAG_DO_NOT_SCAN, true, false},
    };
    for (const Case &c : cases) {
        // The same block each time, so stale bits would show.
        void *p = gc_alloc(16, c.flags);
        EXPECT_EQ(has_finaliser_bit(p), c.finaliser) << "flags " << c.flags;
        EXPECT_EQ(has_scan_bit(p), c.scan) << "flags " << c.flags;
        gc_free(p);
        EXPECT_FALSE(has_finaliser_bit(p));
    }
    // The front end: scanned unless "without collect", finaliser on request.
    void *scanned = m_malloc(16);
    void *plain = m_malloc_without_collect(16);
    void *fin = m_malloc_helper(16, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT | M_MALLOC_WITH_FINALISER);
    EXPECT_TRUE(has_scan_bit(scanned));
    EXPECT_FALSE(has_scan_bit(plain));
    EXPECT_TRUE(has_scan_bit(fin) && has_finaliser_bit(fin));
}

TEST_F(GcTest, ImpossibleSizesAnswerNullInsteadOfAShortBlock) {
    OX_STATE_MEM(gc_auto_collect_enabled) = 0;
    size_t sizes[] = {SIZE_MAX, SIZE_MAX - 8, SIZE_MAX - 15, SIZE_MAX / 2, 0x7FFFFFF0u};
    for (size_t n : sizes) {
        EXPECT_EQ(gc_alloc(n, 0), nullptr) << n;
        EXPECT_EQ(m_malloc_maybe(n), nullptr) << n;
    }
    EXPECT_EQ(n_areas(), 1u);
    // A product that wraps to a small number must not become a small block.
    EXPECT_EQ(m_new_maybe<uint32_t>(0x40000001u), nullptr);
    EXPECT_EQ(m_array_bytes_saturated(0x40000001u, 4), SIZE_MAX);

    void *p = gc_alloc(16, 0);
    EXPECT_EQ(gc_realloc(p, SIZE_MAX, true), nullptr);
    EXPECT_EQ(gc_nbytes(p), 16u);
}

// ---------------------------------------------------------------------------
// Freeing and reallocation.

TEST_F(GcTest, ShrinkingKeepsTheAddressAndFreesTheTail) {
    void *p = gc_alloc(5 * kBlock, 0);
    gc_info_t before = info();
    void *q = gc_realloc(p, kBlock, false);
    EXPECT_EQ(q, p);
    EXPECT_EQ(gc_nbytes(p), kBlock);
    gc_info_t after = info();
    EXPECT_EQ(after.used, before.used - 4 * kBlock);
    EXPECT_EQ(after.free, before.free + 4 * kBlock);
    // The freed tail is usable at once, right behind the shrunk block.
    void *next = gc_alloc(4 * kBlock, 0);
    EXPECT_EQ(next, static_cast<uint8_t *>(p) + kBlock);
}

TEST_F(GcTest, GrowingUsesFollowingFreeBlocksInPlaceAndZeroesThem) {
    auto *p = static_cast<uint8_t *>(gc_alloc(2 * kBlock, 0));
    std::memset(p, 0x11, 2 * kBlock);
    auto *tail = static_cast<uint8_t *>(gc_alloc(2 * kBlock, 0));
    std::memset(tail, 0xEE, 2 * kBlock);
    gc_free(tail);
    auto *q = static_cast<uint8_t *>(gc_realloc(p, 4 * kBlock, false));
    ASSERT_EQ(q, p);
    EXPECT_EQ(gc_nbytes(p), 4 * kBlock);
    EXPECT_EQ(OX_STATE_MEM(area).gc_last_used_block, 3u);
    for (size_t i = 0; i < 4 * kBlock; i++) {
        ASSERT_EQ(p[i], i < 2 * kBlock ? 0x11 : 0) << "byte " << i;
    }
    EXPECT_EQ(gc_realloc(p, 4 * kBlock, false), p);  // same size: nothing to do
}

TEST_F(GcTest, GrowingPastANeighbourMovesAndKeepsTheAttributes) {
    // The first word (the type) stays zero, so no finaliser is ever looked up.
    auto *p = static_cast<uint8_t *>(gc_alloc(kBlock, GC_ALLOC_FLAG_HAS_FINALISER | GC_ALLOC_FLAG_DO_NOT_SCAN));
    std::memset(p + sizeof(void *), 0x42, kBlock - sizeof(void *));
    void *neighbour = gc_alloc(kBlock, 0);

    // Moving forbidden: null, and the block is left alone.
    EXPECT_EQ(gc_realloc(p, 3 * kBlock, false), nullptr);
    EXPECT_EQ(gc_nbytes(p), kBlock);
    EXPECT_EQ(p[kBlock - 1], 0x42);

    auto *q = static_cast<uint8_t *>(gc_realloc(p, 3 * kBlock, true));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    EXPECT_EQ(gc_nbytes(q), 3 * kBlock);
    EXPECT_FALSE(alive(p));
    EXPECT_TRUE(alive(neighbour));
    for (size_t i = sizeof(void *); i < kBlock; i++) {
        ASSERT_EQ(q[i], 0x42);
    }
    EXPECT_TRUE(has_finaliser_bit(q));
    EXPECT_FALSE(has_scan_bit(q));
    EXPECT_FALSE(has_finaliser_bit(p));

    void *scanned = gc_alloc(kBlock, 0);
    gc_alloc(kBlock, 0);  // a neighbour again
    void *moved = gc_realloc(scanned, 2 * kBlock, true);
    EXPECT_TRUE(has_scan_bit(moved));
    EXPECT_FALSE(has_finaliser_bit(moved));
}

TEST_F(GcTest, ReallocOfNullAllocatesAndToZeroFrees) {
    void *p = gc_realloc(nullptr, 20, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gc_nbytes(p), 2 * kBlock);
    EXPECT_TRUE(has_scan_bit(p));
    EXPECT_EQ(gc_realloc(p, 0, true), nullptr);
    EXPECT_FALSE(alive(p));
}

TEST_F(GcTest, InfoCountsAllocationsByLength) {
    gc_alloc(16, 0);
    gc_alloc(16, 0);
    void *two = gc_alloc(32, 0);
    gc_alloc(48, 0);
    gc_free(two);
    gc_info_t i = info();
    EXPECT_EQ(i.used, 5 * kBlock);
    EXPECT_EQ(i.free, i.total - 5 * kBlock);
    EXPECT_EQ(i.num_1block, 2u);
    EXPECT_EQ(i.num_2block, 0u);
    EXPECT_EQ(i.max_block, 3u);
    EXPECT_EQ(i.max_free, i.total / kBlock - 7);
    EXPECT_EQ(i.max_new_split, port_heap_get_largest_free_size());
}

// ---------------------------------------------------------------------------
// Marking and sweeping.

TEST_F(GcTest, OnlyAPointerToTheHeadKeepsAnAllocationAlive) {
    auto *a = static_cast<uint8_t *>(gc_alloc(2 * kBlock, 0));
    auto *b = static_cast<uint8_t *>(gc_alloc(kBlock, 0));
    auto *c = static_cast<uint8_t *>(gc_alloc(kBlock, 0));
    collect_from({a + kBlock, b + 4, c});
    EXPECT_FALSE(alive(a)) << "second block of a";
    EXPECT_FALSE(alive(b)) << "unaligned pointer into b";
    EXPECT_TRUE(alive(c));
}

TEST_F(GcTest, MarkingFollowsScannedContentsOnly) {
    auto **scanned = static_cast<void **>(gc_alloc(kBlock, 0));
    auto **opaque = static_cast<void **>(gc_alloc(kBlock, GC_ALLOC_FLAG_DO_NOT_SCAN));
    void *via_scanned = gc_alloc(kBlock, 0);
    void *via_opaque = gc_alloc(kBlock, 0);
    scanned[3] = via_scanned;  // any word of the block counts
    opaque[0] = via_opaque;
    collect_from({scanned, opaque});
    EXPECT_TRUE(alive(scanned));
    EXPECT_TRUE(alive(opaque));
    EXPECT_TRUE(alive(via_scanned));
    EXPECT_FALSE(alive(via_opaque));
}

// A chain of nodes, each holding a leaf and then the next node: depth-first
// marking leaves one leaf on the mark stack per level, so a chain longer than
// the stack overflows it and only the rescan reaches the far end.
TEST_F(GcTest, MarkStackOverflowStillMarksADeepChainCompletely) {
    constexpr size_t kDepth = 3 * OX_GC_MARK_STACK_ENTRIES;
    void **nodes[kDepth];
    void *leaves[kDepth];
    for (size_t i = 0; i < kDepth; i++) {
        nodes[i] = static_cast<void **>(gc_alloc(kBlock, 0));
        leaves[i] = gc_alloc(kBlock, 0);
        nodes[i][0] = leaves[i];
        if (i > 0) {
            nodes[i - 1][1] = nodes[i];
        }
    }
    collect_from({nodes[0]});
    for (size_t i = 0; i < kDepth; i++) {
        ASSERT_TRUE(alive(nodes[i])) << "node " << i;
        ASSERT_TRUE(alive(leaves[i])) << "leaf " << i;
    }
    collect_from({});
    EXPECT_EQ(info().used, 0u);
}

TEST_F(GcTest, MarkStackOverflowStillMarksAWideFanOut) {
    constexpr size_t kWidth = 2 * OX_GC_MARK_STACK_ENTRIES;
    auto **root = static_cast<void **>(gc_alloc(kWidth * sizeof(void *), 0));
    for (size_t i = 0; i < kWidth; i++) {
        auto **child = static_cast<void **>(gc_alloc(kBlock, 0));
        child[0] = gc_alloc(kBlock, 0);
        root[i] = child;
    }
    collect_from({root});
    for (size_t i = 0; i < kWidth; i++) {
        auto **child = static_cast<void **>(root[i]);
        ASSERT_TRUE(alive(child)) << i;
        ASSERT_TRUE(alive(child[0])) << "grandchild " << i;
    }
}

TEST_F(GcTest, AFinalisableObjectWithoutTypeIsFreedWithoutACall) {
    // The type word is still zero: nothing to look __del__ up on.
    void *obj = gc_alloc(kBlock, GC_ALLOC_FLAG_HAS_FINALISER);
    collect_from({});
    EXPECT_FALSE(alive(obj));
    EXPECT_FALSE(has_finaliser_bit(obj));
}

TEST_F(GcTest, SweepResetsTheSearchHintsAndLastUsedBlock) {
    void *keep = nullptr;
    for (int i = 0; i < 20; i++) {
        keep = gc_alloc(kBlock, 0);
    }
    collect_from({keep});
    const ox_state_mem_area_t &a = OX_STATE_MEM(area);
    EXPECT_EQ(a.gc_last_free_atb_index, 0u);
    EXPECT_EQ(a.gc_last_used_block, 19u);
    EXPECT_EQ(OX_STATE_MEM(gc_last_free_area), &OX_STATE_MEM(area));
    EXPECT_EQ(gc_alloc(kBlock, 0), a.gc_pool_start);
}

TEST_F(GcTest, DuringACollectionAllocationIsRefusedButFreeWorks) {
    void *p = gc_alloc(kBlock, 0);
    void *q = gc_alloc(2 * kBlock, 0);
    gc_collect_start();
    EXPECT_TRUE(gc_is_locked());
    EXPECT_EQ(gc_alloc(kBlock, 0), nullptr);
    EXPECT_EQ(gc_realloc(q, 4 * kBlock, true), nullptr);
    gc_collect_ptr(p);
    gc_free(p);  // a marked head may be freed too
    gc_collect_end();
    EXPECT_FALSE(gc_is_locked());
    EXPECT_FALSE(alive(p));
    EXPECT_FALSE(alive(q));

    gc_lock();
    EXPECT_EQ(gc_alloc(kBlock, 0), nullptr);
    gc_unlock();
    EXPECT_NE(gc_alloc(kBlock, 0), nullptr);
}

// ---------------------------------------------------------------------------
// Growth and automatic collection. These run the supervisor's full
// collection, which scans the machine stack up to stack_top: the top is set
// to this test's frame, and what must survive is reachable from `keep`.

// Fills every free block with an unreachable one-block object; nothing of
// them stays in the caller's frame.
__attribute__((noinline)) void fill_with_garbage() {
    gc_info_t i;
    gc_info(&i);
    for (size_t n = i.free / kBlock; n > 0; n--) {
        ASSERT_NE(gc_alloc(kBlock, 0), nullptr);
    }
}

// Fills the heap with a chain of one-block objects reachable from the first.
__attribute__((noinline)) void **fill_with_chain() {
    OX_STATE_MEM(gc_auto_collect_enabled) = 0;
    void **first = static_cast<void **>(gc_alloc(kBlock, 0));
    void **last = first;
    size_t total = OX_STATE_MEM(area).gc_alloc_table_byte_len * 4;
    for (size_t i = 1; i < total; i++) {
        void **next = static_cast<void **>(gc_alloc(kBlock, 0));
        last[0] = next;
        last = next;
    }
    OX_STATE_MEM(gc_auto_collect_enabled) = 1;
    return first;
}

size_t chain_length(void **p) {
    size_t n = 0;
    for (; p != nullptr; p = static_cast<void **>(p[0])) {
        n++;
    }
    return n;
}

TEST_F(GcTest, AFullHeapCollectsBeforeItGrows) {
    ox_stack_set_top(__builtin_frame_address(0));
    OX_STATE_MEM(gc_auto_collect_enabled) = 0;
    fill_with_garbage();
    OX_STATE_MEM(gc_auto_collect_enabled) = 1;
    EXPECT_EQ(info().free, 0u);
    void *p = gc_alloc(kBlock, 0);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(n_areas(), 1u);
    EXPECT_GT(info().free, info().total / 2);
}

TEST_F(GcTest, AFullHeapOfLiveObjectsGrowsByAtLeastItsOwnSize) {
    ox_stack_set_top(__builtin_frame_address(0));
    void **volatile keep = fill_with_chain();
    size_t first_blocks = area_blocks(&OX_STATE_MEM(area));
    ASSERT_EQ(info().free, 0u);
    void *p = gc_alloc(3 * kBlock, 0);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(n_areas(), 2u);
    const ox_state_mem_area_t *extra = OX_STATE_MEM(area).next;
    EXPECT_GE(area_blocks(extra), first_blocks);
    EXPECT_TRUE(static_cast<uint8_t *>(p) >= extra->gc_pool_start &&
                static_cast<uint8_t *>(p) < extra->gc_pool_end);
    EXPECT_EQ(chain_length(keep), first_blocks);
    // The area record sits at the start of its outer-heap block.
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(extra + 1), extra->gc_alloc_table_start);

    // Once nothing in it is reachable, the extra area goes back.
    collect_from({keep});
    EXPECT_EQ(n_areas(), 1u);
    EXPECT_EQ(chain_length(keep), first_blocks);
}

TEST_F(GcTest, WithAutomaticCollectionDisabledAFullHeapGrowsAtOnce) {
    ox_stack_set_top(__builtin_frame_address(0));
    OX_STATE_MEM(gc_auto_collect_enabled) = 0;
    fill_with_garbage();
    size_t used = info().used;
    void *p = gc_alloc(kBlock, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(n_areas(), 2u);
    EXPECT_EQ(info().used, used + kBlock) << "nothing was collected";
}

TEST_F(GcTest, GrowthFailsCleanlyWhenTheOuterHeapCannotHelp) {
    OX_STATE_MEM(gc_auto_collect_enabled) = 0;
    size_t too_big = port_heap_get_largest_free_size() + 1;
    EXPECT_EQ(gc_alloc(too_big, 0), nullptr);
    EXPECT_EQ(n_areas(), 1u);
}

// ---------------------------------------------------------------------------
// Allocation with no heap: before the first instance and after a teardown.

jmp_buf safe_mode_jump;
int safe_mode_exits;
safe_mode_t safe_mode_reason;

void record_safe_mode_exit(safe_mode_t reason, safe_mode_exit_t) {
    safe_mode_exits++;
    safe_mode_reason = reason;
    longjmp(safe_mode_jump, 1);
}

// After a teardown the next request must not be served from an area the
// next instance would forget: it takes the same safe-mode path as a request
// before the first instance.
TEST_F(GcTest, AllocationAfterTeardownResetsIntoSafeMode) {
    OX_STATE_MEM(gc_auto_collect_enabled) = 0;
    fill_with_garbage();
    ASSERT_NE(gc_alloc(kBlock, 0), nullptr);
    ASSERT_EQ(n_areas(), 2u) << "an extra area existed before the teardown";
    gc_deinit();
    EXPECT_FALSE(gc_alloc_possible());
    EXPECT_EQ(OX_STATE_MEM(gc_last_free_area), nullptr);
    safe_mode_exit_fn_t previous = safe_mode_set_exit_fn(record_safe_mode_exit);
    safe_mode_exits = 0;
    void *volatile got = reinterpret_cast<void *>(1);
    if (setjmp(safe_mode_jump) == 0) {
        got = gc_alloc(kBlock, 0);
    }
    safe_mode_set_exit_fn(previous);
    EXPECT_EQ(safe_mode_exits, 1);
    EXPECT_EQ(safe_mode_reason, SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
    EXPECT_EQ(got, reinterpret_cast<void *>(1)) << "no block was handed out";
    EXPECT_FALSE(gc_alloc_possible());
    gc_init(heap, heap + sizeof heap);
}

// ---------------------------------------------------------------------------
// With an interpreter instance: finalisers, MemoryError, the Python stack and
// the machine-stack check.

int finaliser_calls;
bool finaliser_saw_locked_heap;
bool finaliser_allocation_returned;

ox_obj_t counting_del(ox_obj_t) {
    finaliser_calls++;
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(counting_del_obj, counting_del);
const ox_rom_map_elem_t counting_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&counting_del_obj)},
};
OX_DEFINE_CONST_DICT(counting_locals_dict, counting_locals_table);

ox_obj_t allocating_del(ox_obj_t) {
    finaliser_calls++;
    finaliser_saw_locked_heap = gc_alloc(kBlock, 0) == nullptr;
    m_malloc(kBlock);  // raises MemoryError: the heap is locked
    finaliser_allocation_returned = true;
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(allocating_del_obj, allocating_del);
const ox_rom_map_elem_t allocating_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&allocating_del_obj)},
};
OX_DEFINE_CONST_DICT(allocating_locals_dict, allocating_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(gc_test_type_counting, OX_QSTR_object, OX_TYPE_FLAG_NONE,
                         ox_slot_locals_dict(&counting_locals_dict));
OX_DEFINE_CONST_OBJ_TYPE(gc_test_type_allocating, OX_QSTR_object, OX_TYPE_FLAG_NONE,
                         ox_slot_locals_dict(&allocating_locals_dict));

namespace {

class GcVmTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        finaliser_calls = 0;
        finaliser_saw_locked_heap = false;
        finaliser_allocation_returned = false;
    }
    static void *new_finalisable(const ox_obj_type_t *type) {
        auto *o = static_cast<ox_obj_base_t *>(
            m_malloc_helper(kBlock, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT | M_MALLOC_WITH_FINALISER));
        o->type = type;
        return o;
    }
    static void collect_from(std::initializer_list<void *> roots) {
        gc_collect_start();
        for (void *r : roots) {
            gc_collect_ptr(r);
        }
        gc_collect_end();
    }
};

TEST_F(GcVmTest, FinaliserRunsOnceForGarbageAndNeverForLiveObjects) {
    void *garbage = new_finalisable(&gc_test_type_counting);
    void *live = new_finalisable(&gc_test_type_counting);
    void *untyped = m_malloc_helper(kBlock, M_MALLOC_COLLECT | M_MALLOC_WITH_FINALISER);
    collect_from({live});
    EXPECT_EQ(finaliser_calls, 1);
    EXPECT_EQ(gc_nbytes(garbage), 0u);
    EXPECT_EQ(gc_nbytes(untyped), 0u);
    EXPECT_NE(gc_nbytes(live), 0u);
    collect_from({live});
    EXPECT_EQ(finaliser_calls, 1);
}

TEST_F(GcVmTest, AFinaliserThatAllocatesGetsMemoryErrorAndTheCollectionCompletes) {
    void *first = new_finalisable(&gc_test_type_allocating);
    void *second = new_finalisable(&gc_test_type_counting);
    void *plain = m_malloc(kBlock);
    collect_from({});
    EXPECT_EQ(finaliser_calls, 2);
    EXPECT_TRUE(finaliser_saw_locked_heap);
    EXPECT_FALSE(finaliser_allocation_returned);
    EXPECT_EQ(gc_nbytes(first), 0u);
    EXPECT_EQ(gc_nbytes(second), 0u);
    EXPECT_EQ(gc_nbytes(plain), 0u);
    EXPECT_FALSE(gc_is_locked());
}

TEST_F(GcVmTest, AllocatingWhileLockedRaisesMemoryError) {
    gc_lock();
    vm_raised r = vm_catch([] { m_malloc(kBlock); });
    gc_unlock();
    EXPECT_EQ(r.type, &ox_type_MemoryError);
}

TEST_F(GcVmTest, FailedAllocationsRaiseMemoryErrorWithTheSize) {
    struct Case {
        size_t bytes;
        const char *message;
    } cases[] = {
        {1u << 20, "memory allocation failed, allocating 1048576 bytes"},
        {SIZE_MAX, "memory allocation failed, allocating 4294967295 bytes"},
    };
    for (const Case &c : cases) {
        vm_raised r = vm_catch([&] { m_malloc(c.bytes); });
        EXPECT_EQ(r.type, &ox_type_MemoryError);
        EXPECT_EQ(r.message, c.message);
        void *p = m_malloc(kBlock);
        r = vm_catch([&] { m_realloc(p, c.bytes); });
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(gc_nbytes(p), kBlock);
    }
    vm_raised r = vm_catch([] { m_new<uint32_t>(0x40000001u); });
    EXPECT_EQ(r.type, &ox_type_MemoryError);
}

TEST_F(GcVmTest, PystackIsLastInFirstOutAndRaisesWhenExhausted) {
    size_t start = ox_pystack_usage();
    auto *a = static_cast<uint8_t *>(ox_pystack_alloc(1));
    auto *b = static_cast<uint8_t *>(ox_pystack_alloc(9));
    EXPECT_EQ(b, a + 8);  // rounded up to 8 bytes
    EXPECT_EQ(ox_pystack_usage(), start + 24);
    ox_pystack_free(a);
    EXPECT_EQ(ox_pystack_usage(), start);

    size_t room = kPystackBytes - start;
    vm_raised r = vm_catch([&] { ox_pystack_alloc(room + 1); });
    EXPECT_EQ(r.type, &ox_type_RuntimeError);
    EXPECT_EQ(r.message, "pystack exhausted");
    r = vm_catch([] { ox_pystack_alloc(SIZE_MAX - 3); });  // must not wrap to a tiny frame
    EXPECT_EQ(r.message, "pystack exhausted");
    EXPECT_EQ(ox_pystack_usage(), start);
    void *all = ox_pystack_alloc(room);
    EXPECT_NE(all, nullptr);
    ox_pystack_free(all);
}

// Recurses until the check raises (the depth bound is never reached).
__attribute__((noinline)) int recurse_with_check(int depth) {
    volatile char pad[128];
    pad[0] = static_cast<char>(depth);
    ox_cstack_check();
    return depth < (1 << 20) ? recurse_with_check(depth + 1) + pad[0] : depth;
}

TEST_F(GcVmTest, MachineStackCheckStopsRecursion) {
    // The limit lies 16 KiB below this frame, not at a fixed depth: how deep
    // the test runner's own frames reach depends on the sanitizer and on
    // where the system placed the stack, and vm_catch prints the exception
    // (a checked call) a few frames below this one.
    ox_stack_set_limit(ox_stack_usage() + 16 * 1024);
    vm_raised r = vm_catch([] { recurse_with_check(0); });
    EXPECT_EQ(r.type, &ox_type_RuntimeError);
    EXPECT_EQ(r.message, "maximum recursion depth exceeded");

    ox_stack_set_limit(kStackLimit);
    r = vm_catch([] { ox_cstack_check(); });
    EXPECT_EQ(r.type, nullptr);
    EXPECT_LT(ox_stack_usage(), kStackLimit);
}

class GcTeardownTest : public GcVmTest {
protected:
    void TearDown() override {
        GcVmTest::TearDown();
        EXPECT_EQ(finaliser_calls, 1) << "the teardown sweep runs pending finalisers";
        EXPECT_FALSE(gc_alloc_possible());
    }
};

TEST_F(GcTeardownTest, TeardownRunsPendingFinalisers) {
    void *volatile obj = new_finalisable(&gc_test_type_counting);
    EXPECT_NE(gc_nbytes(obj), 0u);
}

}  // namespace
