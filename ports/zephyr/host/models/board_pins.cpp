// The board's pin names.
#include <stdio.h>
#include <ctype.h>

#include <host/board_pins.h>
#include <host/gpio_backend.h>

namespace zhost {

namespace {

// Translates between the pin names people write and port and pin numbers. board_pin_lookup() tries
// the alias table first, then the five-character form such as P1_09, where the length and digit
// tests refuse the blanks, signs and short numbers that sscanf would accept. board_pin_name() pads
// to two digits so its result has that same form; it gives no alias, since several can share a
// pin.
struct board_name {
    const char *name;
    uint8_t port, pin;
};

// The board module's names, in its order.
constexpr board_name BOARD_NAMES[] = {
    {"A4", 0, 2},   {"A5", 0, 3},    {"A0", 0, 4},      {"A1", 0, 5},        {"D11", 0, 6},
    {"D6", 0, 7},   {"D12", 0, 8},   {"D4", 0, 10},     {"SCL", 0, 11},      {"SDA", 0, 12},
    {"MOSI", 0, 13}, {"SCK", 0, 14}, {"MISO", 0, 15},   {"RX", 0, 24},       {"TX", 0, 25},
    {"D9", 0, 26},  {"D10", 0, 27},  {"A3", 0, 28},     {"A2", 0, 30},       {"PUSH_BUTTON_SWITCH", 1, 2},
    {"D5", 1, 8},   {"D13", 1, 9},   {"RED_LED", 1, 9}, {"LED", 1, 9},       {"LED0", 1, 9},
    {"BLUE_LED", 1, 10}, {"LED1", 1, 10},
};

}  // namespace

bool board_pin_lookup(const std::string &name, uint8_t *port, uint8_t *pin) {
    for (const board_name &entry : BOARD_NAMES) {
        if (name == entry.name) {
            *port = entry.port;
            *pin = entry.pin;
            return true;
        }
    }
    unsigned p, n;
    char tail;
    if (name.size() != 5 || sscanf(name.c_str(), "P%1u_%2u%c", &p, &n, &tail) != 2 || !isdigit((unsigned char)name[3])) {
        return false;
    }
    *port = uint8_t(p);
    *pin = uint8_t(n);
    // Both outputs are already written here, so a caller must not use them after false.
    return z_host_gpio_level(*port, *pin) >= 0;
}

std::string board_pin_name(uint8_t port, uint8_t pin) {
    char name[16];
    snprintf(name, sizeof name, "P%u_%02u", port, pin);
    return name;
}

}  // namespace zhost
