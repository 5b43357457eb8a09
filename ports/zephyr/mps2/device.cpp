// The device list of the emulated Cortex-M4: every node of the board's
// devicetree, present or not. The machine has the console UART, the two
// flash chips and the retained memory (uart.cpp, flash.cpp, retained_mem.cpp)
// and no GPIO (gpio.cpp); the UART on the
// TX/RX pins, the I2C and the SPI controller are absent: not ready, with no
// driver operations, so every call on them answers an error.
#include <errno.h>
#include <string.h>

#include <zephyr/device.h>
#include <zephyr/drivers/flash.h>
#include <zephyr/drivers/i2c.h>
#include <zephyr/drivers/retained_mem.h>
#include <zephyr/drivers/spi.h>
#include <zephyr/drivers/uart.h>

namespace {

struct device_state absent_state = {-ENODEV, true};

}  // namespace

extern "C" {

const struct device z_device_uart0 = {"uart@40002000", nullptr, nullptr, &absent_state, nullptr};
const struct device z_device_i2c0 = {"i2c@40003000", nullptr, nullptr, &absent_state, nullptr};
const struct device z_device_spi1 = {"spi@40004000", nullptr, nullptr, &absent_state, nullptr};

}  // extern "C"

namespace {

const struct device *const all_devices[] = {
    &z_device_gpio0, &z_device_gpio1, &z_device_cdc_acm_uart0, &z_device_cdc_acm_uart1, &z_device_uart0,
    &z_device_i2c0,  &z_device_spi1,  &z_device_gd25q16,       &z_device_flash_controller, &z_device_retainedmem0,
};

}  // namespace

bool device_is_ready(const struct device *dev) {
    return dev != nullptr && dev->state != nullptr && dev->state->initialized && dev->state->init_res == 0;
}

const struct device *device_get_binding(const char *name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (const struct device *dev : all_devices) {
        if (strcmp(dev->name, name) == 0) {
            return dev;
        }
    }
    return nullptr;
}
