// Identity and randomness of the emulated Cortex-M4: the board's fixed device
// id; the machine has no entropy source, so the secure random call fails and
// the firmware takes its documented fallbacks (the volume id from the device
// id, os.urandom raising).
#include <errno.h>
#include <string.h>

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

int sys_csrand_get(void *, size_t) { return -EIO; }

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
