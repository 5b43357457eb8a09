// I2C controllers: message transfers with STOP and repeated START.
//
// Invariants:
// - A transfer is a list of messages to one target address. Each message reads
//   or writes `len` bytes; I2C_MSG_RESTART before a message sends a repeated
//   START (and the address again), I2C_MSG_STOP after it ends the transfer.
//   Every transfer leaves the bus idle: a driver sends STOP after the last
//   message even when its flag is missing.
// - A target that does not acknowledge its address fails the transfer with
//   -EIO; a bus held low by another controller gives -EBUSY. Nothing is
//   delivered to a target once a transfer has failed.
// - The calls below are thin dispatchers through the controller's driver API
//   (struct i2c_driver_api, the device's `api`); a controller without an
//   operation answers -ENOSYS.
#pragma once

#include <errno.h>
#include <stddef.h>
#include <stdint.h>

#include <zephyr/device.h>
#include <zephyr/sys/util.h>

#ifdef __cplusplus
extern "C" {
#endif

// Bus speeds, as the speed field of a controller configuration word.
#define I2C_SPEED_STANDARD (0x1U)   // 100 kHz
#define I2C_SPEED_FAST (0x2U)       // 400 kHz
#define I2C_SPEED_FAST_PLUS (0x3U)  // 1 MHz
#define I2C_SPEED_HIGH (0x4U)       // 3.4 MHz
#define I2C_SPEED_ULTRA (0x5U)      // 5 MHz
#define I2C_SPEED_DT (0x7U)         // the speed the devicetree gives
#define I2C_SPEED_SHIFT (1U)
#define I2C_SPEED_MASK (0x7U << I2C_SPEED_SHIFT)
#define I2C_SPEED_SET(speed) (((speed) << I2C_SPEED_SHIFT) & I2C_SPEED_MASK)
#define I2C_SPEED_GET(cfg) (((cfg) & I2C_SPEED_MASK) >> I2C_SPEED_SHIFT)
#define I2C_ADDR_10_BITS BIT(0)
#define I2C_MODE_CONTROLLER BIT(4)

// Message flags.
#define I2C_MSG_WRITE (0U << 0U)
#define I2C_MSG_READ BIT(0)
#define I2C_MSG_RW_MASK BIT(0)
#define I2C_MSG_STOP BIT(1)
#define I2C_MSG_RESTART BIT(2)
#define I2C_MSG_ADDR_10_BITS BIT(3)

struct i2c_msg {
    uint8_t *buf;  // read into or written from
    uint32_t len;  // bytes; 0 is an address-only message
    uint8_t flags;
};

struct i2c_driver_api {
    int (*configure)(const struct device *dev, uint32_t dev_config);
    int (*get_config)(const struct device *dev, uint32_t *dev_config);
    int (*transfer)(const struct device *dev, struct i2c_msg *msgs, uint8_t num_msgs, uint16_t addr);
};

struct i2c_dt_spec {
    const struct device *bus;
    uint16_t addr;
};

static inline const struct i2c_driver_api *z_i2c_api(const struct device *dev) {
    return (const struct i2c_driver_api *)dev->api;
}

// 0, or a negative errno (-EINVAL for a speed the controller cannot run).
static inline int i2c_configure(const struct device *dev, uint32_t dev_config) {
    const struct i2c_driver_api *api = z_i2c_api(dev);
    return api != nullptr && api->configure != nullptr ? api->configure(dev, dev_config) : -ENOSYS;
}

static inline int i2c_get_config(const struct device *dev, uint32_t *dev_config) {
    const struct i2c_driver_api *api = z_i2c_api(dev);
    return api != nullptr && api->get_config != nullptr ? api->get_config(dev, dev_config) : -ENOSYS;
}

// 0, or a negative errno (-EIO: no acknowledge, -EBUSY: the bus is busy).
static inline int i2c_transfer(const struct device *dev, struct i2c_msg *msgs, uint8_t num_msgs, uint16_t addr) {
    const struct i2c_driver_api *api = z_i2c_api(dev);
    if (api == nullptr || api->transfer == nullptr) {
        return -ENOSYS;
    }
    if (num_msgs == 0) {
        return 0;
    }
    return api->transfer(dev, msgs, num_msgs, addr);
}

static inline int i2c_transfer_dt(const struct i2c_dt_spec *spec, struct i2c_msg *msgs, uint8_t num_msgs) {
    return i2c_transfer(spec->bus, msgs, num_msgs, spec->addr);
}

static inline int i2c_write(const struct device *dev, const uint8_t *buf, uint32_t num_bytes, uint16_t addr) {
    struct i2c_msg msg = {(uint8_t *)buf, num_bytes, I2C_MSG_WRITE | I2C_MSG_STOP};
    return i2c_transfer(dev, &msg, 1, addr);
}

static inline int i2c_read(const struct device *dev, uint8_t *buf, uint32_t num_bytes, uint16_t addr) {
    struct i2c_msg msg = {buf, num_bytes, I2C_MSG_READ | I2C_MSG_STOP};
    return i2c_transfer(dev, &msg, 1, addr);
}

// A write, then a read after a repeated START, in one transfer.
static inline int i2c_write_read(const struct device *dev, uint16_t addr, const void *write_buf, size_t num_write,
                                 void *read_buf, size_t num_read) {
    struct i2c_msg msgs[2] = {{(uint8_t *)write_buf, (uint32_t)num_write, I2C_MSG_WRITE},
                              {(uint8_t *)read_buf, (uint32_t)num_read, I2C_MSG_RESTART | I2C_MSG_READ | I2C_MSG_STOP}};
    return i2c_transfer(dev, msgs, 2, addr);
}

static inline int i2c_write_dt(const struct i2c_dt_spec *spec, const uint8_t *buf, uint32_t num_bytes) {
    return i2c_write(spec->bus, buf, num_bytes, spec->addr);
}

static inline int i2c_read_dt(const struct i2c_dt_spec *spec, uint8_t *buf, uint32_t num_bytes) {
    return i2c_read(spec->bus, buf, num_bytes, spec->addr);
}

static inline int i2c_write_read_dt(const struct i2c_dt_spec *spec, const void *write_buf, size_t num_write,
                                    void *read_buf, size_t num_read) {
    return i2c_write_read(spec->bus, spec->addr, write_buf, num_write, read_buf, num_read);
}

// Register helpers of 8-bit register addresses.
static inline int i2c_burst_read(const struct device *dev, uint16_t dev_addr, uint8_t start_addr, uint8_t *buf,
                                 uint32_t num_bytes) {
    return i2c_write_read(dev, dev_addr, &start_addr, 1, buf, num_bytes);
}

static inline int i2c_reg_read_byte(const struct device *dev, uint16_t dev_addr, uint8_t reg_addr, uint8_t *value) {
    return i2c_write_read(dev, dev_addr, &reg_addr, 1, value, 1);
}

static inline int i2c_reg_write_byte(const struct device *dev, uint16_t dev_addr, uint8_t reg_addr, uint8_t value) {
    const uint8_t tx[2] = {reg_addr, value};
    return i2c_write(dev, tx, 2, dev_addr);
}

// The board's I2C controller (TWIM0, on SCL = P0_11 and SDA = P0_12).
extern const struct device z_device_i2c0;

#ifdef __cplusplus
}
#endif
