// The board's two GPIO ports, as a driver over the simulated pins: nets of
// wired pins, pulls, open drain, external levels, the event latch and the
// port interrupt, and the record of driven levels.
//
// All pin state is kernel state (under the kernel lock). Every change ends in
// settle(), which recomputes each pin's level from its net, latches interrupt
// events and collects the level changes for the observers. The interrupt runs
// on its own thread; a caller that does not hold the interrupt lock waits until
// the events it raised have been handled, as a chip's interrupt would have
// preempted it.
#include <errno.h>

#include <host/gpio_backend.h>
#include <host/isr.h>
#include <zephyr/drivers/gpio.h>

#include "kernel_internal.h"

using zhost::KernelGuard;

namespace {

constexpr uint8_t PORT_COUNT = 2;
constexpr unsigned PIN_IDS = 32 * PORT_COUNT;  // id = port * 32 + pin
constexpr size_t MAX_OBSERVERS = 8;

struct gpio_port_config {
    struct gpio_driver_config common;  // first, as every GPIO driver's config
    uint8_t index;
};

struct pin_state {
    gpio_flags_t flags = 0;  // as last configured
    uint8_t out_level = 0;   // physical output latch
    int8_t external = -1;    // level applied from outside, -1 none
    gpio_flags_t int_mode = GPIO_INT_DISABLE;
    gpio_flags_t int_trig = 0;
    uint8_t level = 0;  // the net's level as last settled
};

struct gpio_port_data {
    struct gpio_driver_data common;  // first, as every GPIO driver's data
    pin_state pins[32];
    struct gpio_callback *callbacks;
    gpio_port_pins_t latched;  // events waiting for the interrupt
};

constexpr gpio_port_config PORT0_CONFIG = {{0xFFFFFFFFu}, 0};
constexpr gpio_port_config PORT1_CONFIG = {{0x0000FFFFu}, 1};
gpio_port_data port_data[PORT_COUNT] = {};
struct device_state ready_state = {0, true};

// Board-wide: nets span both ports.
struct board_pins {
    uint8_t net_of[PIN_IDS];  // a pin's net: the id of one of its pins
    uint32_t shorts;
    uint64_t raised;     // events latched so far
    uint64_t delivered;  // events handled so far
    bool interrupt_started;
    z_host_gpio_observer_t observers[MAX_OBSERVERS];
    void *observer_contexts[MAX_OBSERVERS];
    size_t observer_count;
};

board_pins board = [] {
    board_pins b = {};
    for (unsigned id = 0; id < PIN_IDS; ++id) {
        b.net_of[id] = (uint8_t)id;
    }
    return b;
}();

struct history {
    struct z_host_pin_change entries[Z_HOST_GPIO_HISTORY_SIZE];
    size_t next;   // slot of the next entry
    size_t count;  // entries held, at most the size
};

history changes;
FILE *watch_stream = nullptr;
uint8_t watch_port = 0xFF;
uint8_t watch_pin = 0xFF;

const struct device *device_of(uint8_t index) { return index == 0 ? &z_device_gpio0 : &z_device_gpio1; }

const gpio_port_config &config_of(const struct device *dev) {
    return *static_cast<const gpio_port_config *>(dev->config);
}

gpio_port_data &data_of(const struct device *dev) { return *static_cast<gpio_port_data *>(dev->data); }

// The one pin check of the backend's calls (the driver class checks the
// firmware's): the board has this port and pin.
bool board_has(uint8_t port, uint8_t pin) {
    return port < PORT_COUNT && pin < 32 && (config_of(device_of(port)).common.port_pin_mask & BIT(pin));
}

pin_state &pin_of(unsigned id) { return port_data[id / 32].pins[id % 32]; }

bool exists(unsigned id) { return board_has(uint8_t(id / 32), uint8_t(id % 32)); }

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
void update_pin(uint8_t port, gpio_pin_t pin, Change change) {
    pin_state &p = port_data[port].pins[pin];
    const int before = driven_level(p);
    change(p);
    const int after = driven_level(p);
    if (after != before) {
        record(port, pin, after);
    }
}

struct net_sources {
    bool low, high, external_low, external_high, pull_up, pull_down;
};

int resolve(const net_sources &s) {
    if (s.low) {
        return 0;
    }
    if (s.high) {
        return 1;
    }
    if (s.external_low || s.external_high) {
        return s.external_low ? 0 : 1;
    }
    return s.pull_up ? 1 : 0;  // pulled down, or floating: 0
}

bool event_wanted(const pin_state &p, int level) {
    if (!(p.int_mode & GPIO_INT_ENABLE)) {
        return false;
    }
    return level ? (p.int_trig & GPIO_INT_HIGH_1) : (p.int_trig & GPIO_INT_LOW_0);
}

struct level_change {
    uint8_t port, pin, level;
};

struct settled {
    level_change changed[PIN_IDS];
    size_t count = 0;
    bool latched = false;
};

// Recomputes every pin's level from its net. The caller holds the kernel lock.
void settle(settled *out) {
    net_sources nets[PIN_IDS] = {};
    for (unsigned id = 0; id < PIN_IDS; ++id) {
        if (!exists(id)) {
            continue;
        }
        const pin_state &p = pin_of(id);
        net_sources &s = nets[board.net_of[id]];
        const int driven = driven_level(p);
        s.low |= driven == 0;
        s.high |= driven == 1;
        s.external_low |= p.external == 0;
        s.external_high |= p.external == 1;
        s.pull_up |= (p.flags & GPIO_PULL_UP) != 0;
        s.pull_down |= (p.flags & GPIO_PULL_DOWN) != 0;
    }
    for (unsigned id = 0; id < PIN_IDS; ++id) {
        if (exists(id) && board.net_of[id] == id && nets[id].low && nets[id].high) {
            ++board.shorts;
        }
    }
    for (unsigned id = 0; id < PIN_IDS; ++id) {
        if (!exists(id)) {
            continue;
        }
        pin_state &p = pin_of(id);
        const int level = resolve(nets[board.net_of[id]]);
        if (level == p.level) {
            continue;
        }
        p.level = (uint8_t)level;
        out->changed[out->count++] = {uint8_t(id / 32), uint8_t(id % 32), uint8_t(level)};
        if (event_wanted(p, level)) {
            port_data[id / 32].latched |= BIT(id % 32);
            ++board.raised;
            out->latched = true;
        }
    }
    if (out->latched) {
        zhost::kernel_notify();
    }
}

bool any_latched() { return port_data[0].latched != 0 || port_data[1].latched != 0; }

// The latch is read and cleared inside the interrupt, as the chip's handler
// does: events that come while the interrupt is held off stay one event.
void *interrupt_thread(void *) {
    for (;;) {
        {
            KernelGuard guard;
            while (!any_latched()) {
                zhost::kernel_wait(zhost::Z_HOST_NEVER);
            }
        }
        z_host_isr_enter();
        gpio_port_pins_t latched[PORT_COUNT];
        uint64_t handled;
        {
            KernelGuard guard;
            for (uint8_t i = 0; i < PORT_COUNT; ++i) {
                latched[i] = port_data[i].latched;
                port_data[i].latched = 0;
            }
            handled = board.raised;
        }
        for (uint8_t i = 0; i < PORT_COUNT; ++i) {
            for (struct gpio_callback *cb = port_data[i].callbacks; cb != nullptr;) {
                struct gpio_callback *next = cb->next;  // a handler may remove itself
                if (cb->pin_mask & latched[i]) {
                    cb->handler(device_of(i), cb, cb->pin_mask & latched[i]);
                }
                cb = next;
            }
        }
        z_host_isr_exit();
        KernelGuard guard;
        board.delivered = handled;
        zhost::kernel_notify();
    }
    return nullptr;
}

// After a change: tells the observers, then waits for the interrupt when the
// caller could have been preempted by it. Called without the kernel lock.
void finish(const settled &result) {
    z_host_gpio_observer_t observers[MAX_OBSERVERS];
    void *contexts[MAX_OBSERVERS];
    size_t count;
    uint64_t target;
    {
        KernelGuard guard;
        count = board.observer_count;
        for (size_t i = 0; i < count; ++i) {
            observers[i] = board.observers[i];
            contexts[i] = board.observer_contexts[i];
        }
        target = board.raised;
    }
    for (size_t c = 0; c < result.count; ++c) {
        for (size_t i = 0; i < count; ++i) {
            observers[i](result.changed[c].port, result.changed[c].pin, result.changed[c].level, contexts[i]);
        }
    }
    if (!result.latched || zhost::irq_held()) {
        return;
    }
    KernelGuard guard;
    while (board.delivered < target) {
        zhost::kernel_wait(zhost::Z_HOST_NEVER);
    }
}

// Runs `change` on the kernel state and settles. Returns 0.
template <class Change>
int change_pins(Change change) {
    settled result;
    {
        KernelGuard guard;
        change();
        settle(&result);
    }
    finish(result);
    return 0;
}

int port_pin_configure(const struct device *dev, gpio_pin_t pin, gpio_flags_t flags) {
    const uint8_t index = config_of(dev).index;
    return change_pins([&] {
        update_pin(index, pin, [&](pin_state &p) {
            if ((flags & GPIO_OUTPUT) && (flags & (GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_HIGH))) {
                p.out_level = (flags & GPIO_OUTPUT_INIT_HIGH) ? 1 : 0;
            }
            p.flags = flags;
        });
    });
}

int port_get_raw(const struct device *dev, gpio_port_value_t *value) {
    KernelGuard guard;
    const gpio_port_data &data = data_of(dev);
    gpio_port_value_t word = 0;
    for (uint8_t pin = 0; pin < 32; ++pin) {
        word |= (gpio_port_value_t)data.pins[pin].level << pin;
    }
    *value = word & config_of(dev).common.port_pin_mask;
    return 0;
}

template <class Level>
int set_outputs(const struct device *dev, gpio_port_pins_t mask, Level level) {
    const uint8_t index = config_of(dev).index;
    return change_pins([&] {
        for (uint8_t pin = 0; pin < 32; ++pin) {
            if (mask & BIT(pin)) {
                update_pin(index, pin, [&](pin_state &p) { p.out_level = level(p, pin); });
            }
        }
    });
}

int port_set_masked_raw(const struct device *dev, gpio_port_pins_t mask, gpio_port_value_t value) {
    return set_outputs(dev, mask, [&](const pin_state &, uint8_t pin) { return uint8_t((value >> pin) & 1); });
}

int port_set_bits_raw(const struct device *dev, gpio_port_pins_t pins) {
    return set_outputs(dev, pins, [](const pin_state &, uint8_t) { return uint8_t(1); });
}

int port_clear_bits_raw(const struct device *dev, gpio_port_pins_t pins) {
    return set_outputs(dev, pins, [](const pin_state &, uint8_t) { return uint8_t(0); });
}

int port_toggle_bits(const struct device *dev, gpio_port_pins_t pins) {
    return set_outputs(dev, pins, [](const pin_state &p, uint8_t) { return uint8_t(p.out_level ^ 1); });
}

// A level interrupt is raised when its level is entered, like an edge to that
// level; it is not raised again while the level lasts.
int port_pin_interrupt_configure(const struct device *dev, gpio_pin_t pin, enum gpio_int_mode mode,
                                 enum gpio_int_trig trig) {
    KernelGuard guard;
    pin_state &p = data_of(dev).pins[pin];
    p.int_mode = mode;
    p.int_trig = mode == GPIO_INT_MODE_DISABLED ? 0 : trig;
    if (mode == GPIO_INT_MODE_DISABLED) {
        data_of(dev).latched &= ~BIT(pin);
    } else if (!board.interrupt_started) {
        board.interrupt_started = true;
        zhost::start_host_thread(interrupt_thread, nullptr);
    }
    return 0;
}

// Under the interrupt lock: the list is walked by the interrupt.
int port_manage_callback(const struct device *dev, struct gpio_callback *cb, bool set) {
    gpio_port_data &data = data_of(dev);
    const unsigned key = irq_lock();
    int result = set ? 0 : -EINVAL;
    for (struct gpio_callback **link = &data.callbacks; *link != nullptr; link = &(*link)->next) {
        if (*link == cb) {
            *link = cb->next;
            cb->next = nullptr;
            result = 0;
            break;
        }
    }
    if (set) {
        cb->next = data.callbacks;
        data.callbacks = cb;
    }
    irq_unlock(key);
    return result;
}

constexpr gpio_driver_api port_api = {port_pin_configure,  port_get_raw,     port_set_masked_raw,
                                      port_set_bits_raw,   port_clear_bits_raw, port_toggle_bits,
                                      port_pin_interrupt_configure, port_manage_callback};

}  // namespace

