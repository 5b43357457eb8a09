// The simulated board's devices as the firmware sees them: GPIO levels,
// inversion, pulls, edge interrupts and the driven-level record; the serial
// channel's receive interrupt and line state.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <host/gpio_backend.h>
#include <host/uart_backend.h>
#include <zephyr/device.h>
#include <zephyr/drivers/gpio.h>
#include <zephyr/drivers/uart.h>
#include <zephyr/kernel.h>

namespace {

const struct device *const port0 = DEVICE_DT_GET(DT_NODELABEL(gpio0));
const struct device *const port1 = DEVICE_DT_GET(DT_NODELABEL(gpio1));

// Turns a pin's record into one character per entry, so a whole sequence can be compared as a
// string: 1, 0, then undriven becomes "10z". The string is cleared first, and the entry count is
// returned as well.
int history_levels(uint8_t port, uint8_t pin, std::string *out) {
    z_host_pin_change changes[64];
    const size_t n = z_host_gpio_history(port, pin, changes, 64);
    out->clear();
    for (size_t i = 0; i < n; ++i) {
        // A negative level means the pin was not driven. Levels 0 and 1 become the digits '0' and
        // '1'.
        out->push_back(changes[i].level < 0 ? 'z' : char('0' + changes[i].level));
    }
    return (int)n;
}

TEST(HostGpio, PortsHaveTheChipsPinsAndAreReady) {
    EXPECT_TRUE(device_is_ready(port0));
    EXPECT_TRUE(device_is_ready(port1));
    // These are the highest pins accepted, 31 on the first port and 15 on the second. Pins 16 and
    // 32 below are one past each end.
    EXPECT_EQ(0, gpio_pin_configure(port0, 31, GPIO_INPUT));
    EXPECT_EQ(0, gpio_pin_configure(port1, 15, GPIO_INPUT));
    EXPECT_EQ(-EINVAL, gpio_pin_configure(port1, 16, GPIO_INPUT));
    EXPECT_EQ(-EINVAL, gpio_pin_set_raw(port0, 32, 1));
    // The console is a valid device but not a GPIO port, which must be told apart from a bad pin
    // number.
    EXPECT_EQ(-ENODEV, gpio_pin_configure(DEVICE_DT_GET(DT_CHOSEN(zephyr_console)), 0, GPIO_INPUT));
    EXPECT_EQ(-EINVAL, gpio_pin_configure(port0, 30, GPIO_INPUT | GPIO_PULL_UP | GPIO_PULL_DOWN));
}

TEST(HostGpio, RecordKeepsEveryChangeOfTheDrivenLevelOnly) {
    // The exact string expected below holds only if nothing else has driven this pin, so this
    // suite's tests use separate pins.
    const uint8_t pin = 20;
    ASSERT_EQ(0, gpio_pin_configure(port0, pin, GPIO_OUTPUT_HIGH));
    ASSERT_EQ(0, gpio_pin_set_raw(port0, pin, 1));  // no change: not recorded
    ASSERT_EQ(0, gpio_pin_set_raw(port0, pin, 0));
    ASSERT_EQ(0, gpio_pin_toggle(port0, pin));
    // Disconnecting ends the drive, and that counts as a change too. The full trace is 1 from the
    // configuration, nothing for the repeated 1, 0 from the set, 1 from the toggle, then z.
    ASSERT_EQ(0, gpio_pin_configure(port0, pin, GPIO_DISCONNECTED));
    std::string levels;
    history_levels(0, pin, &levels);
    EXPECT_EQ("101z", levels);
    EXPECT_EQ(-1, z_host_gpio_driven_level(0, pin));
    z_host_pin_change changes[8];
    ASSERT_EQ(4u, z_host_gpio_history(0, pin, changes, 8));
    for (int i = 1; i < 4; ++i) {
        // Neighbouring changes may fall in the same tick, so equal times are accepted and only
        // going backwards fails.
        EXPECT_LE(changes[i - 1].ticks, changes[i].ticks);
    }
}

TEST(HostGpio, ActiveLowInvertsLogicalLevelsAndReconfiguringClearsIt) {
    const uint8_t pin = 21;
    ASSERT_EQ(0, gpio_pin_configure(port0, pin, GPIO_OUTPUT_ACTIVE | GPIO_ACTIVE_LOW));
    EXPECT_EQ(0, z_host_gpio_driven_level(0, pin));  // active = physically low
    // The inversion is one bit per pin in the port's common driver data, which the logical calls
    // consult and the raw calls bypass.
    EXPECT_NE(0u, ((const struct gpio_driver_data *)port0->data)->invert & BIT(pin));
    // Logical 0 on an active-low pin is physical 1. The logical read inverts it back to 0, while
    // the raw read returns 1.
    ASSERT_EQ(0, gpio_pin_set(port0, pin, 0));
    EXPECT_EQ(1, z_host_gpio_driven_level(0, pin));
    EXPECT_EQ(0, gpio_pin_get(port0, pin));
    EXPECT_EQ(1, gpio_pin_get_raw(port0, pin));
    // Without GPIO_ACTIVE_LOW the invert bit has to be cleared. If it stayed set, the active
    // output would again be driven low and the last check would see 0.
    ASSERT_EQ(0, gpio_pin_configure(port0, pin, GPIO_OUTPUT_ACTIVE));
    EXPECT_EQ(0u, ((const struct gpio_driver_data *)port0->data)->invert & BIT(pin));
    EXPECT_EQ(1, z_host_gpio_driven_level(0, pin));
}

TEST(HostGpio, InputsReadExternalLevelsOrTheirPull) {
    const uint8_t pin = 22;
    ASSERT_EQ(0, gpio_pin_configure(port0, pin, GPIO_INPUT | GPIO_PULL_UP));
    EXPECT_EQ(1, gpio_pin_get_raw(port0, pin));
    // An outside level overrides the pull-up, so the pin now reads 0. Passing -1 later removes
    // that level and lets the pull decide again.
    ASSERT_EQ(0, z_host_gpio_set_external(0, pin, 0));
    EXPECT_EQ(0, gpio_pin_get_raw(port0, pin));
    // The port-wide read must agree with the single-pin read for the same line.
    gpio_port_value_t word = 0;
    ASSERT_EQ(0, gpio_port_get_raw(port0, &word));
    EXPECT_EQ(0u, word & BIT(pin));
    ASSERT_EQ(0, z_host_gpio_set_external(0, pin, -1));
    ASSERT_EQ(0, gpio_pin_configure(port0, pin, GPIO_INPUT | GPIO_PULL_DOWN));
    EXPECT_EQ(0, gpio_pin_get_raw(port0, pin));
    // An open-drain output driven high lets the line float to its outside level.
    ASSERT_EQ(0, gpio_pin_configure(port0, pin, GPIO_OUTPUT_HIGH | GPIO_OPEN_DRAIN | GPIO_INPUT));
    EXPECT_EQ(-1, z_host_gpio_driven_level(0, pin));
    ASSERT_EQ(0, z_host_gpio_set_external(0, pin, 1));
    EXPECT_EQ(1, gpio_pin_get_raw(port0, pin));
    // Driving low wins over the outside level of 1, because an open-drain output does pull the
    // line down.
    ASSERT_EQ(0, gpio_pin_set_raw(port0, pin, 0));
    EXPECT_EQ(0, gpio_pin_get_raw(port0, pin));
    ASSERT_EQ(0, z_host_gpio_set_external(0, pin, -1));
}

// What the edge callback saw. The in_isr flag starts true and can only be turned false, so one
// call outside interrupt context is remembered. It would also stay true with no calls, hence the
// separate count.
struct EdgeLog {
    std::atomic<int> calls{0};
    std::atomic<bool> in_isr{true};
    std::atomic<uint32_t> pins{0};
};
// The GPIO callback receives no user pointer, so the running test publishes its log here. It must
// be set before an edge can fire and stay valid until the callback is removed.
EdgeLog *edge_log = nullptr;

void on_edge(const struct device *, struct gpio_callback *, gpio_port_pins_t pins) {
    edge_log->in_isr = edge_log->in_isr && k_is_in_isr();
    edge_log->pins = pins;
    // Counted last, so a reader who sees the new count also sees the flag and pins of that call.
    ++edge_log->calls;
}

TEST(HostGpio, EdgeInterruptsCallTheirCallbacksInInterruptContext) {
    const uint8_t pin = 23;
    EdgeLog log;
    edge_log = &log;
    ASSERT_EQ(0, gpio_pin_configure(port0, pin, GPIO_INPUT | GPIO_PULL_UP));
    ASSERT_EQ(0, gpio_pin_interrupt_configure(port0, pin, GPIO_INT_EDGE_FALLING));
    struct gpio_callback cb;
    gpio_init_callback(&cb, on_edge, BIT(pin));
    ASSERT_EQ(0, gpio_add_callback(port0, &cb));

    // The count is read below without any wait, so the callback must have finished by the time
    // this call returns.
    ASSERT_EQ(0, z_host_gpio_set_external(0, pin, 0));  // falling: called
    ASSERT_EQ(0, z_host_gpio_set_external(0, pin, 0));  // no edge
    ASSERT_EQ(0, z_host_gpio_set_external(0, pin, 1));  // rising: not wanted
    EXPECT_EQ(1, log.calls.load());
    EXPECT_EQ(BIT(pin), log.pins.load());
    EXPECT_TRUE(log.in_isr.load());

    // The callback structure lives on this stack frame and must be unlinked before the test ends.
    // A second removal finds nothing to unlink and fails.
    ASSERT_EQ(0, gpio_remove_callback(port0, &cb));
    EXPECT_EQ(-EINVAL, gpio_remove_callback(port0, &cb));
    // This is a falling edge again, from 1 to 0, so an unchanged count shows that the removal took
    // effect.
    ASSERT_EQ(0, z_host_gpio_set_external(0, pin, 0));
    EXPECT_EQ(1, log.calls.load());
    ASSERT_EQ(0, z_host_gpio_set_external(0, pin, -1));
    edge_log = nullptr;
}

// The data channel is never attached in unit tests; bytes reach it only through
// z_host_uart_receive.
const struct device *const data_channel = DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart1));

