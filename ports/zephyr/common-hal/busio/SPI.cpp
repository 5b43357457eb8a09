// busio.SPI over the Zephyr SPI driver's asynchronous transfers.
#include "shared-bindings/busio/SPI.h"

#include <cstring>

#include "ports/zephyr/common-hal/microcontroller/interrupts.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/ox_hal.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/tick.h"

namespace {

constexpr uint32_t DEFAULT_FREQUENCY = 100000;

constexpr spi_operation_t operation_word(uint8_t polarity, uint8_t phase, uint8_t bits) {
    return SPI_WORD_SET(bits) | (polarity != 0 ? SPI_MODE_CPOL : 0) | (phase != 0 ? SPI_MODE_CPHA : 0);
}

const struct spi_config *active(const busio_spi_obj_t *self) { return &self->config[self->active_config]; }

// Polls the completion signal, running background work in between, until the
// driver reports the end of the transfer. A keyboard interrupt does not end
// the wait (the driver still owns the buffers); it only makes the transfer
// count as failed.
bool wait_for_completion(busio_spi_obj_t *self) {
    bool interrupted = false;
    for (;;) {
        unsigned int signaled;
        int result;
        k_poll_signal_check(&self->signal, &signaled, &result);
        if (signaled != 0) {
            return result == 0 && !interrupted;
        }
        interrupted = interrupted || ox_hal_is_interrupted();
        background_callback_run_all();
        k_poll_signal_check(&self->signal, &signaled, &result);
        if (signaled == 0) {
            port_interrupt_after_ticks(1);
            port_idle_until_interrupt();
        }
    }
}

// One transfer over one-entry buffer sets (a null set is left out). Inside
// disable_interrupts() the completion interrupt cannot be delivered, so the
// transfer is then run to its end by the calling thread instead.
bool transceive(busio_spi_obj_t *self, const uint8_t *out, uint8_t *in, size_t len) {
    if (len == 0) {
        return true;
    }
    struct spi_buf tx_buf = {const_cast<uint8_t *>(out), len};
    struct spi_buf rx_buf = {in, len};
    struct spi_buf_set tx = {&tx_buf, 1};
    struct spi_buf_set rx = {&rx_buf, 1};
    const struct spi_buf_set *tx_set = out != nullptr ? &tx : nullptr;
    const struct spi_buf_set *rx_set = in != nullptr ? &rx : nullptr;
    if (common_hal_mcu_interrupt_nesting() > 0) {
        return spi_transceive(self->spi_device, active(self), tx_set, rx_set) == 0;
    }
    k_poll_signal_reset(&self->signal);
    if (spi_transceive_signal(self->spi_device, active(self), tx_set, rx_set, &self->signal) != 0) {
        return false;
    }
    return wait_for_completion(self);
}

}  // namespace

void common_hal_busio_spi_construct_from_device(busio_spi_obj_t *self, const struct device *device) {
    self->base.type = &busio_spi_type;
    self->spi_device = device;
    k_mutex_init(&self->mutex);
    self->has_lock = false;
    for (struct spi_config &config : self->config) {
        std::memset(&config, 0, sizeof config);
        config.frequency = DEFAULT_FREQUENCY;
        config.operation = operation_word(0, 0, 8);
    }
    self->active_config = 0;
    k_poll_signal_init(&self->signal);
}

// The kernel mutex is owner-reentrant; has_lock refuses a second user on the
// interpreter's thread before the mutex is asked.
bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self) {
    if (self->has_lock) {
        return false;
    }
    self->has_lock = k_mutex_lock(&self->mutex, K_NO_WAIT) == 0;
    return self->has_lock;
}

bool common_hal_busio_spi_has_lock(const busio_spi_obj_t *self) { return self->has_lock; }

void common_hal_busio_spi_unlock(busio_spi_obj_t *self) {
    if (!self->has_lock) {
        return;
    }
    self->has_lock = false;
    (void)k_mutex_unlock(&self->mutex);
}

bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *self, uint32_t timeout_ms) {
    uint64_t end = supervisor_ticks_ms64() + timeout_ms;
    while (!common_hal_busio_spi_try_lock(self)) {
        if (supervisor_ticks_ms64() >= end || ox_hal_is_interrupted()) {
            return false;
        }
        background_callback_run_all();
    }
    return true;
}

bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits) {
    spi_operation_t operation = operation_word(polarity, phase, bits);
    const struct spi_config *current = active(self);
    if (current->frequency == baudrate && current->operation == operation) {
        return true;
    }
    uint8_t next = uint8_t(1 - self->active_config);
    self->config[next].frequency = baudrate;
    self->config[next].operation = operation;
    self->active_config = next;
    return true;
}

uint32_t common_hal_busio_spi_get_frequency(const busio_spi_obj_t *self) { return active(self)->frequency; }

bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t len) {
    return transceive(self, data, nullptr, len);
}

// A fill byte needs a transmit buffer of its own: from the collected heap, or
// the outer heap when the collected heap cannot give one now (it is full, or
// no instance runs: a display refresh between runs).
bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t len, uint8_t write_value) {
    if (write_value == 0 || len == 0) {
        return transceive(self, nullptr, data, len);
    }
    bool in_port_heap = false;
    auto *fill = gc_alloc_possible() ? static_cast<uint8_t *>(m_malloc_maybe(len)) : nullptr;
    if (fill == nullptr) {
        fill = static_cast<uint8_t *>(port_malloc(len, true));
        in_port_heap = true;
        if (fill == nullptr) {
            return false;
        }
    }
    std::memset(fill, write_value, len);
    bool ok = transceive(self, fill, data, len);
    if (in_port_heap) {
        port_free(fill);
    } else {
        m_free(fill);
    }
    return ok;
}

bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *data_out, uint8_t *data_in, size_t len) {
    return transceive(self, data_out, data_in, len);
}

// The board's bus is never reset or released.
void common_hal_busio_spi_never_reset(busio_spi_obj_t *) {}
void common_hal_busio_spi_deinit(busio_spi_obj_t *) {}
void common_hal_busio_spi_mark_deinit(busio_spi_obj_t *) {}

bool common_hal_busio_spi_deinited(const busio_spi_obj_t *self) { return !device_is_ready(self->spi_device); }
