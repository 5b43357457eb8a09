// The outer heap's allocator: exhaustion at the arena's exact size, merging of
// free neighbours, fragmentation, reallocation in place and by moving, and the
// largest-free answer the collected heap sizes its growth by.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <vector>

#include "lib/tlsf/tlsf.h"

namespace {

// Tests the allocator by its results: returned addresses, block sizes, the largest free size, and
// walks over the pool. The fixture builds an allocator inside a 64 KiB arena for each test and
// runs the consistency check on it afterwards, so a test that corrupts the structure fails even if
// its own checks pass. Guard blocks that stay allocated isolate the region under test from the
// pool's free tail. The closing workload mixes the operations and compares every live block with a
// record of its contents. This maximum, 262144 bytes, is larger than the arena, so the arena's
// size is the limit that matters in most tests.
constexpr size_t BOARD_MAX_SIZE = 0x40000;

struct Block {
    void *ptr;
    size_t size;
    bool used;
};

// Walk callback: the user pointer carries the vector that receives the blocks, in the order the
// walk meets them.
void collect_block(void *ptr, size_t size, int used, void *user) {
    ((std::vector<Block> *)user)->push_back({ptr, size, used != 0});
}

struct BlockCounts {
    size_t free_blocks = 0;
    size_t used_blocks = 0;
    size_t bytes = 0;  // payload plus headers of every block
};

// Adds a header for each block so that the total can be compared with the raw size of the region
// rather than with payload alone.
void count_block(void *, size_t size, int used, void *user) {
    BlockCounts *counts = (BlockCounts *)user;
    (used ? counts->used_blocks : counts->free_blocks) += 1;
    counts->bytes += size + tlsf_alloc_overhead();
}

class TlsfTest : public ::testing::Test {
protected:
    // The control structure takes the front of the arena and the pool gets the rest, which is why
    // size calculations subtract tlsf_size first.
    void SetUp() override { tlsf = tlsf_create_with_pool(arena, sizeof arena, BOARD_MAX_SIZE); }
    void TearDown() override { EXPECT_EQ(0, tlsf_check(tlsf)); }

    BlockCounts walk() {
        BlockCounts counts;
        tlsf_walk_pool(tlsf_get_pool(tlsf), count_block, &counts);
        return counts;
    }

    std::vector<Block> blocks_in_pool() {
        std::vector<Block> all;
        tlsf_walk_pool(tlsf_get_pool(tlsf), collect_block, &all);
        return all;
    }

    // Payload of the single free block in an untouched pool. Tests compare against it after
    // freeing everything to show that no byte was lost and all neighbours merged.
    size_t pool_payload() const { return sizeof arena - tlsf_size(BOARD_MAX_SIZE) - tlsf_pool_overhead(); }

