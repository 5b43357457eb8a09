// busio.I2C: the board's I2C controller as Python sees it.
//
// Invariant: a bus object is a static record built once from its Zephyr
// device (board.I2C()); it lives for the whole power cycle, and deinit does
// nothing on this board. `has_lock` is true exactly while the interpreter's
// thread holds `mutex` through try_lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zephyr/device.h>
#include <zephyr/kernel.h>

#include "py/obj.h"

struct busio_i2c_obj_t {
    ox_obj_base_t base;
    const struct device *i2c_device;
    struct k_mutex mutex;
    bool has_lock;
};

extern "C" const ox_obj_type_t busio_i2c_type;

void common_hal_busio_i2c_construct_from_device(busio_i2c_obj_t *self, const struct device *device);
// Takes the bus without waiting. Fails while the bus is held already, by this
// thread too, so that one user (a display refresh) can never enter a
// transaction another one (the program) has open.
bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_has_lock(const busio_i2c_obj_t *self);
void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self);
// Whether a device acknowledges `address`.
bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t address);
// 0, or the error number of a failed transfer: 5 (EIO), 16 (busy) or 95
// (not supported). A read of 0 bytes succeeds without touching the bus.
[[nodiscard]] uint8_t common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t address, const uint8_t *data,
                                                 size_t len);
[[nodiscard]] uint8_t common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t address, uint8_t *data, size_t len);
// A write, then a read after a repeated start, in one transfer.
[[nodiscard]] uint8_t common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t address,
                                                      const uint8_t *out_data, size_t out_len, uint8_t *in_data,
                                                      size_t in_len);
void common_hal_busio_i2c_never_reset(busio_i2c_obj_t *self);
void common_hal_busio_i2c_deinit(busio_i2c_obj_t *self);
void common_hal_busio_i2c_mark_deinit(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_deinited(const busio_i2c_obj_t *self);
