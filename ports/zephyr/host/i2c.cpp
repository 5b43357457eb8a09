// The board's I2C controller. Step one of the model: a bus on which no target
// answers, so every transfer ends at its address with no acknowledge.
#include <errno.h>

#include <zephyr/drivers/i2c.h>

#include "kernel_internal.h"

using zhost::KernelGuard;

namespace {

struct i2c_host_config {
    uint32_t default_speed;  // I2C_SPEED_*
};

struct i2c_host_data {
    uint32_t dev_config;
};

constexpr i2c_host_config I2C0_CONFIG = {I2C_SPEED_STANDARD};
i2c_host_data i2c0_data = {I2C_MODE_CONTROLLER | I2C_SPEED_SET(I2C_SPEED_STANDARD)};
struct device_state ready_state = {0, true};

i2c_host_data *data_of(const struct device *dev) { return static_cast<i2c_host_data *>(dev->data); }

int bus_configure(const struct device *dev, uint32_t dev_config) {
    const uint32_t speed = I2C_SPEED_GET(dev_config);
    if (!(dev_config & I2C_MODE_CONTROLLER) || (dev_config & I2C_ADDR_10_BITS) || speed < I2C_SPEED_STANDARD ||
        speed > I2C_SPEED_FAST_PLUS) {
        return -EINVAL;
    }
    KernelGuard guard;
    data_of(dev)->dev_config = dev_config;
    return 0;
}

int bus_get_config(const struct device *dev, uint32_t *dev_config) {
    KernelGuard guard;
    *dev_config = data_of(dev)->dev_config;
    return 0;
}

int bus_transfer(const struct device *dev, struct i2c_msg *msgs, uint8_t num_msgs, uint16_t addr) {
    (void)dev;
    (void)msgs;
    (void)num_msgs;
    return addr > 0x7F ? -EINVAL : -EIO;
}

constexpr i2c_driver_api bus_api = {bus_configure, bus_get_config, bus_transfer};

}  // namespace

const struct device z_host_device_i2c0 = {"i2c@40003000", &I2C0_CONFIG, &bus_api, &ready_state, &i2c0_data};
