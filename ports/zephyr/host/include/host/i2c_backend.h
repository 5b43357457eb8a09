// The outside of the simulated I2C bus: target models at addresses, the
// transaction log and injected errors. Host code only (tests, the wiring
// file, the control channel).
//
// Invariants:
// - A target model sees what a real target sees: a START (or repeated START)
//   with its address and the direction, then bytes written to it or read from
//   it, then STOP. It answers each START and each written byte with an
//   acknowledge (true) or not (false); a refusal fails the transfer (-EIO)
//   and ends it with STOP.
// - Models are called on the thread of the transfer, one transfer at a time,
//   never with the bus's lock held by anyone else; a model must not call back
//   into the firmware.
// - The log keeps every message of every transfer in order (the oldest are
//   dropped past Z_HOST_I2C_LOG_SIZE), including refused ones.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <zephyr/device.h>

namespace zhost {

class I2cTarget {
public:
    virtual ~I2cTarget() = default;
    // A START or repeated START addressed to this target.
    virtual bool start(bool read) = 0;
    virtual bool write(uint8_t byte) = 0;
    virtual uint8_t read() = 0;
    virtual void stop() = 0;
};

constexpr size_t Z_HOST_I2C_LOG_SIZE = 4096;

// One message of a transfer as it went over the wire.
struct I2cLogEntry {
    int64_t ticks;   // kernel ticks when the message started
    uint16_t addr;   // 7-bit address
    bool read;
    bool restart;    // began with a repeated START
    bool stop;       // ended with STOP
    int result;      // 0, -EIO (not acknowledged) or -EBUSY
    std::vector<uint8_t> data;  // bytes that went over (up to the refusal)
};

// Puts `target` at `addr` (0x08..0x77 for usual targets; any 7-bit address is
// accepted). 0, -EINVAL, or -EADDRINUSE. The target must outlive its place.
int i2c_attach(const struct device *bus, uint16_t addr, I2cTarget *target);
// 0, or -ENOENT when nothing sits there.
int i2c_detach(const struct device *bus, uint16_t addr);
I2cTarget *i2c_target_at(const struct device *bus, uint16_t addr);

// The next `count` transfers (to any address when `addr` is 0xFFFF) fail with
// `error` (-EBUSY: the bus is held by another controller; -EIO: the target does
// not answer) before anything is delivered. count 0 clears the injection.
int i2c_inject_error(const struct device *bus, uint16_t addr, int error, unsigned count);

std::vector<I2cLogEntry> i2c_log(const struct device *bus);
void i2c_log_clear(const struct device *bus);
// One entry as text: "<ms> <addr> <w|r> <hex bytes or -> [restart] [stop] [nack|busy]".
std::string i2c_log_line(const I2cLogEntry &entry);

}  // namespace zhost