const struct device z_device_gpio0 = {"gpio@50000000", &PORT0_CONFIG, &port_api, &ready_state, &port_data[0]};
const struct device z_device_gpio1 = {"gpio@50000300", &PORT1_CONFIG, &port_api, &ready_state, &port_data[1]};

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
    if (!board_has(port, pin)) {
        return -EINVAL;
    }
    KernelGuard guard;
    return driven_level(port_data[port].pins[pin]);
}

int z_host_gpio_level(uint8_t port, uint8_t pin) {
    if (!board_has(port, pin)) {
        return -EINVAL;
    }
    KernelGuard guard;
    return port_data[port].pins[pin].level;
}

int z_host_gpio_set_external(uint8_t port, uint8_t pin, int level) {
    if (!board_has(port, pin) || level < -1 || level > 1) {
        return -EINVAL;
    }
    return change_pins([&] { port_data[port].pins[pin].external = (int8_t)level; });
}

int z_host_gpio_wire(uint8_t port_a, uint8_t pin_a, uint8_t port_b, uint8_t pin_b) {
    if (!board_has(port_a, pin_a) || !board_has(port_b, pin_b)) {
        return -EINVAL;
    }
    return change_pins([&] {
        const uint8_t keep = board.net_of[port_a * 32 + pin_a];
        const uint8_t merged = board.net_of[port_b * 32 + pin_b];
        for (unsigned id = 0; id < PIN_IDS; ++id) {
            if (board.net_of[id] == merged) {
                board.net_of[id] = keep;
            }
        }
    });
}