// What the receive callback collected. The string is not atomic, so other threads read it through
// received(), under the interrupt lock.
struct RxLog {
    std::atomic<int> calls{0};
    std::atomic<bool> in_isr{true};
    std::string bytes;  // written only inside the interrupt
};

void on_rx(const struct device *dev, void *user_data) {
    RxLog *log = (RxLog *)user_data;
    log->in_isr = log->in_isr && k_is_in_isr();
    ++log->calls;
    // Zephyr requires this update before the ready check inside an interrupt handler.
    uart_irq_update(dev);
    uint8_t buffer[8];
    int n;
    // Reads until the FIFO is empty, in pieces of up to 8 bytes: 12 waiting bytes come out as 8
    // and then 4. A read of 0 or an error also ends the loop.
    while (uart_irq_rx_ready(dev) && (n = uart_fifo_read(dev, buffer, sizeof buffer)) > 0) {
        log->bytes.append((const char *)buffer, (size_t)n);
    }
}

// The bytes received so far; the interrupt lock keeps the callback out.
std::string received(RxLog *log) {
    const unsigned key = irq_lock();
    std::string copy = log->bytes;
    irq_unlock(key);
    return copy;
}

// Waits (at most 2 s) until `expected` bytes have been received.
std::string drained(RxLog *log, size_t expected) {
    // Polls once per millisecond. On a timeout the caller gets whatever has arrived, so its
    // comparison fails and shows the partial text.
    for (int i = 0; i < 2000 && received(log).size() < expected; ++i) {
        k_msleep(1);
    }
    return received(log);
}

