// The device list: every device the board's devicetree defines.
#include <string.h>

#include <zephyr/device.h>
#include <zephyr/drivers/flash.h>
#include <zephyr/drivers/i2c.h>
#include <zephyr/drivers/spi.h>
#include <zephyr/drivers/uart.h>

namespace {

const struct device *const all_devices[] = {
    &z_host_device_gpio0,
    &z_host_device_gpio1,
    &z_host_device_cdc_acm_uart0,
    &z_host_device_cdc_acm_uart1,
    &z_host_device_uart0,
    &z_host_device_i2c0,
    &z_host_device_spi1,
    &z_host_device_gd25q16,
    &z_host_device_flash_controller,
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
