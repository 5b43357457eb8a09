// The device list: every device the board's devicetree defines. Each platform
// layer defines the records (absent ones included); the lookups are shared.
#include <string.h>

#include <zephyr/device.h>

namespace {

const struct device *const all_devices[] = {
    &z_device_gpio0,
    &z_device_gpio1,
    &z_device_cdc_acm_uart0,
    &z_device_cdc_acm_uart1,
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