    alignas(8) uint8_t arena[64 * 1024];
    tlsf_t tlsf = nullptr;
};

TEST_F(TlsfTest, FreshPoolIsOneFreeBlockCoveringTheArena) {
    ASSERT_NE(nullptr, tlsf);
    const BlockCounts counts = walk();
    EXPECT_EQ(1u, counts.free_blocks);
    EXPECT_EQ(0u, counts.used_blocks);
    EXPECT_EQ(pool_payload(), tlsf_largest_free_size(tlsf));
    // Every byte after the control structure belongs to a block or the sentinel.
    EXPECT_EQ(sizeof arena - tlsf_size(BOARD_MAX_SIZE), counts.bytes + tlsf_alloc_overhead());
}

TEST(TlsfExhaustion, TheWholePoolCanBeTakenAndNotOneByteMore) {
    // Odd sizes exercise the rounding of both ends and every class position.
    for (size_t bytes : {size_t(1700), size_t(4099), size_t(65536), size_t(188376)}) {
        SCOPED_TRACE(bytes);
        // 64-bit elements give the 8-byte alignment that tlsf_create insists on, and the extra
        // element covers the division's remainder: 4099 bytes need 513 elements, or 4104 bytes.
        std::vector<uint64_t> storage(bytes / 8 + 1);
        tlsf_t tlsf = tlsf_create_with_pool(storage.data(), bytes, BOARD_MAX_SIZE);
        ASSERT_NE(nullptr, tlsf);
        const size_t all = tlsf_largest_free_size(tlsf);
        // Dividing and multiplying by 8 drops an incomplete last unit: 1003 bytes behind the
        // control structure would count as 1000 before the pool overhead is taken off.
        EXPECT_EQ((bytes - tlsf_size(BOARD_MAX_SIZE)) / 8 * 8 - tlsf_pool_overhead(), all);
        EXPECT_EQ(nullptr, tlsf_malloc(tlsf, all + 1));
        void *p = tlsf_malloc(tlsf, all);
        ASSERT_NE(nullptr, p);
        // The block above took the whole pool, so even one byte must be refused and the largest
        // free size must read 0.
        EXPECT_EQ(nullptr, tlsf_malloc(tlsf, 1));
        EXPECT_EQ(0u, tlsf_largest_free_size(tlsf));
        tlsf_free(tlsf, p);
        EXPECT_EQ(all, tlsf_largest_free_size(tlsf));
        EXPECT_EQ(0, tlsf_check(tlsf));
    }
}

TEST_F(TlsfTest, ZeroBytesAndOversizedRequestsGetNothing) {
    EXPECT_EQ(nullptr, tlsf_malloc(tlsf, 0));
    EXPECT_EQ(nullptr, tlsf_malloc(tlsf, BOARD_MAX_SIZE + 1));
    EXPECT_EQ(nullptr, tlsf_malloc(tlsf, SIZE_MAX));
    // Freeing null does nothing; the check below confirms that neither this nor the refused
    // requests changed the pool.
    tlsf_free(tlsf, nullptr);
    EXPECT_EQ(pool_payload(), tlsf_largest_free_size(tlsf));
}

TEST_F(TlsfTest, BlocksAreAlignedDistinctAndAtLeastTheRequestedSize) {
    std::vector<uint8_t *> blocks;
    for (size_t size : {1, 7, 8, 9, 100, 255, 256, 257, 1000, 4095}) {
        uint8_t *p = (uint8_t *)tlsf_malloc(tlsf, size);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(0u, (uintptr_t)p % 8);
        EXPECT_GE(tlsf_block_size(p), size);
        // The fill is the low byte of the size, 0xE8 for 1000, so the second loop can recompute it
        // without keeping a record.
        memset(p, (int)size, size);
        blocks.push_back(p);
    }
    // Filling each block must not have touched any other.
    size_t i = 0;
    for (size_t size : {1, 7, 8, 9, 100, 255, 256, 257, 1000, 4095}) {
        for (size_t k = 0; k < size; ++k) {
            ASSERT_EQ((uint8_t)size, blocks[i][k]);
        }
        tlsf_free(tlsf, blocks[i++]);
    }
    EXPECT_EQ(1u, walk().free_blocks);
}

TEST_F(TlsfTest, FreeMergesWithBothNeighboursInAnyOrder) {
    // Order of freeing a, b, c between two guards that stay allocated.
    const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {0, 2, 1}, {1, 0, 2}};
    // The orders cover each way to merge: 0-1-2 extends the hole upwards, 2-1-0 downwards, 0-2-1
    // closes the gap between two holes with one free, and 1-0-2 starts from the middle.
    for (const auto &order : orders) {
        void *guard_low = tlsf_malloc(tlsf, 64);
        void *blocks[3] = {tlsf_malloc(tlsf, 100), tlsf_malloc(tlsf, 200), tlsf_malloc(tlsf, 300)};
        void *guard_high = tlsf_malloc(tlsf, 64);
        // The first block's header becomes the header of the hole, while the two inner headers
        // turn into payload.
        const size_t merged = tlsf_block_size(blocks[0]) + tlsf_block_size(blocks[1]) +
                              tlsf_block_size(blocks[2]) + 2 * tlsf_alloc_overhead();
        for (int index : order) {
            tlsf_free(tlsf, blocks[index]);
            ASSERT_EQ(0, tlsf_check(tlsf));
        }
        // One hole exactly where the three blocks were, and the tail of the pool.
        const std::vector<Block> after = blocks_in_pool();
        // Expected in address order: low guard, hole, high guard, free tail.
        ASSERT_EQ(4u, after.size());
        EXPECT_TRUE(after[0].used && after[2].used && !after[3].used);
        EXPECT_EQ(blocks[0], after[1].ptr);
        EXPECT_EQ(merged, after[1].size);
        EXPECT_FALSE(after[1].used);
        // Releasing the guards returns the pool to one free block, so the next order starts from
        // the same layout.
        tlsf_free(tlsf, guard_low);
        tlsf_free(tlsf, guard_high);
        ASSERT_EQ(1u, walk().free_blocks);
    }
}

