// The simulated board's flash chips: NOR rules, strict mode, counters,
// injected faults and power cuts, the image file, and the flash map.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <host/flash_backend.h>
#include <zephyr/drivers/flash.h>
#include <zephyr/storage/flash_map.h>

namespace {

// The two chips differ in geometry: this one has 32 pages of 65536 bytes, the internal one
// programs in 4-byte words and has 4096-byte pages. Offsets in the tests are relative to the start
// of the chip named in the call.
const struct device *const qspi = &z_device_gd25q16;
const struct device *const internal = &z_device_flash_controller;

// The simulated chips are shared by the whole process, so each test starts from an erased image
// with the power on, strict mode set and operations counted from zero. Tests rely on that zero
// when they name an operation by a fixed number.
class FlashDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        z_host_flash_open_blank();
        z_host_flash_power_on();
        z_host_flash_set_strict(true);
    }
    // Runs even when a failed ASSERT leaves a test early, so lenient mode, a cut or a file-backed
    // image does not reach the next test.
    void TearDown() override {
        z_host_flash_power_on();
        z_host_flash_set_strict(true);
        z_host_flash_open_blank();
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; a failed read
    // is recorded and yields 0.
    static uint8_t byte_at(const struct device *dev, off_t offset) {
        uint8_t b = 0;
        EXPECT_EQ(flash_read(dev, offset, &b, 1), 0);
        return b;
    }
};

TEST_F(FlashDeviceTest, Geometry) {
    EXPECT_TRUE(device_is_ready(qspi));
    EXPECT_EQ(flash_get_page_count(qspi), 32u);
    EXPECT_EQ(flash_get_page_count(internal), 256u);
    struct flash_pages_info info;
    // The last byte of the chip: 0x1FFFFF / 0x10000 is page 31, which starts at 31 * 65536 =
    // 0x1F0000.
    ASSERT_EQ(flash_get_page_info_by_offs(qspi, 0x1FFFFF, &info), 0);
    EXPECT_EQ(info.index, 31u);
    EXPECT_EQ(info.start_offset, 0x1F0000);
    EXPECT_EQ(info.size, 65536u);
    EXPECT_EQ(flash_get_page_info_by_idx(qspi, 32, &info), -EINVAL);
    EXPECT_EQ(flash_get_parameters(qspi)->erase_value, 0xFF);
    EXPECT_EQ(flash_get_write_block_size(internal), 4u);
}

TEST_F(FlashDeviceTest, ProgrammingOnlyClearsBitsAndEraseRestoresWholePages) {
    const uint8_t f0 = 0xF0;
    const uint8_t x0f = 0x0F;
    // Offset 70000 lies 4464 bytes into page 1, so only an erase starting at 65536 resets it.
    ASSERT_EQ(flash_write(qspi, 70000, &f0, 1), 0);
    EXPECT_EQ(byte_at(qspi, 70000), 0xF0);
    // Strict: a program over a byte that is not erased fails and changes nothing.
    EXPECT_EQ(flash_write(qspi, 70000, &x0f, 1), -EIO);
    EXPECT_EQ(byte_at(qspi, 70000), 0xF0);
    // Lenient: the bits are ANDed.
    z_host_flash_set_strict(false);
    // 0xF0 & 0x0F leaves 0x00.
    ASSERT_EQ(flash_write(qspi, 70000, &x0f, 1), 0);
    EXPECT_EQ(byte_at(qspi, 70000), 0x00);
    // Erase works on whole pages only and resets all of the page.
    EXPECT_EQ(flash_erase(qspi, 70000, 65536), -EINVAL);
    // Here the start is aligned but the length is not a whole page.
    EXPECT_EQ(flash_erase(qspi, 65536, 4096), -EINVAL);
    ASSERT_EQ(flash_erase(qspi, 65536, 65536), 0);
    EXPECT_EQ(byte_at(qspi, 70000), 0xFF);
}

