// SPI controllers: full-duplex transfers described by buffer sets, waited for
// or completed in the background.
//
// Invariants:
// - A transfer clocks max(total tx length, total rx length) bytes. Bytes past
//   the end of the transmit set are sent as 0x00 (no transmit set: all 0x00);
//   received bytes past the receive set are discarded. A buffer entry with a
//   null `buf` clocks `len` bytes without storing (rx) or sends 0x00 (tx).
// - A controller recognises a configuration by its address: the same
//   `struct spi_config` object, unchanged, is the same configuration. It stays
//   locked to a configuration given with SPI_LOCK_ON until spi_release.
// - The asynchronous forms return at once; the controller keeps using the
//   buffer descriptors and the buffers until it reports completion (the
//   callback runs, or the poll signal is raised with the result), so they must
//   stay valid until then.
// - Chip select: when `cs.gpio.port` is set the controller drives that pin
//   active around the transfer; otherwise the caller drives chip select itself.
// - The calls below dispatch through the controller's driver API
//   (struct spi_driver_api); a missing operation answers -ENOSYS.
#pragma once

#include <errno.h>
#include <stddef.h>
#include <stdint.h>

#include <zephyr/device.h>
#include <zephyr/drivers/gpio.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/util.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t spi_operation_t;

// Operation word.
#define SPI_OP_MODE_MASTER 0U
#define SPI_OP_MODE_SLAVE BIT(0)
#define SPI_OP_MODE_MASK 0x1U
#define SPI_OP_MODE_GET(operation) ((operation) & SPI_OP_MODE_MASK)
#define SPI_MODE_CPOL BIT(1)  // clock idles high
#define SPI_MODE_CPHA BIT(2)  // data sampled on the second edge
#define SPI_MODE_LOOP BIT(3)  // MISO reads MOSI inside the controller
#define SPI_MODE_MASK (0xEU)
#define SPI_MODE_GET(operation) ((operation) & SPI_MODE_MASK)
#define SPI_TRANSFER_MSB (0U)
#define SPI_TRANSFER_LSB BIT(4)
#define SPI_WORD_SIZE_SHIFT (5U)
#define SPI_WORD_SIZE_MASK (0x3FU << SPI_WORD_SIZE_SHIFT)
#define SPI_WORD_SIZE_GET(operation) (((operation) & SPI_WORD_SIZE_MASK) >> SPI_WORD_SIZE_SHIFT)
#define SPI_WORD_SET(word_size) ((word_size) << SPI_WORD_SIZE_SHIFT)
#define SPI_HOLD_ON_CS BIT(12)
#define SPI_LOCK_ON BIT(13)
#define SPI_CS_ACTIVE_HIGH BIT(14)
#define SPI_LINES_SINGLE (0U << 16)
#define SPI_LINES_MASK (0x3U << 16)

struct spi_cs_control {
    struct gpio_dt_spec gpio;  // port null: no controller-driven chip select
    uint32_t delay;            // microseconds between chip select and clock
};

struct spi_config {
    uint32_t frequency;  // Hz
    spi_operation_t operation;
    uint16_t slave;
    struct spi_cs_control cs;
};

struct spi_buf {
    void *buf;
    size_t len;
};

struct spi_buf_set {
    const struct spi_buf *buffers;
    size_t count;
};

// Runs in the controller's completion context (an interrupt) with the
// transfer's result: 0 or a negative errno.
typedef void (*spi_callback_t)(const struct device *dev, int result, void *data);

struct spi_driver_api {
    int (*transceive)(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx_bufs,
                      const struct spi_buf_set *rx_bufs);
    int (*transceive_async)(const struct device *dev, const struct spi_config *config,
                            const struct spi_buf_set *tx_bufs, const struct spi_buf_set *rx_bufs, spi_callback_t cb,
                            void *userdata);
    int (*release)(const struct device *dev, const struct spi_config *config);
};

