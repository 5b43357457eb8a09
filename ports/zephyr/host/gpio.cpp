// The board's two GPIO ports, with the record of driven levels that tests read
// and external levels that tests apply.
#include <errno.h>

#include <host/gpio_backend.h>
#include <host/isr.h>
#include <zephyr/drivers/gpio.h>

#include "kernel_internal.h"

using zhost::KernelGuard;

namespace {

constexpr uint8_t PORT_COUNT = 2;
constexpr uint8_t PINS_PER_PORT[PORT_COUNT] = {32, 16};

struct pin_state {
    gpio_flags_t flags;      // as last configured
    gpio_flags_t int_flags;  // as last given to gpio_pin_interrupt_configure
    uint8_t out_level;       // physical output latch
    bool has_external;       // a level is applied from outside
    uint8_t external;        // that level
};

struct gpio_port_data {
    struct gpio_driver_data common;  // first, as every GPIO driver's data
    uint8_t index;
    struct pin_state pins[32];
    struct gpio_callback *callbacks;
};

struct history {
    struct z_host_pin_change entries[Z_HOST_GPIO_HISTORY_SIZE];
    size_t next;   // slot of the next entry
    size_t count;  // entries held, at most the size
};

gpio_port_data port_data[PORT_COUNT] = {{{0}, 0, {}, nullptr}, {{0}, 1, {}, nullptr}};
struct device_state ready_state = {0, true};
history changes;
FILE *watch_stream = nullptr;
uint8_t watch_port = 0xFF;
uint8_t watch_pin = 0xFF;

gpio_port_data *port_of(const struct device *dev) {
    if (dev == &z_device_gpio0) {
        return &port_data[0];
    }
    if (dev == &z_device_gpio1) {
        return &port_data[1];
    }
    return nullptr;
}

bool valid_pin(const gpio_port_data *port, gpio_pin_t pin) {
    return port != nullptr && pin < PINS_PER_PORT[port->index];
}

// The caller holds the kernel lock.
int driven_level(const pin_state &p) {
    if (!(p.flags & GPIO_OUTPUT)) {
        return -1;
    }
    const bool single_ended = p.flags & GPIO_SINGLE_ENDED;
    const bool open_drain = p.flags & GPIO_LINE_OPEN_DRAIN;
    if (single_ended && (open_drain ? p.out_level == 1 : p.out_level == 0)) {
        return -1;  // the released side of an open-drain or open-source output
    }
    return p.out_level;
}

// The caller holds the kernel lock.
int read_level(const pin_state &p) {
    const int driven = driven_level(p);
    if (driven >= 0) {
        return driven;
    }
    if (p.has_external) {
        return p.external;
    }
    return (p.flags & GPIO_PULL_UP) ? 1 : 0;
}

// The caller holds the kernel lock.
void record(uint8_t port, uint8_t pin, int level) {
    const int64_t now = k_uptime_ticks();
    changes.entries[changes.next] = z_host_pin_change{now, port, pin, (int8_t)level};
    changes.next = (changes.next + 1) % Z_HOST_GPIO_HISTORY_SIZE;
    if (changes.count < Z_HOST_GPIO_HISTORY_SIZE) {
        ++changes.count;
    }
    if (watch_stream != nullptr && port == watch_port && pin == watch_pin) {
        const int64_t us = k_ticks_to_us_floor64(now);
        fprintf(watch_stream, "%lld.%03lld %d\n", (long long)(us / 1000), (long long)(us % 1000),
                level == 1 ? 1 : 0);
        fflush(watch_stream);
    }
}

// Applies `change` to a pin and records a change of its driven level.
// The caller holds the kernel lock.
template <class Change>
void update_pin(gpio_port_data *port, gpio_pin_t pin, Change change) {
    pin_state &p = port->pins[pin];
    const int before = driven_level(p);
    change(p);
    const int after = driven_level(p);
    if (after != before) {
        record(port->index, pin, after);
    }
}

bool edge_wanted(gpio_flags_t int_flags, bool invert, int before, int after) {
    if (!(int_flags & GPIO_INT_ENABLE) || before == after) {
        return false;
    }
    int level = after;
    if ((int_flags & GPIO_INT_LEVELS_LOGICAL) && invert) {
        level = !level;
    }
    return level ? (int_flags & GPIO_INT_HIGH_1) : (int_flags & GPIO_INT_LOW_0);
}

}  // namespace

const struct device z_device_gpio0 = {"gpio@50000000", nullptr, nullptr, &ready_state, &port_data[0]};
const struct device z_device_gpio1 = {"gpio@50000300", nullptr, nullptr, &ready_state, &port_data[1]};

