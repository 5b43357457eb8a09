// UARTs with interrupt-driven receive: the USB CDC-ACM serial channels.
//
// Invariants:
// - The receive callback runs in interrupt context (the interrupt lock held) while
//   receive interrupts are enabled and received bytes wait in the device's FIFO;
//   it drains the FIFO with uart_fifo_read. Bytes that arrive while receive
//   interrupts are disabled wait in the FIFO (the sender is held back when it is
//   full) and raise the callback once receive interrupts are enabled again.
// - Transmission never drops bytes while the host side accepts them: uart_poll_out
//   and uart_fifo_fill block until the bytes are handed over (on the host: written
//   to the channel's output). A channel with no host side drops what it is given.
// - UART_LINE_CTRL_DTR reads 1 while a host holds the channel open.
#pragma once

#include <stdint.h>

#include <zephyr/device.h>
#include <zephyr/sys/util.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*uart_irq_callback_user_data_t)(const struct device *dev, void *user_data);

enum uart_line_ctrl {
    UART_LINE_CTRL_BAUD_RATE = BIT(0),
    UART_LINE_CTRL_RTS = BIT(1),
    UART_LINE_CTRL_DTR = BIT(2),
    UART_LINE_CTRL_DCD = BIT(3),
    UART_LINE_CTRL_DSR = BIT(4),
};

// 0, or -ENOSYS for a device without interrupt support.
int uart_irq_callback_user_data_set(const struct device *dev, uart_irq_callback_user_data_t cb,
                                    void *user_data);
static inline int uart_irq_callback_set(const struct device *dev, uart_irq_callback_user_data_t cb) {
    return uart_irq_callback_user_data_set(dev, cb, nullptr);
}
void uart_irq_rx_enable(const struct device *dev);
void uart_irq_rx_disable(const struct device *dev);
void uart_irq_tx_enable(const struct device *dev);
void uart_irq_tx_disable(const struct device *dev);
// Start of an interrupt's processing; returns 1.
int uart_irq_update(const struct device *dev);
// 1 when received bytes wait in the FIFO, else 0.
int uart_irq_rx_ready(const struct device *dev);
// 1 when the transmitter accepts bytes (always: writes block instead).
int uart_irq_tx_ready(const struct device *dev);
int uart_irq_is_pending(const struct device *dev);
// Reads up to `size` bytes from the receive FIFO; returns the count.
int uart_fifo_read(const struct device *dev, uint8_t *rx_data, const int size);
// Sends `size` bytes; returns the count sent.
int uart_fifo_fill(const struct device *dev, const uint8_t *tx_data, int size);
void uart_poll_out(const struct device *dev, unsigned char out_char);
// 0 and the next received byte, or -1 when none waits.
int uart_poll_in(const struct device *dev, unsigned char *p_char);
// 0, or -ENOTSUP for an unknown control.
int uart_line_ctrl_get(const struct device *dev, uint32_t ctrl, uint32_t *val);
int uart_line_ctrl_set(const struct device *dev, uint32_t ctrl, uint32_t val);

#ifdef __cplusplus
}
#endif
