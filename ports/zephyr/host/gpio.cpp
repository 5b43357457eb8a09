// The GPIO driver class: the calls of <zephyr/drivers/gpio.h> over each port's
// driver API. Logical levels, active-low inversion and logical interrupt
// triggers are handled here, so drivers work on physical levels only.
#include <errno.h>

#include <host/devices.h>
#include <zephyr/drivers/gpio.h>

namespace {

// Turns GPIO calls into driver calls: the port's API comes from the device list, pins are checked
// or masked against those the port has, and logical levels are flipped by the port's `invert`
// word. gpio_pin_configure fills that word, so the logical get, set and interrupt calls follow the
// pin's last configuration, while the raw calls ignore it. Errors are negative, which lets the pin
// getters return a level of 0 or 1 in the same int.
const gpio_driver_api *api_of(const struct device *port) {
    return static_cast<const gpio_driver_api *>(z_host_device_api(port, Z_HOST_CLASS_GPIO));
}

// The one check of a port and pin: 0, -ENODEV (not a GPIO port) or -EINVAL
// (a pin the port does not have).
int check_pin(const struct device *port, gpio_pin_t pin) {
    if (api_of(port) == nullptr) {
        return -ENODEV;
    }
    const auto *config = static_cast<const gpio_driver_config *>(port->config);
    // The range test comes first because BIT() of 32 or more would shift past the word. On a port
    // with mask 0x0000FFFF, pin 20 passes it but fails the mask test, giving -EINVAL.
    return pin < 32 && (config->port_pin_mask & BIT(pin)) ? 0 : -EINVAL;
}

gpio_port_pins_t inverted(const struct device *port) {
    return static_cast<const gpio_driver_data *>(port->data)->invert;
}

// Only the pins the port has.
gpio_port_pins_t port_mask(const struct device *port) {
    return static_cast<const gpio_driver_config *>(port->config)->port_pin_mask;
}

}  // namespace

int gpio_pin_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags) {
    const int checked = check_pin(port, pin);
    if (checked != 0) {
        return checked;
    }
    if ((flags & GPIO_PULL_UP) && (flags & GPIO_PULL_DOWN)) {
        return -EINVAL;
    }
    // A logical initial level of an active-low pin is the opposite physical one.
    if ((flags & GPIO_OUTPUT_INIT_LOGICAL) && (flags & (GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_HIGH)) &&
        (flags & GPIO_ACTIVE_LOW)) {
        // XOR swaps the two flags when one is set: a logical high start becomes a physical low
        // one.
        flags ^= GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_HIGH;
    }
    flags &= ~GPIO_OUTPUT_INIT_LOGICAL;
    auto *data = static_cast<gpio_driver_data *>(port->data);
    // Written on every configuration, so configuring a pin again without GPIO_ACTIVE_LOW ends its
    // earlier inversion.
    if (flags & GPIO_ACTIVE_LOW) {
        data->invert |= BIT(pin);
    } else {
        data->invert &= ~BIT(pin);
    }
    return api_of(port)->pin_configure(port, pin, flags);
}

int gpio_port_get_raw(const struct device *port, gpio_port_value_t *value) {
    const gpio_driver_api *api = api_of(port);
    return api == nullptr ? -ENODEV : api->port_get_raw(port, value);
}

// With `invert` 0b0010, a physical 0b0110 reads as logical 0b0100. On an error `value` is not
// flipped.
int gpio_port_get(const struct device *port, gpio_port_value_t *value) {
    const int result = gpio_port_get_raw(port, value);
    if (result == 0) {
        *value ^= inverted(port);
    }
    return result;
}

int gpio_port_set_masked_raw(const struct device *port, gpio_port_pins_t mask, gpio_port_value_t value) {
    const gpio_driver_api *api = api_of(port);
    // Pins the port lacks are dropped silently here, whereas the single-pin calls answer -EINVAL
    // for them.
    return api == nullptr ? -ENODEV : api->port_set_masked_raw(port, mask & port_mask(port), value);
}

int gpio_port_set_masked(const struct device *port, gpio_port_pins_t mask, gpio_port_value_t value) {
    if (api_of(port) == nullptr) {
        return -ENODEV;
    }
    // The whole word can be flipped because the mask still selects which pins change. With
    // `invert` 0b10, mask 0b11 and value 0b11, the physical value is 0b01: pin 1 goes low, its
    // active level.
    return gpio_port_set_masked_raw(port, mask, value ^ inverted(port));
}

int gpio_port_set_bits_raw(const struct device *port, gpio_port_pins_t pins) {
    const gpio_driver_api *api = api_of(port);
    return api == nullptr ? -ENODEV : api->port_set_bits_raw(port, pins & port_mask(port));
}

