// GPIO on the emulated Cortex-M4: the machine has no pins of the board, so
// both ports are absent devices (device_is_ready() is false) and every
// operation on them answers -ENODEV.
#include <errno.h>

#include <zephyr/drivers/gpio.h>

namespace {

// Marked initialized but with a failed init result, so device_is_ready() fails on init_res and not
// on the initialized flag.
struct device_state absent_state = {-ENODEV, true};

}  // namespace

extern "C" {

// Both ports stay in the device list, so device_get_binding("gpio@50000000") still finds one; a
// non-null pointer does not mean the port is usable.
const struct device z_device_gpio0 = {"gpio@50000000", nullptr, nullptr, &absent_state, nullptr};
const struct device z_device_gpio1 = {"gpio@50000300", nullptr, nullptr, &absent_state, nullptr};

int gpio_pin_configure(const struct device *, gpio_pin_t, gpio_flags_t) { return -ENODEV; }
// The port readers leave the output value unwritten, so a caller must check the result before
// using it.
int gpio_port_get_raw(const struct device *, gpio_port_value_t *) { return -ENODEV; }
int gpio_port_get(const struct device *, gpio_port_value_t *) { return -ENODEV; }
int gpio_port_set_masked_raw(const struct device *, gpio_port_pins_t, gpio_port_value_t) { return -ENODEV; }
int gpio_port_set_masked(const struct device *, gpio_port_pins_t, gpio_port_value_t) { return -ENODEV; }
int gpio_port_set_bits_raw(const struct device *, gpio_port_pins_t) { return -ENODEV; }
int gpio_port_clear_bits_raw(const struct device *, gpio_port_pins_t) { return -ENODEV; }
int gpio_port_toggle_bits(const struct device *, gpio_port_pins_t) { return -ENODEV; }
int gpio_pin_get_raw(const struct device *, gpio_pin_t) { return -ENODEV; }
// The error is nonzero: a caller that tests the level as a plain truth value would take -ENODEV
// for an active pin.
int gpio_pin_get(const struct device *, gpio_pin_t) { return -ENODEV; }
int gpio_pin_set_raw(const struct device *, gpio_pin_t, int) { return -ENODEV; }
int gpio_pin_set(const struct device *, gpio_pin_t, int) { return -ENODEV; }
int gpio_pin_toggle(const struct device *, gpio_pin_t) { return -ENODEV; }
int gpio_pin_interrupt_configure(const struct device *, gpio_pin_t, gpio_flags_t) { return -ENODEV; }
int gpio_add_callback(const struct device *, struct gpio_callback *) { return -ENODEV; }
// Answers -EINVAL, unlike the calls above: gpio_add_callback accepts none, so there is never one
// to remove.
int gpio_remove_callback(const struct device *, struct gpio_callback *) { return -EINVAL; }

}  // extern "C"
