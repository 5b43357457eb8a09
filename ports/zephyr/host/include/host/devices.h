// The device list of the simulated board, by driver class.
//
// Invariant: every device record the board has is listed once in host/device.cpp
// with its class; a driver class's calls reach a device's API table only through
// z_host_device_api, so a device of another class (or an unknown pointer) is
// refused instead of being called through the wrong table.
#pragma once

#include <zephyr/device.h>

#ifdef __cplusplus
extern "C" {
#endif

enum z_host_device_class {
    Z_HOST_CLASS_GPIO,
    Z_HOST_CLASS_UART,
    Z_HOST_CLASS_I2C,
    Z_HOST_CLASS_SPI,
    Z_HOST_CLASS_FLASH,
    Z_HOST_CLASS_RETAINED_MEM,
};

// The API table of `dev` when it is a listed device of class `cls`, else null.
const void *z_host_device_api(const struct device *dev, enum z_host_device_class cls);

#ifdef __cplusplus
}
#endif
