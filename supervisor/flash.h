// The board's drive below the file system: the port's flash layer with its
// one-page cache, and the 512-byte block device the FAT engine and the USB
// host see, with a synthesised partition table in block 0.
//
// Invariants:
// - Flash blocks (supervisor_flash_*) count from the start of the flash area;
//   device blocks (flash_*_blocks) are flash blocks + 1, block 0 being the
//   synthesised master boot record. The last erase page of the area is the
//   scratch page and holds no blocks.
// - What has been flushed survives a power cut at any moment: a page is only
//   ever erased while its complete new image sits in the scratch page and the
//   flash journal says so; supervisor_flash_init finishes an interrupted
//   flush. Blocks written since the last flush may be lost, nothing older.
// - No failure is hidden: a failed flash read, erase or program reaches the
//   caller as a failure result.
// - Every call may come from the interpreter thread or the USB thread; the
//   layer's mutex serialises them. The cache lives in the port heap, which
//   only the thread that called supervisor_flash_init (the interpreter's) may
//   use: other threads stage in the scratch page unless a cache is held.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t FILESYSTEM_BLOCK_SIZE = 512;

// ---- Port flash layer (flash-block numbering) ----------------------------------

// Finds the drive's flash and sets up the cache state, then finishes a page
// flush that a power cut interrupted. Does nothing when already set up.
void supervisor_flash_init();
uint32_t supervisor_flash_get_block_size();
// Blocks of the area below the scratch page; 0 without a drive.
uint32_t supervisor_flash_get_block_count();
// 0 on success, 1 on failure (no drive, a block past the end, a flash error).
[[nodiscard]] uint8_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count);
[[nodiscard]] uint8_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count);
// Write back the staged page and keep the cache. 0, or -EIO when a flash
// operation failed (the page's dirty rows are then kept for a later attempt).
[[nodiscard]] int port_internal_flash_flush();
// Write back the staged page and free the cache. 0, or -EIO as above; after a
// failure the cache is kept, so no written block is dropped.
[[nodiscard]] int supervisor_flash_release_cache();

// Whether staging may take a RAM copy of the page (default true). Without
// it every staging goes through the scratch page, as when the port heap
// cannot spare the copy. Takes effect at the next staging.
void supervisor_flash_set_ram_cache_enabled(bool enabled);

// Forgets every RAM state of the flash layer without writing anything, as a
// reset of the chip does; the next supervisor_flash_init starts afresh.
void supervisor_flash_forget();

// ---- Block device (device-block numbering) ---------------------------------------

// The block device's native operations. `self` is the block-device record the
// VFS passes back; this device keeps no state in it. Results: 0 success,
// 1 failure (the VFS and USB turn it into an I/O error).
[[nodiscard]] int flash_read_blocks(void *self, uint8_t *dest, uint32_t block, uint32_t count);
[[nodiscard]] int flash_write_blocks(void *self, const uint8_t *src, uint32_t block, uint32_t count);

// Control operations of the block-device protocol.
enum flash_ioctl_op_t : uint32_t {
    BLOCKDEV_IOCTL_INIT = 1,
    BLOCKDEV_IOCTL_DEINIT = 2,
    BLOCKDEV_IOCTL_SYNC = 3,
    BLOCKDEV_IOCTL_BLOCK_COUNT = 4,
    BLOCKDEV_IOCTL_BLOCK_SIZE = 5,
    BLOCKDEV_IOCTL_BLOCK_ERASE = 6,
};
// Stores 0 in *out (when given) first, then the answer. True for init, deinit,
// sync, block count and block size; false for anything else. A sync or deinit
// whose flush failed stores -EIO in *out (and still answers true: the
// operation was understood).
bool flash_ioctl(void *self, uint32_t op, uint32_t arg, int32_t *out);

// Flushes the cache and, when a write had armed the timed flush, releases the
// tick it holds. 0, or -EIO when the flush failed (the timed flush then stays
// armed, so it is tried again).
[[nodiscard]] int supervisor_flash_flush();

// The synthesised master boot record: one FAT partition (type 0x06) from
// device block 1 over `flash_block_count` blocks.
void supervisor_flash_fill_mbr(uint8_t block[FILESYSTEM_BLOCK_SIZE], uint32_t flash_block_count);
