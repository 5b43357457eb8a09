// Retained memory: a few bytes of RAM that a warm reset leaves as they were.
//
// Invariant: the bytes keep their values across sys_reboot (a warm reset) and
// read as zero after power-up. Offsets and sizes are checked against the
// area; the operations answer 0 or a negative errno (-EINVAL out of range,
// -ENODEV for a device that is not a retained-memory area).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <zephyr/device.h>

#ifdef __cplusplus
extern "C" {
#endif

// The driver's raw operations; the calls below check the range first.
struct retained_mem_driver_api {
    ssize_t (*size)(const struct device *dev);
    int (*read)(const struct device *dev, off_t offset, uint8_t *buffer, size_t size);
    int (*write)(const struct device *dev, off_t offset, const uint8_t *buffer, size_t size);
    int (*clear)(const struct device *dev);
};

// The area's size in bytes, or -ENODEV.
ssize_t retained_mem_size(const struct device *dev);
[[nodiscard]] int retained_mem_read(const struct device *dev, off_t offset, uint8_t *buffer, size_t size);
[[nodiscard]] int retained_mem_write(const struct device *dev, off_t offset, const uint8_t *buffer, size_t size);
// Sets every byte of the area to zero.
[[nodiscard]] int retained_mem_clear(const struct device *dev);

extern const struct device z_device_retainedmem0;

#ifdef __cplusplus
}
#endif
