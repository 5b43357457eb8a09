// Atomic updates of the block-device flags word.
#include "supervisor/flash_flags.h"

// Reads and changes a shared flags word through sequentially consistent atomics; unlocking is an
// ordinary bit clear through the setter.
uint16_t blockdev_flags_load(const uint16_t *flags) { return __atomic_load_n(flags, __ATOMIC_SEQ_CST); }

void blockdev_flags_set(uint16_t *flags, uint16_t bits, bool on) {
    if (on) {
        (void)__atomic_fetch_or(flags, bits, __ATOMIC_SEQ_CST);
    } else {
        (void)__atomic_fetch_and(flags, uint16_t(~bits), __ATOMIC_SEQ_CST);
    }
}

bool blockdev_flags_lock(uint16_t *flags) {
    // The fetch returns the word from before the change: 0x11 gives true, while a second caller
    // sees 0x51 and gets false.
    return (__atomic_fetch_or(flags, BDEV_LOCKED, __ATOMIC_SEQ_CST) & BDEV_LOCKED) == 0;
}

void blockdev_flags_unlock(uint16_t *flags) { blockdev_flags_set(flags, BDEV_LOCKED, false); }
