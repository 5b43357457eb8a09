// busio.SPI: the board's SPI controller as Python sees it.
//
// Invariants:
// - A bus object is a static record built once from its Zephyr device
//   (board.SPI()); it lives for the whole power cycle.
// - The controller recognises a configuration by its address, so a change of
//   frequency or mode fills the other of the two slots and makes it active;
//   the active slot is never written while it is in use.
// - A transfer is started asynchronously and polled while background work
//   runs. It always ends before the call returns, even when a keyboard
//   interrupt arrives meanwhile (then the call reports failure): the driver
//   writes into the caller's buffers until it signals completion.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zephyr/device.h>
#include <zephyr/drivers/spi.h>
#include <zephyr/kernel.h>

#include "py/obj.h"

struct busio_spi_obj_t {
    ox_obj_base_t base;
    const struct device *spi_device;
    struct k_mutex mutex;
    bool has_lock;
    struct spi_config config[2];
    uint8_t active_config;
    struct k_poll_signal signal;
};

extern "C" const ox_obj_type_t busio_spi_type;

void common_hal_busio_spi_construct_from_device(busio_spi_obj_t *self, const struct device *device);
// As for I2C: fails while the bus is held already, by this thread too.
bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self);
bool common_hal_busio_spi_has_lock(const busio_spi_obj_t *self);
void common_hal_busio_spi_unlock(busio_spi_obj_t *self);
// Retries try_lock, running background work, until it succeeds, `timeout_ms`
// passes or a keyboard interrupt is pending.
bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *self, uint32_t timeout_ms);
// Polarity and phase 0 or 1, bits 8 or 9 (checked by the caller).
bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits);
uint32_t common_hal_busio_spi_get_frequency(const busio_spi_obj_t *self);
// False for a failed transfer, one that could not start, or one during which
// a keyboard interrupt arrived.
[[nodiscard]] bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t len);
// Sends `write_value` for every byte received (0x00 when it is 0).
[[nodiscard]] bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t len, uint8_t write_value);
[[nodiscard]] bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *data_out, uint8_t *data_in,
                                                 size_t len);
void common_hal_busio_spi_never_reset(busio_spi_obj_t *self);
void common_hal_busio_spi_deinit(busio_spi_obj_t *self);
void common_hal_busio_spi_mark_deinit(busio_spi_obj_t *self);
bool common_hal_busio_spi_deinited(const busio_spi_obj_t *self);
