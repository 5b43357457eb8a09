// The retained memory area: bounds of every access, and the hand-over of its
// bytes to the process image a warm reset starts.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <host/retained_mem_backend.h>
#include <zephyr/drivers/retained_mem.h>

namespace {

// Checks the simulated retained memory through the Zephyr driver calls, by result codes at its
// edges and by the text it leaves in the environment. Both tests use the same area and clear it
// when done.
const struct device *const area = DEVICE_DT_GET(DT_NODELABEL(retainedmem0));

TEST(HostRetainedMem, AccessesStayInsideTheArea) {
    ASSERT_TRUE(device_is_ready(area));
    const ssize_t size = retained_mem_size(area);
    ASSERT_GE(size, 4);
    uint8_t byte = 0x5A;
    // For a 64-byte area, offset 63 with length 1 fits and offset 64 is accepted only with length
    // 0, while 1 + 64 runs one byte over.
    struct {
        off_t offset;
        size_t len;
        int result;
    } const cases[] = {
        {0, 1, 0}, {off_t(size - 1), 1, 0}, {0, size_t(size), 0}, {off_t(size), 0, 0},
        {off_t(size), 1, -EINVAL}, {-1, 1, -EINVAL}, {1, size_t(size), -EINVAL},
    };
    for (const auto &c : cases) {
        uint8_t buffer[64] = {};
        ASSERT_LE(c.len, sizeof buffer);
        EXPECT_EQ(retained_mem_write(area, c.offset, c.len == 1 ? &byte : buffer, c.len), c.result)
            << c.offset << "+" << c.len;
        EXPECT_EQ(retained_mem_read(area, c.offset, buffer, c.len), c.result) << c.offset << "+" << c.len;
    }
    ASSERT_EQ(retained_mem_clear(area), 0);
}

TEST(HostRetainedMem, AWarmResetHandsTheBytesOverInTheEnvironment) {
    ASSERT_EQ(retained_mem_clear(area), 0);
    const uint8_t word[4] = {0xAF, 0x11, 0x00, 0xAD};
    ASSERT_EQ(retained_mem_write(area, 0, word, sizeof word), 0);
    z_host_retained_mem_pass_on();
    const char *text = getenv(Z_HOST_RETAINED_MEM_ENV);
    ASSERT_NE(text, nullptr);
    // Two lower-case hex digits per byte, in address order: the four bytes give 8 digits, and a
    // 64-byte area adds 120 zeros.
    const std::string expected = "af1100ad" + std::string(2 * size_t(retained_mem_size(area)) - 8, '0');
    EXPECT_EQ(expected, text);
    unsetenv(Z_HOST_RETAINED_MEM_ENV);
    // Passing the bytes on must leave the area itself unchanged.
    uint8_t back[4] = {};
    ASSERT_EQ(retained_mem_read(area, 0, back, sizeof back), 0);
    EXPECT_EQ(0, memcmp(back, word, sizeof word));
    ASSERT_EQ(retained_mem_clear(area), 0);
}

}  // namespace
