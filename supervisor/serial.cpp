// The serial layer over the USB console channel (a UART device of the kernel).
//
// Received bytes go into a small ring filled by the receive interrupt and
// drained by the interpreter thread inside the critical section. When the
// ring is full the interrupt stops taking bytes from the channel and the host
// is held back, rather than losing what it sent; draining the ring lets it go
// on. The interrupt character never enters the ring: it empties the ring,
// schedules the KeyboardInterrupt (a single store into the pending-exception
// slot) and wakes the interpreter thread; the exception's traceback is reset
// by the interpreter when it takes the exception, never from here.
//
// This build has no display terminal and no second board channel, so output
// goes to the console channel only and "connected" means the host holds the
// channel open.
#include "supervisor/serial.h"

#include <cstring>

#include <zephyr/device.h>
#include <zephyr/drivers/uart.h>

#include "ports/zephyr/common-hal/microcontroller/interrupts.h"
#include "py/ox_hal.h"
#include "py/runtime.h"
#include "supervisor/port.h"
#include "supervisor/usb.h"

namespace {

constexpr size_t RX_RING_SIZE = 128;

struct rx_ring_t {
    uint8_t bytes[RX_RING_SIZE];
    size_t start;
    size_t count;
};

bool _serial_console_write_disabled = false;
bool _serial_display_write_disabled = false;
bool _serial_console_early_inited = false;
const struct device *usb_console = nullptr;
rx_ring_t rx_ring;
// Set by the receive interrupt when it left bytes in the channel.
bool rx_held_back = false;

// Called with the interrupt lock held (interrupt context).
void console_rx_isr(const struct device *dev, void *) {
    if (uart_irq_update(dev) == 0) {
        return;
    }
    while (uart_irq_rx_ready(dev) != 0) {
        if (rx_ring.count == RX_RING_SIZE) {
            rx_held_back = true;
            uart_irq_rx_disable(dev);
            return;
        }
        uint8_t c;
        if (uart_fifo_read(dev, &c, 1) != 1) {
            return;
        }
        if (int(c) == ox_interrupt_char) {
            rx_ring.start = 0;
            rx_ring.count = 0;
            ox_sched_keyboard_interrupt();
        } else {
            rx_ring.bytes[(rx_ring.start + rx_ring.count) % RX_RING_SIZE] = c;
            rx_ring.count++;
        }
        port_wake_main_task();
    }
}

void port_serial_early_init() {}

void port_serial_init() {
    const struct device *dev = DEVICE_DT_GET(DT_CHOSEN(zephyr_console));
    if (!device_is_ready(dev) || !usb_cdc_console_enabled()) {
        return;
    }
    rx_ring.start = 0;
    rx_ring.count = 0;
    if (uart_irq_callback_user_data_set(dev, console_rx_isr, nullptr) != 0) {
        return;
    }
    usb_console = dev;
    uart_irq_rx_enable(dev);
}

bool usb_console_connected() {
    uint32_t dtr = 0;
    return usb_console != nullptr && uart_line_ctrl_get(usb_console, UART_LINE_CTRL_DTR, &dtr) == 0 &&
           dtr != 0;
}

void usb_console_write(const char *text, size_t length) {
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(text);
    while (length > 0) {
        int sent = uart_fifo_fill(usb_console, bytes, int(length));
        if (sent <= 0) {
            return;  // no host to take them
        }
        bytes += sent;
        length -= size_t(sent);
    }
}

}  // namespace

void serial_early_init() {
    if (_serial_console_early_inited) {
        return;
    }
    port_serial_early_init();
    _serial_console_early_inited = true;
}

void serial_init() { port_serial_init(); }

bool serial_connected() { return usb_console_connected(); }

uint32_t serial_bytes_available() {
    common_hal_mcu_disable_interrupts();
    uint32_t count = uint32_t(rx_ring.count);
    common_hal_mcu_enable_interrupts();
    return count;
}

uint8_t serial_read() {
    uint8_t c = 0xFF;
    bool resume = false;
    common_hal_mcu_disable_interrupts();
    if (rx_ring.count > 0) {
        c = rx_ring.bytes[rx_ring.start];
        rx_ring.start = (rx_ring.start + 1) % RX_RING_SIZE;
        rx_ring.count--;
        resume = rx_held_back;
        rx_held_back = false;
    }
    common_hal_mcu_enable_interrupts();
    if (resume) {
        uart_irq_rx_enable(usb_console);
    }
    return c;
}

size_t serial_write_substring(const char *text, size_t length) {
    if (length == 0) {
        return 0;
    }
    // No display terminal in this build: the display's share counts as written.
    size_t result = length;
    if (_serial_console_write_disabled) {
        return result;
    }
    if (!usb_cdc_console_enabled()) {
        return length;
    }
    if (usb_console != nullptr) {
        usb_console_write(text, length);
    }
    return result;
}

void serial_write(const char *text) { serial_write_substring(text, std::strlen(text)); }

bool serial_console_write_disable(bool disabled) {
    bool previous = _serial_console_write_disabled;
    _serial_console_write_disabled = disabled;
    return previous;
}

bool serial_display_write_disable(bool disabled) {
    bool previous = _serial_display_write_disabled;
    _serial_display_write_disabled = disabled;
    return previous;
}
