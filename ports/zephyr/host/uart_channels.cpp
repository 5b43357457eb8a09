// The board's UART channels, as one driver: the two USB CDC-ACM serial
// channels, each played by host file descriptors, and the UART on TX/RX, wired
// back to itself unless it is served on a pseudo-terminal.
//
// Two threads per attached channel: the reader blocks in read() and fills the
// receive FIFO; the interrupt thread runs the firmware's receive callback in
// interrupt context whenever bytes wait and receive interrupts are enabled. The
// FIFO and the interrupt enables are kernel state (under the kernel lock).
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <host/devices.h>
#include <host/isr.h>
#include <host/uart_backend.h>
#include <zephyr/drivers/uart.h>

#include "kernel_internal.h"

using zhost::KernelGuard;

namespace {

constexpr size_t FIFO_SIZE = 256;

constexpr struct uart_config DEFAULT_LINE = {115200, UART_CFG_PARITY_NONE, UART_CFG_STOP_BITS_1,
                                             UART_CFG_DATA_BITS_8, UART_CFG_FLOW_CTRL_NONE};

struct uart_channel_config {
    bool has_line;  // a real UART line: its settings are checked
    bool loopback;  // wired back to itself until attached
};

struct uart_host_data {
    uint8_t fifo[FIFO_SIZE];
    size_t head;   // index of the oldest byte
    size_t count;  // bytes waiting
    bool rx_enabled;
    uart_irq_callback_user_data_t callback;
    void *user_data;
    bool dtr;
    bool attached;
    bool irq_thread_started;
    int in_fd;
    int out_fd;
    bool is_pty;  // in_fd == out_fd is a pseudo-terminal's master side
    void (*on_escape)(void);  // null: no escape byte
    uint8_t escape;
    // Counts arrivals and enables, so the interrupt thread raises the callback
    // again only when something changed (a callback that leaves bytes in the FIFO
    // is not called in a busy loop).
    uint64_t generation;
    uint64_t delivered_generation;
    int errors;  // UART_ERROR_* seen since the last uart_err_check
    struct uart_config line = DEFAULT_LINE;
};

constexpr uart_channel_config CDC_CONFIG = {false, false};
constexpr uart_channel_config LINE_CONFIG = {true, true};

uart_host_data channels[3] = {};
struct device_state ready_state = {0, true};

// The channel's state; the driver's operations are only ever called with its
// own devices.
uart_host_data *data_of(const struct device *dev) { return static_cast<uart_host_data *>(dev->data); }

const uart_channel_config &config_of(const struct device *dev) {
    return *static_cast<const uart_channel_config *>(dev->config);
}

// The one check of the backend's calls: a device of this driver, or null.
uart_host_data *channel_of(const struct device *dev) {
    return z_host_device_api(dev, Z_HOST_CLASS_UART) != nullptr ? data_of(dev) : nullptr;
}

const struct device *device_of(const uart_host_data *channel) {
    if (channel == &channels[0]) {
        return &z_device_cdc_acm_uart0;
    }
    return channel == &channels[1] ? &z_device_cdc_acm_uart1 : &z_device_uart0;
}

// The caller holds the kernel lock.
bool interrupt_due(const uart_host_data *ch) {
    return ch->count > 0 && ch->rx_enabled && ch->callback != nullptr &&
           ch->generation != ch->delivered_generation;
}

size_t waiting_bytes(uart_host_data *ch) {
    KernelGuard guard;
    return ch->rx_enabled ? ch->count : 0;
}

void *irq_thread(void *arg) {
    uart_host_data *ch = (uart_host_data *)arg;
    const struct device *dev = device_of(ch);
    for (;;) {
        uart_irq_callback_user_data_t callback;
        void *user_data;
        {
            KernelGuard guard;
            while (!interrupt_due(ch)) {
                zhost::kernel_wait(zhost::Z_HOST_NEVER);
            }
            ch->delivered_generation = ch->generation;
            callback = ch->callback;
            user_data = ch->user_data;
        }
        z_host_isr_enter();
        // Like a level interrupt: raised again while the callback makes progress.
        size_t before = waiting_bytes(ch);
        while (before > 0) {
            callback(dev, user_data);
            const size_t after = waiting_bytes(ch);
            if (after >= before) {
                break;
            }
            before = after;
        }
        z_host_isr_exit();
    }
    return nullptr;
}

// The caller holds the kernel lock.
void ensure_irq_thread(uart_host_data *ch) {
    if (!ch->irq_thread_started) {
        ch->irq_thread_started = true;
        zhost::start_host_thread(irq_thread, ch);
    }
}

// Blocks while the FIFO is full. The caller holds the kernel lock.
void push_bytes(uart_host_data *ch, const uint8_t *data, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        while (ch->count == FIFO_SIZE) {
            zhost::kernel_wait(zhost::Z_HOST_NEVER);
        }
        ch->fifo[(ch->head + ch->count) % FIFO_SIZE] = data[i];
        ++ch->count;
        ++ch->generation;
        zhost::kernel_notify();
    }
}

