// A USB serial channel as a Python stream (usb_cdc.Serial), over the board's
// CDC-ACM UART devices: the console channel is the first, the data channel
// the second.
//
// Invariant: a serial object is a static record that lives for the whole
// power-up, never on the collected heap. The console channel shares the
// console's receive queue (supervisor/serial.h), since one channel has one
// receive interrupt; a data channel owns its device's receive interrupt and a
// queue of `rx_size` bytes from the port heap. Timeouts are seconds; a
// negative value waits forever. Every function here runs on the interpreter's
// thread except data_rx_isr, which runs in interrupt context.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zephyr/device.h>

#include "py/obj.h"

struct usb_cdc_serial_obj_t {
    ox_obj_base_t base;
    const struct device *device;  // null: not constructed (never published)
    bool is_console;
    ox_float_t timeout;
    ox_float_t write_timeout;
    // The data channel's receive queue (unused by the console channel).
    uint8_t *rx_buffer;
    size_t rx_size;
    size_t rx_start;
    size_t rx_count;
    bool rx_held_back;  // receive interrupts are off because the queue was full
};

extern "C" const ox_obj_type_t usb_cdc_serial_type;

// Binds `self` to the console channel. False when its device is not ready
// (then `self` stays unconstructed).
[[nodiscard]] bool common_hal_usb_cdc_serial_construct_console(usb_cdc_serial_obj_t *self);
// Whether the data channel's device is ready to be constructed over.
bool common_hal_usb_cdc_serial_data_ready();
// Binds `self` to the data channel over `buffer` (rx_size bytes that outlive
// every run). Answers 0, or the negative error number of the driver when it
// has no receive interrupt (reported on the kernel console; then `self` stays
// unconstructed).
[[nodiscard]] int common_hal_usb_cdc_serial_construct_data(usb_cdc_serial_obj_t *self, uint8_t *buffer,
                                                           size_t rx_size);

// Up to `len` bytes, each waited for at most `timeout`; stops at the first
// byte that does not come in time. Raises KeyboardInterrupt (or any pending
// exception) while waiting.
size_t common_hal_usb_cdc_serial_read(usb_cdc_serial_obj_t *self, uint8_t *data, size_t len);
// Sends all `len` bytes (a channel without a host drops them). Answers len.
size_t common_hal_usb_cdc_serial_write(usb_cdc_serial_obj_t *self, const uint8_t *data, size_t len);
uint32_t common_hal_usb_cdc_serial_get_in_waiting(usb_cdc_serial_obj_t *self);
void common_hal_usb_cdc_serial_reset_input_buffer(usb_cdc_serial_obj_t *self);
bool common_hal_usb_cdc_serial_get_connected(usb_cdc_serial_obj_t *self);
