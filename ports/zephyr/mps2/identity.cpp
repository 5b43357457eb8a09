// Identity and randomness of the emulated Cortex-M4: the board's fixed device
// id, and for the chip's random-number generator, which the machine lacks,
// the PC's /dev/urandom read through semihosting. Should that fail, the
// secure call answers -EIO and the firmware takes its documented fallbacks.
#include <errno.h>
#include <string.h>

#include <mps2/semihosting.h>
#include <zephyr/drivers/hwinfo.h>
#include <zephyr/random/random.h>

namespace {

// "KSTL" then the board revision and serial, as the simulator answers.
const uint8_t device_id[8] = {0x4B, 0x53, 0x54, 0x4C, 0x00, 0x00, 0x52, 0x84};

// xorshift32: numbers for callers that do not need secrecy.
uint32_t rand_state = 0x2545F491u;

}  // namespace

ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length) {
    const size_t count = length < sizeof device_id ? length : sizeof device_id;
    memcpy(buffer, device_id, count);
    return ssize_t(count);
}

// Opened per call: a handle would not survive the machine's warm reset.
int sys_csrand_get(void *dst, size_t len) {
    const int handle = mps2::semihost_open_read("/dev/urandom");
    if (handle < 0) {
        return -EIO;
    }
    const long got = len == 0 ? 0 : mps2::semihost_read(handle, dst, len);
    mps2::semihost_close(handle);
    return got == long(len) ? 0 : -EIO;
}

uint32_t sys_rand32_get(void) {
    rand_state ^= rand_state << 13;
    rand_state ^= rand_state >> 17;
    rand_state ^= rand_state << 5;
    return rand_state;
}

void sys_rand_get(void *dst, size_t len) {
    auto *out = static_cast<uint8_t *>(dst);
    for (size_t i = 0; i < len; i++) {
        out[i] = uint8_t(sys_rand32_get());
    }
}
