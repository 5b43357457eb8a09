// USB serial channels as streams: waiting for received bytes with a timeout,
// sending, and the data channel's receive queue.
//
// The data channel carries arbitrary bytes, so unlike the console it gives no
// byte a meaning: Ctrl-C there is data, not a KeyboardInterrupt. When its
// queue is full the receive interrupt is switched off and the host is held
// back (the bytes stay in the channel) instead of dropping what it sent;
// reading switches it on again.
#include "ports/zephyr/common-hal/usb_cdc/Serial.h"

#include <zephyr/drivers/uart.h>
#include <zephyr/sys/printk.h>

#include "ports/zephyr/common-hal/microcontroller/interrupts.h"
#include "py/ox_hal.h"
#include "py/runtime.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/serial.h"
#include "supervisor/tick.h"

namespace {

const struct device *console_device() { return DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart0)); }
const struct device *data_device() { return DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart1)); }

// Interrupt context, with the interrupt lock held.
void data_rx_isr(const struct device *dev, void *user_data) {
    auto *self = static_cast<usb_cdc_serial_obj_t *>(user_data);
    if (uart_irq_update(dev) == 0) {
        return;
    }
    while (uart_irq_rx_ready(dev) != 0) {
        if (self->rx_count == self->rx_size) {
            self->rx_held_back = true;
            uart_irq_rx_disable(dev);
            return;
        }
        uint8_t c;
        if (uart_fifo_read(dev, &c, 1) != 1) {
            return;
        }
        self->rx_buffer[(self->rx_start + self->rx_count) % self->rx_size] = c;
        self->rx_count++;
        port_wake_main_task();
    }
}

// Takes one queued byte of the data channel; false when none waits.
bool data_take(usb_cdc_serial_obj_t *self, uint8_t *out) {
    bool resume = false;
    bool taken = false;
    common_hal_mcu_disable_interrupts();
    if (self->rx_count > 0) {
        *out = self->rx_buffer[self->rx_start];
        self->rx_start = (self->rx_start + 1) % self->rx_size;
        self->rx_count--;
        resume = self->rx_held_back;
        self->rx_held_back = false;
        taken = true;
    }
    common_hal_mcu_enable_interrupts();
    if (resume) {
        uart_irq_rx_enable(self->device);
    }
    return taken;
}

bool take_byte(usb_cdc_serial_obj_t *self, uint8_t *out) {
    if (self->is_console) {
        if (serial_bytes_available() == 0) {
            return false;
        }
        *out = serial_read();
        return true;
    }
    return data_take(self, out);
}

// Waits until a byte is queued or `timeout` seconds (negative: forever) have
// passed since `start_ms`; background work runs and pending exceptions are
// raised meanwhile.
bool wait_for_byte(usb_cdc_serial_obj_t *self, uint64_t start_ms) {
    for (;;) {
        background_callback_run_all();
        if (ox_hal_is_interrupted()) {
            ox_handle_pending(true);
        }
        if (common_hal_usb_cdc_serial_get_in_waiting(self) != 0) {
            return true;
        }
        if (self->timeout >= 0) {
            const uint64_t waited = supervisor_ticks_ms64() - start_ms;
            const uint64_t limit = uint64_t(double(self->timeout) * 1000.0 + 0.5);
            if (waited >= limit) {
                return false;
            }
            port_interrupt_after_ticks(uint32_t(limit - waited));
        }
        port_idle_until_interrupt();
    }
}

void construct(usb_cdc_serial_obj_t *self, const struct device *device, bool is_console) {
    self->base.type = &usb_cdc_serial_type;
    self->device = device;
    self->is_console = is_console;
    self->timeout = -1;
    self->write_timeout = -1;
    self->rx_buffer = nullptr;
    self->rx_size = 0;
    self->rx_start = 0;
    self->rx_count = 0;
    self->rx_held_back = false;
}

}  // namespace

// The console's bytes are queued by the console's own receive interrupt
// (supervisor/serial.cpp), so the console channel takes no buffer.
bool common_hal_usb_cdc_serial_construct_console(usb_cdc_serial_obj_t *self) {
    if (!device_is_ready(console_device())) {
        return false;
    }
    construct(self, console_device(), true);
    return true;
}

bool common_hal_usb_cdc_serial_data_ready() { return device_is_ready(data_device()); }

int common_hal_usb_cdc_serial_construct_data(usb_cdc_serial_obj_t *self, uint8_t *buffer, size_t rx_size) {
    construct(self, nullptr, false);
    self->rx_buffer = buffer;
    self->rx_size = rx_size;
    const int err = uart_irq_callback_user_data_set(data_device(), data_rx_isr, self);
    if (err != 0) {
        printk("Failed to set UART IRQ callback: %d\n", err);
        return err;
    }
    self->device = data_device();
    uart_irq_rx_enable(self->device);
    return 0;
}

size_t common_hal_usb_cdc_serial_read(usb_cdc_serial_obj_t *self, uint8_t *data, size_t len) {
    size_t got = 0;
    while (got < len) {
        if (!take_byte(self, &data[got])) {
            if (!wait_for_byte(self, supervisor_ticks_ms64())) {
                break;
            }
            continue;
        }
        got++;
    }
    return got;
}

size_t common_hal_usb_cdc_serial_write(usb_cdc_serial_obj_t *self, const uint8_t *data, size_t len) {
    if (self->is_console) {
        serial_write_substring(reinterpret_cast<const char *>(data), len);
        return len;
    }
    size_t sent = 0;
    while (sent < len) {
        const int n = uart_fifo_fill(self->device, data + sent, int(len - sent));
        if (n <= 0) {
            break;  // no host takes them: dropped, as on a channel nobody opened
        }
        sent += size_t(n);
    }
    return len;
}

uint32_t common_hal_usb_cdc_serial_get_in_waiting(usb_cdc_serial_obj_t *self) {
    if (self->is_console) {
        return serial_bytes_available();
    }
    common_hal_mcu_disable_interrupts();
    const uint32_t count = uint32_t(self->rx_count);
    common_hal_mcu_enable_interrupts();
    return count;
}

void common_hal_usb_cdc_serial_reset_input_buffer(usb_cdc_serial_obj_t *self) {
    uint8_t discard;
    while (take_byte(self, &discard)) {
    }
}

bool common_hal_usb_cdc_serial_get_connected(usb_cdc_serial_obj_t *self) {
    return self->device != nullptr && device_is_ready(self->device);
}
