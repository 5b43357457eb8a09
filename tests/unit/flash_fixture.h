// Shared set-up for the flash drive's unit tests: a blank simulated flash
// image in strict mode, the drive's flash layer set up on it, block contents
// that name their block and version, and a "reboot" that drops every RAM
// state of the layer and sets it up again from what the flash holds.
//
// The board's RAM and outer heap are deliberately not set up: the page cache
// then comes from the C library's allocator, and the other tests' premise
// that no outer heap exists before theirs holds whatever order tests run in.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include <host/flash_backend.h>
#include <zephyr/drivers/flash.h>

#include "supervisor/flash.h"
#include "supervisor/flash_timed_flush.h"

using block_bytes = std::array<uint8_t, FILESYSTEM_BLOCK_SIZE>;

inline constexpr uint32_t kBlocksPerPage = Z_HOST_QSPI_PAGE_SIZE / FILESYSTEM_BLOCK_SIZE;
inline constexpr uint32_t kScratchPage = Z_HOST_QSPI_FLASH_SIZE / Z_HOST_QSPI_PAGE_SIZE - 1;

// 512 bytes that only block `block` at version `seed` holds: the seed, the
// block number, then a stream derived from both.
inline block_bytes pattern(uint32_t block, uint32_t seed) {
    block_bytes b;
    std::memcpy(b.data(), &seed, 4);
    std::memcpy(b.data() + 4, &block, 4);
    uint32_t x = seed * 2654435761u ^ (block + 1) * 40503u;
    for (size_t i = 8; i < b.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = uint8_t(x);
    }
    return b;
}

// The version a block's bytes hold, or -1 when they are not a pattern of
// that block (torn, erased or another block's).
inline int64_t pattern_seed(uint32_t block, const uint8_t *bytes) {
    uint32_t seed;
    std::memcpy(&seed, bytes, 4);
    const block_bytes expected = pattern(block, seed);
    return std::memcmp(expected.data(), bytes, expected.size()) == 0 ? int64_t(seed) : -1;
}

inline block_bytes erased_block() {
    block_bytes b;
    b.fill(0xFF);
    return b;
}

// A flash block as the QSPI chip holds it, bypassing the cache.
inline block_bytes chip_block(uint32_t block) {
    block_bytes b;
    EXPECT_EQ(flash_read(&z_device_gd25q16, off_t(block * FILESYSTEM_BLOCK_SIZE), b.data(), b.size()), 0);
    return b;
}

inline block_bytes read_flash_block(uint32_t block) {
    block_bytes b{};
    EXPECT_EQ(supervisor_flash_read_blocks(b.data(), block, 1), 0) << "block " << block;
    return b;
}

class FlashTest : public ::testing::Test {
protected:
    void SetUp() override {
        supervisor_flash_forget();
        z_host_flash_open_blank();
        z_host_flash_power_on();
        z_host_flash_set_strict(true);
        supervisor_flash_set_ram_cache_enabled(true);
        supervisor_flash_init();
        ASSERT_EQ(supervisor_flash_get_block_count(), 3968u);
    }

    void TearDown() override {
        flash_timed_flush_disarm();
        supervisor_flash_forget();
        supervisor_flash_set_ram_cache_enabled(true);
        z_host_flash_power_on();
    }

    // Power comes back after a cut; the layer starts from the flash alone.
    static void reboot() {
        z_host_flash_power_on();
        supervisor_flash_forget();
        supervisor_flash_init();
    }

    static void write_block(uint32_t block, const block_bytes &b) {
        ASSERT_EQ(supervisor_flash_write_blocks(b.data(), block, 1), 0) << "block " << block;
    }

    // Fills pages [first, first + count) with version `seed` and flushes, so
    // they hold data (writes there are then staged, not programmed in place).
    static void fill_pages(uint32_t first, uint32_t count, uint32_t seed) {
        for (uint32_t block = first * kBlocksPerPage; block < (first + count) * kBlocksPerPage; ++block) {
            write_block(block, pattern(block, seed));
        }
        ASSERT_EQ(port_internal_flash_flush(), 0);
    }
};
