// GPIO ports: pin configuration, levels and pin interrupts.
//
// Invariants:
// - Two port devices: gpio0 with pins 0..31 and gpio1 with pins 0..15; a pin
//   outside the port's pin mask (struct gpio_driver_config, the first member of
//   the port's config) is -EINVAL, a device that is not a GPIO port -ENODEV.
// - "raw" operations use physical levels; the others apply the port's inversion
//   mask (struct gpio_driver_data, the first member of the port's data), which
//   gpio_pin_configure sets for GPIO_ACTIVE_LOW and clears otherwise. Drivers
//   see physical levels only: the calls below translate logical ones.
// - A pin configured with neither GPIO_INPUT nor GPIO_OUTPUT is disconnected.
// - Pin interrupt callbacks run in interrupt context (the interrupt lock held),
//   so a critical section holds them off until it ends.
// - The calls reach the port's driver through its struct gpio_driver_api; a
//   driver without callback support answers -ENOSYS to gpio_add_callback.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <zephyr/device.h>
#include <zephyr/sys/util.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t gpio_pin_t;
typedef uint32_t gpio_flags_t;
typedef uint16_t gpio_dt_flags_t;
typedef uint32_t gpio_port_pins_t;
typedef uint32_t gpio_port_value_t;

#define GPIO_ACTIVE_HIGH (0U)
#define GPIO_ACTIVE_LOW (1U << 0)
#define GPIO_SINGLE_ENDED (1U << 1)
#define GPIO_PUSH_PULL (0U)
#define GPIO_LINE_OPEN_DRAIN (1U << 2)
#define GPIO_LINE_OPEN_SOURCE (0U)
#define GPIO_OPEN_DRAIN (GPIO_SINGLE_ENDED | GPIO_LINE_OPEN_DRAIN)
#define GPIO_OPEN_SOURCE (GPIO_SINGLE_ENDED | GPIO_LINE_OPEN_SOURCE)
#define GPIO_PULL_UP (1U << 4)
#define GPIO_PULL_DOWN (1U << 5)

#define GPIO_INPUT (1U << 16)
#define GPIO_OUTPUT (1U << 17)
#define GPIO_DISCONNECTED (0U)
#define GPIO_OUTPUT_INIT_LOW (1U << 18)
#define GPIO_OUTPUT_INIT_HIGH (1U << 19)
#define GPIO_OUTPUT_INIT_LOGICAL (1U << 20)
#define GPIO_OUTPUT_LOW (GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW)
#define GPIO_OUTPUT_HIGH (GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH)
#define GPIO_OUTPUT_INACTIVE (GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_LOGICAL)
#define GPIO_OUTPUT_ACTIVE (GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH | GPIO_OUTPUT_INIT_LOGICAL)

#define GPIO_INT_DISABLE (1U << 21)
#define GPIO_INT_ENABLE (1U << 22)
#define GPIO_INT_LEVELS_LOGICAL (1U << 23)
#define GPIO_INT_EDGE (1U << 24)
#define GPIO_INT_LOW_0 (1U << 25)
#define GPIO_INT_HIGH_1 (1U << 26)
#define GPIO_INT_EDGE_RISING (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_HIGH_1)
#define GPIO_INT_EDGE_FALLING (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_LOW_0)
#define GPIO_INT_EDGE_BOTH (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_LOW_0 | GPIO_INT_HIGH_1)
#define GPIO_INT_LEVEL_LOW (GPIO_INT_ENABLE | GPIO_INT_LOW_0)
#define GPIO_INT_LEVEL_HIGH (GPIO_INT_ENABLE | GPIO_INT_HIGH_1)
#define GPIO_INT_EDGE_TO_ACTIVE (GPIO_INT_ENABLE | GPIO_INT_LEVELS_LOGICAL | GPIO_INT_EDGE | GPIO_INT_HIGH_1)
#define GPIO_INT_EDGE_TO_INACTIVE (GPIO_INT_ENABLE | GPIO_INT_LEVELS_LOGICAL | GPIO_INT_EDGE | GPIO_INT_LOW_0)

enum gpio_int_mode {
    GPIO_INT_MODE_DISABLED = GPIO_INT_DISABLE,
    GPIO_INT_MODE_LEVEL = GPIO_INT_ENABLE,
    GPIO_INT_MODE_EDGE = GPIO_INT_ENABLE | GPIO_INT_EDGE,
};

// Physical trigger levels (the logical ones are translated before the driver).
enum gpio_int_trig {
    GPIO_INT_TRIG_LOW = GPIO_INT_LOW_0,
    GPIO_INT_TRIG_HIGH = GPIO_INT_HIGH_1,
    GPIO_INT_TRIG_BOTH = GPIO_INT_LOW_0 | GPIO_INT_HIGH_1,
};

