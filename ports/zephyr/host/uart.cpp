// The UART driver class: the calls of <zephyr/drivers/uart.h> over each
// device's driver API.
#include <errno.h>

#include <host/devices.h>
#include <zephyr/drivers/uart.h>

namespace {

// Routes each UART call to the matching function pointer in the device's driver table. The table
// is looked up afresh on every call, and a null table or null entry turns the call into a fallback
// value or a no-op. No state is kept and no lock is taken here, so locking and blocking are the
// driver's business.
const uart_driver_api *api_of(const struct device *dev) {
    return static_cast<const uart_driver_api *>(z_host_device_api(dev, Z_HOST_CLASS_UART));
}

// The operation `op` of a UART's driver, or `fallback` for a device that is
// not a UART or a driver without the operation.
template <class R, class Op, class... Args>
R call(const struct device *dev, Op uart_driver_api::*op, R fallback, Args... args) {
    const uart_driver_api *api = api_of(dev);
    // The table is tested first because api->*op reads through it. R is deduced from the fallback,
    // so the literal 0 makes the call return int.
    return api != nullptr && api->*op != nullptr ? (api->*op)(dev, args...) : fallback;
}

// Fits only entries that take the device alone; a missing one is skipped without telling the
// caller.
template <class Op>
void call_void(const struct device *dev, Op uart_driver_api::*op) {
    const uart_driver_api *api = api_of(dev);
    if (api != nullptr && api->*op != nullptr) {
        (api->*op)(dev);
    }
}

}  // namespace

int uart_irq_callback_user_data_set(const struct device *dev, uart_irq_callback_user_data_t cb, void *user_data) {
    const uart_driver_api *api = api_of(dev);
    if (api == nullptr || api->irq_callback_set == nullptr) {
        return -ENOSYS;
    }
    // The entry's result is not used, so 0 means only that the callback was handed over.
    api->irq_callback_set(dev, cb, user_data);
    return 0;
}

void uart_irq_rx_enable(const struct device *dev) { call_void(dev, &uart_driver_api::irq_rx_enable); }
void uart_irq_rx_disable(const struct device *dev) { call_void(dev, &uart_driver_api::irq_rx_disable); }
void uart_irq_tx_enable(const struct device *dev) { call_void(dev, &uart_driver_api::irq_tx_enable); }
void uart_irq_tx_disable(const struct device *dev) { call_void(dev, &uart_driver_api::irq_tx_disable); }
void uart_irq_err_enable(const struct device *dev) { call_void(dev, &uart_driver_api::irq_err_enable); }
void uart_irq_err_disable(const struct device *dev) { call_void(dev, &uart_driver_api::irq_err_disable); }
// With 0 as fallback, a missing query reads as "nothing ready", which ends a loop that polls it.
int uart_irq_update(const struct device *dev) { return call(dev, &uart_driver_api::irq_update, 0); }
int uart_irq_rx_ready(const struct device *dev) { return call(dev, &uart_driver_api::irq_rx_ready, 0); }
int uart_irq_tx_ready(const struct device *dev) { return call(dev, &uart_driver_api::irq_tx_ready, 0); }
int uart_irq_tx_complete(const struct device *dev) { return call(dev, &uart_driver_api::irq_tx_complete, 0); }
int uart_irq_is_pending(const struct device *dev) { return call(dev, &uart_driver_api::irq_is_pending, 0); }

int uart_fifo_read(const struct device *dev, uint8_t *rx_data, const int size) {
    return size <= 0 ? 0 : call(dev, &uart_driver_api::fifo_read, 0, rx_data, size);
}

int uart_fifo_fill(const struct device *dev, const uint8_t *tx_data, int size) {
    // The size test must precede the driver, which may convert to size_t: -1 would become a huge
    // length.
    return size <= 0 ? 0 : call(dev, &uart_driver_api::fifo_fill, 0, tx_data, size);
}

void uart_poll_out(const struct device *dev, unsigned char out_char) {
    const uart_driver_api *api = api_of(dev);
    // Tested by hand because call_void passes no further arguments.
    if (api != nullptr && api->poll_out != nullptr) {
        api->poll_out(dev, out_char);
    }
}

int uart_poll_in(const struct device *dev, unsigned char *p_char) {
    // -1 is also the channel driver's answer for an empty FIFO, so callers cannot tell the two
    // apart.
    return call(dev, &uart_driver_api::poll_in, -1, p_char);
}

// A negative fallback stays distinct from 0, which means no errors.
int uart_err_check(const struct device *dev) { return call(dev, &uart_driver_api::err_check, -ENOSYS); }

int uart_configure(const struct device *dev, const struct uart_config *cfg) {
    return call(dev, &uart_driver_api::configure, -ENOSYS, cfg);
}

int uart_config_get(const struct device *dev, struct uart_config *cfg) {
    return call(dev, &uart_driver_api::config_get, -ENOSYS, cfg);
}

int uart_line_ctrl_get(const struct device *dev, uint32_t ctrl, uint32_t *val) {
    // On the fallback *val is left unwritten, so check the result before using it.
    return call(dev, &uart_driver_api::line_ctrl_get, -ENOTSUP, ctrl, val);
}

int uart_line_ctrl_set(const struct device *dev, uint32_t ctrl, uint32_t val) {
    return call(dev, &uart_driver_api::line_ctrl_set, -ENOTSUP, ctrl, val);
}
