// The device list: every device the board's devicetree defines, with its class.
// A new device is added here and nowhere else (see DEVICES.md).
#include <string.h>

#include <host/devices.h>
#include <zephyr/device.h>
#include <zephyr/drivers/flash.h>
#include <zephyr/drivers/gpio.h>
#include <zephyr/drivers/i2c.h>
#include <zephyr/drivers/retained_mem.h>
#include <zephyr/drivers/spi.h>
#include <zephyr/drivers/uart.h>

namespace {

// Finds devices by scanning one static table, either by name or by address. Each entry pairs a
// device with a class because the device's API pointer is untyped: z_host_device_api hands it out
// only when the classes match, so a driver class can cast the result to its own API type.
// Readiness is read from the device's own state instead, not from the table.
struct listed_device {
    const struct device *dev;
    z_host_device_class cls;
};

const listed_device all_devices[] = {
    {&z_device_gpio0, Z_HOST_CLASS_GPIO},
    {&z_device_gpio1, Z_HOST_CLASS_GPIO},
    {&z_device_cdc_acm_uart0, Z_HOST_CLASS_UART},
    {&z_device_cdc_acm_uart1, Z_HOST_CLASS_UART},
    {&z_device_uart0, Z_HOST_CLASS_UART},
    {&z_device_i2c0, Z_HOST_CLASS_I2C},
    {&z_device_spi1, Z_HOST_CLASS_SPI},
    {&z_device_gd25q16, Z_HOST_CLASS_FLASH},
    {&z_device_flash_controller, Z_HOST_CLASS_FLASH},
    {&z_device_retainedmem0, Z_HOST_CLASS_RETAINED_MEM},
};

}  // namespace

bool device_is_ready(const struct device *dev) {
    return dev != nullptr && dev->state != nullptr && dev->state->initialized && dev->state->init_res == 0;
}

const struct device *device_get_binding(const char *name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (const listed_device &entry : all_devices) {
        if (strcmp(entry.dev->name, name) == 0) {
            return entry.dev;
        }
    }
    return nullptr;
}

// Null answers an unlisted device, a wrong class and a null `dev` alike, so one check covers all
// three, as api_of in gpio.cpp relies on.
const void *z_host_device_api(const struct device *dev, enum z_host_device_class cls) {
    for (const listed_device &entry : all_devices) {
        if (entry.dev == dev) {
            return entry.cls == cls ? dev->api : nullptr;
        }
    }
    return nullptr;
}