TEST_F(FlashDeviceTest, RefusesOperationsOutsideTheChipOrMisaligned) {
    uint8_t buf[8] = {};
    // Only the last 4 of the 8 bytes fall outside, yet the whole read is refused.
    EXPECT_EQ(flash_read(qspi, Z_HOST_QSPI_FLASH_SIZE - 4, buf, 8), -EINVAL);
    EXPECT_EQ(flash_read(qspi, -1, buf, 1), -EINVAL);
    EXPECT_EQ(flash_write(qspi, Z_HOST_QSPI_FLASH_SIZE, buf, 1), -EINVAL);
    EXPECT_EQ(flash_erase(qspi, Z_HOST_QSPI_FLASH_SIZE, 65536), -EINVAL);
    // The internal flash programs whole 4-byte words.
    EXPECT_EQ(flash_write(internal, 2, buf, 4), -EINVAL);
    // An aligned offset does not help when the length is not a multiple of 4.
    EXPECT_EQ(flash_write(internal, 0, buf, 3), -EINVAL);
    EXPECT_EQ(flash_write(internal, 4, buf, 4), 0);
    // The two chips are separate.
    EXPECT_EQ(byte_at(qspi, 4), 0xFF);
    EXPECT_EQ(byte_at(internal, 4), 0x00);
}

TEST_F(FlashDeviceTest, CountsOperationsPerPage) {
    uint8_t zeros[16] = {};
    ASSERT_EQ(flash_erase(qspi, 3 * 65536, 2 * 65536), 0);
    // Starts at 262136, so 8 bytes land in each page.
    ASSERT_EQ(flash_write(qspi, 4 * 65536 - 8, zeros, 16), 0);  // spans pages 3 and 4
    ASSERT_EQ(flash_write(internal, 4096, zeros, 4), 0);
    // Each call is one operation however many pages it touches, while the page counters below
    // record every page.
    EXPECT_EQ(z_host_flash_operation_count(), 3u);
    EXPECT_EQ(z_host_flash_erase_count(qspi, 3), 1u);
    EXPECT_EQ(z_host_flash_erase_count(qspi, 4), 1u);
    EXPECT_EQ(z_host_flash_erase_count(qspi, 5), 0u);
    EXPECT_EQ(z_host_flash_program_count(qspi, 3), 1u);
    EXPECT_EQ(z_host_flash_program_count(qspi, 4), 1u);
    EXPECT_EQ(z_host_flash_program_count(internal, 1), 1u);
    EXPECT_EQ(z_host_flash_program_count(internal, 0), 0u);
    // A refused program is counted as an operation but changes no page.
    ASSERT_EQ(flash_write(internal, 4096, zeros, 4), -EIO);
    EXPECT_EQ(z_host_flash_operation_count(), 4u);
    EXPECT_EQ(z_host_flash_program_count(internal, 1), 1u);
    z_host_flash_reset_counters();
    EXPECT_EQ(z_host_flash_operation_count(), 0u);
    EXPECT_EQ(z_host_flash_erase_count(qspi, 3), 0u);
}

TEST_F(FlashDeviceTest, FailsTheChosenOperationOnly) {
    const uint8_t a = 0xA5;
    // The number counts operations since the counters were last zeroed. The fault fires once, so
    // the third write succeeds.
    z_host_flash_fail_at(2);
    EXPECT_EQ(flash_write(qspi, 0, &a, 1), 0);
    EXPECT_EQ(flash_write(qspi, 1, &a, 1), -EIO);
    EXPECT_EQ(byte_at(qspi, 1), 0xFF);
    EXPECT_EQ(flash_write(qspi, 2, &a, 1), 0);
    EXPECT_EQ(byte_at(qspi, 2), 0xA5);
}

