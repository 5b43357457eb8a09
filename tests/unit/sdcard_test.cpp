// SD cards: the card's size from its CSD register as the driver reads it,
// and the frame checksums the card model checks.
#include <gtest/gtest.h>

#include "host/sdcard_model.h"
#include "shared-module/sdcardio/SDCard.h"

namespace {

struct csd_case {
    const char *what;
    uint8_t csd[16];
    uint32_t sectors;
};

// Only the bytes the size is made of are filled in.
const csd_case csd_cases[] = {
    {"CSD 2.0, C_SIZE 15159 (about 7.4 GiB)", {0x40, 0, 0, 0, 0, 0x59, 0, 0x00, 0x3B, 0x37}, 15523840},
    {"CSD 2.0, C_SIZE 0", {0x40, 0, 0, 0, 0, 0x59, 0, 0, 0, 0}, 1024},
    {"CSD 2.0, largest C_SIZE overflows 32 bits", {0x40, 0, 0, 0, 0, 0x59, 0, 0x3F, 0xFF, 0xFF}, 0},
    {"CSD 1.0, 512-byte blocks, C_SIZE 4095, mult 7", {0x00, 0, 0, 0, 0, 0x59, 0x03, 0xFF, 0xC0, 0x03, 0x80}, 4096 * 512},
    {"CSD 1.0, 1024-byte blocks, C_SIZE 1, mult 0", {0x00, 0, 0, 0, 0, 0x5A, 0x00, 0x00, 0x40, 0x00, 0x00}, 2 * 4 * 2},
    {"CSD 1.0, 2048-byte blocks, C_SIZE 4095, mult 7 (4 GiB)", {0x00, 0, 0, 0, 0, 0x5B, 0x03, 0xFF, 0xC0, 0x03, 0x80}, 4 * 512 * 4096},
    {"CSD 1.0, 256-byte blocks are refused", {0x00, 0, 0, 0, 0, 0x58, 0x03, 0xFF, 0xC0, 0x03, 0x80}, 0},
    {"CSD 1.0, 4096-byte blocks are refused", {0x00, 0, 0, 0, 0, 0x5C, 0x03, 0xFF, 0xC0, 0x03, 0x80}, 0},
    {"structure version 2 is refused", {0x80, 0, 0, 0, 0, 0x59, 0, 0, 0, 1}, 0},
    {"structure version 3 is refused", {0xC0, 0, 0, 0, 0, 0x59, 0, 0, 0, 1}, 0},
};

TEST(SdCardCsd, SizesFromEveryLayout) {
    for (const csd_case &c : csd_cases) {
        EXPECT_EQ(sdcardio_sectors_from_csd(c.csd), c.sectors) << c.what;
    }
}

TEST(SdCardCrc, CommandFramesOfTheStandardExamples) {
    // CMD0 with argument 0 ends in 0x95 and CMD8 with 0x1AA in 0x87: the two
    // frames every card checks even with checksums off.
    const uint8_t cmd0[5] = {0x40, 0, 0, 0, 0};
    const uint8_t cmd8[5] = {0x48, 0, 0, 0x01, 0xAA};
    const uint8_t cmd17[5] = {0x51, 0, 0, 0, 0};
    EXPECT_EQ((zhost::sd_crc7(cmd0, 5) << 1) | 1, 0x95);
    EXPECT_EQ((zhost::sd_crc7(cmd8, 5) << 1) | 1, 0x87);
    EXPECT_EQ((zhost::sd_crc7(cmd17, 5) << 1) | 1, 0x55);
    // CRC-16 of a block of 512 0xFF bytes.
    uint8_t block[512];
    memset(block, 0xFF, sizeof block);
    EXPECT_EQ(zhost::sd_crc16(block, sizeof block), 0x7FA1);
}

}  // namespace
