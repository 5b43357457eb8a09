// FAT volumes over block devices: the block-device protocol, the VfsFat
// volume type, its file objects, and the disk callbacks the FAT engine calls.
//
// Invariants:
// - A block device's three slot arrays are prepared method calls: word 0 the
//   function, word 1 its self, the rest room for arguments. With BDEV_NATIVE
//   the words are 0 None, 1 the native self pointer, 2 the native function.
// - A volume's FATFS record points back at its fs_user_mount_t through drv,
//   which the disk callbacks receive; the engine is only called on the main
//   thread.
// - The engine itself refuses writes to a volume that Python may not write:
//   the disk status reports STA_PROTECT then (filesystem_is_writable_by_python).
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/oxfat/oxfat.h"
#include "py/obj.h"
#include "supervisor/flash_flags.h"

// Control operations of the block-device protocol.
inline constexpr uint32_t OX_BLOCKDEV_IOCTL_INIT = 1;
inline constexpr uint32_t OX_BLOCKDEV_IOCTL_DEINIT = 2;
inline constexpr uint32_t OX_BLOCKDEV_IOCTL_SYNC = 3;
inline constexpr uint32_t OX_BLOCKDEV_IOCTL_BLOCK_COUNT = 4;
inline constexpr uint32_t OX_BLOCKDEV_IOCTL_BLOCK_SIZE = 5;
inline constexpr uint32_t OX_BLOCKDEV_IOCTL_BLOCK_ERASE = 6;

// Native block-device functions: 0 for success, non-zero for failure; ioctl
// answers whether it handled the operation, its result in *out.
typedef int (*ox_vfs_blockdev_read_fn_t)(void *self, uint8_t *dest, uint32_t block, uint32_t count);
typedef int (*ox_vfs_blockdev_write_fn_t)(void *self, const uint8_t *src, uint32_t block, uint32_t count);
typedef bool (*ox_vfs_blockdev_ioctl_fn_t)(void *self, uint32_t op, uint32_t arg, int32_t *out);

struct ox_vfs_blockdev_t {
    // BDEV_* bits, shared with the USB thread: changed only through
    // blockdev_flags_set and its kin.
    uint16_t flags;
    size_t block_size;
    ox_obj_t readblocks[5];
    ox_obj_t writeblocks[5];
    union {
        ox_obj_t ioctl[4];
        struct {
            ox_obj_t sync[2];
            ox_obj_t count[2];
        } old;
    } u;
};

inline uint16_t ox_vfs_blockdev_flags(const ox_vfs_blockdev_t *b) { return blockdev_flags_load(&b->flags); }

// Loads readblocks (required), writeblocks and ioctl (or the old sync and
// count) from a Python block-device object.
void ox_vfs_blockdev_init(ox_vfs_blockdev_t *self, ox_obj_t bdev);
// 0 for success, a negative error number otherwise (-EROFS without a write
// method, -EIO for a False result).
int ox_vfs_blockdev_read(ox_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, uint8_t *buf);
int ox_vfs_blockdev_write(ox_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, const uint8_t *buf);
// The operation's result as an object, or None when it was not handled.
ox_obj_t ox_vfs_blockdev_ioctl(ox_vfs_blockdev_t *self, uint32_t cmd, uint32_t arg);

// A FAT volume.
struct fs_user_mount_t {
    ox_obj_base_t base;
    ox_vfs_blockdev_t blockdev;
    FATFS fatfs;
};

extern "C" const ox_obj_type_t ox_fat_vfs_type;
extern "C" const ox_obj_type_t ox_type_vfs_fat_fileio;
extern "C" const ox_obj_type_t ox_type_vfs_fat_textio;

// The callbacks of every FAT volume (drv is its fs_user_mount_t).
extern const FF_DISKIO ox_vfs_fat_diskio;

// OSError with the error number of a FAT engine result.
[[noreturn]] void ox_raise_OSError_fresult(FRESULT res);
int ox_vfs_fat_errno(FRESULT res);

// The volume's open(path, mode).
ox_obj_t ox_vfs_fat_file_open(fs_user_mount_t *vfs, ox_obj_t path, ox_obj_t mode);
// OSError EROFS unless Python may write the volume.
void ox_vfs_fat_verify_writable(fs_user_mount_t *vfs);
