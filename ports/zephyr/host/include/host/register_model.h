// A device model whose state is a file of byte registers, as the control
// channel and the board wiring file set and read it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace zhost {

class RegisterModel {
public:
    virtual ~RegisterModel() = default;
    // false when the range leaves the register file.
    virtual bool set(size_t reg, const std::vector<uint8_t> &bytes) = 0;
    virtual bool get(size_t reg, size_t count, std::vector<uint8_t> *out) const = 0;
    virtual bool set_read_only(size_t first, size_t count) = 0;
    virtual size_t size() const = 0;
};

}  // namespace zhost
