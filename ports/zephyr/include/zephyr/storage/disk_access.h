// Disks of the simulated board's disk layer: a named disk with its
// operations, which the USB mass-storage class serves to the host.
//
// Invariant: operations are called from the mass-storage thread, one at a
// time; results are 0 or a negative error number, status one of the
// DISK_STATUS_ codes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DISK_STATUS_OK 0x00
#define DISK_STATUS_UNINIT 0x01
#define DISK_STATUS_NOMEDIA 0x02
#define DISK_STATUS_WR_PROTECT 0x04

#define DISK_IOCTL_GET_SECTOR_COUNT 1
#define DISK_IOCTL_GET_SECTOR_SIZE 2
#define DISK_IOCTL_GET_ERASE_BLOCK_SZ 4
#define DISK_IOCTL_CTRL_SYNC 5

struct disk_info;

struct disk_operations {
    int (*init)(struct disk_info *disk);
    int (*status)(struct disk_info *disk);
    int (*read)(struct disk_info *disk, uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
    int (*write)(struct disk_info *disk, const uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
    int (*ioctl)(struct disk_info *disk, uint8_t cmd, void *buff);
};

struct disk_info {
    struct disk_info *next;  // the layer's list
    const char *name;
    const struct disk_operations *ops;
};

// Adds the disk to the layer; -EINVAL without a name or operations, -EALREADY
// for a name already registered.
int disk_access_register(struct disk_info *disk);
// The registered disk of that name, or NULL.
struct disk_info *disk_access_find(const char *name);

#ifdef __cplusplus
}
#endif
