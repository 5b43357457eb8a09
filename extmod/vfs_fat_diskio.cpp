// The disk callbacks of every FAT volume: the FAT engine's requests turned
// into block-device calls on the volume's device.
#include "extmod/vfs_fat.h"
#include "py/runtime.h"
#include "supervisor/filesystem.h"

namespace {

// Adapts the FAT engine's read, write and control requests to the block-device protocol. The read,
// write and control callbacks get the volume as an untyped drv, turn a null one away with
// RES_PARERR, and map the device's answer onto the engine's result codes. Control answers go out
// through buff, whose type depends on the command, while the return value says only whether the
// request itself worked. Write protection is worked out afresh on each init or status query.
constexpr int DISKIO_EROFS = 30;

fs_user_mount_t *mount_of(void *drv) { return static_cast<fs_user_mount_t *>(drv); }

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    if (drv == nullptr) {
        return RES_PARERR;
    }
    return ox_vfs_blockdev_read(&mount_of(drv)->blockdev, sector, count, buff) == 0 ? RES_OK : RES_ERROR;
}

DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    if (drv == nullptr) {
        return RES_PARERR;
    }
    int ret = ox_vfs_blockdev_write(&mount_of(drv)->blockdev, sector, count, buff);
    // A device without a write method answers -30; RES_WRPRT lets the engine tell that from a
    // failed transfer.
    if (ret == -DISKIO_EROFS) {
        return RES_WRPRT;
    }
    return ret == 0 ? RES_OK : RES_ERROR;
}

DSTATUS protection_status(fs_user_mount_t *vfs) {
    return filesystem_is_writable_by_python(vfs) ? 0 : STA_PROTECT;
}

// A failed sync of the device (an integer result other than 0) is a disk
// error, so that no flush failure is reported as success.
DRESULT disk_sync(ox_vfs_blockdev_t *bdev) {
    ox_obj_t ret = ox_vfs_blockdev_ioctl(bdev, OX_BLOCKDEV_IOCTL_SYNC, 0);
    if (ox_obj_is_int(ret) && ox_obj_get_int(ret) != 0) {
        return RES_ERROR;
    }
    return RES_OK;
}

DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
    if (drv == nullptr) {
        return RES_PARERR;
    }
    fs_user_mount_t *vfs = mount_of(drv);
    ox_vfs_blockdev_t *bdev = &vfs->blockdev;
    switch (cmd) {
        case CTRL_SYNC: return disk_sync(bdev);
        case GET_SECTOR_COUNT: {
            ox_obj_t ret = ox_vfs_blockdev_ioctl(bdev, OX_BLOCKDEV_IOCTL_BLOCK_COUNT, 0);
            *static_cast<LBA_t *>(buff) = static_cast<LBA_t>(ox_obj_get_int(ret));
            return RES_OK;
        }
        case GET_SECTOR_SIZE: {
            ox_obj_t ret = ox_vfs_blockdev_ioctl(bdev, OX_BLOCKDEV_IOCTL_BLOCK_SIZE, 0);
            // None means the device did not handle the query, and 512 bytes is then assumed. The
            // same value goes to the engine and into the device record, so both agree on the block
            // length.
            WORD size = ret == ox_const_none ? 512 : static_cast<WORD>(ox_obj_get_int(ret));
            *static_cast<WORD *>(buff) = size;
            bdev->block_size = size;
            return RES_OK;
        }
        case GET_BLOCK_SIZE: *static_cast<DWORD *>(buff) = 1; return RES_OK;
        case FF_IOCTL_INIT: {
            ox_obj_t ret = ox_vfs_blockdev_ioctl(bdev, OX_BLOCKDEV_IOCTL_INIT, 0);
            // Only a non-zero integer counts as failure; None, from a device that does not handle
            // init, leaves the volume usable.
            const bool failed = ret != ox_const_none && ox_obj_is_int(ret) && ox_obj_get_int(ret) != 0;
            *static_cast<DSTATUS *>(buff) = failed ? STA_NOINIT : protection_status(vfs);
            return RES_OK;
        }
        case FF_IOCTL_STATUS: *static_cast<DSTATUS *>(buff) = protection_status(vfs); return RES_OK;
        default: return RES_PARERR;
    }
}

}  // namespace

const FF_DISKIO ox_vfs_fat_diskio = {disk_read, disk_write, disk_ioctl, get_fattime, make_volid};
