// The simulated GPIO pins as parts of a circuit: wires between pins, pulls and
// open-drain outputs on a shared net, short circuits, and the port interrupt
// held off by a critical section.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <host/gpio_backend.h>
#include <zephyr/device.h>
#include <zephyr/drivers/gpio.h>
#include <zephyr/kernel.h>

namespace {

// Each test sets up pins of the two simulated ports through the Zephyr GPIO calls, changes the
// circuit or an outside level through the z_host_gpio calls, and then checks raw levels, callback
// counts or the short counter. Ports 0 and 1 in the host calls are port0 and port1. Pin setup
// outlasts a test, so the tests use separate pins and put them back at the end. The interrupt
// tests share count_edge and its counters, and reset edges once their interrupt is armed.
const struct device *const port0 = DEVICE_DT_GET(DT_NODELABEL(gpio0));
const struct device *const port1 = DEVICE_DT_GET(DT_NODELABEL(gpio1));

// Two pins of their own, wired for one test and set free afterwards.
struct Wire {
    uint8_t a, b;  // P0_a and P1_b
    // Both pins are disconnected before they are joined, so no earlier setup drives the new net.
    // The checks are EXPECT because gtest's ASSERT macros cannot be used in constructors or
    // destructors.
    Wire(uint8_t pin_a, uint8_t pin_b) : a(pin_a), b(pin_b) {
        EXPECT_EQ(0, gpio_pin_configure(port0, a, GPIO_DISCONNECTED));
        EXPECT_EQ(0, gpio_pin_configure(port1, b, GPIO_DISCONNECTED));
        EXPECT_EQ(0, z_host_gpio_wire(0, a, 1, b));
    }
    ~Wire() {
        // Taking one end off is enough, as the net has just these two pins. The -1 calls then
        // remove any outside level a test left on either end.
        EXPECT_EQ(0, z_host_gpio_unwire(0, a));
        EXPECT_EQ(0, gpio_pin_configure(port0, a, GPIO_DISCONNECTED));
        EXPECT_EQ(0, gpio_pin_configure(port1, b, GPIO_DISCONNECTED));
        EXPECT_EQ(0, z_host_gpio_set_external(0, a, -1));
        EXPECT_EQ(0, z_host_gpio_set_external(1, b, -1));
    }
};

TEST(HostGpioWiring, AnOutputDrivesEveryPinOnItsNet) {
    Wire wire(2, 3);
    ASSERT_EQ(0, gpio_pin_configure(port1, 3, GPIO_INPUT));
    ASSERT_EQ(0, gpio_pin_configure(port0, 2, GPIO_OUTPUT_HIGH));
    EXPECT_EQ(1, gpio_pin_get_raw(port1, 3));
    ASSERT_EQ(0, gpio_pin_set_raw(port0, 2, 0));
    EXPECT_EQ(0, gpio_pin_get_raw(port1, 3));
    // The driven level beats an outside source on the other end.
    ASSERT_EQ(0, z_host_gpio_set_external(1, 3, 1));
    EXPECT_EQ(0, gpio_pin_get_raw(port1, 3));
    // Released: the outside source is what is left.
    ASSERT_EQ(0, gpio_pin_configure(port0, 2, GPIO_INPUT));
    EXPECT_EQ(1, gpio_pin_get_raw(port1, 3));
    // The source sits on P1_3, so reading 1 at P0_2 shows that outside levels cross the wire too.
    EXPECT_EQ(1, z_host_gpio_level(0, 2));
}

struct PullCase {
    gpio_flags_t a_flags, b_flags;
    int expected;  // what both ends read
};

TEST(HostGpioWiring, APullOnEitherEndDecidesAnUndrivenNetAndFloatingReadsZero) {
    // Where the two ends pull against each other, the pull-up wins. In the last row the released
    // open drain has no pull to lift it, so the net floats and reads 0.
    const PullCase cases[] = {
        {GPIO_INPUT, GPIO_INPUT, 0},
        {GPIO_INPUT | GPIO_PULL_UP, GPIO_INPUT, 1},
        {GPIO_INPUT, GPIO_INPUT | GPIO_PULL_UP, 1},
        {GPIO_INPUT | GPIO_PULL_DOWN, GPIO_INPUT, 0},
        {GPIO_INPUT | GPIO_PULL_UP, GPIO_INPUT | GPIO_PULL_DOWN, 1},
        // An open-drain output released lets the pull win; pulling down wins.
        {GPIO_OUTPUT_HIGH | GPIO_OPEN_DRAIN | GPIO_INPUT, GPIO_INPUT | GPIO_PULL_UP, 1},
        {GPIO_OUTPUT_LOW | GPIO_OPEN_DRAIN | GPIO_INPUT, GPIO_INPUT | GPIO_PULL_UP, 0},
        {GPIO_OUTPUT_HIGH | GPIO_OPEN_DRAIN | GPIO_INPUT, GPIO_INPUT, 0},
    };
    Wire wire(4, 4);
    for (const PullCase &c : cases) {
        // Both ends are set before either is read: after the first call the net still has the
        // previous row's flags on its other end.
        ASSERT_EQ(0, gpio_pin_configure(port0, 4, c.a_flags));
        ASSERT_EQ(0, gpio_pin_configure(port1, 4, c.b_flags));
        EXPECT_EQ(c.expected, gpio_pin_get_raw(port0, 4)) << std::hex << c.a_flags << " " << c.b_flags;
        EXPECT_EQ(c.expected, gpio_pin_get_raw(port1, 4)) << std::hex << c.a_flags << " " << c.b_flags;
    }
}

TEST(HostGpioWiring, TwoOutputsFightingAreAShortThatReadsLow) {
    Wire wire(5, 5);
    // The counter runs on across tests, so only its growth is checked, not a fixed number.
    const uint32_t before = z_host_gpio_short_count();
    ASSERT_EQ(0, gpio_pin_configure(port0, 5, GPIO_OUTPUT_HIGH | GPIO_INPUT));
    ASSERT_EQ(0, gpio_pin_configure(port1, 5, GPIO_OUTPUT_LOW | GPIO_INPUT));
    EXPECT_EQ(0, gpio_pin_get_raw(port0, 5));
    EXPECT_GT(z_host_gpio_short_count(), before);
}

TEST(HostGpioWiring, UnwiringLeavesTheRestOfTheNetJoined) {
    ASSERT_EQ(0, gpio_pin_configure(port0, 6, GPIO_OUTPUT_HIGH));
    ASSERT_EQ(0, gpio_pin_configure(port0, 7, GPIO_INPUT));
    ASSERT_EQ(0, gpio_pin_configure(port0, 8, GPIO_INPUT));
    ASSERT_EQ(0, z_host_gpio_wire(0, 6, 0, 7));
    ASSERT_EQ(0, z_host_gpio_wire(0, 7, 0, 8));
    EXPECT_EQ(1, gpio_pin_get_raw(port0, 8));
    ASSERT_EQ(0, z_host_gpio_unwire(0, 6));  // the pin the net was named after
    EXPECT_EQ(0, gpio_pin_get_raw(port0, 8));
    // With pin 6 gone nothing drove the net and pin 8 fell to 0. Driving pin 7 brings it back to
    // 1, which proves that 7 and 8 are still joined.
    ASSERT_EQ(0, gpio_pin_configure(port0, 7, GPIO_OUTPUT_HIGH));
    EXPECT_EQ(1, gpio_pin_get_raw(port0, 8));
    ASSERT_EQ(0, z_host_gpio_unwire(0, 7));
    EXPECT_EQ(0, gpio_pin_get_raw(port0, 8));
    EXPECT_EQ(-EINVAL, z_host_gpio_wire(1, 16, 0, 0));
    for (uint8_t pin : {6, 7, 8}) {
        ASSERT_EQ(0, gpio_pin_configure(port0, pin, GPIO_DISCONNECTED));
    }
}

// Atomic because levels are also changed from a second thread, so a callback need not run on the
// test's own.
std::atomic<int> edges{0};
std::atomic<bool> edge_in_isr{false};

void count_edge(const struct device *, struct gpio_callback *, gpio_port_pins_t) {
    // Stored before the count goes up, so whoever sees the new count also sees the flag of that
    // call.
    edge_in_isr = k_is_in_isr();
    ++edges;
}

TEST(HostGpioWiring, AnOutputEdgeReachesAWiredInputsCallbackBeforeTheWriteReturns) {
    Wire wire(9, 6);
    ASSERT_EQ(0, gpio_pin_configure(port1, 6, GPIO_INPUT));
    ASSERT_EQ(0, gpio_pin_configure(port0, 9, GPIO_OUTPUT_LOW));
    struct gpio_callback cb;
    gpio_init_callback(&cb, count_edge, BIT(6));
    ASSERT_EQ(0, gpio_add_callback(port1, &cb));
    ASSERT_EQ(0, gpio_pin_interrupt_configure(port1, 6, GPIO_INT_EDGE_BOTH));
    edges = 0;
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(0, gpio_pin_toggle(port0, 9));
        // Read straight after the toggle with no wait, so a callback delivered later would fail
        // here. Each toggle is one edge: the first rises from low, the second falls, and so on.
        EXPECT_EQ(i + 1, edges.load());
    }
    EXPECT_TRUE(edge_in_isr.load());
    ASSERT_EQ(0, gpio_pin_interrupt_configure(port1, 6, GPIO_INT_DISABLE));
    // The port's list links to cb itself, which lives on this stack frame, so it must be taken out
    // before the test returns.
    ASSERT_EQ(0, gpio_remove_callback(port1, &cb));
}