TEST_F(TlsfTest, FragmentedFreeSpaceIsNotOneLargeBlock) {
    std::vector<void *> blocks;
    // Allocates until the pool refuses, leaving at most a remainder too small for another block.
    while (void *p = tlsf_malloc(tlsf, 48)) {
        blocks.push_back(p);
    }
    ASSERT_GT(blocks.size(), 100u);
    // The last block stays, so the unusable remainder at the pool's end stays apart.
    const size_t last = blocks.size() - 1;
    // Every second block stays allocated, so no two holes touch and none can merge.
    for (size_t i = 0; i < last; i += 2) {
        tlsf_free(tlsf, blocks[i]);
    }
    // Half the arena is free, but no hole is larger than one 48-byte block.
    EXPECT_EQ(48u, tlsf_largest_free_size(tlsf));
    // One byte above the hole size must fail although the holes add up to far more.
    EXPECT_EQ(nullptr, tlsf_malloc(tlsf, 49));
    void *small = tlsf_malloc(tlsf, 48);
    EXPECT_NE(nullptr, small);
    tlsf_free(tlsf, small);
    // Each of these blocks has a hole below it, so freeing them joins the holes step by step; the
    // last block then connects the remainder.
    for (size_t i = 1; i < last; i += 2) {
        tlsf_free(tlsf, blocks[i]);
    }
    tlsf_free(tlsf, blocks[last]);
    EXPECT_EQ(pool_payload(), tlsf_largest_free_size(tlsf));
}

TEST_F(TlsfTest, ReallocShrinksInPlaceAndReturnsTheTail) {
    uint8_t *p = (uint8_t *)tlsf_malloc(tlsf, 4000);
    // Sits right behind p, so the tail cut off by the shrink cannot merge with the rest of the
    // pool.
    void *guard = tlsf_malloc(tlsf, 16);
    memset(p, 0x5A, 4000);
    const size_t before = tlsf_largest_free_size(tlsf);
    EXPECT_EQ(p, tlsf_realloc(tlsf, p, 1000));
    EXPECT_GE(tlsf_block_size(p), 1000u);
    EXPECT_LT(tlsf_block_size(p), 4000u);
    for (size_t k = 0; k < 1000; ++k) {
        ASSERT_EQ(0x5A, p[k]);
    }
    // The tail is a free block of its own now (the guard keeps it from the rest).
    EXPECT_EQ(2u, walk().free_blocks);
    // The largest free block is the pool's remainder, far bigger than the roughly 3000 bytes cut
    // off, so the answer must not move.
    EXPECT_EQ(before, tlsf_largest_free_size(tlsf));
    // Fits the cut-off tail of about 3000 bytes; an address between p and the guard proves that
    // the tail is reusable.
    void *tail = tlsf_malloc(tlsf, 2900);
    EXPECT_GT((uint8_t *)tail, p);
    EXPECT_LT((uint8_t *)tail, (uint8_t *)guard);
    tlsf_free(tlsf, tail);
    tlsf_free(tlsf, guard);
    tlsf_free(tlsf, p);
}

TEST_F(TlsfTest, ReallocGrowsInPlaceIntoAFreeNeighbour) {
    uint8_t *p = (uint8_t *)tlsf_malloc(tlsf, 100);
    void *neighbour = tlsf_malloc(tlsf, 500);
    void *guard = tlsf_malloc(tlsf, 16);
    memset(p, 0xC3, 100);
    tlsf_free(tlsf, neighbour);
    // The 100 bytes, the freed header and the 500 bytes behind it are enough for 400, so the
    // address must not change.
    EXPECT_EQ(p, tlsf_realloc(tlsf, p, 400));
    EXPECT_GE(tlsf_block_size(p), 400u);
    for (size_t k = 0; k < 100; ++k) {
        ASSERT_EQ(0xC3, p[k]);
    }
    // Exactly up to the guard, the neighbour's header included.
    EXPECT_EQ(p, tlsf_realloc(tlsf, p, 600 + tlsf_alloc_overhead()));
    // The block's end plus one header lands on the guard's payload, so nothing is left over
    // between the two.
    EXPECT_EQ(guard, (uint8_t *)p + tlsf_block_size(p) + tlsf_alloc_overhead());
    tlsf_free(tlsf, guard);
    tlsf_free(tlsf, p);
}

