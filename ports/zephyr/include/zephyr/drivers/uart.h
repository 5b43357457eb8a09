// UARTs with interrupt-driven receive: the USB CDC-ACM serial channels and the
// board's UART on TX/RX.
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
// - No byte has a meaning to a UART: every byte received is delivered as data.
// - uart_configure changes the line settings of the board's UART; the USB
//   channels accept any settings (they have no line) and report them back.
#pragma once

#include <stdint.h>

#include <zephyr/device.h>
#include <zephyr/sys/util.h>

#ifdef __cplusplus
extern "C" {
#endif

enum uart_config_parity {
    UART_CFG_PARITY_NONE,
    UART_CFG_PARITY_ODD,
    UART_CFG_PARITY_EVEN,
    UART_CFG_PARITY_MARK,
    UART_CFG_PARITY_SPACE,
};

enum uart_config_stop_bits {
    UART_CFG_STOP_BITS_0_5,
    UART_CFG_STOP_BITS_1,
    UART_CFG_STOP_BITS_1_5,
    UART_CFG_STOP_BITS_2,
};

enum uart_config_data_bits {
    UART_CFG_DATA_BITS_5,
    UART_CFG_DATA_BITS_6,
    UART_CFG_DATA_BITS_7,
    UART_CFG_DATA_BITS_8,
    UART_CFG_DATA_BITS_9,
};

enum uart_config_flow_control {
    UART_CFG_FLOW_CTRL_NONE,
    UART_CFG_FLOW_CTRL_RTS_CTS,
    UART_CFG_FLOW_CTRL_DTR_DSR,
    UART_CFG_FLOW_CTRL_RS485,
};

struct uart_config {
    uint32_t baudrate;
    uint8_t parity;     // enum uart_config_parity
    uint8_t stop_bits;  // enum uart_config_stop_bits
    uint8_t data_bits;  // enum uart_config_data_bits
    uint8_t flow_ctrl;  // enum uart_config_flow_control
};

// Receive errors, as uart_err_check reports them.
enum uart_rx_stop_reason {
    UART_ERROR_OVERRUN = (1 << 0),
    UART_ERROR_PARITY = (1 << 1),
    UART_ERROR_FRAMING = (1 << 2),
    UART_BREAK = (1 << 3),
    UART_ERROR_COLLISION = (1 << 4),
    UART_ERROR_NOISE = (1 << 5),
};

typedef void (*uart_irq_callback_user_data_t)(const struct device *dev, void *user_data);

enum uart_line_ctrl {
    UART_LINE_CTRL_BAUD_RATE = BIT(0),
    UART_LINE_CTRL_RTS = BIT(1),
    UART_LINE_CTRL_DTR = BIT(2),
    UART_LINE_CTRL_DCD = BIT(3),
    UART_LINE_CTRL_DSR = BIT(4),
};

// A UART driver. The calls below reach it through this table; a device that
// is not a UART gets -ENOSYS (or 0, or nothing, for calls without an error).
struct uart_driver_api {
    int (*poll_in)(const struct device *dev, unsigned char *p_char);
    void (*poll_out)(const struct device *dev, unsigned char out_char);
    int (*err_check)(const struct device *dev);
    int (*configure)(const struct device *dev, const struct uart_config *cfg);
    int (*config_get)(const struct device *dev, struct uart_config *cfg);
    int (*fifo_fill)(const struct device *dev, const uint8_t *tx_data, int size);
    int (*fifo_read)(const struct device *dev, uint8_t *rx_data, const int size);
    void (*irq_tx_enable)(const struct device *dev);
    void (*irq_tx_disable)(const struct device *dev);
    int (*irq_tx_ready)(const struct device *dev);
    void (*irq_rx_enable)(const struct device *dev);
    void (*irq_rx_disable)(const struct device *dev);
    int (*irq_tx_complete)(const struct device *dev);
    int (*irq_rx_ready)(const struct device *dev);
    void (*irq_err_enable)(const struct device *dev);
    void (*irq_err_disable)(const struct device *dev);
    int (*irq_is_pending)(const struct device *dev);
    int (*irq_update)(const struct device *dev);
    void (*irq_callback_set)(const struct device *dev, uart_irq_callback_user_data_t cb, void *user_data);
    int (*line_ctrl_set)(const struct device *dev, uint32_t ctrl, uint32_t val);
    int (*line_ctrl_get)(const struct device *dev, uint32_t ctrl, uint32_t *val);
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
// 0, -EINVAL for settings the UART cannot run (a baud rate of 0, 5 or 9 data
// bits, 0.5 or 1.5 stop bits, a flow control other than none), -ENOSYS for a
// device that is not a UART.
int uart_configure(const struct device *dev, const struct uart_config *cfg);
int uart_config_get(const struct device *dev, struct uart_config *cfg);
// The receive errors seen since the last call (UART_ERROR_OVERRUN: bytes were
// lost because the receive FIFO was full), then cleared; negative for a device
// that is not a UART.
int uart_err_check(const struct device *dev);
void uart_irq_err_enable(const struct device *dev);
void uart_irq_err_disable(const struct device *dev);
// 1 once every byte handed over has left (always: writes block instead).
int uart_irq_tx_complete(const struct device *dev);
// 0, or -ENOTSUP for an unknown control.
int uart_line_ctrl_get(const struct device *dev, uint32_t ctrl, uint32_t *val);
int uart_line_ctrl_set(const struct device *dev, uint32_t ctrl, uint32_t val);

// The board's UART (UARTE0, on TX = P0_25 and RX = P0_24). Its line is wired
// back to itself (what it sends, it receives) unless the simulator serves it
// on a pseudo-terminal.
extern const struct device z_device_uart0;

#ifdef __cplusplus
}
#endif