int z_host_gpio_unwire(uint8_t port, uint8_t pin) {
    if (!board_has(port, pin)) {
        return -EINVAL;
    }
    return change_pins([&] {
        const unsigned self = port * 32u + pin;
        const uint8_t net = board.net_of[self];
        if (net == self) {
            // The net is named after this pin: the others take another name.
            uint8_t heir = 0xFF;
            for (unsigned id = 0; id < PIN_IDS; ++id) {
                if (id != self && board.net_of[id] == net) {
                    heir = heir == 0xFF ? uint8_t(id) : heir;
                    board.net_of[id] = heir;
                }
            }
        }
        board.net_of[self] = uint8_t(self);
    });
}

uint32_t z_host_gpio_short_count(void) {
    KernelGuard guard;
    return board.shorts;
}

int z_host_gpio_add_observer(z_host_gpio_observer_t observer, void *context) {
    KernelGuard guard;
    if (board.observer_count == MAX_OBSERVERS) {
        return -ENOMEM;
    }
    board.observers[board.observer_count] = observer;
    board.observer_contexts[board.observer_count] = context;
    ++board.observer_count;
    return 0;
}

void z_host_gpio_watch(uint8_t port, uint8_t pin, FILE *stream) {
    KernelGuard guard;
    watch_port = port;
    watch_pin = pin;
    watch_stream = stream;
}
