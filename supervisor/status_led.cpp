// The status LED over the GPIO driver. The pin is driven directly through the
// kernel's GPIO interface; there is no digital-pin layer to claim it through in
// this build.
#include "supervisor/status_led.h"

#include <zephyr/drivers/gpio.h>

#include "ports/zephyr/boards/orvane_kestle_nrf52840_devev/board_config.h"

namespace {

constexpr gpio_pin_t STATUS_LED_PIN = TAVRIX_STATUS_LED_PIN;

const struct device *led_port() {
    const struct device *const ports[] = {DEVICE_DT_GET(DT_NODELABEL(gpio0)), DEVICE_DT_GET(DT_NODELABEL(gpio1))};
    static_assert(TAVRIX_STATUS_LED_PORT < sizeof ports / sizeof ports[0], "the LED's port is a GPIO port");
    return ports[TAVRIX_STATUS_LED_PORT];
}

uint32_t current_status_color = 0;
uint8_t status_brightness = 255;
bool claimed = false;

bool lit() { return status_led_scale(current_status_color, status_brightness) != 0; }

void drive() {
    if (claimed) {
        (void)gpio_pin_set_raw(led_port(), STATUS_LED_PIN, lit() ? 1 : 0);
    }
}

}  // namespace

void status_led_init() {
    if (claimed) {
        return;
    }
    gpio_flags_t level = lit() ? GPIO_OUTPUT_INIT_HIGH : GPIO_OUTPUT_INIT_LOW;
    claimed = gpio_pin_configure(led_port(), STATUS_LED_PIN, GPIO_OUTPUT | GPIO_PUSH_PULL | level) == 0;
    drive();
}

void status_led_deinit() {
    if (!claimed) {
        return;
    }
    claimed = false;
    (void)gpio_pin_configure(led_port(), STATUS_LED_PIN, GPIO_DISCONNECTED);
}

void new_status_color(uint32_t rgb) {
    if (rgb == current_status_color) {
        return;
    }
    current_status_color = rgb;
    drive();
}

void set_status_brightness(uint8_t level) {
    status_brightness = level;
    drive();
}

uint8_t get_status_brightness() { return status_brightness; }

bool status_led_is_claimed() { return claimed; }