// Common driver configuration: the first member of every GPIO port's config.
struct gpio_driver_config {
    gpio_port_pins_t port_pin_mask;  // the pins the port has
};

// Common driver data: the first member of every GPIO port's data.
struct gpio_driver_data {
    gpio_port_pins_t invert;  // pins whose logical level is the inverse of the physical
};

struct gpio_dt_spec {
    const struct device *port;
    gpio_pin_t pin;
    gpio_dt_flags_t dt_flags;
};

struct gpio_callback;
typedef void (*gpio_callback_handler_t)(const struct device *port, struct gpio_callback *cb,
                                        gpio_port_pins_t pins);

struct gpio_callback {
    struct gpio_callback *next;
    gpio_callback_handler_t handler;
    gpio_port_pins_t pin_mask;
};

// A GPIO port driver. Pins and levels are physical; pin numbers are checked
// against the port's pin mask before the driver is called.
struct gpio_driver_api {
    int (*pin_configure)(const struct device *port, gpio_pin_t pin, gpio_flags_t flags);
    int (*port_get_raw)(const struct device *port, gpio_port_value_t *value);
    int (*port_set_masked_raw)(const struct device *port, gpio_port_pins_t mask, gpio_port_value_t value);
    int (*port_set_bits_raw)(const struct device *port, gpio_port_pins_t pins);
    int (*port_clear_bits_raw)(const struct device *port, gpio_port_pins_t pins);
    int (*port_toggle_bits)(const struct device *port, gpio_port_pins_t pins);
    int (*pin_interrupt_configure)(const struct device *port, gpio_pin_t pin, enum gpio_int_mode mode,
                                   enum gpio_int_trig trig);
    // Adds (set) or removes a callback; -EINVAL when removing one not added.
    int (*manage_callback)(const struct device *port, struct gpio_callback *cb, bool set);
};

// All return 0 or a negative errno (-EINVAL for a bad pin or flags, -ENODEV for a
// device that is not a GPIO port).
int gpio_pin_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags);
int gpio_port_get_raw(const struct device *port, gpio_port_value_t *value);
int gpio_port_get(const struct device *port, gpio_port_value_t *value);
int gpio_port_set_masked_raw(const struct device *port, gpio_port_pins_t mask, gpio_port_value_t value);
int gpio_port_set_masked(const struct device *port, gpio_port_pins_t mask, gpio_port_value_t value);
int gpio_port_set_bits_raw(const struct device *port, gpio_port_pins_t pins);
int gpio_port_clear_bits_raw(const struct device *port, gpio_port_pins_t pins);
int gpio_port_toggle_bits(const struct device *port, gpio_port_pins_t pins);
// Level 0 or 1, or a negative errno.
int gpio_pin_get_raw(const struct device *port, gpio_pin_t pin);
int gpio_pin_get(const struct device *port, gpio_pin_t pin);
int gpio_pin_set_raw(const struct device *port, gpio_pin_t pin, int value);
int gpio_pin_set(const struct device *port, gpio_pin_t pin, int value);
int gpio_pin_toggle(const struct device *port, gpio_pin_t pin);

int gpio_pin_interrupt_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags);
static inline void gpio_init_callback(struct gpio_callback *callback, gpio_callback_handler_t handler,
                                      gpio_port_pins_t pin_mask) {
    callback->next = nullptr;
    callback->handler = handler;
    callback->pin_mask = pin_mask;
}
int gpio_add_callback(const struct device *port, struct gpio_callback *callback);
// -EINVAL when the callback was not added; -ENOSYS for a driver without callbacks.
int gpio_remove_callback(const struct device *port, struct gpio_callback *callback);

static inline bool gpio_is_ready_dt(const struct gpio_dt_spec *spec) {
    return device_is_ready(spec->port);
}
static inline int gpio_pin_configure_dt(const struct gpio_dt_spec *spec, gpio_flags_t extra_flags) {
    return gpio_pin_configure(spec->port, spec->pin, spec->dt_flags | extra_flags);
}
static inline int gpio_pin_set_dt(const struct gpio_dt_spec *spec, int value) {
    return gpio_pin_set(spec->port, spec->pin, value);
}
static inline int gpio_pin_get_dt(const struct gpio_dt_spec *spec) {
    return gpio_pin_get(spec->port, spec->pin);
}
static inline int gpio_pin_toggle_dt(const struct gpio_dt_spec *spec) {
    return gpio_pin_toggle(spec->port, spec->pin);
}
static inline int gpio_pin_interrupt_configure_dt(const struct gpio_dt_spec *spec, gpio_flags_t flags) {
    return gpio_pin_interrupt_configure(spec->port, spec->pin, flags);
}

#ifdef __cplusplus
}
#endif
