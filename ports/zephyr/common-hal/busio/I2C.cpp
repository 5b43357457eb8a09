// busio.I2C over the Zephyr I2C driver's message transfer. The last message
// of every transfer carries STOP.
#include "shared-bindings/busio/I2C.h"

#include <cerrno>

#include <zephyr/drivers/i2c.h>

namespace {

// The error number Python sees for a failed transfer.
uint8_t transfer_error(int result) {
    if (result == 0) {
        return 0;
    }
    if (result == -ENOTSUP || result == -ENOSYS) {
        return 95;
    }
    return result == -EBUSY ? 16 : 5;
}

}  // namespace

void common_hal_busio_i2c_construct_from_device(busio_i2c_obj_t *self, const struct device *device) {
    self->base.type = &busio_i2c_type;
    self->i2c_device = device;
    k_mutex_init(&self->mutex);
    self->has_lock = false;
}

// The kernel mutex is owner-reentrant: locking it again from the same thread
// would succeed, so a second user on the interpreter's thread is refused by
// has_lock before the mutex is asked.
bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self) {
    if (self->has_lock) {
        return false;
    }
    self->has_lock = k_mutex_lock(&self->mutex, K_NO_WAIT) == 0;
    return self->has_lock;
}

bool common_hal_busio_i2c_has_lock(const busio_i2c_obj_t *self) { return self->has_lock; }

void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self) {
    if (!self->has_lock) {
        return;
    }
    self->has_lock = false;
    (void)k_mutex_unlock(&self->mutex);
}

bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t address) {
    uint8_t none = 0;
    struct i2c_msg msg = {&none, 0, I2C_MSG_WRITE | I2C_MSG_STOP};
    return i2c_transfer(self->i2c_device, &msg, 1, address) == 0;
}

uint8_t common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t address, const uint8_t *data, size_t len) {
    struct i2c_msg msg = {const_cast<uint8_t *>(data), uint32_t(len), I2C_MSG_WRITE | I2C_MSG_STOP};
    return transfer_error(i2c_transfer(self->i2c_device, &msg, 1, address));
}

uint8_t common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t address, uint8_t *data, size_t len) {
    if (len == 0) {
        return 0;
    }
    struct i2c_msg msg = {data, uint32_t(len), I2C_MSG_READ | I2C_MSG_STOP};
    return transfer_error(i2c_transfer(self->i2c_device, &msg, 1, address));
}

uint8_t common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t address, const uint8_t *out_data,
                                        size_t out_len, uint8_t *in_data, size_t in_len) {
    struct i2c_msg msgs[2] = {
        {const_cast<uint8_t *>(out_data), uint32_t(out_len), I2C_MSG_WRITE},
        {in_data, uint32_t(in_len), I2C_MSG_RESTART | I2C_MSG_READ | I2C_MSG_STOP},
    };
    return transfer_error(i2c_transfer(self->i2c_device, msgs, 2, address));
}

// The board's bus is never reset or released.
void common_hal_busio_i2c_never_reset(busio_i2c_obj_t *) {}
void common_hal_busio_i2c_deinit(busio_i2c_obj_t *) {}
void common_hal_busio_i2c_mark_deinit(busio_i2c_obj_t *) {}

bool common_hal_busio_i2c_deinited(const busio_i2c_obj_t *self) { return !device_is_ready(self->i2c_device); }
