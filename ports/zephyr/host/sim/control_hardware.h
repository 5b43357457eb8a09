// The control channel's requests about the board's hardware: pins, buttons,
// wires, the I2C and SPI buses and the devices on them.
#pragma once

#include <string>
#include <vector>

// The answer to a request (data lines, then "ok" or "error: ..."), or "" when
// `words[0]` is not a hardware request.
std::string control_hardware_request(const std::vector<std::string> &words);
