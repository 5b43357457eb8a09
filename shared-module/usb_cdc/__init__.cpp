// The USB serial channels' configuration and their static serial objects.
#include "shared-module/usb_cdc/__init__.h"

#include <zephyr/device.h>
#include <zephyr/sys/printk.h>

#include "supervisor/port_heap.h"
#include "supervisor/usb.h"

namespace {

// All 128 slots are usable because fullness is judged by rx_count, not by comparing indexes; with
// 128 queued, data_rx_isr leaves the next byte in the device.
constexpr size_t RX_BUFFER_SIZE = 128;

usb_cdc_serial_obj_t usb_cdc_console_obj;
usb_cdc_serial_obj_t usb_cdc_data_obj;
usb_cdc_serial_obj_t *published_console = nullptr;
usb_cdc_serial_obj_t *published_data = nullptr;
// Tells "not brought up yet" from "brought up without a console", since published_console is null
// in both cases.
bool channels_initialised = false;

// The console's bytes are queued by the console's own receive interrupt
// (supervisor/serial.cpp), so only the data channel takes a buffer here.
usb_cdc_serial_obj_t *console_channel() {
    const struct device *dev = DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart0));
    if (!device_is_ready(dev)) {
        return nullptr;
    }
    shared_module_usb_cdc_serial_construct_console(&usb_cdc_console_obj, dev);
    return &usb_cdc_console_obj;
}

usb_cdc_serial_obj_t *data_channel() {
    const struct device *dev = DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart1));
    if (!device_is_ready(dev)) {
        return nullptr;
    }
    // Taken only once the device is ready, so the return above has nothing to free. After success
    // the receive interrupt keeps writing here, so the buffer must stay allocated.
    auto *buffer = static_cast<uint8_t *>(port_malloc(RX_BUFFER_SIZE, false));
    if (buffer == nullptr) {
        return nullptr;
    }
    const int err = shared_module_usb_cdc_serial_construct_data(&usb_cdc_data_obj, dev, buffer, RX_BUFFER_SIZE);
    if (err != 0) {
        printk("Failed to set UART IRQ callback: %d\n", err);
        // Receive interrupts were not enabled on this path, so data_rx_isr cannot write to the
        // freed buffer. The object keeps a stale rx_buffer but is not published.
        port_free(buffer);
        return nullptr;
    }
    return &usb_cdc_data_obj;
}

}  // namespace

void usb_cdc_init_channels() {
    if (channels_initialised) {
        return;
    }
    // Set whatever the outcome below: a failed channel is not retried, and a live queue is not
    // rebuilt.
    channels_initialised = true;
    published_console = usb_cdc_console_is_enabled ? console_channel() : nullptr;
    published_data = usb_cdc_data_is_enabled ? data_channel() : nullptr;
}

bool usb_cdc_console_active() {
    return channels_initialised ? published_console != nullptr : usb_cdc_console_is_enabled;
}

usb_cdc_serial_obj_t *usb_cdc_serial_get_console() { return published_console; }

usb_cdc_serial_obj_t *usb_cdc_serial_get_data() { return published_data; }

// Replaces both flags, so changing one channel means passing the other's current setting too.
void shared_module_usb_cdc_enable(bool console, bool data) {
    usb_cdc_console_is_enabled = console;
    usb_cdc_data_is_enabled = data;
}

void shared_module_usb_cdc_disable() { shared_module_usb_cdc_enable(false, false); }