int gpio_pin_configure(const struct device *dev, gpio_pin_t pin, gpio_flags_t flags) {
    gpio_port_data *port = port_of(dev);
    if (!valid_pin(port, pin)) {
        return port == nullptr ? -ENODEV : -EINVAL;
    }
    if ((flags & GPIO_PULL_UP) && (flags & GPIO_PULL_DOWN)) {
        return -EINVAL;
    }
    KernelGuard guard;
    const gpio_port_pins_t bit = BIT(pin);
    const bool invert = flags & GPIO_ACTIVE_LOW;
    port->common.invert = invert ? (port->common.invert | bit) : (port->common.invert & ~bit);
    update_pin(port, pin, [&](pin_state &p) {
        if ((flags & GPIO_OUTPUT) && (flags & (GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_HIGH))) {
            int level = (flags & GPIO_OUTPUT_INIT_HIGH) ? 1 : 0;
            if ((flags & GPIO_OUTPUT_INIT_LOGICAL) && invert) {
                level = !level;
            }
            p.out_level = (uint8_t)level;
        }
        p.flags = flags;
    });
    return 0;
}

int gpio_port_get_raw(const struct device *dev, gpio_port_value_t *value) {
    gpio_port_data *port = port_of(dev);
    if (port == nullptr) {
        return -ENODEV;
    }
    KernelGuard guard;
    gpio_port_value_t word = 0;
    for (uint8_t pin = 0; pin < PINS_PER_PORT[port->index]; ++pin) {
        word |= (gpio_port_value_t)read_level(port->pins[pin]) << pin;
    }
    *value = word;
    return 0;
}

int gpio_port_get(const struct device *dev, gpio_port_value_t *value) {
    const int result = gpio_port_get_raw(dev, value);
    if (result == 0) {
        *value ^= port_of(dev)->common.invert;
    }
    return result;
}

int gpio_port_set_masked_raw(const struct device *dev, gpio_port_pins_t mask, gpio_port_value_t value) {
    gpio_port_data *port = port_of(dev);
    if (port == nullptr) {
        return -ENODEV;
    }
    KernelGuard guard;
    for (uint8_t pin = 0; pin < PINS_PER_PORT[port->index]; ++pin) {
        if (mask & BIT(pin)) {
            update_pin(port, pin, [&](pin_state &p) { p.out_level = (value >> pin) & 1; });
        }
    }
    return 0;
}

int gpio_port_set_masked(const struct device *dev, gpio_port_pins_t mask, gpio_port_value_t value) {
    gpio_port_data *port = port_of(dev);
    if (port == nullptr) {
        return -ENODEV;
    }
    return gpio_port_set_masked_raw(dev, mask, value ^ port->common.invert);
}

int gpio_port_set_bits_raw(const struct device *dev, gpio_port_pins_t pins) {
    return gpio_port_set_masked_raw(dev, pins, pins);
}

int gpio_port_clear_bits_raw(const struct device *dev, gpio_port_pins_t pins) {
    return gpio_port_set_masked_raw(dev, pins, 0);
}

int gpio_port_toggle_bits(const struct device *dev, gpio_port_pins_t pins) {
    gpio_port_data *port = port_of(dev);
    if (port == nullptr) {
        return -ENODEV;
    }
    KernelGuard guard;
    for (uint8_t pin = 0; pin < PINS_PER_PORT[port->index]; ++pin) {
        if (pins & BIT(pin)) {
            update_pin(port, pin, [](pin_state &p) { p.out_level ^= 1; });
        }
    }
    return 0;
}

int gpio_pin_get_raw(const struct device *dev, gpio_pin_t pin) {
    gpio_port_data *port = port_of(dev);
    if (!valid_pin(port, pin)) {
        return port == nullptr ? -ENODEV : -EINVAL;
    }
    KernelGuard guard;
    return read_level(port->pins[pin]);
}

int gpio_pin_get(const struct device *dev, gpio_pin_t pin) {
    const int level = gpio_pin_get_raw(dev, pin);
    if (level < 0) {
        return level;
    }
    return (port_of(dev)->common.invert & BIT(pin)) ? !level : level;
}

int gpio_pin_set_raw(const struct device *dev, gpio_pin_t pin, int value) {
    gpio_port_data *port = port_of(dev);
    if (!valid_pin(port, pin)) {
        return port == nullptr ? -ENODEV : -EINVAL;
    }
    return gpio_port_set_masked_raw(dev, BIT(pin), value != 0 ? BIT(pin) : 0);
}