struct spi_dt_spec {
    const struct device *bus;
    struct spi_config config;
};

static inline const struct spi_driver_api *z_spi_api(const struct device *dev) {
    return (const struct spi_driver_api *)dev->api;
}

// Waits for the transfer; 0 or a negative errno (-EINVAL for a configuration
// the controller cannot run, -EIO for a failed transfer).
static inline int spi_transceive(const struct device *dev, const struct spi_config *config,
                                 const struct spi_buf_set *tx_bufs, const struct spi_buf_set *rx_bufs) {
    const struct spi_driver_api *api = z_spi_api(dev);
    return api != nullptr && api->transceive != nullptr ? api->transceive(dev, config, tx_bufs, rx_bufs) : -ENOSYS;
}

static inline int spi_read(const struct device *dev, const struct spi_config *config,
                           const struct spi_buf_set *rx_bufs) {
    return spi_transceive(dev, config, nullptr, rx_bufs);
}

static inline int spi_write(const struct device *dev, const struct spi_config *config,
                            const struct spi_buf_set *tx_bufs) {
    return spi_transceive(dev, config, tx_bufs, nullptr);
}

// Starts the transfer; `callback` reports its end. 0 when started, or a
// negative errno (then the callback never runs).
static inline int spi_transceive_cb(const struct device *dev, const struct spi_config *config,
                                    const struct spi_buf_set *tx_bufs, const struct spi_buf_set *rx_bufs,
                                    spi_callback_t callback, void *userdata) {
    const struct spi_driver_api *api = z_spi_api(dev);
    if (api == nullptr || api->transceive_async == nullptr) {
        return -ENOSYS;
    }
    return api->transceive_async(dev, config, tx_bufs, rx_bufs, callback, userdata);
}

static inline void z_spi_transfer_signal_cb(const struct device *dev, int result, void *userdata) {
    (void)dev;
    (void)k_poll_signal_raise((struct k_poll_signal *)userdata, result);
}

// Starts the transfer; its end raises `sig` with the result.
static inline int spi_transceive_signal(const struct device *dev, const struct spi_config *config,
                                        const struct spi_buf_set *tx_bufs, const struct spi_buf_set *rx_bufs,
                                        struct k_poll_signal *sig) {
    return spi_transceive_cb(dev, config, tx_bufs, rx_bufs, z_spi_transfer_signal_cb, sig);
}

static inline int spi_read_signal(const struct device *dev, const struct spi_config *config,
                                  const struct spi_buf_set *rx_bufs, struct k_poll_signal *sig) {
    return spi_transceive_signal(dev, config, nullptr, rx_bufs, sig);
}

static inline int spi_write_signal(const struct device *dev, const struct spi_config *config,
                                   const struct spi_buf_set *tx_bufs, struct k_poll_signal *sig) {
    return spi_transceive_signal(dev, config, tx_bufs, nullptr, sig);
}

// Ends a SPI_LOCK_ON or SPI_HOLD_ON_CS hold; 0, or -EINVAL when `config` is
// not the controller's current configuration.
static inline int spi_release(const struct device *dev, const struct spi_config *config) {
    const struct spi_driver_api *api = z_spi_api(dev);
    return api != nullptr && api->release != nullptr ? api->release(dev, config) : -ENOSYS;
}

static inline int spi_transceive_dt(const struct spi_dt_spec *spec, const struct spi_buf_set *tx_bufs,
                                    const struct spi_buf_set *rx_bufs) {
    return spi_transceive(spec->bus, &spec->config, tx_bufs, rx_bufs);
}

static inline int spi_release_dt(const struct spi_dt_spec *spec) {
    return spi_release(spec->bus, &spec->config);
}

// The board's SPI controller (SPIM1, on SCK = P0_14, MOSI = P0_13,
// MISO = P0_15); chip selects are GPIO pins driven by the caller.
extern const struct device z_device_spi1;

#ifdef __cplusplus
}
#endif