TEST_F(TlsfTest, ReallocMovesWhenBlockedAndKeepsTheContents) {
    uint8_t *p = (uint8_t *)tlsf_malloc(tlsf, 200);
    void *blocker = tlsf_malloc(tlsf, 16);
    for (int k = 0; k < 200; ++k) {
        // Each byte holds its own index, so a copy shifted by even one byte would show up.
        p[k] = (uint8_t)k;
    }
    // The blocker is in use, so growth in place is impossible: the contents must be copied and the
    // old block released.
    uint8_t *moved = (uint8_t *)tlsf_realloc(tlsf, p, 3000);
    ASSERT_NE(nullptr, moved);
    EXPECT_NE(p, moved);
    for (int k = 0; k < 200; ++k) {
        ASSERT_EQ((uint8_t)k, moved[k]);
    }
    // The old block was given back: a request of its size fits there again.
    EXPECT_EQ(p, tlsf_malloc(tlsf, 200));
    tlsf_free(tlsf, p);
    tlsf_free(tlsf, blocker);
    tlsf_free(tlsf, moved);
}

TEST_F(TlsfTest, FailedReallocLeavesTheBlockAlone) {
    uint8_t *p = (uint8_t *)tlsf_malloc(tlsf, 1000);
    void *blocker = tlsf_malloc(tlsf, 16);
    memset(p, 0x77, 1000);
    // Two separate causes of failure: a size that an empty pool could serve but this one cannot,
    // then a size above the allocator's maximum. Null must leave p owned by the caller, with its
    // size and contents intact.
    EXPECT_EQ(nullptr, tlsf_realloc(tlsf, p, pool_payload()));
    EXPECT_EQ(nullptr, tlsf_realloc(tlsf, p, BOARD_MAX_SIZE + 1));
    EXPECT_GE(tlsf_block_size(p), 1000u);
    for (size_t k = 0; k < 1000; ++k) {
        ASSERT_EQ(0x77, p[k]);
    }
    tlsf_free(tlsf, blocker);
    tlsf_free(tlsf, p);
}

TEST_F(TlsfTest, ReallocOfNullAllocatesAndToZeroFrees) {
    void *p = tlsf_realloc(tlsf, nullptr, 64);
    ASSERT_NE(nullptr, p);
    EXPECT_GE(tlsf_block_size(p), 64u);
    // Null here means freed, not failed; the full payload being available again tells the two
    // apart.
    EXPECT_EQ(nullptr, tlsf_realloc(tlsf, p, 0));
    EXPECT_EQ(pool_payload(), tlsf_largest_free_size(tlsf));
}

TEST_F(TlsfTest, SecondPoolServesRequestsTheFirstCannot) {
    alignas(8) static uint8_t extra[16 * 1024];
    // Leaves far less than 8 KiB free, so the next request can only succeed once the second pool
    // has been added.
    void *most = tlsf_malloc(tlsf, pool_payload() - 64);
    ASSERT_NE(nullptr, most);
    EXPECT_EQ(nullptr, tlsf_malloc(tlsf, 8 * 1024));
    // The size shrinks by the same one byte as the start moves, so the region still ends with the
    // array; the pool has to align its own start.
    pool_t pool = tlsf_add_pool(tlsf, extra + 1, sizeof extra - 1);  // misaligned start
    ASSERT_NE(nullptr, pool);
    EXPECT_EQ(0, tlsf_check_pool(pool));
    uint8_t *p = (uint8_t *)tlsf_malloc(tlsf, 8 * 1024);
    ASSERT_NE(nullptr, p);
    // The address shows that the block came from the new pool, not from space found in the first.
    EXPECT_TRUE(p >= extra && p < extra + sizeof extra);
    tlsf_free(tlsf, p);
    tlsf_free(tlsf, most);
    EXPECT_EQ(0, tlsf_check_pool(pool));
}