int gpio_pin_set(const struct device *dev, gpio_pin_t pin, int value) {
    gpio_port_data *port = port_of(dev);
    if (!valid_pin(port, pin)) {
        return port == nullptr ? -ENODEV : -EINVAL;
    }
    const bool inverted = port->common.invert & BIT(pin);
    return gpio_pin_set_raw(dev, pin, (value != 0) != inverted);
}

int gpio_pin_toggle(const struct device *dev, gpio_pin_t pin) {
    gpio_port_data *port = port_of(dev);
    if (!valid_pin(port, pin)) {
        return port == nullptr ? -ENODEV : -EINVAL;
    }
    return gpio_port_toggle_bits(dev, BIT(pin));
}

int gpio_pin_interrupt_configure(const struct device *dev, gpio_pin_t pin, gpio_flags_t flags) {
    gpio_port_data *port = port_of(dev);
    if (!valid_pin(port, pin)) {
        return port == nullptr ? -ENODEV : -EINVAL;
    }
    KernelGuard guard;
    port->pins[pin].int_flags = (flags & GPIO_INT_DISABLE) ? 0 : flags;
    return 0;
}

int gpio_add_callback(const struct device *dev, struct gpio_callback *callback) {
    gpio_port_data *port = port_of(dev);
    if (port == nullptr) {
        return -ENODEV;
    }
    // Under the interrupt lock: a callback list is walked by interrupt handlers.
    const unsigned key = irq_lock();
    (void)gpio_remove_callback(dev, callback);
    callback->next = port->callbacks;
    port->callbacks = callback;
    irq_unlock(key);
    return 0;
}

int gpio_remove_callback(const struct device *dev, struct gpio_callback *callback) {
    gpio_port_data *port = port_of(dev);
    if (port == nullptr) {
        return -ENODEV;
    }
    const unsigned key = irq_lock();
    int result = -EINVAL;
    for (struct gpio_callback **link = &port->callbacks; *link != nullptr; link = &(*link)->next) {
        if (*link == callback) {
            *link = callback->next;
            callback->next = nullptr;
            result = 0;
            break;
        }
    }
    irq_unlock(key);
    return result;
}

size_t z_host_gpio_history(uint8_t port, uint8_t pin, struct z_host_pin_change *out, size_t max) {
    KernelGuard guard;
    size_t copied = 0;
    const size_t first = (changes.next + Z_HOST_GPIO_HISTORY_SIZE - changes.count) % Z_HOST_GPIO_HISTORY_SIZE;
    for (size_t i = 0; i < changes.count && copied < max; ++i) {
        const z_host_pin_change &change = changes.entries[(first + i) % Z_HOST_GPIO_HISTORY_SIZE];
        if (change.port == port && (pin == 0xFF || change.pin == pin)) {
            out[copied++] = change;
        }
    }
    return copied;
}

int z_host_gpio_driven_level(uint8_t port, uint8_t pin) {
    if (port >= PORT_COUNT || pin >= PINS_PER_PORT[port]) {
        return -EINVAL;
    }
    KernelGuard guard;
    return driven_level(port_data[port].pins[pin]);
}

int z_host_gpio_set_external(uint8_t port_index, uint8_t pin, int level) {
    if (port_index >= PORT_COUNT || pin >= PINS_PER_PORT[port_index] || level < -1 || level > 1) {
        return -EINVAL;
    }
    gpio_port_data *port = &port_data[port_index];
    // The edge is an interrupt: the handlers run with the interrupt lock held.
    z_host_isr_enter();
    bool fire;
    {
        KernelGuard guard;
        pin_state &p = port->pins[pin];
        const int before = read_level(p);
        p.has_external = level >= 0;
        p.external = level > 0 ? 1 : 0;
        const int after = read_level(p);
        fire = edge_wanted(p.int_flags, port->common.invert & BIT(pin), before, after);
    }
    if (fire) {
        const struct device *dev = port_index == 0 ? &z_device_gpio0 : &z_device_gpio1;
        for (struct gpio_callback *cb = port->callbacks; cb != nullptr;) {
            struct gpio_callback *next = cb->next;  // a handler may remove itself
            if (cb->pin_mask & BIT(pin)) {
                cb->handler(dev, cb, BIT(pin));
            }
            cb = next;
        }
    }
    z_host_isr_exit();
    return 0;
}

void z_host_gpio_watch(uint8_t port, uint8_t pin, FILE *stream) {
    KernelGuard guard;
    watch_port = port;
    watch_pin = pin;
    watch_stream = stream;
}
