// Devices: a constant record per peripheral, with its driver state behind it.
//
// Invariant: a device record is constant and lives for the whole run; whether it
// can be used is device_is_ready(). `data` points at the driver's state, whose
// first member is the class's common driver data where the class has one (for
// GPIO: struct gpio_driver_data).
//
// Every node of the board's devicetree (zephyr/devicetree.h) has a device record
// `z_device_<node>` on every platform layer: the simulator's (ports/zephyr/host/)
// and the emulated Cortex-M4's (ports/zephyr/mps2/). A platform that does not
// have the peripheral defines the record as absent: device_is_ready() is false
// for it and the firmware leaves it alone.
#pragma once

#include <stdbool.h>
#include <stddef.h>

#include <zephyr/devicetree.h>

#ifdef __cplusplus
extern "C" {
#endif

struct device_state {
    int init_res;      // 0 = initialised fine
    bool initialized;
};

struct device {
    const char *name;
    const void *config;
    const void *api;
    struct device_state *state;
    void *data;
};

// True for a device that exists and initialised without error.
bool device_is_ready(const struct device *dev);
// The device with this name, or null.
const struct device *device_get_binding(const char *name);

extern const struct device z_device_gpio0;
extern const struct device z_device_gpio1;
extern const struct device z_device_cdc_acm_uart0;
extern const struct device z_device_cdc_acm_uart1;

#ifdef __cplusplus
}
#endif

#define Z_DEVICE_DT_NAME(node) z_device_##node
#define Z_DEVICE_DT_GET(node) (&Z_DEVICE_DT_NAME(node))
#define DEVICE_DT_GET(node_id) Z_DEVICE_DT_GET(node_id)
