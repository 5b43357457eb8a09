// A register-file I2C target: the shape of most sensors, EEPROMs and port
// expanders. A write's first bytes (one or two, big-endian) set the register
// pointer; further bytes are stored at the pointer, which moves on by one
// (wrapping at the end). A read returns bytes from the pointer on, moving it
// the same way. Registers marked read-only acknowledge writes and keep their
// value, as a sensor's measurement registers do.
#pragma once

#include <mutex>
#include <vector>

#include <host/register_model.h>

#include <host/i2c_backend.h>

namespace zhost {

class I2cRegisterFile : public I2cTarget, public RegisterModel {
public:
    // `size` registers (1..65536) of `address_bytes` (1 or 2) address bytes,
    // all initially `fill`.
    I2cRegisterFile(size_t size, unsigned address_bytes, uint8_t fill = 0x00);

    bool start(bool read) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void stop() override;

    // From outside (tests, the control channel): false when out of range.
    bool set(size_t reg, const std::vector<uint8_t> &bytes) override;
    bool get(size_t reg, size_t count, std::vector<uint8_t> *out) const override;
    bool set_read_only(size_t first, size_t count) override;
    size_t size() const override { return registers_.size(); }

private:
    mutable std::mutex mutex_;
    std::vector<uint8_t> registers_;
    std::vector<bool> read_only_;
    unsigned address_bytes_;
    size_t pointer_ = 0;
    unsigned address_seen_ = 0;  // address bytes of this write received so far
};

}  // namespace zhost
