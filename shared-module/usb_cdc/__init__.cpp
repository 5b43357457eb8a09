// The USB serial channels' configuration and their static serial objects.
#include "shared-module/usb_cdc/__init__.h"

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

usb_cdc_serial_obj_t *console_channel() {
    return common_hal_usb_cdc_serial_construct_console(&usb_cdc_console_obj) ? &usb_cdc_console_obj : nullptr;
}

usb_cdc_serial_obj_t *data_channel() {
    if (!common_hal_usb_cdc_serial_data_ready()) {
        return nullptr;
    }
    auto *buffer = static_cast<uint8_t *>(port_malloc(RX_BUFFER_SIZE, false));
    if (buffer == nullptr) {
        return nullptr;
    }
    if (common_hal_usb_cdc_serial_construct_data(&usb_cdc_data_obj, buffer, RX_BUFFER_SIZE) != 0) {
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

void common_hal_usb_cdc_enable(bool console, bool data) {
    usb_cdc_console_is_enabled = console;
    usb_cdc_data_is_enabled = data;
}

void common_hal_usb_cdc_disable() { common_hal_usb_cdc_enable(false, false); }