TEST_F(FlashDeviceTest, PowerCutLeavesTheOperationHalfDoneAndDropsTheRest) {
    uint8_t data[8];
    memset(data, 0x00, sizeof data);
    ASSERT_EQ(flash_write(qspi, 65536, data, 8), 0);  // op 1: page 1 holds zeros
    // With false the process keeps running after the cut; the write above already counts as
    // operation 1.
    z_host_flash_cut_at(3, false);
    ASSERT_EQ(flash_write(qspi, 0, data, 8), 0);       // op 2: done
    // Half of 8 bytes is 4: offsets 16 to 19 are programmed and 20 to 23 stay erased. The call
    // still returns 0, as do the dropped ones, so only the power query reveals the cut.
    ASSERT_EQ(flash_write(qspi, 16, data, 8), 0);      // op 3: the cut, half done
    EXPECT_TRUE(z_host_flash_power_is_cut());
    ASSERT_EQ(flash_erase(qspi, 65536, 65536), 0);     // dropped
    ASSERT_EQ(flash_write(qspi, 32, data, 8), 0);      // dropped
    EXPECT_EQ(byte_at(qspi, 7), 0x00);
    EXPECT_EQ(byte_at(qspi, 19), 0x00);
    EXPECT_EQ(byte_at(qspi, 20), 0xFF);
    EXPECT_EQ(byte_at(qspi, 32), 0xFF);
    EXPECT_EQ(byte_at(qspi, 65536), 0x00);
    z_host_flash_power_on();
    EXPECT_FALSE(z_host_flash_power_is_cut());
    // A cut during an erase resets only the first half of the page.
    ASSERT_EQ(flash_write(qspi, 65536 + 40000, data, 1), 0);
    // The half boundary is at 32768, so the byte at 40000 into the page keeps its zero.
    z_host_flash_cut_at(z_host_flash_operation_count() + 1, false);
    ASSERT_EQ(flash_erase(qspi, 65536, 65536), 0);
    EXPECT_EQ(byte_at(qspi, 65536), 0xFF);
    EXPECT_EQ(byte_at(qspi, 65536 + 40000), 0x00);
}

// mkstemp reserves a unique name by creating the file, which is then removed so that only the name
// is left.
std::string temp_image_path() {
    char path[] = "/tmp/tavrix-flash-test-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    close(fd);
    unlink(path);  // the flash layer creates it
    return path;
}

TEST_F(FlashDeviceTest, ImageFilePersistsAndSurvivesACutThatEndsTheProcess) {
    const std::string path = temp_image_path();
    ASSERT_EQ(z_host_flash_open_file(path.c_str()), 0);
    FILE *f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    fseek(f, 0, SEEK_END);
    // One image file holds both chips.
    EXPECT_EQ(ftell(f), long(Z_HOST_FLASH_IMAGE_SIZE));
    fclose(f);
    const uint8_t word[4] = {1, 2, 3, 4};
    ASSERT_EQ(flash_write(qspi, 100, word, 4), 0);
    ASSERT_EQ(flash_write(internal, 0xFE000, word, 4), 0);

    // A child process cuts power while programming: it ends at once, and what
    // it wrote up to the cut is in the file.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Counting on from the current total, the write at 200 completes and the one at 300 is
        // cut. With true the cut ends the child with its own exit status.
        z_host_flash_cut_at(z_host_flash_operation_count() + 2, true);
        (void)flash_write(qspi, 200, word, 4);
        (void)flash_write(qspi, 300, word, 4);
        // Status 0 would fail the parent's check, and _exit keeps the child from running the rest
        // of the test program.
        _exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), Z_HOST_FLASH_CUT_EXIT_STATUS);

    // Leaves the file image first, so the bytes checked below can only come from reopening the
    // file.
    z_host_flash_open_blank();
    ASSERT_EQ(z_host_flash_open_file(path.c_str()), 0);
    EXPECT_EQ(byte_at(qspi, 103), 4);
    EXPECT_EQ(byte_at(internal, 0xFE003), 4);
    EXPECT_EQ(byte_at(qspi, 203), 4);
    // Two of the four bytes were programmed: 1 at 300 and 2 at 301.
    EXPECT_EQ(byte_at(qspi, 301), 2);  // half of the cut program
    EXPECT_EQ(byte_at(qspi, 302), 0xFF);
    z_host_flash_open_blank();
    unlink(path.c_str());
}