TEST(HostGpioWiring, ACriticalSectionHoldsTheInterruptOffAndLatchesItsEventsOnce) {
    Wire wire(10, 7);
    // The pull-up holds the net at 1 until the outside source on P1_7 overrides it with 0.
    ASSERT_EQ(0, gpio_pin_configure(port0, 10, GPIO_INPUT | GPIO_PULL_UP));
    struct gpio_callback cb;
    gpio_init_callback(&cb, count_edge, BIT(10));
    ASSERT_EQ(0, gpio_add_callback(port0, &cb));
    ASSERT_EQ(0, gpio_pin_interrupt_configure(port0, 10, GPIO_INT_EDGE_BOTH));
    edges = 0;

    // A button pressed from outside while interrupts are off: the level
    // changes at once, the interrupt waits for the section's end.
    unsigned key = irq_lock();
    // The thread is joined only after irq_unlock, so its call may block until the section ends
    // without a deadlock.
    std::thread button([&] { EXPECT_EQ(0, z_host_gpio_set_external(1, 7, 0)); });
    // Waiting without giving the interrupt lock up (a kernel sleep would).
    for (int i = 0; i < 1000 && gpio_pin_get_raw(port0, 10) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(0, gpio_pin_get_raw(port0, 10));
    // The level is already low here; the extra time lets an interrupt that wrongly ignores the
    // lock show up in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(0, edges.load()) << "the interrupt ran inside the critical section";
    irq_unlock(key);
    button.join();
    EXPECT_EQ(1, edges.load());
    // Removing the source lets the pull-up raise the net again, which is the second edge.
    ASSERT_EQ(0, z_host_gpio_set_external(1, 7, -1));
    EXPECT_EQ(2, edges.load());

    // Three edges made inside one section are one event.
    ASSERT_EQ(0, gpio_pin_configure(port1, 7, GPIO_OUTPUT_HIGH));
    edges = 0;
    key = irq_lock();
    // The net goes 1, 0, 1, 0, so it ends at a different level from the one it had when the
    // section began.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(0, gpio_pin_toggle(port1, 7));
    }
    irq_unlock(key);
    for (int i = 0; i < 1000 && edges.load() == 0; ++i) {
        k_msleep(1);
    }
    // The loop stops at the first event; this wait gives surplus ones time to arrive before the
    // count must be exactly 1.
    k_msleep(20);
    EXPECT_EQ(1, edges.load());
    ASSERT_EQ(0, gpio_pin_interrupt_configure(port0, 10, GPIO_INT_DISABLE));
    ASSERT_EQ(0, gpio_remove_callback(port0, &cb));
}

