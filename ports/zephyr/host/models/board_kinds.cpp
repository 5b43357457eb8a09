// The device kinds a board wiring file may place, by name. A new kind adds its
// factory (in its own file) and one line to the table.
#include <stdio.h>

#include <host/board_pins.h>
#include <host/board_wiring.h>
#include <host/display_panels.h>
#include <host/gpio_backend.h>
#include <host/i2c_backend.h>
#include <host/i2c_register_file.h>
#include <host/sdcard_model.h>
#include <host/spi_backend.h>
#include <host/spi_register_file.h>
#include <zephyr/drivers/i2c.h>
#include <zephyr/drivers/spi.h>

namespace zhost {

namespace {

std::string hex_address(unsigned address) {
    char text[8];
    snprintf(text, sizeof text, "0x%02x", address);
    return text;
}

// The model lives as long as the simulator: what the firmware talks to
// never goes away.
void make_i2c_registers(BoardSection &s) {
    const std::string bus_name = s.text("bus", "i2c0");
    const unsigned address = unsigned(s.required_integer("address", 0x00, 0x7F));
    const size_t size = size_t(s.integer("size", 256, 1, 65536));
    const unsigned address_bytes = unsigned(s.integer("address_bytes", size > 256 ? 2 : 1, 1, 2));
    const uint8_t fill = uint8_t(s.integer("fill", 0x00, 0x00, 0xFF));
    const std::string name = s.text("name", "i2c-" + hex_address(address));
    if (s.ok() && bus_name != "i2c0") {
        s.fail("bus", "the board's I2C bus is \"i2c0\"");
    }
    if (!s.ok()) {
        return;
    }
    auto *model = new I2cRegisterFile(size, address_bytes, fill);
    s.registers("registers", model);
    s.read_only("read_only", model);
    const struct device *bus = DEVICE_DT_GET(DT_NODELABEL(i2c0));
    if (s.ok() && i2c_target_at(bus, uint16_t(address)) != nullptr) {
        s.fail("address", "address " + hex_address(address) + " is taken");
    }
    if (s.ok() && !board_add_device(name, {"i2c-registers", "i2c0 " + hex_address(address), model})) {
        s.fail("name", "there is already a device named '" + name + "'");
    }
    if (!s.ok()) {
        delete model;
        return;
    }
    (void)i2c_attach(bus, uint16_t(address), model);
}

void make_spi_registers(BoardSection &s) {
    const std::string bus_name = s.text("bus", "spi1");
    uint8_t port = 0, pin = 0;
    s.pin("cs", &port, &pin);
    const bool active_high = s.level("active", false);
    const uint8_t fill = uint8_t(s.integer("fill", 0x00, 0x00, 0xFF));
    const std::string name = s.text("name", "spi-" + board_pin_name(port, pin));
    if (s.ok() && bus_name != "spi1") {
        s.fail("bus", "the board's SPI bus is \"spi1\"");
    }
    if (!s.ok()) {
        return;
    }
    auto *model = new SpiRegisterFile(fill);
    s.registers("registers", model);
    s.read_only("read_only", model);
    const struct device *bus = DEVICE_DT_GET(DT_NODELABEL(spi1));
    if (s.ok() && spi_target_at(bus, port, pin) != nullptr) {
        s.fail("cs", "chip select " + board_pin_name(port, pin) + " is taken");
    }
    if (s.ok() && !board_add_device(name, {"spi-registers", "spi1 cs " + board_pin_name(port, pin), model})) {
        s.fail("name", "there is already a device named '" + name + "'");
    }
    if (!s.ok()) {
        delete model;
        return;
    }
    // The part's board pulls its chip select to the inactive level, so a
    // select line the program has not set up yet does not select it.
    (void)z_host_gpio_set_external(port, pin, active_high ? 0 : 1);
    (void)spi_attach(bus, port, pin, active_high, model);
}

}  // namespace

const BoardDeviceKind BOARD_DEVICE_KINDS[] = {
    {"i2c-registers", make_i2c_registers},
    {"spi-registers", make_spi_registers},
    {"sd-card", board_make_sd_card},
    {"spi-panel", make_spi_panel},
    {"i2c-panel", make_i2c_panel},
};
const size_t BOARD_DEVICE_KIND_COUNT = sizeof BOARD_DEVICE_KINDS / sizeof BOARD_DEVICE_KINDS[0];

}  // namespace zhost
