// The drive as a 512-byte block device: block 0 is a master boot record made
// up on every read, blocks from 1 on are the flash blocks, and the block
// device's control operations flush and measure it.
#include "supervisor/flash.h"

#include <cerrno>
#include <cstring>

#include "supervisor/flash_timed_flush.h"

namespace {

constexpr uint32_t PARTITION_ENTRY = 446;
constexpr uint8_t PARTITION_TYPE_FAT16 = 0x06;

void put_le32(uint8_t *at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = uint8_t(value >> (8 * i));
    }
}

}  // namespace

void supervisor_flash_fill_mbr(uint8_t block[FILESYSTEM_BLOCK_SIZE], uint32_t flash_block_count) {
    memset(block, 0, FILESYSTEM_BLOCK_SIZE);
    uint8_t *entry = block + PARTITION_ENTRY;
    // CHS addresses say "use the LBA fields" whenever there is a partition.
    const uint8_t chs = flash_block_count != 0 ? 0xFF : 0x00;
    entry[0] = 0x00;  // not bootable
    entry[1] = entry[2] = entry[3] = chs;
    entry[4] = PARTITION_TYPE_FAT16;
    entry[5] = entry[6] = entry[7] = chs;
    put_le32(entry + 8, 1);
    put_le32(entry + 12, flash_block_count);
    block[510] = 0x55;
    block[511] = 0xAA;
}

int flash_read_blocks(void *, uint8_t *dest, uint32_t block, uint32_t count) {
    if (count == 0) {
        return 0;
    }
    if (block == 0) {
        supervisor_flash_fill_mbr(dest, supervisor_flash_get_block_count());
        if (count == 1) {
            return 0;
        }
        return supervisor_flash_read_blocks(dest + FILESYSTEM_BLOCK_SIZE, 0, count - 1);
    }
    return supervisor_flash_read_blocks(dest, block - 1, count);
}

int flash_write_blocks(void *, const uint8_t *src, uint32_t block, uint32_t count) {
    if (count == 0) {
        return 0;
    }
    if (block == 0) {
        // The boot record is made up, not stored: rewriting it alone is
        // accepted and ignored; a write that goes on past it is refused whole.
        return count == 1 ? 0 : 1;
    }
    flash_timed_flush_arm();
    return supervisor_flash_write_blocks(src, block - 1, count);
}

// Disarmed before the flush, not after: a write that another thread makes
// while the flush runs arms the timed flush again instead of being left
// unflushed with the timer released.
int supervisor_flash_flush() {
    flash_timed_flush_disarm();
    const int err = port_internal_flash_flush();
    if (err != 0) {
        flash_timed_flush_arm();
    }
    return err;
}

bool flash_ioctl(void *, uint32_t op, uint32_t, int32_t *out) {
    if (out != nullptr) {
        *out = 0;
    }
    switch (op) {
        case BLOCKDEV_IOCTL_INIT:
            supervisor_flash_init();
            return true;
        case BLOCKDEV_IOCTL_DEINIT:
        case BLOCKDEV_IOCTL_SYNC: {
            const int err = supervisor_flash_flush();
            if (out != nullptr && err != 0) {
                *out = -EIO;
            }
            return true;
        }
        case BLOCKDEV_IOCTL_BLOCK_COUNT:
            if (out != nullptr) {
                *out = int32_t(supervisor_flash_get_block_count() + 1);
            }
            return true;
        case BLOCKDEV_IOCTL_BLOCK_SIZE:
            if (out != nullptr) {
                *out = int32_t(FILESYSTEM_BLOCK_SIZE);
            }
            return true;
        default:
            return false;
    }
}