void *reader_thread(void *arg) {
    uart_host_data *ch = (uart_host_data *)arg;
    uint8_t buffer[FIFO_SIZE];
    for (;;) {
        const ssize_t got = read(ch->in_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        size_t count = got > 0 ? (size_t)got : 0;
        const uint8_t *escape = ch->on_escape != nullptr ? (const uint8_t *)memchr(buffer, ch->escape, count) : nullptr;
        if (escape != nullptr) {
            count = (size_t)(escape - buffer);
        }
        {
            KernelGuard guard;
            if (got <= 0) {
                ch->dtr = false;
                zhost::kernel_notify();
                return nullptr;
            }
            push_bytes(ch, buffer, count);
        }
        if (escape != nullptr) {
            ch->on_escape();
        }
    }
}

// The pseudo-terminal's master reads EIO and polls POLLHUP while no program
// holds its other side open: that is the host being away (DTR 0). Whether a
// host came back is looked at ten times a second; once one is there, the
// reader blocks until it sends.
constexpr int PTY_RECONNECT_POLL_MS = 100;

void set_dtr(uart_host_data *ch, bool dtr) {
    KernelGuard guard;
    if (ch->dtr != dtr) {
        ch->dtr = dtr;
        zhost::kernel_notify();
    }
}

// Bytes a host wrote just before it closed its side are still delivered.
void *pty_reader_thread(void *arg) {
    uart_host_data *ch = (uart_host_data *)arg;
    uint8_t buffer[FIFO_SIZE];
    bool connected = false;
    for (;;) {
        struct pollfd pfd = {ch->in_fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, connected ? -1 : PTY_RECONNECT_POLL_MS);
        const bool hung_up = ready < 0 || (pfd.revents & (POLLHUP | POLLERR)) != 0;
        if (ready > 0 && (pfd.revents & POLLIN) != 0) {
            const ssize_t got = read(ch->in_fd, buffer, sizeof buffer);
            if (got > 0) {
                KernelGuard guard;
                push_bytes(ch, buffer, (size_t)got);
            }
        }
        connected = !hung_up;
        if (hung_up) {
            set_dtr(ch, false);
            struct timespec pause = {0, PTY_RECONNECT_POLL_MS * 1000000L};
            nanosleep(&pause, nullptr);
        } else {
            set_dtr(ch, true);
        }
    }
}

// Writes everything unless the output is gone, in which case the channel drops
// output from then on.
bool host_away(uart_host_data *ch) {
    KernelGuard guard;
    return !ch->dtr;
}

// A pseudo-terminal keeps what it is sent while its host is away, up to its
// buffer; past that the bytes are dropped rather than holding the firmware.
void write_out_pty(uart_host_data *ch, const uint8_t *data, size_t len) {
    while (len > 0) {
        const ssize_t put = write(ch->out_fd, data, len);
        if (put > 0) {
            data += put;
            len -= (size_t)put;
        } else if (put < 0 && errno == EAGAIN) {
            if (host_away(ch)) {
                return;
            }
            struct pollfd pfd = {ch->out_fd, POLLOUT, 0};
            (void)poll(&pfd, 1, PTY_RECONNECT_POLL_MS);
        } else if (!(put < 0 && errno == EINTR)) {
            return;
        }
    }
}

// The wire back: bytes that find the receive FIFO full are lost, as on a
// receiver nobody drains (an overrun).
void write_loopback(uart_host_data *ch, const uint8_t *data, size_t len) {
    KernelGuard guard;
    ensure_irq_thread(ch);
    for (size_t i = 0; i < len; ++i) {
        if (ch->count == FIFO_SIZE) {
            ch->errors |= UART_ERROR_OVERRUN;
            return;
        }
        ch->fifo[(ch->head + ch->count) % FIFO_SIZE] = data[i];
        ++ch->count;
        ++ch->generation;
    }
    zhost::kernel_notify();
}

void write_out(const struct device *dev, uart_host_data *ch, const uint8_t *data, size_t len) {
    if (config_of(dev).loopback && !ch->attached) {
        write_loopback(ch, data, len);
        return;
    }
    if (ch->is_pty) {
        write_out_pty(ch, data, len);
        return;
    }
    int fd = __atomic_load_n(&ch->out_fd, __ATOMIC_ACQUIRE);
    while (fd >= 0 && len > 0) {
        const ssize_t put = write(fd, data, len);
        if (put > 0) {
            data += put;
            len -= (size_t)put;
        } else if (put < 0 && errno == EAGAIN) {
            struct pollfd pfd = {fd, POLLOUT, 0};
            (void)poll(&pfd, 1, -1);
        } else if (!(put < 0 && errno == EINTR)) {
            __atomic_store_n(&ch->out_fd, -1, __ATOMIC_RELEASE);
            return;
        }
    }
}

bool line_supported(const struct uart_config *cfg) {
    return cfg->baudrate != 0 && cfg->parity <= UART_CFG_PARITY_SPACE &&
           (cfg->stop_bits == UART_CFG_STOP_BITS_1 || cfg->stop_bits == UART_CFG_STOP_BITS_2) &&
           cfg->data_bits >= UART_CFG_DATA_BITS_6 && cfg->data_bits <= UART_CFG_DATA_BITS_8 &&
           cfg->flow_ctrl == UART_CFG_FLOW_CTRL_NONE;
}

// ---- The driver's operations ------------------------------------------------------

int channel_configure(const struct device *dev, const struct uart_config *cfg) {
    if (config_of(dev).has_line && !line_supported(cfg)) {
        return -EINVAL;
    }
    KernelGuard guard;
    data_of(dev)->line = *cfg;
    return 0;
}

int channel_config_get(const struct device *dev, struct uart_config *cfg) {
    KernelGuard guard;
    *cfg = data_of(dev)->line;
    return 0;
}

int channel_err_check(const struct device *dev) {
    KernelGuard guard;
    uart_host_data *ch = data_of(dev);
    const int errors = ch->errors;
    ch->errors = 0;
    return errors;
}

void channel_irq_callback_set(const struct device *dev, uart_irq_callback_user_data_t cb, void *user_data) {
    KernelGuard guard;
    uart_host_data *ch = data_of(dev);
    ch->callback = cb;
    ch->user_data = user_data;
    ++ch->generation;
    zhost::kernel_notify();
}

void channel_irq_rx_enable(const struct device *dev) {
    KernelGuard guard;
    uart_host_data *ch = data_of(dev);
    ch->rx_enabled = true;
    ++ch->generation;
    zhost::kernel_notify();
}

void channel_irq_rx_disable(const struct device *dev) {
    KernelGuard guard;
    data_of(dev)->rx_enabled = false;
}

// Transmission is synchronous and errors are reported through err_check only,
// so there is never a transmit or an error interrupt to raise.
void channel_irq_nothing(const struct device *dev) {
    (void)dev;
}

int channel_irq_update(const struct device *dev) {
    (void)dev;
    return 1;
}

int channel_irq_rx_ready(const struct device *dev) {
    KernelGuard guard;
    return data_of(dev)->count > 0 ? 1 : 0;
}

int channel_irq_tx_ready(const struct device *dev) {
    (void)dev;
    return 1;
}

int channel_irq_is_pending(const struct device *dev) {
    KernelGuard guard;
    const uart_host_data *ch = data_of(dev);
    return ch->rx_enabled && ch->count > 0 ? 1 : 0;
}

int channel_fifo_read(const struct device *dev, uint8_t *rx_data, const int size) {
    KernelGuard guard;
    uart_host_data *ch = data_of(dev);
    int taken = 0;
    while (taken < size && ch->count > 0) {
        rx_data[taken++] = ch->fifo[ch->head];
        ch->head = (ch->head + 1) % FIFO_SIZE;
        --ch->count;
    }
    if (taken > 0) {
        zhost::kernel_notify();  // the reader may wait for room
    }
    return taken;
}

int channel_poll_in(const struct device *dev, unsigned char *p_char) {
    return channel_fifo_read(dev, p_char, 1) == 1 ? 0 : -1;
}

int channel_fifo_fill(const struct device *dev, const uint8_t *tx_data, int size) {
    write_out(dev, data_of(dev), tx_data, (size_t)size);
    return size;
}

void channel_poll_out(const struct device *dev, unsigned char out_char) {
    (void)channel_fifo_fill(dev, &out_char, 1);
}

int channel_line_ctrl_get(const struct device *dev, uint32_t ctrl, uint32_t *val) {
    KernelGuard guard;
    switch (ctrl) {
    case UART_LINE_CTRL_DTR:
        *val = data_of(dev)->dtr ? 1 : 0;
        return 0;
    case UART_LINE_CTRL_BAUD_RATE:
        *val = data_of(dev)->line.baudrate;
        return 0;
    default:
        return -ENOTSUP;
    }
}

int channel_line_ctrl_set(const struct device *dev, uint32_t ctrl, uint32_t val) {
    (void)dev;
    (void)val;
    return ctrl == UART_LINE_CTRL_DCD || ctrl == UART_LINE_CTRL_DSR ? 0 : -ENOTSUP;
}

constexpr uart_driver_api channel_api = {
    .poll_in = channel_poll_in,
    .poll_out = channel_poll_out,
    .err_check = channel_err_check,
    .configure = channel_configure,
    .config_get = channel_config_get,
    .fifo_fill = channel_fifo_fill,
    .fifo_read = channel_fifo_read,
    .irq_tx_enable = channel_irq_nothing,
    .irq_tx_disable = channel_irq_nothing,
    .irq_tx_ready = channel_irq_tx_ready,
    .irq_rx_enable = channel_irq_rx_enable,
    .irq_rx_disable = channel_irq_rx_disable,
    .irq_tx_complete = channel_irq_tx_ready,
    .irq_rx_ready = channel_irq_rx_ready,
    .irq_err_enable = channel_irq_nothing,
    .irq_err_disable = channel_irq_nothing,
    .irq_is_pending = channel_irq_is_pending,
    .irq_update = channel_irq_update,
    .irq_callback_set = channel_irq_callback_set,
    .line_ctrl_set = channel_line_ctrl_set,
    .line_ctrl_get = channel_line_ctrl_get,
};

}  // namespace

