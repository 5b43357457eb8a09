// The block-device flags word (the 16-bit `flags` of a block device) and the
// write-protection rules read from it.
//
// Invariant: the word is shared between the interpreter thread and the USB
// thread, so every change goes through these functions, which update it with
// one atomic read-modify-write; no bit is ever lost to a concurrent change of
// another bit. blockdev_flags_lock is a test-and-set: of any number of
// concurrent callers exactly one gets true.
#pragma once

#include <cstdint>

inline constexpr uint16_t BDEV_NATIVE = 0x01;
inline constexpr uint16_t BDEV_FREE_OBJ = 0x02;
inline constexpr uint16_t BDEV_HAS_IOCTL = 0x04;
inline constexpr uint16_t BDEV_NO_FILESYSTEM = 0x08;
inline constexpr uint16_t BDEV_USB_WRITABLE = 0x10;
inline constexpr uint16_t BDEV_CONCURRENT_WRITE_PROTECTED = 0x20;
inline constexpr uint16_t BDEV_LOCKED = 0x40;
inline constexpr uint16_t BDEV_IGNORE_WRITE_PROTECTION = 0x80;

uint16_t blockdev_flags_load(const uint16_t *flags);
// Sets (`on`) or clears `bits`, leaving every other bit as it is.
void blockdev_flags_set(uint16_t *flags, uint16_t bits, bool on);
// Claims the device: false when BDEV_LOCKED was set already, else sets it.
bool blockdev_flags_lock(uint16_t *flags);
void blockdev_flags_unlock(uint16_t *flags);

// Python may write unless the USB host may write and concurrent writes are
// prevented; BDEV_IGNORE_WRITE_PROTECTION lets Python write in any case.
constexpr bool blockdev_flags_writable_by_python(uint16_t flags) {
    if (flags & BDEV_IGNORE_WRITE_PROTECTION) {
        return true;
    }
    const uint16_t both = BDEV_USB_WRITABLE | BDEV_CONCURRENT_WRITE_PROTECTED;
    return (flags & both) != both;
}

// The USB host may write when concurrent writes are allowed, or when it is
// the writer (USB-writable), or while protection is bypassed.
constexpr bool blockdev_flags_writable_by_usb(uint16_t flags) {
    return !(flags & BDEV_CONCURRENT_WRITE_PROTECTED) || (flags & (BDEV_USB_WRITABLE | BDEV_IGNORE_WRITE_PROTECTION));
}
