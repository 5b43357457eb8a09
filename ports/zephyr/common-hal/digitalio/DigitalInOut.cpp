// DigitalInOut over the GPIO port driver.
//
// Configuring a pin always clears its active-low inversion, so the logical
// levels written and read here are the physical ones.
#include "shared-bindings/digitalio/DigitalInOut.h"

#include <zephyr/drivers/gpio.h>
#include <zephyr/sys/printk.h>

namespace {

constexpr gpio_flags_t pull_flags(digitalio_pull_t pull) {
    return pull == PULL_UP ? GPIO_PULL_UP : pull == PULL_DOWN ? GPIO_PULL_DOWN : 0;
}

int configure(const digitalio_digitalinout_obj_t *self, gpio_flags_t flags) {
    return gpio_pin_configure(self->pin->port, self->pin->number, flags);
}

}  // namespace

digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin) {
    claim_pin(pin);
    self->pin = pin;
    self->value = false;
    self->drive_mode = DRIVE_MODE_PUSH_PULL;
    self->pull = PULL_NONE;
    self->direction = DIRECTION_INPUT;
    if (!device_is_ready(pin->port)) {
        printk("Port device not ready\n");
        return DIGITALINOUT_PIN_BUSY;
    }
    return configure(self, GPIO_INPUT) == 0 ? DIGITALINOUT_OK : DIGITALINOUT_PIN_BUSY;
}

void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self) {
    if (self->pin == nullptr) {
        return;
    }
    reset_pin(self->pin);
    self->pin = nullptr;
}

bool common_hal_digitalio_digitalinout_deinited(const digitalio_digitalinout_obj_t *self) {
    return self->pin == nullptr;
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull) {
    self->direction = DIRECTION_INPUT;
    (void)common_hal_digitalio_digitalinout_set_pull(self, pull);
    return DIGITALINOUT_OK;
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self,
                                                                         bool value,
                                                                         digitalio_drive_mode_t drive_mode) {
    self->direction = DIRECTION_OUTPUT;
    (void)common_hal_digitalio_digitalinout_set_drive_mode(self, drive_mode);
    common_hal_digitalio_digitalinout_set_value(self, value);
    return DIGITALINOUT_OK;
}

digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(const digitalio_digitalinout_obj_t *self) {
    return self->direction;
}

void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value) {
    int result = gpio_pin_set(self->pin->port, self->pin->number, value ? 1 : 0);
    if (result != 0) {
        printk("Failed to set value %d\n", result);
    }
    self->value = value;
}

bool common_hal_digitalio_digitalinout_get_value(const digitalio_digitalinout_obj_t *self) {
    if (self->direction == DIRECTION_OUTPUT) {
        return self->value;
    }
    gpio_port_value_t levels;
    if (gpio_port_get_raw(self->pin->port, &levels) != 0) {
        return false;
    }
    const auto *common = static_cast<const struct gpio_driver_data *>(self->pin->port->data);
    levels ^= common->invert;
    return (levels >> self->pin->number & 1u) != 0;
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode) {
    gpio_flags_t flags = GPIO_OUTPUT | (drive_mode == DRIVE_MODE_OPEN_DRAIN ? GPIO_OPEN_DRAIN : 0);
    int result = configure(self, flags);
    if (result != 0) {
        printk("Failed to set drive mode %d\n", result);
        return DIGITALINOUT_PIN_BUSY;
    }
    self->drive_mode = drive_mode;
    return DIGITALINOUT_OK;
}

digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(const digitalio_digitalinout_obj_t *self) {
    return self->drive_mode;
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull) {
    if (configure(self, GPIO_INPUT | pull_flags(pull)) != 0) {
        return DIGITALINOUT_INVALID_PULL;
    }
    self->pull = pull;
    return DIGITALINOUT_OK;
}

digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(const digitalio_digitalinout_obj_t *self) {
    return self->pull;
}