TEST_F(FlashDeviceTest, EnvironmentConfiguresFaults) {
    setenv("TAVRIX_FLASH_FAIL_AT", "2", 1);
    setenv("TAVRIX_FLASH_STRICT", "0", 1);
    ASSERT_EQ(z_host_flash_configure_from_env(), 0);
    const uint8_t zero = 0;
    EXPECT_EQ(flash_write(qspi, 0, &zero, 1), 0);
    EXPECT_EQ(flash_write(qspi, 1, &zero, 1), -EIO);
    EXPECT_EQ(flash_write(qspi, 0, &zero, 1), 0);  // lenient now
    // A value that is not a number makes the configuration call fail.
    setenv("TAVRIX_FLASH_CUT_AT", "x3", 1);
    EXPECT_EQ(z_host_flash_configure_from_env(), -EINVAL);
    // The environment outlives the test and TearDown does not touch it.
    unsetenv("TAVRIX_FLASH_FAIL_AT");
    unsetenv("TAVRIX_FLASH_STRICT");
    unsetenv("TAVRIX_FLASH_CUT_AT");
}

// Callback for flash_area_foreach; user_data must point to a std::string, which gains one
// "label:id " entry per area.
void collect_area(const struct flash_area *fa, void *user_data) {
    static_cast<std::string *>(user_data)->append(std::string(flash_area_label(fa)) + ":" +
                                                  std::to_string(fa->fa_id) + " ");
}

TEST_F(FlashDeviceTest, FlashMapAreas) {
    std::string listed;
    flash_area_foreach(collect_area, &listed);
    EXPECT_EQ(listed, "nvm:3 flash_journal:4 ");

    const struct flash_area *nvm = nullptr;
    ASSERT_EQ(flash_area_open(FIXED_PARTITION_ID(nvm_partition), &nvm), 0);
    EXPECT_EQ(nvm->fa_size, 8192u);
    EXPECT_EQ(flash_area_get_device(nvm), internal);
    EXPECT_EQ(flash_area_erased_val(nvm), 0xFF);
    const struct flash_area *none = nullptr;
    EXPECT_EQ(flash_area_open(9, &none), -ENOENT);

    struct flash_sector sectors[4];
    // In and out: the capacity of the array going in, the number of sectors coming back (8192 /
    // 4096 = 2).
    uint32_t count = 4;
    ASSERT_EQ(flash_area_get_sectors(3, &count, sectors), 0);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(sectors[1].fs_off, 4096);
    EXPECT_EQ(sectors[1].fs_size, 4096u);
    // Room for one sector is too little for an area of two.
    count = 1;
    EXPECT_EQ(flash_area_get_sectors(3, &count, sectors), -ENOMEM);

    uint8_t buf[4] = {9, 9, 9, 9};
    // The area's last word, bytes 8188 to 8191; the next write starts just past the end, and the
    // read would run to 8194.
    EXPECT_EQ(flash_area_write(nvm, 8192 - 4, buf, 4), 0);
    EXPECT_EQ(flash_area_write(nvm, 8192, buf, 4), -EINVAL);
    EXPECT_EQ(flash_area_read(nvm, 8190, buf, 4), -EINVAL);
    // Area offsets are added to fa_off to reach the chip.
    EXPECT_EQ(byte_at(internal, nvm->fa_off + 8191), 9);
    // Erases the second sector, which holds byte 8191.
    EXPECT_EQ(flash_area_erase(nvm, 4096, 4096), 0);
    EXPECT_EQ(byte_at(internal, nvm->fa_off + 8191), 0xFF);
}

}  // namespace
