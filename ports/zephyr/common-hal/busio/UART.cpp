// busio.UART over the Zephyr UART driver: interrupt-driven receive into a
// message queue of single bytes, polled output.
#include "shared-bindings/busio/UART.h"

#include <cmath>

#include <zephyr/drivers/uart.h>
#include <zephyr/sys/printk.h>

#include "py/ox_hal.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"

namespace {

constexpr float TICKS_PER_SECOND = 32768.0f;
// The longest single idle wait, in supervisor ticks: the idle wait wakes on
// any queued byte, so this only bounds a wait whose wake-up was missed.
constexpr uint32_t MAX_IDLE_TICKS = 1024;

// Interrupt context.
void rx_isr(const struct device *dev, void *user_data) {
    auto *self = static_cast<busio_uart_obj_t *>(user_data);
    bool queued = false;
    while (uart_irq_update(dev) != 0 && uart_irq_rx_ready(dev) != 0) {
        uint8_t byte;
        if (uart_fifo_read(dev, &byte, 1) != 1) {
            break;
        }
        if (self->rx_paused) {
            continue;
        }
        if (k_msgq_put(&self->msgq, &byte, K_NO_WAIT) != 0) {
            self->rx_paused = true;
        } else {
            queued = true;
        }
    }
    if (queued) {
        port_wake_main_task();
    }
}

k_timeout_t timeout_from_seconds(float seconds) {
    if (seconds < 0) {
        return K_FOREVER;
    }
    return K_TICKS(k_ticks_t(std::ceil(double(seconds) * 1000000.0 * double(TICKS_PER_SECOND) / 1000000.0)));
}

float seconds_from_timeout(k_timeout_t timeout) {
    return K_TIMEOUT_EQ(timeout, K_FOREVER) ? -1.0f : float(timeout.ticks) / TICKS_PER_SECOND;
}

// One byte within `timeout`, waiting in the idle wait with background work
// running. False when the time passes or an exception becomes pending.
bool read_byte(busio_uart_obj_t *self, uint8_t *byte, k_timeout_t timeout) {
    bool forever = K_TIMEOUT_EQ(timeout, K_FOREVER);
    int64_t deadline = k_uptime_ticks() + (forever ? 0 : timeout.ticks);
    for (;;) {
        if (k_msgq_get(&self->msgq, byte, K_NO_WAIT) == 0) {
            return true;
        }
        int64_t left = deadline - k_uptime_ticks();
        if ((!forever && left <= 0) || ox_hal_is_interrupted()) {
            return false;
        }
        background_callback_run_all();
        if (ox_hal_is_interrupted() || k_msgq_num_used_get(&self->msgq) != 0) {
            continue;
        }
        // Kernel ticks (1/32768 s) to supervisor ticks (1/1024 s), rounded up.
        int64_t idle = forever ? MAX_IDLE_TICKS : (left + 31) / 32;
        port_interrupt_after_ticks(uint32_t(idle > MAX_IDLE_TICKS ? MAX_IDLE_TICKS : idle));
        port_idle_until_interrupt();
    }
}

}  // namespace

void common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const struct device *device,
                                                 uint16_t buffer_size, uint8_t *buffer) {
    self->base.type = &busio_uart_type;
    self->uart_device = device;
    int result = uart_irq_callback_user_data_set(device, rx_isr, self);
    if (result != 0) {
        printk("Failed to set UART IRQ callback: %d\n", result);
    }
    k_msgq_init(&self->msgq, reinterpret_cast<char *>(buffer), 1, buffer_size);
    self->timeout = K_FOREVER;
    self->write_timeout = K_FOREVER;
    self->rx_paused = false;
    uart_irq_rx_enable(device);
}

size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len) {
    size_t count = 0;
    while (count < len && read_byte(self, &data[count], self->timeout)) {
        count++;
    }
    if (count > 0) {
        self->rx_paused = false;
    }
    return count;
}

size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len) {
    for (size_t i = 0; i < len; i++) {
        uart_poll_out(self->uart_device, data[i]);
    }
    return len;
}

uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self) {
    return k_msgq_num_used_get(&self->msgq);
}

void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self) { k_msgq_purge(&self->msgq); }

float common_hal_busio_uart_get_timeout(const busio_uart_obj_t *self) { return seconds_from_timeout(self->timeout); }

void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, float seconds) {
    self->timeout = timeout_from_seconds(seconds);
}

float common_hal_busio_uart_get_write_timeout(const busio_uart_obj_t *self) {
    return seconds_from_timeout(self->write_timeout);
}

void common_hal_busio_uart_set_write_timeout(busio_uart_obj_t *self, float seconds) {
    self->write_timeout = timeout_from_seconds(seconds);
}

bool common_hal_busio_uart_deinited(const busio_uart_obj_t *self) { return !device_is_ready(self->uart_device); }
