// Retained memory (retainedmem0): the board's retained RAM area, which a warm
// reset leaves alone. The simulator's warm reset starts a new process image,
// so the bytes are handed over in the environment as hexadecimal text.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <host/devices.h>
#include <host/retained_mem_backend.h>
#include <zephyr/drivers/retained_mem.h>

#include "kernel_internal.h"

namespace {

struct retained_mem_config {
    size_t size;
};

constexpr size_t AREA_BYTES = 16;
constexpr retained_mem_config AREA_CONFIG = {AREA_BYTES};

// Every field is guarded by the kernel lock.
struct retained_mem_data {
    bool loaded;  // the bytes a warm reset handed over have been taken
    uint8_t bytes[AREA_BYTES];
};

retained_mem_data area_data = {false, {}};
device_state ready_state = {0, true};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Takes the bytes a warm reset handed over, once; without them (a power-up)
// or with a malformed text the area stays zeroed. Caller holds the kernel lock.
retained_mem_data *loaded(const struct device *dev) {
    auto *data = static_cast<retained_mem_data *>(dev->data);
    if (data->loaded) {
        return data;
    }
    data->loaded = true;
    const char *text = getenv(Z_HOST_RETAINED_MEM_ENV);
    if (text == nullptr) {
        return data;
    }
    uint8_t bytes[AREA_BYTES];
    bool whole = strlen(text) == 2 * AREA_BYTES;
    for (size_t i = 0; whole && i < AREA_BYTES; i++) {
        const int high = hex_digit(text[2 * i]);
        const int low = hex_digit(text[2 * i + 1]);
        whole = high >= 0 && low >= 0;
        bytes[i] = uint8_t(high << 4 | low);
    }
    if (whole) {
        memcpy(data->bytes, bytes, AREA_BYTES);
    }
    unsetenv(Z_HOST_RETAINED_MEM_ENV);
    return data;
}

ssize_t area_size(const struct device *dev) {
    return ssize_t(static_cast<const retained_mem_config *>(dev->config)->size);
}

int area_read(const struct device *dev, off_t offset, uint8_t *buffer, size_t size) {
    zhost::KernelGuard guard;
    memcpy(buffer, loaded(dev)->bytes + offset, size);
    return 0;
}

int area_write(const struct device *dev, off_t offset, const uint8_t *buffer, size_t size) {
    zhost::KernelGuard guard;
    memcpy(loaded(dev)->bytes + offset, buffer, size);
    return 0;
}

int area_clear(const struct device *dev) {
    zhost::KernelGuard guard;
    memset(loaded(dev)->bytes, 0, AREA_BYTES);
    return 0;
}

constexpr retained_mem_driver_api area_api = {area_size, area_read, area_write, area_clear};

const retained_mem_driver_api *api_of(const struct device *dev) {
    return static_cast<const retained_mem_driver_api *>(z_host_device_api(dev, Z_HOST_CLASS_RETAINED_MEM));
}

// The API of `dev` when [offset, offset + size) lies inside its area, else null.
const retained_mem_driver_api *api_for_range(const struct device *dev, off_t offset, size_t size) {
    const retained_mem_driver_api *api = api_of(dev);
    if (api == nullptr) {
        return nullptr;
    }
    const size_t area = size_t(api->size(dev));
    return offset >= 0 && size_t(offset) <= area && size <= area - size_t(offset) ? api : nullptr;
}

}  // namespace

const struct device z_device_retainedmem0 = {"retainedmem0", &AREA_CONFIG, &area_api, &ready_state, &area_data};

ssize_t retained_mem_size(const struct device *dev) {
    const retained_mem_driver_api *api = api_of(dev);
    return api == nullptr ? -ENODEV : api->size(dev);
}

int retained_mem_read(const struct device *dev, off_t offset, uint8_t *buffer, size_t size) {
    if (api_of(dev) == nullptr) {
        return -ENODEV;
    }
    const retained_mem_driver_api *api = api_for_range(dev, offset, size);
    return api == nullptr ? -EINVAL : api->read(dev, offset, buffer, size);
}

int retained_mem_write(const struct device *dev, off_t offset, const uint8_t *buffer, size_t size) {
    if (api_of(dev) == nullptr) {
        return -ENODEV;
    }
    const retained_mem_driver_api *api = api_for_range(dev, offset, size);
    return api == nullptr ? -EINVAL : api->write(dev, offset, buffer, size);
}

int retained_mem_clear(const struct device *dev) {
    const retained_mem_driver_api *api = api_of(dev);
    return api == nullptr ? -ENODEV : api->clear(dev);
}

void z_host_retained_mem_pass_on(void) {
    char text[2 * AREA_BYTES + 1];
    {
        zhost::KernelGuard guard;
        const retained_mem_data *data = loaded(&z_device_retainedmem0);
        for (size_t i = 0; i < AREA_BYTES; i++) {
            snprintf(text + 2 * i, 3, "%02x", data->bytes[i]);
        }
    }
    setenv(Z_HOST_RETAINED_MEM_ENV, text, 1);
}