const struct device z_device_cdc_acm_uart0 = {"CDC_ACM_0", &CDC_CONFIG, &channel_api, &ready_state, &channels[0]};
const struct device z_device_cdc_acm_uart1 = {"CDC_ACM_1", &CDC_CONFIG, &channel_api, &ready_state, &channels[1]};
const struct device z_device_uart0 = {"uart@40002000", &LINE_CONFIG, &channel_api, &ready_state, &channels[2]};

int z_host_uart_attach(const struct device *dev, int in_fd, int out_fd) {
    uart_host_data *ch = channel_of(dev);
    if (ch == nullptr) {
        return -EINVAL;
    }
    KernelGuard guard;
    if (ch->attached) {
        return -EALREADY;
    }
    ch->attached = true;
    ch->in_fd = in_fd;
    ch->out_fd = out_fd;
    ch->dtr = in_fd >= 0;
    ensure_irq_thread(ch);
    if (in_fd >= 0) {
        zhost::start_host_thread(reader_thread, ch);
    }
    return 0;
}

int z_host_uart_attach_pty(const struct device *dev, int master_fd) {
    uart_host_data *ch = channel_of(dev);
    if (ch == nullptr) {
        return -EINVAL;
    }
    KernelGuard guard;
    if (ch->attached) {
        return -EALREADY;
    }
    ch->attached = true;
    ch->is_pty = true;
    ch->in_fd = master_fd;
    ch->out_fd = master_fd;
    ch->dtr = false;
    ensure_irq_thread(ch);
    zhost::start_host_thread(pty_reader_thread, ch);
    return 0;
}

void z_host_uart_set_escape(const struct device *dev, uint8_t escape, void (*on_escape)(void)) {
    uart_host_data *ch = channel_of(dev);
    if (ch != nullptr) {
        KernelGuard guard;
        ch->escape = escape;
        ch->on_escape = on_escape;
    }
}

int z_host_uart_receive(const struct device *dev, const uint8_t *data, size_t len) {
    uart_host_data *ch = channel_of(dev);
    if (ch == nullptr) {
        return -EINVAL;
    }
    KernelGuard guard;
    ensure_irq_thread(ch);
    push_bytes(ch, data, len);
    return 0;
}

void z_host_uart_set_dtr(const struct device *dev, bool dtr) {
    uart_host_data *ch = channel_of(dev);
    if (ch != nullptr) {
        KernelGuard guard;
        ch->dtr = dtr;
    }
}
