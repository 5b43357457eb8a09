// The board's pin names as the simulator's user writes them: the chip's
// names (P0_00 .. P0_31, P1_00 .. P1_15) and the board's (D13, LED, SCL, ...),
// as the board module names them.
#pragma once

#include <stdint.h>

#include <string>

namespace zhost {

// False for a name the board does not have.
bool board_pin_lookup(const std::string &name, uint8_t *port, uint8_t *pin);
// "P1_09".
std::string board_pin_name(uint8_t port, uint8_t pin);

}  // namespace zhost
