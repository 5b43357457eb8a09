// Retained memory on the emulated Cortex-M4: 16 bytes of the chip's RAM that
// the reset entry leaves alone (section .noinit), so they keep their values
// across a warm reset, which keeps the machine's RAM, and read as zero after
// QEMU starts, which clears it.
#include <errno.h>
#include <string.h>

#include <zephyr/drivers/retained_mem.h>

namespace {

constexpr size_t AREA_BYTES = 16;

__attribute__((section(".noinit.retained_mem"))) uint8_t area[AREA_BYTES];
struct device_state ready_state = {0, true};

bool in_area(off_t offset, size_t size) {
    return offset >= 0 && size_t(offset) <= AREA_BYTES && size <= AREA_BYTES - size_t(offset);
}

bool is_area(const struct device *dev) { return dev == &z_device_retainedmem0; }

}  // namespace

extern "C" {

const struct device z_device_retainedmem0 = {"retainedmem0", nullptr, nullptr, &ready_state, nullptr};

ssize_t retained_mem_size(const struct device *dev) { return is_area(dev) ? ssize_t(AREA_BYTES) : -ENODEV; }

int retained_mem_read(const struct device *dev, off_t offset, uint8_t *buffer, size_t size) {
    if (!is_area(dev)) {
        return -ENODEV;
    }
    if (!in_area(offset, size)) {
        return -EINVAL;
    }
    memcpy(buffer, area + offset, size);
    return 0;
}

int retained_mem_write(const struct device *dev, off_t offset, const uint8_t *buffer, size_t size) {
    if (!is_area(dev)) {
        return -ENODEV;
    }
    if (!in_area(offset, size)) {
        return -EINVAL;
    }
    memcpy(area + offset, buffer, size);
    return 0;
}

int retained_mem_clear(const struct device *dev) {
    if (!is_area(dev)) {
        return -ENODEV;
    }
    memset(area, 0, AREA_BYTES);
    return 0;
}

}  // extern "C"
