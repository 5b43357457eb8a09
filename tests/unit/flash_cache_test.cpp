// The drive's flash layer and block device: the made-up boot record, block
// numbering, the page cache and scratch staging on strict NOR flash, erase
// counts, failure reports, the timed flush and the protection flags.
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "flash_fixture.h"
#include "supervisor/flash_flags.h"
#include "supervisor/port.h"

namespace {

using FlashCacheTest = FlashTest;

TEST_F(FlashCacheTest, BootRecordBytes) {
    uint8_t expected[512] = {};
    const uint8_t entry[16] = {0x00, 0xFF, 0xFF, 0xFF, 0x06, 0xFF, 0xFF, 0xFF,
                               0x01, 0x00, 0x00, 0x00, 0x80, 0x0F, 0x00, 0x00};  // 3968 blocks from LBA 1
    memcpy(expected + 446, entry, sizeof entry);
    expected[510] = 0x55;
    expected[511] = 0xAA;
    uint8_t block[512];
    memset(block, 0x77, sizeof block);
    ASSERT_EQ(flash_read_blocks(nullptr, block, 0, 1), 0);
    EXPECT_EQ(memcmp(block, expected, 512), 0);

    // Without flash blocks the entry has no CHS addresses.
    supervisor_flash_fill_mbr(block, 0);
    EXPECT_EQ(block[447], 0);
    EXPECT_EQ(block[451], 0);
    EXPECT_EQ(block[450], 0x06);
    EXPECT_EQ(block[458], 0);
}

TEST_F(FlashCacheTest, DeviceBlocksAreFlashBlocksPlusOne) {
    write_block(0, pattern(0, 1));
    write_block(7, pattern(7, 1));
    uint8_t two[1024];
    ASSERT_EQ(flash_read_blocks(nullptr, two, 0, 2), 0);
    EXPECT_EQ(two[510], 0x55);
    EXPECT_EQ(pattern_seed(0, two + 512), 1);
    block_bytes b;
    ASSERT_EQ(flash_read_blocks(nullptr, b.data(), 8, 1), 0);
    EXPECT_EQ(pattern_seed(7, b.data()), 1);
    const block_bytes nine = pattern(8, 2);
    ASSERT_EQ(flash_write_blocks(nullptr, nine.data(), 9, 1), 0);
    EXPECT_EQ(pattern_seed(8, read_flash_block(8).data()), 2);
    // The scratch page holds no blocks.
    EXPECT_EQ(supervisor_flash_read_blocks(b.data(), 3968, 1), 1);
    EXPECT_EQ(supervisor_flash_write_blocks(b.data(), 3968, 1), 1);
    EXPECT_EQ(flash_read_blocks(nullptr, b.data(), 3968, 1), 0);
    EXPECT_EQ(flash_read_blocks(nullptr, b.data(), 3969, 1), 1);
}

TEST_F(FlashCacheTest, WritesToTheBootRecord) {
    write_block(0, pattern(0, 5));
    uint8_t two[1024];
    memset(two, 0, sizeof two);
    // One block: accepted, nothing stored.
    EXPECT_EQ(flash_write_blocks(nullptr, two, 0, 1), 0);
    // Two blocks from 0: refused whole; flash block 0 keeps its content.
    EXPECT_EQ(flash_write_blocks(nullptr, two, 0, 2), 1);
    EXPECT_EQ(pattern_seed(0, read_flash_block(0).data()), 5);
    uint8_t mbr[512];
    ASSERT_EQ(flash_read_blocks(nullptr, mbr, 0, 1), 0);
    EXPECT_EQ(mbr[511], 0xAA);
}

TEST_F(FlashCacheTest, ControlOperations) {
    struct {
        uint32_t op;
        bool handled;
        int32_t out;
    } cases[] = {
        {BLOCKDEV_IOCTL_INIT, true, 0},
        {BLOCKDEV_IOCTL_DEINIT, true, 0},
        {BLOCKDEV_IOCTL_SYNC, true, 0},
        {BLOCKDEV_IOCTL_BLOCK_COUNT, true, 3969},
        {BLOCKDEV_IOCTL_BLOCK_SIZE, true, 512},
        {BLOCKDEV_IOCTL_BLOCK_ERASE, false, 0},
        {99, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.op);
        int32_t out = -7;
        EXPECT_EQ(flash_ioctl(nullptr, c.op, 0, &out), c.handled);
        EXPECT_EQ(out, c.out);
    }
    EXPECT_TRUE(flash_ioctl(nullptr, BLOCKDEV_IOCTL_SYNC, 0, nullptr));
}

TEST_F(FlashCacheTest, ErasedBlocksOutsideTheStagedPageAreProgrammedInPlace) {
    for (uint32_t block = 2 * kBlocksPerPage; block < 3 * kBlocksPerPage; ++block) {
        write_block(block, pattern(block, 1));
    }
    EXPECT_EQ(z_host_flash_erase_count(&z_device_gd25q16, 2), 0u);
    EXPECT_EQ(z_host_flash_erase_count(&z_device_gd25q16, kScratchPage), 0u);
    EXPECT_EQ(z_host_flash_program_count(&z_device_gd25q16, 2), kBlocksPerPage);
    EXPECT_EQ(pattern_seed(2 * kBlocksPerPage + 5, chip_block(2 * kBlocksPerPage + 5).data()), 1);
}

TEST_F(FlashCacheTest, StagedPageIsErasedOnceAndReachesFlashOnFlush) {
    fill_pages(0, 2, 1);
    z_host_flash_reset_counters();
    for (uint32_t block = 0; block < kBlocksPerPage; ++block) {
        write_block(block, pattern(block, 2));
    }
    // Staged in RAM: reads see the new data, the chip still the old.
    EXPECT_EQ(pattern_seed(3, read_flash_block(3).data()), 2);
    EXPECT_EQ(pattern_seed(3, chip_block(3).data()), 1);
    EXPECT_EQ(z_host_flash_operation_count(), 0u);
    // A write into the next page writes the first one back, once.
    write_block(kBlocksPerPage, pattern(kBlocksPerPage, 2));
    EXPECT_EQ(z_host_flash_erase_count(&z_device_gd25q16, 0), 1u);
    EXPECT_EQ(z_host_flash_erase_count(&z_device_gd25q16, 1), 0u);
    // The new image passed through the scratch page first.
    EXPECT_EQ(z_host_flash_erase_count(&z_device_gd25q16, kScratchPage), 1u);
    for (uint32_t block = 0; block < kBlocksPerPage; ++block) {
        ASSERT_EQ(pattern_seed(block, chip_block(block).data()), 2) << block;
    }
    ASSERT_EQ(supervisor_flash_release_cache(), 0);
    EXPECT_EQ(pattern_seed(kBlocksPerPage, chip_block(kBlocksPerPage).data()), 2);
    EXPECT_EQ(pattern_seed(kBlocksPerPage + 1, chip_block(kBlocksPerPage + 1).data()), 1);
    // Flushing a clean cache does nothing.
    z_host_flash_reset_counters();
    ASSERT_EQ(port_internal_flash_flush(), 0);
    EXPECT_EQ(z_host_flash_operation_count(), 0u);
}

TEST_F(FlashCacheTest, ErasedRowsAreNotProgrammedBack) {
    fill_pages(0, 1, 1);
    z_host_flash_reset_counters();
    for (uint32_t block = 0; block < 10; ++block) {
        write_block(block, erased_block());
    }
    ASSERT_EQ(port_internal_flash_flush(), 0);
    // 118 rows in the scratch page and 118 in the page itself.
    EXPECT_EQ(z_host_flash_program_count(&z_device_gd25q16, 0), kBlocksPerPage - 10);
    EXPECT_EQ(z_host_flash_program_count(&z_device_gd25q16, kScratchPage), kBlocksPerPage - 10);
    EXPECT_EQ(chip_block(4), erased_block());
    EXPECT_EQ(pattern_seed(10, chip_block(10).data()), 1);
}

TEST_F(FlashCacheTest, ScratchStagingNeverProgramsARowTwice) {
    fill_pages(0, 1, 1);
    ASSERT_EQ(supervisor_flash_release_cache(), 0);
    supervisor_flash_set_ram_cache_enabled(false);
    // Strict flash refuses any second program of a scratch row, so each
    // repeated write must start a fresh staging.
    for (uint32_t round = 2; round < 6; ++round) {
        write_block(3, pattern(3, round));
        write_block(4, pattern(4, round));
        EXPECT_EQ(pattern_seed(3, read_flash_block(3).data()), int64_t(round));
    }
    ASSERT_EQ(port_internal_flash_flush(), 0);
    EXPECT_EQ(pattern_seed(3, chip_block(3).data()), 5);
    EXPECT_EQ(pattern_seed(4, chip_block(4).data()), 5);
    EXPECT_EQ(pattern_seed(5, chip_block(5).data()), 1);
    // Reflushing with nothing staged changes nothing.
    z_host_flash_reset_counters();
    ASSERT_EQ(port_internal_flash_flush(), 0);
    EXPECT_EQ(z_host_flash_operation_count(), 0u);
}

TEST_F(FlashCacheTest, OtherThreadsNeverTakeTheCacheFromThePortHeap) {
    fill_pages(0, 1, 1);
    ASSERT_EQ(supervisor_flash_release_cache(), 0);
    z_host_flash_reset_counters();
    // The USB thread's write: no RAM copy, so it is staged in the scratch page.
    std::thread usb([] {
        const block_bytes b = pattern(3, 2);
        EXPECT_EQ(flash_write_blocks(nullptr, b.data(), 4, 1), 0);
    });
    usb.join();
    EXPECT_EQ(z_host_flash_program_count(&z_device_gd25q16, kScratchPage), 1u);
    EXPECT_EQ(pattern_seed(3, read_flash_block(3).data()), 2);
    ASSERT_EQ(supervisor_flash_release_cache(), 0);
    EXPECT_EQ(pattern_seed(3, chip_block(3).data()), 2);
    // The interpreter thread's write takes the RAM copy: nothing on flash yet.
    z_host_flash_reset_counters();
    write_block(3, pattern(3, 3));
    EXPECT_EQ(z_host_flash_operation_count(), 0u);
}

TEST_F(FlashCacheTest, FailedFlashOperationsAreReportedAndNothingIsLost) {
    fill_pages(0, 1, 1);
    // Every erase and program of one flush, failed in turn.
    write_block(9, pattern(9, 2));
    const uint32_t before = z_host_flash_operation_count();
    ASSERT_EQ(port_internal_flash_flush(), 0);
    const uint32_t flush_ops = z_host_flash_operation_count() - before;
    ASSERT_GT(flush_ops, 2 * kBlocksPerPage);
    for (uint32_t nth = 1; nth <= flush_ops; nth += 17) {
        SCOPED_TRACE(nth);
        write_block(9, pattern(9, 100 + nth));
        z_host_flash_fail_at(z_host_flash_operation_count() + nth);
        EXPECT_EQ(supervisor_flash_flush(), -EIO);
        z_host_flash_power_on();  // clears the fault
        ASSERT_EQ(supervisor_flash_release_cache(), 0);
        reboot();
        EXPECT_EQ(pattern_seed(9, read_flash_block(9).data()), int64_t(100 + nth));
        EXPECT_EQ(pattern_seed(10, read_flash_block(10).data()), 1);
    }
    // A failed program in place fails the write.
    z_host_flash_fail_at(z_host_flash_operation_count() + 1);
    const block_bytes b = pattern(3000, 1);
    EXPECT_EQ(supervisor_flash_write_blocks(b.data(), 3000, 1), 1);
    EXPECT_EQ(flash_write_blocks(nullptr, b.data(), 3001, 1), 0);
}

TEST_F(FlashCacheTest, FailedSyncReachesTheControlCaller) {
    fill_pages(0, 1, 1);
    const block_bytes b = pattern(2, 2);
    ASSERT_EQ(flash_write_blocks(nullptr, b.data(), 3, 1), 0);
    z_host_flash_fail_at(z_host_flash_operation_count() + 1);
    int32_t out = 0;
    EXPECT_TRUE(flash_ioctl(nullptr, BLOCKDEV_IOCTL_SYNC, 0, &out));
    EXPECT_EQ(out, -EIO);
    EXPECT_TRUE(flash_timed_flush_armed());  // tried again later
    z_host_flash_power_on();
    EXPECT_TRUE(flash_ioctl(nullptr, BLOCKDEV_IOCTL_SYNC, 0, &out));
    EXPECT_EQ(out, 0);
    EXPECT_FALSE(flash_timed_flush_armed());
    EXPECT_EQ(pattern_seed(2, chip_block(2).data()), 2);
}

// Runs the timed flush's countdown as the supervisor tick would. The board's
// own tick, which the first write started, is stopped first: on a loaded
// machine it would add ticks of its own while the loop runs.
void run_ticks(int n) {
    port_disable_tick();
    for (int i = 0; i < n; ++i) {
        flash_timed_flush_tick();
        flash_timed_flush_background();
    }
}

TEST_F(FlashCacheTest, TimedFlushWritesAboutOneThousandTicksAfterTheFirstWrite) {
    fill_pages(0, 2, 1);
    flash_timed_flush_restart();
    const block_bytes b = pattern(4, 2);
    ASSERT_EQ(flash_write_blocks(nullptr, b.data(), 5, 1), 0);
    EXPECT_TRUE(flash_timed_flush_armed());
    // A tick or two of the board's own may land before run_ticks stops it.
    run_ticks(990);
    EXPECT_EQ(pattern_seed(4, chip_block(4).data()), 1);
    run_ticks(10);
    EXPECT_EQ(pattern_seed(4, chip_block(4).data()), 2);
    EXPECT_FALSE(flash_timed_flush_armed());
}

TEST_F(FlashCacheTest, WriteIntoAnotherPageKeepsTheTimedFlushArmed) {
    fill_pages(0, 2, 1);
    flash_timed_flush_restart();
    const block_bytes a = pattern(4, 2);
    const block_bytes b = pattern(kBlocksPerPage + 4, 2);
    ASSERT_EQ(flash_write_blocks(nullptr, a.data(), 5, 1), 0);
    run_ticks(10);
    ASSERT_EQ(flash_write_blocks(nullptr, b.data(), kBlocksPerPage + 5, 1), 0);
    // Page 0 went back to flash on the way; page 1's block still waits.
    EXPECT_EQ(pattern_seed(4, chip_block(4).data()), 2);
    EXPECT_TRUE(flash_timed_flush_armed());
    run_ticks(1000);
    EXPECT_EQ(pattern_seed(kBlocksPerPage + 4, chip_block(kBlocksPerPage + 4).data()), 2);
    EXPECT_FALSE(flash_timed_flush_armed());
}

TEST(FlashFlags, WriteProtectionRules) {
    struct {
        uint16_t flags;
        bool python;
        bool usb;
    } cases[] = {
        {0, true, true},
        {BDEV_USB_WRITABLE, true, true},
        {BDEV_CONCURRENT_WRITE_PROTECTED, true, false},
        {BDEV_USB_WRITABLE | BDEV_CONCURRENT_WRITE_PROTECTED, false, true},
        {BDEV_USB_WRITABLE | BDEV_CONCURRENT_WRITE_PROTECTED | BDEV_IGNORE_WRITE_PROTECTION, true, true},
        {BDEV_CONCURRENT_WRITE_PROTECTED | BDEV_IGNORE_WRITE_PROTECTION, true, true},
        {BDEV_IGNORE_WRITE_PROTECTION, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(blockdev_flags_writable_by_python(c.flags), c.python);
        EXPECT_EQ(blockdev_flags_writable_by_usb(c.flags), c.usb);
    }
}

TEST(FlashFlags, SetClearAndLockKeepOtherBits) {
    uint16_t flags = BDEV_NATIVE | BDEV_HAS_IOCTL;
    blockdev_flags_set(&flags, BDEV_USB_WRITABLE | BDEV_CONCURRENT_WRITE_PROTECTED, true);
    EXPECT_EQ(flags, BDEV_NATIVE | BDEV_HAS_IOCTL | BDEV_USB_WRITABLE | BDEV_CONCURRENT_WRITE_PROTECTED);
    blockdev_flags_set(&flags, BDEV_USB_WRITABLE, false);
    EXPECT_EQ(blockdev_flags_load(&flags), BDEV_NATIVE | BDEV_HAS_IOCTL | BDEV_CONCURRENT_WRITE_PROTECTED);
    EXPECT_TRUE(blockdev_flags_lock(&flags));
    EXPECT_FALSE(blockdev_flags_lock(&flags));
    EXPECT_TRUE(flags & BDEV_LOCKED);
    blockdev_flags_unlock(&flags);
    EXPECT_EQ(flags, BDEV_NATIVE | BDEV_HAS_IOCTL | BDEV_CONCURRENT_WRITE_PROTECTED);
    EXPECT_TRUE(blockdev_flags_lock(&flags));
}

}  // namespace
