// The board's UARTs: the USB CDC-ACM serial channels, each played by a pair of
// host file descriptors, and the UART on TX/RX, wired back to itself unless it
// is served on a pseudo-terminal.
//
// Two threads per attached channel: the reader blocks in read() and fills the
// receive FIFO; the interrupt thread runs the firmware's receive callback in
// interrupt context whenever bytes wait and receive interrupts are enabled. The
// FIFO and the interrupt enables are kernel state (under the kernel lock).
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <host/isr.h>
#include <host/uart_backend.h>
#include <zephyr/drivers/uart.h>

#include "kernel_internal.h"

using zhost::KernelGuard;

namespace {

constexpr size_t FIFO_SIZE = 256;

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
    bool loopback;  // what is sent lands in the own receive FIFO
    int errors;     // UART_ERROR_* seen since the last uart_err_check
    struct uart_config line;
};

constexpr struct uart_config DEFAULT_LINE = {115200, UART_CFG_PARITY_NONE, UART_CFG_STOP_BITS_1,
                                             UART_CFG_DATA_BITS_8, UART_CFG_FLOW_CTRL_NONE};

uart_host_data channels[3] = {};
struct device_state ready_state = {0, true};

uart_host_data *channel_of(const struct device *dev) {
    if (dev == &z_host_device_cdc_acm_uart0) {
        return &channels[0];
    }
    if (dev == &z_host_device_cdc_acm_uart1) {
        return &channels[1];
    }
    if (dev == &z_host_device_uart0) {
        return &channels[2];
    }
    return nullptr;
}

