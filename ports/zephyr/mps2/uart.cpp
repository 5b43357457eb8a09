// The board's USB serial channels on the emulated Cortex-M4: the console
// channel (cdc_acm_uart0) is the machine's UART0, which QEMU connects to the
// PC (its stdio or a socket); the data channel (cdc_acm_uart1) is absent.
//
// Receiving: a byte in UART0's holding register raises the receive interrupt,
// whose handler runs the firmware's callback while bytes wait. A callback that
// disables receive interrupts leaves the byte in the register, and QEMU holds
// the sender back until it is read; enabling them again with a byte waiting
// raises the interrupt at once.
#include <errno.h>

#include <initializer_list>

#include <mps2/machine.h>
#include <zephyr/drivers/uart.h>

namespace {

struct uart_data {
    uart_irq_callback_user_data_t callback;
    void *user_data;
    bool rx_enabled;
};

uart_data console_data = {nullptr, nullptr, false};
struct device_state ready_state = {0, true};
struct device_state absent_state = {-ENODEV, true};

mps2::cmsdk_uart *uart_of(const struct device *dev);

bool rx_waiting(const mps2::cmsdk_uart *uart) { return (uart->state & mps2::UART_STATE_RX_FULL) != 0; }

void pend_rx_interrupt() {
    volatile uint32_t *const nvic_ispr = reinterpret_cast<volatile uint32_t *>(0xE000E200u);
    nvic_ispr[0] = 1u << mps2::UART0_RX_IRQ;
}

}  // namespace

extern "C" {

const struct device z_device_cdc_acm_uart0 = {"cdc_acm_uart0", nullptr, nullptr, &ready_state, &console_data};
const struct device z_device_cdc_acm_uart1 = {"cdc_acm_uart1", nullptr, nullptr, &absent_state, nullptr};

}  // extern "C"

namespace {

mps2::cmsdk_uart *uart_of(const struct device *dev) { return dev == &z_device_cdc_acm_uart0 ? mps2::UART0 : nullptr; }

}  // namespace

extern "C" {

void z_mps2_uart0_rx_handler() {
    mps2::UART0->intstatus = mps2::UART_INT_RX;
    const struct device *dev = &z_device_cdc_acm_uart0;
    while (console_data.rx_enabled && console_data.callback != nullptr && rx_waiting(mps2::UART0)) {
        console_data.callback(dev, console_data.user_data);
    }
}

void z_mps2_uart_init() {
    for (mps2::cmsdk_uart *uart : {mps2::UART0, mps2::UART1}) {
        uart->bauddiv = 16;
        uart->ctrl = mps2::UART_CTRL_TX_EN | mps2::UART_CTRL_RX_EN;
    }
    mps2::nvic_enable(mps2::UART0_RX_IRQ);
}

// The kernel console: UART1, written by polling.
void z_mps2_kernel_console_write(const char *text, size_t len) {
    for (size_t i = 0; i < len; i++) {
        while ((mps2::UART1->state & mps2::UART_STATE_TX_FULL) != 0) {
        }
        mps2::UART1->data = uint8_t(text[i]);
    }
}

int uart_irq_callback_user_data_set(const struct device *dev, uart_irq_callback_user_data_t cb, void *user_data) {
    if (uart_of(dev) == nullptr) {
        return -ENOSYS;
    }
    const bool masked = mps2::irq_mask();
    console_data.callback = cb;
    console_data.user_data = user_data;
    mps2::irq_restore(masked);
    return 0;
}

void uart_irq_rx_enable(const struct device *dev) {
    mps2::cmsdk_uart *uart = uart_of(dev);
    if (uart == nullptr) {
        return;
    }
    console_data.rx_enabled = true;
    uart->ctrl = uart->ctrl | mps2::UART_CTRL_RX_INT_EN;
    if (rx_waiting(uart)) {
        pend_rx_interrupt();
    }
}

void uart_irq_rx_disable(const struct device *dev) {
    mps2::cmsdk_uart *uart = uart_of(dev);
    if (uart == nullptr) {
        return;
    }
    console_data.rx_enabled = false;
    uart->ctrl = uart->ctrl & ~mps2::UART_CTRL_RX_INT_EN;
}

// Transmission is by polling: there is no transmit interrupt to enable.
void uart_irq_tx_enable(const struct device *) {}
void uart_irq_tx_disable(const struct device *) {}

int uart_irq_update(const struct device *) { return 1; }

int uart_irq_rx_ready(const struct device *dev) {
    const mps2::cmsdk_uart *uart = uart_of(dev);
    return uart != nullptr && rx_waiting(uart) ? 1 : 0;
}

int uart_irq_tx_ready(const struct device *dev) { return uart_of(dev) != nullptr ? 1 : 0; }

int uart_irq_is_pending(const struct device *dev) { return uart_irq_rx_ready(dev); }

int uart_fifo_read(const struct device *dev, uint8_t *rx_data, const int size) {
    mps2::cmsdk_uart *uart = uart_of(dev);
    int n = 0;
    while (uart != nullptr && n < size && rx_waiting(uart)) {
        rx_data[n++] = uint8_t(uart->data);
    }
    return n;
}

int uart_fifo_fill(const struct device *dev, const uint8_t *tx_data, int size) {
    mps2::cmsdk_uart *uart = uart_of(dev);
    if (uart == nullptr) {
        return 0;
    }
    for (int i = 0; i < size; i++) {
        while ((uart->state & mps2::UART_STATE_TX_FULL) != 0) {
        }
        uart->data = tx_data[i];
    }
    return size;
}

void uart_poll_out(const struct device *dev, unsigned char out_char) { (void)uart_fifo_fill(dev, &out_char, 1); }

int uart_poll_in(const struct device *dev, unsigned char *p_char) {
    return uart_fifo_read(dev, p_char, 1) == 1 ? 0 : -1;
}

// A serial line has no DTR: the console counts as always connected.
int uart_line_ctrl_get(const struct device *dev, uint32_t ctrl, uint32_t *val) {
    if (uart_of(dev) == nullptr) {
        return -ENODEV;
    }
    if (ctrl != UART_LINE_CTRL_DTR) {
        return -ENOTSUP;
    }
    *val = 1;
    return 0;
}

int uart_line_ctrl_set(const struct device *dev, uint32_t, uint32_t) {
    return uart_of(dev) == nullptr ? -ENODEV : 0;
}

// The line's settings are QEMU's: the console takes none of its own.
int uart_configure(const struct device *dev, const struct uart_config *) {
    return uart_of(dev) == nullptr ? -ENODEV : -ENOTSUP;
}

int uart_config_get(const struct device *dev, struct uart_config *) {
    return uart_of(dev) == nullptr ? -ENODEV : -ENOTSUP;
}

// QEMU's UART reports no framing or parity errors.
int uart_err_check(const struct device *dev) { return uart_of(dev) == nullptr ? -ENODEV : 0; }
void uart_irq_err_enable(const struct device *) {}
void uart_irq_err_disable(const struct device *) {}

// Transmission is synchronous: whatever was filled has left.
int uart_irq_tx_complete(const struct device *dev) { return uart_of(dev) == nullptr ? 0 : 1; }

}  // extern "C"
