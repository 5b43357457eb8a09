// busio.UART: a UART with an interrupt-fed receive queue. The type has no
// Python methods; its objects serve the supervisor and the board's UART.
//
// Invariants:
// - The receive interrupt only touches the queue, `rx_paused` and the
//   interpreter's wake-up; every other function runs on the interpreter's
//   thread.
// - Every byte received is data (a UART that is not the console gives no
//   meaning to Ctrl-C). A full queue sets `rx_paused`: that byte and the ones
//   after it are dropped until a read takes bytes out.
// - Timeouts are platform ticks of 1/32768 s; K_FOREVER by default.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zephyr/device.h>
#include <zephyr/kernel.h>

#include "py/obj.h"

struct busio_uart_obj_t {
    ox_obj_base_t base;
    const struct device *uart_device;
    struct k_msgq msgq;
    k_timeout_t timeout;
    k_timeout_t write_timeout;
    volatile bool rx_paused;
};

extern "C" const ox_obj_type_t busio_uart_type;

// Queues received bytes in `buffer` (`buffer_size` one-byte entries, which
// must outlive `self`).
void common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const struct device *device,
                                                 uint16_t buffer_size, uint8_t *buffer);
// Up to `len` bytes, each waited for at most the read timeout; stops at the
// first that does not come in time. The wait runs background work; a pending
// exception (Ctrl-C, reload) ends it, and the bytes read so far are returned
// (the exception is raised by the caller's next check).
size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len);
// Sends every byte; answers len.
size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len);
uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self);
void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self);
// Seconds; a negative value means forever.
float common_hal_busio_uart_get_timeout(const busio_uart_obj_t *self);
void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, float seconds);
float common_hal_busio_uart_get_write_timeout(const busio_uart_obj_t *self);
void common_hal_busio_uart_set_write_timeout(busio_uart_obj_t *self, float seconds);
bool common_hal_busio_uart_deinited(const busio_uart_obj_t *self);
