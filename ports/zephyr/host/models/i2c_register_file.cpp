// The register-file I2C target.
#include <host/i2c_register_file.h>

namespace zhost {

// Models a bank of byte registers behind an I2C address pointer. A write transfer first sends one
// or two address bytes, high byte first, then data for that register and those after it. A read
// transfer sends no address and carries on from the pointer, which outlives stop(), so a host sets
// it with a write and then reads. set(), get() and set_read_only() reach the bank directly under
// the same mutex.
I2cRegisterFile::I2cRegisterFile(size_t size, unsigned address_bytes, uint8_t fill)
    : registers_(size == 0 ? 1 : size, fill), read_only_(registers_.size(), false),
      address_bytes_(address_bytes == 2 ? 2 : 1) {}

bool I2cRegisterFile::start(bool read) {
    std::lock_guard<std::mutex> guard(mutex_);
    address_seen_ = read ? address_bytes_ : 0;
    return true;
}

bool I2cRegisterFile::write(uint8_t byte) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (address_seen_ < address_bytes_) {
        // With two address bytes, 0x01 then 0x02 gives 0x0102 (258), which a 256-byte bank wraps
        // to register 2.
        pointer_ = address_seen_ == 0 ? byte : (pointer_ << 8) | byte;
        ++address_seen_;
        if (address_seen_ == address_bytes_) {
            pointer_ %= registers_.size();
        }
        return true;
    }
    // A byte for a protected register is dropped, yet it is acknowledged and the pointer still
    // advances.
    if (!read_only_[pointer_]) {
        registers_[pointer_] = byte;
    }
    pointer_ = (pointer_ + 1) % registers_.size();
    return true;
}

uint8_t I2cRegisterFile::read() {
    std::lock_guard<std::mutex> guard(mutex_);
    const uint8_t value = registers_[pointer_];
    pointer_ = (pointer_ + 1) % registers_.size();
    return value;
}

void I2cRegisterFile::stop() {}

bool I2cRegisterFile::set(size_t reg, const std::vector<uint8_t> &bytes) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Testing reg first keeps the subtraction from wrapping below zero.
    if (reg > registers_.size() || bytes.size() > registers_.size() - reg) {
        return false;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        registers_[reg + i] = bytes[i];
    }
    return true;
}

bool I2cRegisterFile::get(size_t reg, size_t count, std::vector<uint8_t> *out) const {
    std::lock_guard<std::mutex> guard(mutex_);
    if (reg > registers_.size() || count > registers_.size() - reg) {
        return false;
    }
    out->assign(registers_.begin() + long(reg), registers_.begin() + long(reg + count));
    return true;
}

bool I2cRegisterFile::set_read_only(size_t first, size_t count) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (first > registers_.size() || count > registers_.size() - first) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        read_only_[first + i] = true;
    }
    return true;
}

}  // namespace zhost
