// Device id, random bytes and the kernel console.
#include <errno.h>
#include <stdarg.h>
#include <string.h>
#include <sys/random.h>

#include <host/identity.h>
#include <zephyr/drivers/hwinfo.h>
#include <zephyr/random/random.h>
#include <zephyr/sys/printk.h>

namespace {

// "KSTL" then the board revision and serial: a fixed, recognisable id.
uint8_t device_id[Z_HOST_DEVICE_ID_SIZE] = {0x4B, 0x53, 0x54, 0x4C, 0x00, 0x00, 0x52, 0x84};
// Null selects stderr; vprintk resolves that on each call, so setting null again restores the
// default.
FILE *printk_stream = nullptr;

}  // namespace

void z_host_hwinfo_set_device_id(const uint8_t id[Z_HOST_DEVICE_ID_SIZE]) {
    // The size comes from the array, since the parameter `id` is really a pointer and its sizeof
    // would be a pointer's.
    memcpy(device_id, id, sizeof device_id);
}

ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length) {
    // A length of 4 yields 4B 53 54 4C by default; a length of 16 yields 8, leaving the buffer's
    // remaining bytes untouched.
    const size_t count = length < sizeof device_id ? length : sizeof device_id;
    memcpy(buffer, device_id, count);
    return (ssize_t)count;
}

int sys_csrand_get(void *dst, size_t len) {
    uint8_t *out = (uint8_t *)dst;
    while (len > 0) {
        const ssize_t got = getrandom(out, len, 0);
        if (got < 0) {
            // A signal arrived before any byte was delivered, so retry with `out` and `len`
            // unchanged.
            if (errno == EINTR) {
                continue;
            }
            return -EIO;
        }
        // getrandom may deliver less than asked: if 300 bytes are wanted and 256 arrive, the next
        // pass requests the last 44.
        out += got;
        len -= (size_t)got;
    }
    return 0;
}

void sys_rand_get(void *dst, size_t len) {
    if (sys_csrand_get(dst, len) != 0) {
        // With no result to report failure, the whole buffer becomes zero, including bytes already
        // filled; sys_rand32_get then returns 0.
        memset(dst, 0, len);
    }
}

uint32_t sys_rand32_get(void) {
    uint32_t value;
    sys_rand_get(&value, sizeof value);
    return value;
}

void z_host_printk_set_stream(FILE *stream) {
    printk_stream = stream;
}

void vprintk(const char *fmt, va_list ap) {
    FILE *out = printk_stream != nullptr ? printk_stream : stderr;
    vfprintf(out, fmt, ap);
    // Flushing each message keeps it from being lost in the stdio buffer if the process ends
    // abruptly.
    fflush(out);
}

void printk(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintk(fmt, ap);
    va_end(ap);
}