TEST(TlsfPools, TooSmallOrTooLargeRegionsAreRefused) {
    alignas(8) static uint8_t memory[300 * 1024];
    // A maximum of 4096 makes the upper limit reachable with a small region.
    tlsf_t small_max = tlsf_create(memory, 4096);
    ASSERT_NE(nullptr, small_max);
    const size_t control = tlsf_size(4096);
    // 16 bytes cannot hold the pool's overhead and a usable block as well.
    EXPECT_EQ(nullptr, tlsf_add_pool(small_max, memory + control, 16));
    // A pool whose single free block would exceed the maximum size is refused.
    EXPECT_EQ(nullptr, tlsf_add_pool(small_max, memory + control, 8192));
    // The region equals the maximum, but the overhead comes off first, so its free block stays
    // under the limit.
    EXPECT_NE(nullptr, tlsf_add_pool(small_max, memory + control, 4096));
    EXPECT_EQ(nullptr, tlsf_create_with_pool(memory, 8, BOARD_MAX_SIZE));
    // A control structure at a misaligned address is refused.
    EXPECT_EQ(nullptr, tlsf_create(memory + 1, BOARD_MAX_SIZE));
    // The board's region fits under the board's maximum size.
    EXPECT_NE(nullptr, tlsf_create_with_pool(memory, 188376, BOARD_MAX_SIZE));
}

// A deterministic mix of allocations, frees and reallocations checked against
// a record of what every live block must contain.
TEST_F(TlsfTest, RandomWorkloadKeepsContentsAndInvariants) {
    // Record of one live block: the first size bytes at ptr must all equal fill until the test
    // itself changes them.
    struct live {
        uint8_t *ptr;
        size_t size;
        uint8_t fill;
    };
    std::vector<live> blocks;
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed makes a failing step repeatable. The shift
    // discards the low bits, which repeat with short periods in such a generator.
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    auto verify = [](const live &b) {
        for (size_t k = 0; k < b.size; ++k) {
            if (b.ptr[k] != b.fill) {
                return false;
            }
        }
        return true;
    };
    for (int step = 0; step < 4000; ++step) {
        const uint32_t action = next() % 3;
        if (action == 0 || blocks.empty()) {
            // About one request in eight may reach 6000 bytes and the others stay within 200,
            // which mixes large holes with small ones. Adding 1 avoids a request for zero bytes.
            const size_t size = 1 + next() % (next() % 8 == 0 ? 6000 : 200);
            uint8_t *p = (uint8_t *)tlsf_malloc(tlsf, size);
            if (p == nullptr) {
                // Refused only when no free block could hold it.
                ASSERT_LT(tlsf_largest_free_size(tlsf), size);
                continue;
            }
            const uint8_t fill = (uint8_t)next();
            memset(p, fill, size);
            blocks.push_back({p, size, fill});
        } else {
            const size_t index = next() % blocks.size();
            live &b = blocks[index];
            ASSERT_TRUE(verify(b)) << "block " << (void *)b.ptr << " was overwritten";
            if (action == 1) {
                tlsf_free(tlsf, b.ptr);
                // Invalidates b, which refers into the vector, so nothing may use it after this.
                blocks.erase(blocks.begin() + (long)index);
            } else {
                const size_t size = 1 + next() % 3000;
                uint8_t *p = (uint8_t *)tlsf_realloc(tlsf, b.ptr, size);
                // On failure the record stays as it was, so a later check of this block also
                // proves that the old contents survived.
                if (p != nullptr) {
                    b.ptr = p;
                    // Only the smaller of the old and new sizes is preserved: growing from 500 to
                    // 2000 checks 500 bytes, and so does shrinking from 2000 to 500. The whole new
                    // size is filled and recorded afterwards.
                    b.size = size < b.size ? size : b.size;
                    ASSERT_TRUE(verify(b)) << "realloc lost the contents";
                    memset(b.ptr, b.fill, size);
                    b.size = size;
                }
            }
        }
        if (step % 50 == 0) {
            ASSERT_EQ(0, tlsf_check(tlsf)) << "at step " << step;
            // The largest-free answer is always servable after the fit adjustment.
            const size_t largest = tlsf_largest_free_size(tlsf);
            void *too_big = tlsf_malloc(tlsf, largest + 1);
            EXPECT_EQ(nullptr, too_big);
            tlsf_free(tlsf, too_big);
            if (largest > 0) {
                void *p = tlsf_malloc(tlsf, tlsf_fit_size(tlsf, largest));
                ASSERT_NE(nullptr, p);
                // The probe is returned at once, so it takes no space from the workload.
                tlsf_free(tlsf, p);
            }
        }
    }
    for (const live &b : blocks) {
        ASSERT_TRUE(verify(b));
        tlsf_free(tlsf, b.ptr);
    }
    // With every block freed, a single free block shows that no hole was left unmerged after the
    // random order.
    EXPECT_EQ(1u, walk().free_blocks);
}

}  // namespace
