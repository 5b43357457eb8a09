// Retained memory (retainedmem0): the board's retained RAM area, which a warm
// reset leaves alone. The simulator's warm reset starts a new process image,
// so the bytes are handed over in the environment as hexadecimal text.
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <host/retained_mem_backend.h>
#include <zephyr/drivers/retained_mem.h>

namespace {

constexpr size_t AREA_BYTES = 16;

struct retained_state {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    bool loaded = false;
    uint8_t bytes[AREA_BYTES] = {};
};

retained_state area;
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

// The bytes a warm reset handed over; a malformed text counts as a power-up.
// The caller holds the lock.
void load() {
    if (area.loaded) {
        return;
    }
    area.loaded = true;
    const char *text = getenv(Z_HOST_RETAINED_MEM_ENV);
    if (text == nullptr) {
        return;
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
        memcpy(area.bytes, bytes, AREA_BYTES);
    }
    unsetenv(Z_HOST_RETAINED_MEM_ENV);
}

bool in_area(off_t offset, size_t size) {
    return offset >= 0 && size_t(offset) <= AREA_BYTES && size <= AREA_BYTES - size_t(offset);
}

}  // namespace

const struct device z_host_device_retainedmem0 = {"retainedmem0", nullptr, nullptr, &ready_state, nullptr};

ssize_t retained_mem_size(const struct device *) { return ssize_t(AREA_BYTES); }

int retained_mem_read(const struct device *, off_t offset, uint8_t *buffer, size_t size) {
    if (!in_area(offset, size)) {
        return -EINVAL;
    }
    pthread_mutex_lock(&area.lock);
    load();
    memcpy(buffer, area.bytes + offset, size);
    pthread_mutex_unlock(&area.lock);
    return 0;
}

int retained_mem_write(const struct device *, off_t offset, const uint8_t *buffer, size_t size) {
    if (!in_area(offset, size)) {
        return -EINVAL;
    }
    pthread_mutex_lock(&area.lock);
    load();
    memcpy(area.bytes + offset, buffer, size);
    pthread_mutex_unlock(&area.lock);
    return 0;
}

int retained_mem_clear(const struct device *) {
    pthread_mutex_lock(&area.lock);
    area.loaded = true;
    memset(area.bytes, 0, AREA_BYTES);
    pthread_mutex_unlock(&area.lock);
    return 0;
}

void z_host_retained_mem_pass_on(void) {
    char text[2 * AREA_BYTES + 1];
    pthread_mutex_lock(&area.lock);
    load();
    for (size_t i = 0; i < AREA_BYTES; i++) {
        snprintf(text + 2 * i, 3, "%02x", area.bytes[i]);
    }
    pthread_mutex_unlock(&area.lock);
    setenv(Z_HOST_RETAINED_MEM_ENV, text, 1);
}
