// The register-file SPI target.
#include <host/spi_register_file.h>

namespace zhost {

// Models a bank of byte registers on SPI. The first byte after each change of chip select is a
// command that holds the direction and the start register; the bytes after it read or write
// successive registers, wrapping at SIZE. select() and exchange() share that state with the direct
// accessors under one mutex.
SpiRegisterFile::SpiRegisterFile(uint8_t fill) : registers_(SIZE, fill), read_only_(SIZE, false) {}

void SpiRegisterFile::select(bool selected) {
    std::lock_guard<std::mutex> guard(mutex_);
    (void)selected;
    have_command_ = false;  // every selection starts with a command
}

uint8_t SpiRegisterFile::exchange(uint8_t mosi) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!have_command_) {
        have_command_ = true;
        // Bit 7 means read and the low seven bits are the register: 0x85 reads from register 5,
        // with its value in the next exchange.
        reading_ = (mosi & 0x80) != 0;
        pointer_ = mosi & 0x7F;
        return 0xFF;
    }
    uint8_t miso = 0xFF;
    if (reading_) {
        // A protected register ignores the write, but the pointer still moves on.
        miso = registers_[pointer_];
    } else if (!read_only_[pointer_]) {
        registers_[pointer_] = mosi;
    }
    pointer_ = (pointer_ + 1) % SIZE;
    return miso;
}

// Ignores read-only marks, so a test can change registers that the host cannot.
bool SpiRegisterFile::set(size_t reg, const std::vector<uint8_t> &bytes) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (reg > SIZE || bytes.size() > SIZE - reg) {
        return false;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        registers_[reg + i] = bytes[i];
    }
    return true;
}

bool SpiRegisterFile::get(size_t reg, size_t count, std::vector<uint8_t> *out) const {
    std::lock_guard<std::mutex> guard(mutex_);
    if (reg > SIZE || count > SIZE - reg) {
        return false;
    }
    out->assign(registers_.begin() + long(reg), registers_.begin() + long(reg + count));
    return true;
}

bool SpiRegisterFile::set_read_only(size_t first, size_t count) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (first > SIZE || count > SIZE - first) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        read_only_[first + i] = true;
    }
    return true;
}

}  // namespace zhost
