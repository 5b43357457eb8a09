// A register-file SPI target, the shape of most SPI sensors: after chip
// select goes active, the first byte is a command (bit 7 set: read, clear:
// write; bits 6..0: the first register), and each following byte reads or
// writes the next register (wrapping after 127). MISO answers 0xFF during the
// command byte and on writes. Registers marked read-only keep their value.
#pragma once

#include <mutex>
#include <vector>

#include <host/register_model.h>

#include <host/spi_backend.h>

namespace zhost {

class SpiRegisterFile : public SpiTarget, public RegisterModel {
public:
    static constexpr size_t SIZE = 128;

    explicit SpiRegisterFile(uint8_t fill = 0x00);

    void select(bool selected) override;
    uint8_t exchange(uint8_t mosi) override;

    bool set(size_t reg, const std::vector<uint8_t> &bytes) override;
    bool get(size_t reg, size_t count, std::vector<uint8_t> *out) const override;
    bool set_read_only(size_t first, size_t count) override;
    size_t size() const override { return SIZE; }

private:
    mutable std::mutex mutex_;
    std::vector<uint8_t> registers_;
    std::vector<bool> read_only_;
    bool have_command_ = false;
    bool reading_ = false;
    uint8_t pointer_ = 0;
};

}  // namespace zhost
