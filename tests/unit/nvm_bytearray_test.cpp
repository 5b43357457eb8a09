// The non-volatile bytes on the "nvm" flash area: each write rebuilds every
// page it touches (one erase and one page program each, even for one byte or
// an unchanged one), keeps the pages' other bytes, and reads come straight
// from the flash. Counts and bytes are the flash model's own.
#include <gtest/gtest.h>

#include <vector>

#include <host/flash_backend.h>
#include <zephyr/device.h>
#include <zephyr/storage/flash_map.h>

#include "shared-bindings/nvm/ByteArray.h"
#include "vm_fixture.h"

namespace {

class NvmTest : public VmTest {
protected:
    const struct flash_area *area = nullptr;
    uint32_t first_page = 0;  // the flash page of the area's first byte

    void SetUp() override {
        VmTest::SetUp();
        z_host_flash_open_blank();
        z_host_flash_set_strict(true);
        ASSERT_EQ(0, flash_area_open(FIXED_PARTITION_ID(nvm_partition), &area));
        struct flash_pages_info info;
        ASSERT_EQ(0, flash_get_page_info_by_offs(area->fa_dev, area->fa_off, &info));
        first_page = info.index;
        ASSERT_EQ(4096u, info.size);
        z_host_flash_reset_counters();
    }

    std::vector<uint8_t> on_flash(off_t offset, size_t len) const {
        std::vector<uint8_t> out(len);
        EXPECT_EQ(0, flash_area_read(area, offset, out.data(), len));
        return out;
    }
    uint32_t erases(uint32_t page) const { return z_host_flash_erase_count(area->fa_dev, first_page + page); }
    uint32_t programs(uint32_t page) const { return z_host_flash_program_count(area->fa_dev, first_page + page); }
};

TEST_F(NvmTest, OneByteRewritesItsWholePageAndKeepsTheRest) {
    const nvm_bytearray_obj_t *nvm = &common_hal_mcu_nvm_obj;
    EXPECT_EQ(8192u, common_hal_nvm_bytearray_get_length(nvm));
    const uint8_t abc[] = {'a', 'b', 'c'};
    ASSERT_TRUE(common_hal_nvm_bytearray_set_bytes(nvm, 100, abc, 3));
    EXPECT_EQ(1u, erases(0));
    EXPECT_EQ(0u, erases(1));
    const uint8_t x = 'x';
    ASSERT_TRUE(common_hal_nvm_bytearray_set_bytes(nvm, 101, &x, 1));
    ASSERT_TRUE(common_hal_nvm_bytearray_set_bytes(nvm, 101, &x, 1));  // unchanged, still rewritten
    EXPECT_EQ(3u, erases(0));
    EXPECT_EQ(3u, programs(0));
    EXPECT_EQ(std::vector<uint8_t>({0xFF, 'a', 'x', 'c', 0xFF}), on_flash(99, 5));
    uint8_t read[3];
    common_hal_nvm_bytearray_get_bytes(nvm, 100, 3, read);
    EXPECT_EQ(std::vector<uint8_t>({'a', 'x', 'c'}), std::vector<uint8_t>(read, read + 3));
}

TEST_F(NvmTest, AWriteAcrossAPageBoundaryRewritesBothPages) {
    const nvm_bytearray_obj_t *nvm = &common_hal_mcu_nvm_obj;
    const uint8_t edge[] = {1, 2};
    ASSERT_TRUE(common_hal_nvm_bytearray_set_bytes(nvm, 4090, edge, 2));
    ASSERT_TRUE(common_hal_nvm_bytearray_set_bytes(nvm, 4100, edge, 2));
    z_host_flash_reset_counters();
    const uint8_t wxyz[] = {'W', 'X', 'Y', 'Z'};
    ASSERT_TRUE(common_hal_nvm_bytearray_set_bytes(nvm, 4094, wxyz, 4));
    EXPECT_EQ(1u, erases(0));
    EXPECT_EQ(1u, erases(1));
    EXPECT_EQ(std::vector<uint8_t>({1, 2, 0xFF, 0xFF, 'W', 'X', 'Y', 'Z', 0xFF, 0xFF, 1, 2}), on_flash(4090, 12));
    // The last byte of the area is its last page's.
    const uint8_t last = 7;
    ASSERT_TRUE(common_hal_nvm_bytearray_set_bytes(nvm, 8191, &last, 1));
    EXPECT_EQ(2u, erases(1));
    EXPECT_EQ(std::vector<uint8_t>({7}), on_flash(8191, 1));
}

TEST_F(NvmTest, AFailedEraseOrWriteIsReported) {
    const nvm_bytearray_obj_t *nvm = &common_hal_mcu_nvm_obj;
    const uint8_t one = 1;
    z_host_flash_fail_at(z_host_flash_operation_count() + 1);
    EXPECT_FALSE(common_hal_nvm_bytearray_set_bytes(nvm, 10, &one, 1));
    z_host_flash_fail_at(z_host_flash_operation_count() + 2);
    EXPECT_FALSE(common_hal_nvm_bytearray_set_bytes(nvm, 10, &one, 1));
    z_host_flash_fail_at(0);
    EXPECT_TRUE(common_hal_nvm_bytearray_set_bytes(nvm, 10, &one, 1));
    EXPECT_EQ(std::vector<uint8_t>({1}), on_flash(10, 1));
}

}  // namespace