TEST(HostUart, ReceivedBytesReachTheCallbackInOrderOnlyWhileEnabled) {
    RxLog log;
    ASSERT_EQ(0, uart_irq_callback_user_data_set(data_channel, on_rx, &log));
    const std::string first = "hello, board";
    // Sent while receive interrupts are off. The bytes must be held rather than dropped, because
    // enabling the interrupt below is expected to deliver them.
    ASSERT_EQ(0, z_host_uart_receive(data_channel, (const uint8_t *)first.data(), first.size()));
    k_msleep(20);
    EXPECT_EQ(0, log.calls.load()) << "receive interrupts are still disabled";

    uart_irq_rx_enable(data_channel);
    EXPECT_EQ(first, drained(&log, first.size()));
    // More than the receive FIFO holds: the sender waits, nothing is lost.
    std::string burst;
    for (int i = 0; i < 1000; ++i) {
        // The repeating alphabet makes a lost or swapped piece visible in the comparison.
        burst.push_back(char('a' + i % 26));
    }
    ASSERT_EQ(0, z_host_uart_receive(data_channel, (const uint8_t *)burst.data(), burst.size()));
    // The log is never cleared, so both transfers are expected back to back: 12 + 1000 = 1012
    // bytes.
    EXPECT_EQ(first + burst, drained(&log, first.size() + burst.size()));
    EXPECT_TRUE(log.in_isr.load());

    // The log is a local variable, so the interrupt is disabled and the callback dropped before it
    // goes out of scope.
    uart_irq_rx_disable(data_channel);
    ASSERT_EQ(0, uart_irq_callback_user_data_set(data_channel, nullptr, nullptr));
}

TEST(HostUart, UnattachedChannelIsDisconnectedAndDropsOutput) {
    // Starts at 1 so that reading 0 proves the call wrote the value.
    uint32_t dtr = 1;
    ASSERT_EQ(0, uart_line_ctrl_get(data_channel, UART_LINE_CTRL_DTR, &dtr));
    EXPECT_EQ(0u, dtr);
    uint32_t value;
    EXPECT_EQ(-ENOTSUP, uart_line_ctrl_get(data_channel, UART_LINE_CTRL_RTS, &value));
    const uint8_t text[] = "nobody listens";
    // All 15 bytes, including the terminating null, are reported as taken although nobody reads
    // them. A writer looping on the count therefore still makes progress.
    EXPECT_EQ((int)sizeof text, uart_fifo_fill(data_channel, text, sizeof text));
    uart_poll_out(data_channel, 'x');
    z_host_uart_set_dtr(data_channel, true);
    ASSERT_EQ(0, uart_line_ctrl_get(data_channel, UART_LINE_CTRL_DTR, &dtr));
    EXPECT_EQ(1u, dtr);
    // The device is shared by the whole test program, so the line is put back to disconnected.
    z_host_uart_set_dtr(data_channel, false);
    // A GPIO port has no serial callback function to call, which is reported as an error instead
    // of a crash.
    EXPECT_EQ(-ENOSYS, uart_irq_callback_user_data_set(port0, on_rx, nullptr));
}

}  // namespace
