// The board's SPI controller. Step one of the model: MISO wired to MOSI, so
// every transfer receives what it sent.
#include <errno.h>
#include <string.h>

#include <host/isr.h>
#include <zephyr/drivers/spi.h>

namespace {

struct spi_host_config {
    uint32_t max_frequency;
};

struct spi_host_data {
    const struct spi_config *locked;  // held by SPI_LOCK_ON, or null
};

constexpr spi_host_config SPI1_CONFIG = {8000000};
spi_host_data spi1_data = {nullptr};
struct device_state ready_state = {0, true};

size_t set_length(const struct spi_buf_set *set) {
    size_t total = 0;
    for (size_t i = 0; set != nullptr && i < set->count; ++i) {
        total += set->buffers[i].len;
    }
    return total;
}

// Byte `at` of a buffer set, or null when it falls outside or in a null buffer.
uint8_t *byte_at(const struct spi_buf_set *set, size_t at) {
    for (size_t i = 0; set != nullptr && i < set->count; ++i) {
        const struct spi_buf &b = set->buffers[i];
        if (at < b.len) {
            return b.buf == nullptr ? nullptr : static_cast<uint8_t *>(b.buf) + at;
        }
        at -= b.len;
    }
    return nullptr;
}

bool config_supported(const struct device *dev, const struct spi_config *config) {
    const auto *cfg = static_cast<const spi_host_config *>(dev->config);
    return config != nullptr && config->frequency > 0 && config->frequency <= cfg->max_frequency &&
           SPI_OP_MODE_GET(config->operation) == SPI_OP_MODE_MASTER && SPI_WORD_SIZE_GET(config->operation) == 8 &&
           (config->operation & SPI_LINES_MASK) == SPI_LINES_SINGLE;
}

int run_transfer(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx_bufs,
                 const struct spi_buf_set *rx_bufs) {
    if (!config_supported(dev, config)) {
        return -EINVAL;
    }
    const size_t total = set_length(tx_bufs) > set_length(rx_bufs) ? set_length(tx_bufs) : set_length(rx_bufs);
    for (size_t i = 0; i < total; ++i) {
        const uint8_t *out = byte_at(tx_bufs, i);
        uint8_t *in = byte_at(rx_bufs, i);
        if (in != nullptr) {
            *in = out != nullptr ? *out : 0x00;
        }
    }
    return 0;
}

int bus_transceive(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx_bufs,
                   const struct spi_buf_set *rx_bufs) {
    return run_transfer(dev, config, tx_bufs, rx_bufs);
}

int bus_transceive_async(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx_bufs,
                         const struct spi_buf_set *rx_bufs, spi_callback_t cb, void *userdata) {
    if (!config_supported(dev, config)) {
        return -EINVAL;
    }
    const int result = run_transfer(dev, config, tx_bufs, rx_bufs);
    if (cb != nullptr) {
        z_host_isr_enter();
        cb(dev, result, userdata);
        z_host_isr_exit();
    }
    return 0;
}

int bus_release(const struct device *dev, const struct spi_config *config) {
    (void)config;
    static_cast<spi_host_data *>(dev->data)->locked = nullptr;
    return 0;
}

constexpr spi_driver_api bus_api = {bus_transceive, bus_transceive_async, bus_release};

}  // namespace

const struct device z_host_device_spi1 = {"spi@40004000", &SPI1_CONFIG, &bus_api, &ready_state, &spi1_data};