const struct device *device_of(const uart_host_data *channel) {
    if (channel == &channels[0]) {
        return &z_host_device_cdc_acm_uart0;
    }
    return channel == &channels[1] ? &z_host_device_cdc_acm_uart1 : &z_host_device_uart0;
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

void start_thread(void *(*body)(void *), void *arg) {
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t thread;
    pthread_create(&thread, nullptr, body, arg);
    pthread_detach(thread);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// The caller holds the kernel lock.
void ensure_irq_thread(uart_host_data *ch) {
    if (!ch->irq_thread_started) {
        ch->irq_thread_started = true;
        start_thread(irq_thread, ch);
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

void write_out(uart_host_data *ch, const uint8_t *data, size_t len) {
    if (ch->loopback && !ch->attached) {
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

}  // namespace

const struct device z_host_device_cdc_acm_uart0 = {"CDC_ACM_0", nullptr, nullptr, &ready_state, &channels[0]};
const struct device z_host_device_cdc_acm_uart1 = {"CDC_ACM_1", nullptr, nullptr, &ready_state, &channels[1]};
const struct device z_host_device_uart0 = {"uart@40002000", nullptr, nullptr, &ready_state, &channels[2]};

namespace {

// Line settings and the loopback wire start as on a board fresh from reset.
__attribute__((constructor)) void init_lines() {
    for (uart_host_data &ch : channels) {
        ch.line = DEFAULT_LINE;
    }
    channels[2].loopback = true;
}

bool line_supported(const struct uart_config *cfg) {
    return cfg->baudrate != 0 && cfg->parity <= UART_CFG_PARITY_SPACE &&
           (cfg->stop_bits == UART_CFG_STOP_BITS_1 || cfg->stop_bits == UART_CFG_STOP_BITS_2) &&
           cfg->data_bits >= UART_CFG_DATA_BITS_6 && cfg->data_bits <= UART_CFG_DATA_BITS_8 &&
           cfg->flow_ctrl == UART_CFG_FLOW_CTRL_NONE;
}

}  // namespace

int uart_configure(const struct device *dev, const struct uart_config *cfg) {
    uart_host_data *ch = channel_of(dev);
    if (ch == nullptr) {
        return -ENOSYS;
    }
    if (ch == &channels[2] && !line_supported(cfg)) {
        return -EINVAL;
    }
    KernelGuard guard;
    ch->line = *cfg;
    return 0;
}

int uart_config_get(const struct device *dev, struct uart_config *cfg) {
    uart_host_data *ch = channel_of(dev);
    if (ch == nullptr) {
        return -ENOSYS;
    }
    KernelGuard guard;
    *cfg = ch->line;
    return 0;
}

int uart_err_check(const struct device *dev) {
    uart_host_data *ch = channel_of(dev);
    if (ch == nullptr) {
        return -ENOSYS;
    }
    KernelGuard guard;
    const int errors = ch->errors;
    ch->errors = 0;
    return errors;
}

// Errors are reported through uart_err_check only: there is no error interrupt.
void uart_irq_err_enable(const struct device *dev) {
    (void)dev;
}

void uart_irq_err_disable(const struct device *dev) {
    (void)dev;
}

int uart_irq_tx_complete(const struct device *dev) {
    return channel_of(dev) != nullptr ? 1 : 0;
}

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
        start_thread(reader_thread, ch);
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
    start_thread(pty_reader_thread, ch);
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

int uart_irq_callback_user_data_set(const struct device *dev, uart_irq_callback_user_data_t cb,
                                    void *user_data) {
    uart_host_data *ch = channel_of(dev);
    if (ch == nullptr) {
        return -ENOSYS;
    }
    KernelGuard guard;
    ch->callback = cb;
    ch->user_data = user_data;
    ++ch->generation;
    zhost::kernel_notify();
    return 0;
}

void uart_irq_rx_enable(const struct device *dev) {
    uart_host_data *ch = channel_of(dev);
    if (ch != nullptr) {
        KernelGuard guard;
        ch->rx_enabled = true;
        ++ch->generation;
        zhost::kernel_notify();
    }
}

void uart_irq_rx_disable(const struct device *dev) {
    uart_host_data *ch = channel_of(dev);
    if (ch != nullptr) {
        KernelGuard guard;
        ch->rx_enabled = false;
    }
}

// Transmission is synchronous, so there is never a transmit interrupt to raise.
void uart_irq_tx_enable(const struct device *dev) {
    (void)dev;
}

void uart_irq_tx_disable(const struct device *dev) {
    (void)dev;
}

int uart_irq_update(const struct device *dev) {
    (void)dev;
    return 1;
}

int uart_irq_rx_ready(const struct device *dev) {
    uart_host_data *ch = channel_of(dev);
    if (ch == nullptr) {
        return 0;
    }
    KernelGuard guard;
    return ch->count > 0 ? 1 : 0;
}

int uart_irq_tx_ready(const struct device *dev) {
    return channel_of(dev) != nullptr ? 1 : 0;
}

int uart_irq_is_pending(const struct device *dev) {
    uart_host_data *ch = channel_of(dev);
    if (ch == nullptr) {
        return 0;
    }
    KernelGuard guard;
    return ch->rx_enabled && ch->count > 0 ? 1 : 0;
}

int uart_fifo_read(const struct device *dev, uint8_t *rx_data, const int size) {
    uart_host_data *ch = channel_of(dev);
    if (ch == nullptr || size <= 0) {
        return 0;
    }
    KernelGuard guard;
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

int uart_poll_in(const struct device *dev, unsigned char *p_char) {
    return uart_fifo_read(dev, p_char, 1) == 1 ? 0 : -1;
}

int uart_fifo_fill(const struct device *dev, const uint8_t *tx_data, int size) {
    uart_host_data *ch = channel_of(dev);
    if (ch == nullptr || size <= 0) {
        return 0;
    }
    write_out(ch, tx_data, (size_t)size);
    return size;
}

void uart_poll_out(const struct device *dev, unsigned char out_char) {
    (void)uart_fifo_fill(dev, &out_char, 1);
}

int uart_line_ctrl_get(const struct device *dev, uint32_t ctrl, uint32_t *val) {
    uart_host_data *ch = channel_of(dev);
    if (ch == nullptr) {
        return -ENOTSUP;
    }
    KernelGuard guard;
    switch (ctrl) {
    case UART_LINE_CTRL_DTR:
        *val = ch->dtr ? 1 : 0;
        return 0;
    case UART_LINE_CTRL_BAUD_RATE:
        *val = 115200;
        return 0;
    default:
        return -ENOTSUP;
    }
}

int uart_line_ctrl_set(const struct device *dev, uint32_t ctrl, uint32_t val) {
    (void)val;
    if (channel_of(dev) == nullptr) {
        return -ENOTSUP;
    }
    return ctrl == UART_LINE_CTRL_DCD || ctrl == UART_LINE_CTRL_DSR ? 0 : -ENOTSUP;
}