int gpio_port_clear_bits_raw(const struct device *port, gpio_port_pins_t pins) {
    const gpio_driver_api *api = api_of(port);
    return api == nullptr ? -ENODEV : api->port_clear_bits_raw(port, pins & port_mask(port));
}

// Needs no inversion, since toggling the physical level toggles the logical one too.
int gpio_port_toggle_bits(const struct device *port, gpio_port_pins_t pins) {
    const gpio_driver_api *api = api_of(port);
    return api == nullptr ? -ENODEV : api->port_toggle_bits(port, pins & port_mask(port));
}

int gpio_pin_get_raw(const struct device *port, gpio_pin_t pin) {
    const int checked = check_pin(port, pin);
    if (checked != 0) {
        return checked;
    }
    gpio_port_value_t value = 0;
    const int result = api_of(port)->port_get_raw(port, &value);
    // Only a negative result is an error; otherwise the pin's bit is shifted down to 0 or 1.
    return result < 0 ? result : int((value >> pin) & 1);
}

int gpio_pin_get(const struct device *port, gpio_pin_t pin) {
    const int level = gpio_pin_get_raw(port, pin);
    if (level < 0) {
        return level;
    }
    return (inverted(port) & BIT(pin)) ? !level : level;
}

int gpio_pin_set_raw(const struct device *port, gpio_pin_t pin, int value) {
    const int checked = check_pin(port, pin);
    if (checked != 0) {
        return checked;
    }
    const gpio_driver_api *api = api_of(port);
    return value != 0 ? api->port_set_bits_raw(port, BIT(pin)) : api->port_clear_bits_raw(port, BIT(pin));
}

int gpio_pin_set(const struct device *port, gpio_pin_t pin, int value) {
    const int checked = check_pin(port, pin);
    if (checked != 0) {
        return checked;
    }
    const bool invert = inverted(port) & BIT(pin);
    // The value is reduced to a bool first, so 5 counts as 1. On an active-low pin, 1 gives true
    // != true, which is false, and the pin is driven low.
    return gpio_pin_set_raw(port, pin, (value != 0) != invert);
}

int gpio_pin_toggle(const struct device *port, gpio_pin_t pin) {
    const int checked = check_pin(port, pin);
    return checked != 0 ? checked : api_of(port)->port_toggle_bits(port, BIT(pin));
}

int gpio_pin_interrupt_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags) {
    const int checked = check_pin(port, pin);
    if (checked != 0) {
        return checked;
    }
    const gpio_driver_api *api = api_of(port);
    // Interrupt support is optional for a driver, so its absence gets its own error, apart from
    // -ENODEV for a device that is no GPIO port.
    if (api->pin_interrupt_configure == nullptr) {
        return -ENOSYS;
    }
    gpio_flags_t trig = flags & (GPIO_INT_LOW_0 | GPIO_INT_HIGH_1);
    // A logical trigger of an active-low pin is the opposite physical one.
    if ((flags & GPIO_INT_LEVELS_LOGICAL) && (inverted(port) & BIT(pin))) {
        trig ^= GPIO_INT_LOW_0 | GPIO_INT_HIGH_1;
    }
    // Disable wins over any other mode flag given with it. Enabling needs both GPIO_INT_ENABLE and
    // at least one trigger level; an edge flag alone is refused.
    const gpio_flags_t mode = (flags & GPIO_INT_DISABLE) ? GPIO_INT_DISABLE : flags & (GPIO_INT_ENABLE | GPIO_INT_EDGE);
    if (mode != GPIO_INT_DISABLE && (!(mode & GPIO_INT_ENABLE) || trig == 0)) {
        return -EINVAL;
    }
    return api->pin_interrupt_configure(port, pin, static_cast<gpio_int_mode>(mode), static_cast<gpio_int_trig>(trig));
}

int gpio_add_callback(const struct device *port, struct gpio_callback *callback) {
    const gpio_driver_api *api = api_of(port);
    if (api == nullptr) {
        return -ENODEV;
    }
    // The last argument tells the driver to add; gpio_remove_callback uses the same entry with
    // false.
    return api->manage_callback == nullptr ? -ENOSYS : api->manage_callback(port, callback, true);
}

int gpio_remove_callback(const struct device *port, struct gpio_callback *callback) {
    const gpio_driver_api *api = api_of(port);
    if (api == nullptr) {
        return -ENODEV;
    }
    return api->manage_callback == nullptr ? -ENOSYS : api->manage_callback(port, callback, false);
}
