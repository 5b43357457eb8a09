// Bitmap storage at every depth the native layer accepts, and the depths it
// refuses: 3, 5, 6 and 7 bits do not divide a byte, and storing them one per
// byte would overrun a stride computed from the depth.
#include "shared-module/displayio/Bitmap.h"
#include "tests/unit/displayio_fixture.h"

namespace {

class BitmapDepthTest : public DisplayioTest, public ::testing::WithParamInterface<int> {};

TEST_P(BitmapDepthTest, DepthThatDoesNotDivideAByteIsRefused) {
    int bits = GetParam();
    vm_raised r = vm_catch([&] {
        auto *b = ox_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
        common_hal_displayio_bitmap_construct(b, 13, 2, uint32_t(bits));
    });
    EXPECT_EQ(r.type, &ox_type_NotImplementedError) << bits;
    EXPECT_EQ(r.message, "Invalid bits per value");
}

INSTANTIATE_TEST_SUITE_P(Odd, BitmapDepthTest, ::testing::Values(0, 3, 5, 6, 7, 9, 12, 24, 33));

class BitmapPackTest : public DisplayioTest, public ::testing::WithParamInterface<int> {};

// Every pixel of a 13 x 3 bitmap written with a distinct value reads back,
// within the stride the depth gives (the sanitizer build sees any overrun).
TEST_P(BitmapPackTest, EveryPixelReadsBackWithinTheStride) {
    uint32_t bits = uint32_t(GetParam());
    displayio_bitmap_t *b = nullptr;
    ASSERT_EQ(vm_catch([&] {
                  b = ox_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
                  common_hal_displayio_bitmap_construct(b, 13, 3, bits);
              }).type,
              nullptr);
    EXPECT_EQ(b->stride, (13 * bits + 31) / 32);
    uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    auto value = [&](int x, int y) { return uint32_t(x * 7 + y * 3 + 0x9E3779B9u * (x + 1)) & mask; };
    for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 13; x++) {
            displayio_bitmap_write_pixel(b, int16_t(x), int16_t(y), value(x, y));
        }
    }
    for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 13; x++) {
            EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(b, int16_t(x), int16_t(y)), value(x, y)) << x << "," << y;
        }
    }
    EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(b, 13, 0), 0u);
    EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(b, 0, -1), 0u);
}

INSTANTIATE_TEST_SUITE_P(Depths, BitmapPackTest, ::testing::Values(1, 2, 4, 8, 16, 32));

}  // namespace
