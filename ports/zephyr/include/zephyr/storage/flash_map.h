// Flash areas: named, fixed partitions of the board's flash devices.
//
// Invariant: an area is a constant record for the whole run; every offset given
// to the flash_area_* calls is relative to the area's start and the calls never
// reach outside it (-EINVAL). Results are 0 or a negative error number.
//
// The board's areas (all on the chip's internal flash):
//   id 3 "nvm"            8 KiB  the non-volatile byte array for Python
//   id 4 "flash_journal"  4 KiB  the drive's record of page flushes in progress
// The external QSPI chip has no area: the drive takes it whole.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <zephyr/device.h>
#include <zephyr/drivers/flash.h>

#ifdef __cplusplus
extern "C" {
#endif

struct flash_area {
    uint8_t fa_id;
    off_t fa_off;    // device offset of the area's first byte
    size_t fa_size;  // bytes
    const struct device *fa_dev;
    const char *fa_label;
};

struct flash_sector {
    off_t fs_off;  // area offset
    size_t fs_size;
};

// 0 and the area, or -ENOENT for an id the board does not have.
int flash_area_open(uint8_t id, const struct flash_area **fa);
void flash_area_close(const struct flash_area *fa);
int flash_area_read(const struct flash_area *fa, off_t off, void *dst, size_t len);
int flash_area_write(const struct flash_area *fa, off_t off, const void *src, size_t len);
int flash_area_erase(const struct flash_area *fa, off_t off, size_t len);
// On entry *count is the room in `sectors`; on success it is the number of
// sectors filled. -ENOMEM when the area has more sectors than room.
int flash_area_get_sectors(int fa_id, uint32_t *count, struct flash_sector *sectors);
uint8_t flash_area_erased_val(const struct flash_area *fa);
const char *flash_area_label(const struct flash_area *fa);
const struct device *flash_area_get_device(const struct flash_area *fa);

typedef void (*flash_area_cb_t)(const struct flash_area *fa, void *user_data);
// Calls `user_cb` for every area of the board, in id order.
void flash_area_foreach(flash_area_cb_t user_cb, void *user_data);

#ifdef __cplusplus
}
#endif

#define FIXED_PARTITION_ID(label) Z_FIXED_PARTITION_ID_##label
#define Z_FIXED_PARTITION_ID_nvm_partition 3
#define Z_FIXED_PARTITION_ID_flash_journal_partition 4
