// The block-device protocol: native devices by function pointer, Python
// devices by their readblocks, writeblocks and ioctl (or sync and count)
// methods.
#include <cerrno>

#include "extmod/vfs_fat.h"
#include "py/objarray.h"
#include "py/runtime.h"
#include "shared-module/sdcardio/SDCard.h"

namespace {

// The transfer functions return these negated, with 0 for success.
constexpr int BLOCKDEV_EIO = 5;
constexpr int BLOCKDEV_EINVAL = 22;
constexpr int BLOCKDEV_EROFS = 30;

// None or True: success; False: -EIO; an integer <= 0 unchanged; a positive
// integer: -EINVAL.
int python_result(ox_obj_t ret) {
    if (ret == ox_const_none || ret == ox_const_true) {
        return 0;
    }
    if (ret == ox_const_false) {
        return -BLOCKDEV_EIO;
    }
    // A device that answers -5 has that passed on as it is, while an answer of 3 becomes -22, so a
    // positive count is not taken for success.
    ox_int_t value = ox_obj_get_int(ret);
    return value <= 0 ? static_cast<int>(value) : -BLOCKDEV_EINVAL;
}

// Slots 0 and 1 hold the method and its self from ox_vfs_blockdev_init; the two arguments are
// written after them on each transfer. The bytearray refers to buf without copying, so the method
// works directly on the caller's memory and should not keep the view after it returns.
int python_transfer(ox_obj_t *slots, size_t block_num, size_t n_bytes, uint8_t *buf) {
    slots[2] = ox_obj_new_int_from_uint(block_num);
    slots[3] = ox_obj_new_bytearray_by_ref(n_bytes, buf);
    return python_result(ox_call_method_n_kw(2, 0, slots));
}

// An SD card of the sdcardio module is driven through its native functions.
void init_native_sdcard(ox_vfs_blockdev_t *self, ox_obj_t card) {
    void *native = OX_OBJ_TO_PTR<void>(card);
    const struct {
        ox_obj_t *slots;
        void *fn;
    } calls[] = {{self->readblocks, reinterpret_cast<void *>(sdcardio_sdcard_readblocks)},
                 {self->writeblocks, reinterpret_cast<void *>(sdcardio_sdcard_writeblocks)},
                 {self->u.ioctl, reinterpret_cast<void *>(sdcardio_sdcard_ioctl)}};
    // Native slots reuse the method layout: the card sits where self would be and the function
    // pointer takes the first argument's place. Slot 0 gets None rather than null because
    // ox_vfs_blockdev_write reads a null there as a device that cannot be written.
    for (const auto &call : calls) {
        call.slots[0] = ox_const_none;
        call.slots[1] = OX_OBJ_FROM_PTR(native);
        call.slots[2] = OX_OBJ_FROM_PTR(call.fn);
    }
    blockdev_flags_set(&self->flags, BDEV_NATIVE | BDEV_HAS_IOCTL, true);
}

}  // namespace

// Only adds to the flags, so the caller must give them their starting value before this call.
void ox_vfs_blockdev_init(ox_vfs_blockdev_t *self, ox_obj_t bdev) {
    if (ox_obj_is_type(bdev, &sdcardio_SDCard_type)) {
        init_native_sdcard(self, bdev);
        return;
    }
    ox_load_method(bdev, OX_QSTR_readblocks, self->readblocks);
    // An absent writeblocks leaves slot 0 null, and writes then answer -EROFS.
    ox_load_method_maybe(bdev, OX_QSTR_writeblocks, self->writeblocks);
    ox_load_method_maybe(bdev, OX_QSTR_ioctl, self->u.ioctl);
    // With an ioctl method, sync and count are not looked up. Without one, count is required and
    // sync is optional.
    if (self->u.ioctl[0] != OX_OBJ_NULL) {
        blockdev_flags_set(&self->flags, BDEV_HAS_IOCTL, true);
    } else {
        ox_load_method_maybe(bdev, OX_QSTR_sync, self->u.old.sync);
        ox_load_method(bdev, OX_QSTR_count, self->u.old.count);
    }
}

// Native functions take a count of blocks, while Python methods learn the size from the buffer: 2
// blocks with a block_size of 512 give a bytearray of 1024 bytes.
int ox_vfs_blockdev_read(ox_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, uint8_t *buf) {
    if (ox_vfs_blockdev_flags(self) & BDEV_NATIVE) {
        auto fn = reinterpret_cast<ox_vfs_blockdev_read_fn_t>(self->readblocks[2]);
        return fn(OX_OBJ_TO_PTR<void>(self->readblocks[1]), buf, static_cast<uint32_t>(block_num),
                  static_cast<uint32_t>(num_blocks));
    }
    return python_transfer(self->readblocks, block_num, num_blocks * self->block_size, buf);
}

int ox_vfs_blockdev_write(ox_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, const uint8_t *buf) {
    // Tested before the native branch, which is why the native set-up must fill slot 0.
    if (self->writeblocks[0] == OX_OBJ_NULL) {
        return -BLOCKDEV_EROFS;
    }
    if (ox_vfs_blockdev_flags(self) & BDEV_NATIVE) {
        auto fn = reinterpret_cast<ox_vfs_blockdev_write_fn_t>(self->writeblocks[2]);
        return fn(OX_OBJ_TO_PTR<void>(self->writeblocks[1]), buf, static_cast<uint32_t>(block_num),
                  static_cast<uint32_t>(num_blocks));
    }
    // The Python method sees the data through a writable view; it must not
    // change it, as with any block device.
    return python_transfer(self->writeblocks, block_num, num_blocks * self->block_size, const_cast<uint8_t *>(buf));
}

// Answers the device's own result object, or None when a native card does not handle the command
// or an older-style device has no method for it.
ox_obj_t ox_vfs_blockdev_ioctl(ox_vfs_blockdev_t *self, uint32_t cmd, uint32_t arg) {
    const uint16_t flags = ox_vfs_blockdev_flags(self);
    if (flags & BDEV_HAS_IOCTL) {
        if (flags & BDEV_NATIVE) {
            auto fn = reinterpret_cast<ox_vfs_blockdev_ioctl_fn_t>(self->u.ioctl[2]);
            int32_t out = 0;
            bool handled = fn(OX_OBJ_TO_PTR<void>(self->u.ioctl[1]), cmd, arg, &out);
            return handled ? ox_obj_new_int(out) : ox_const_none;
        }
        self->u.ioctl[2] = ox_obj_new_int_from_uint(cmd);
        self->u.ioctl[3] = ox_obj_new_int_from_uint(arg);
        return ox_call_method_n_kw(2, 0, self->u.ioctl);
    }
    // Without ioctl only these two commands have a counterpart; a missing sync falls through to
    // None.
    if (cmd == OX_BLOCKDEV_IOCTL_SYNC && self->u.old.sync[0] != OX_OBJ_NULL) {
        return ox_call_method_n_kw(0, 0, self->u.old.sync);
    }
    if (cmd == OX_BLOCKDEV_IOCTL_BLOCK_COUNT) {
        return ox_call_method_n_kw(0, 0, self->u.old.count);
    }
    return ox_const_none;
}
