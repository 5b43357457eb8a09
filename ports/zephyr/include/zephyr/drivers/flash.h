// Flash devices: byte-addressed NOR memory with page erase.
//
// Invariants every flash device keeps:
// - Erasing works on whole pages (offset and size page-aligned) and sets every
//   byte of them to the device's erase value (0xFF).
// - Programming can only clear bits; offsets and lengths are multiples of the
//   device's write-block size. A device may refuse (-EIO) to program over bytes
//   that are not erased instead of ANDing them.
// - Reads return what the array holds; no operation leaves the device's range
//   (-EINVAL).
// Results are 0 or a negative error number.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <zephyr/device.h>

#ifdef __cplusplus
extern "C" {
#endif

struct flash_parameters {
    size_t write_block_size;  // bytes; programs are multiples of it, aligned to it
    uint8_t erase_value;      // value of every byte of an erased page
};

struct flash_pages_info {
    off_t start_offset;  // device offset of the page's first byte
    size_t size;         // bytes
    uint32_t index;      // page number
};

// The raw operations of a flash driver; the calls below check their arguments
// against the driver's pages before calling them.
struct flash_driver_api {
    int (*read)(const struct device *dev, off_t offset, void *data, size_t len);
    int (*write)(const struct device *dev, off_t offset, const void *data, size_t len);
    int (*erase)(const struct device *dev, off_t offset, size_t size);
    const struct flash_parameters *(*get_parameters)(const struct device *dev);
    size_t (*get_page_count)(const struct device *dev);
    size_t (*get_page_size)(const struct device *dev);  // every page has this size
};

int flash_read(const struct device *dev, off_t offset, void *data, size_t len);
int flash_write(const struct device *dev, off_t offset, const void *data, size_t len);
int flash_erase(const struct device *dev, off_t offset, size_t size);
const struct flash_parameters *flash_get_parameters(const struct device *dev);
size_t flash_get_write_block_size(const struct device *dev);
size_t flash_get_page_count(const struct device *dev);
int flash_get_page_info_by_offs(const struct device *dev, off_t offset, struct flash_pages_info *info);
int flash_get_page_info_by_idx(const struct device *dev, uint32_t page_index, struct flash_pages_info *info);

// The board's flash devices: the external QSPI NOR chip (2 MiB in 32 pages of
// 64 KiB) and the chip's internal flash (1 MiB in 256 pages of 4 KiB).
extern const struct device z_device_gd25q16;
extern const struct device z_device_flash_controller;

#ifdef __cplusplus
}
#endif