TEST(HostGpioWiring, LogicalTriggersOfAnActiveLowPinAreTranslated) {
    const uint8_t pin = 11;
    ASSERT_EQ(0, gpio_pin_configure(port0, pin, GPIO_INPUT | GPIO_PULL_UP | GPIO_ACTIVE_LOW));
    struct gpio_callback cb;
    gpio_init_callback(&cb, count_edge, BIT(pin));
    ASSERT_EQ(0, gpio_add_callback(port0, &cb));
    ASSERT_EQ(0, gpio_pin_interrupt_configure(port0, pin, GPIO_INT_EDGE_TO_ACTIVE));
    edges = 0;
    ASSERT_EQ(0, z_host_gpio_set_external(0, pin, 0));  // physically falling = to active
    EXPECT_EQ(1, edges.load());
    // The pull-up takes the pin back to 1, its inactive level, so the count stays at 1.
    ASSERT_EQ(0, z_host_gpio_set_external(0, pin, -1));
    EXPECT_EQ(1, edges.load());
    EXPECT_EQ(-EINVAL, gpio_pin_interrupt_configure(port0, pin, GPIO_INT_ENABLE));  // no trigger
    ASSERT_EQ(0, gpio_pin_interrupt_configure(port0, pin, GPIO_INT_DISABLE));
    ASSERT_EQ(0, gpio_remove_callback(port0, &cb));
    ASSERT_EQ(0, gpio_pin_configure(port0, pin, GPIO_DISCONNECTED));
}

struct Seen {
    // last starts at -1, which is neither level, and observe sets it before raising count.
    std::atomic<int> count{0};
    std::atomic<int> last{-1};
};

void observe(uint8_t port, uint8_t pin, int level, void *context) {
    if (port == 0 && pin == 12) {
        auto *seen = static_cast<Seen *>(context);
        seen->last = level;
        ++seen->count;
    }
}

TEST(HostGpioWiring, ObserversSeeEveryLevelChangeOnce) {
    // Static because the observer is not removed, so the backend may still use this pointer after
    // the test ends.
    static Seen seen;
    ASSERT_EQ(0, z_host_gpio_add_observer(observe, &seen));
    ASSERT_EQ(0, gpio_pin_configure(port0, 12, GPIO_OUTPUT_LOW));
    // Taken after the pin is configured, so a report caused by that setup is not counted. Of the
    // two writes of 1, only the first changes the level.
    const int before = seen.count.load();
    ASSERT_EQ(0, gpio_pin_set_raw(port0, 12, 1));
    ASSERT_EQ(0, gpio_pin_set_raw(port0, 12, 1));
    EXPECT_EQ(before + 1, seen.count.load());
    EXPECT_EQ(1, seen.last.load());
    // A disconnected pin floats and reads 0, so the observer gets one more change, from 1 to 0.
    ASSERT_EQ(0, gpio_pin_configure(port0, 12, GPIO_DISCONNECTED));
    EXPECT_EQ(0, seen.last.load());
}

}  // namespace
