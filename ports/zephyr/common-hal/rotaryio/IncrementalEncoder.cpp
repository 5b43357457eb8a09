// IncrementalEncoder over GPIO pin-change callbacks. Each pin has a callback
// record of its own (a port may hold both pins, but the two ports need not be
// the same); either pin's edge reads both pins and steps the count.
#include "shared-bindings/rotaryio/IncrementalEncoder.h"

#include <cerrno>

#include "ports/zephyr/common-hal/microcontroller/interrupts.h"

namespace {

// Quarter steps for (old state × 4 + new state), state = A × 2 + B. No change,
// or a change of both pins at once, counts 0.
constexpr int8_t TRANSITIONS[16] = {0, -1, +1, 0, +1, 0, 0, -1, -1, 0, 0, +1, 0, +1, -1, 0};

// Both pins' levels as A × 2 + B, or -1 when a read failed.
int read_state(const rotaryio_incrementalencoder_obj_t *self) {
    int a = gpio_pin_get(self->pin_a->port, self->pin_a->number);
    int b = gpio_pin_get(self->pin_b->port, self->pin_b->number);
    if (a < 0 || b < 0) {
        return -1;
    }
    return (a > 0 ? 2 : 0) | (b > 0 ? 1 : 0);
}

// Interrupt context.
void pin_changed(const struct device *, struct gpio_callback *cb, gpio_port_pins_t) {
    rotaryio_incrementalencoder_obj_t *self =
        reinterpret_cast<rotaryio_incrementalencoder_gpio_callback_t *>(cb)->encoder;
    if (self->pin_a == nullptr) {
        return;
    }
    int state = read_state(self);
    if (state < 0) {
        return;
    }
    int sub_count = self->sub_count + TRANSITIONS[self->state * 4 + state];
    self->state = uint8_t(state);
    if (sub_count >= self->divisor) {
        self->position = self->position + 1;
        sub_count = 0;
    } else if (sub_count <= -self->divisor) {
        self->position = self->position - 1;
        sub_count = 0;
    }
    self->sub_count = int8_t(sub_count);
}

int setup_pin(rotaryio_incrementalencoder_obj_t *self, const mcu_pin_obj_t *pin,
              rotaryio_incrementalencoder_gpio_callback_t *record) {
    int result = gpio_pin_configure(pin->port, pin->number, GPIO_INPUT | GPIO_PULL_UP);
    if (result != 0) {
        return result;
    }
    record->encoder = self;
    gpio_init_callback(&record->callback, pin_changed, BIT(pin->number));
    result = gpio_add_callback(pin->port, &record->callback);
    if (result != 0) {
        record->encoder = nullptr;
        return result;
    }
    return gpio_pin_interrupt_configure(pin->port, pin->number, GPIO_INT_EDGE_BOTH);
}

void release_pin(const mcu_pin_obj_t *pin, rotaryio_incrementalencoder_gpio_callback_t *record) {
    if (record->encoder == nullptr) {
        return;
    }
    (void)gpio_pin_interrupt_configure(pin->port, pin->number, GPIO_INT_DISABLE);
    (void)gpio_remove_callback(pin->port, &record->callback);
    record->encoder = nullptr;
    reset_pin(pin);
}

}  // namespace

int common_hal_rotaryio_incrementalencoder_construct(rotaryio_incrementalencoder_obj_t *self,
                                                     const mcu_pin_obj_t *pin_a, const mcu_pin_obj_t *pin_b) {
    self->pin_a = nullptr;
    self->pin_b = pin_b;
    self->callback_a.encoder = nullptr;
    self->callback_b.encoder = nullptr;
    self->divisor = 4;
    self->sub_count = 0;
    self->position = 0;
    self->state = 0;
    if (!device_is_ready(pin_a->port) || !device_is_ready(pin_b->port)) {
        return -ENODEV;
    }
    // The handler does nothing until pin_a is set.
    int result = setup_pin(self, pin_a, &self->callback_a);
    if (result == 0) {
        result = setup_pin(self, pin_b, &self->callback_b);
    }
    if (result != 0) {
        release_pin(pin_a, &self->callback_a);
        release_pin(pin_b, &self->callback_b);
        return result;
    }
    const mcu_pin_obj_t *pins[] = {pin_a, pin_b};
    // Inside the critical section no edge is handled between the first read
    // and the handler's start.
    common_hal_mcu_disable_interrupts();
    self->pin_a = pin_a;
    int state = read_state(self);
    self->state = uint8_t(state < 0 ? 0 : state);
    common_hal_mcu_enable_interrupts();
    for (const mcu_pin_obj_t *pin : pins) {
        claim_pin(pin);
    }
    return 0;
}

void common_hal_rotaryio_incrementalencoder_deinit(rotaryio_incrementalencoder_obj_t *self) {
    const mcu_pin_obj_t *pin_a = self->pin_a;
    if (pin_a == nullptr) {
        return;
    }
    // A handler already running finishes before pin_a is cleared; later ones
    // see null and return.
    common_hal_mcu_disable_interrupts();
    self->pin_a = nullptr;
    common_hal_mcu_enable_interrupts();
    release_pin(pin_a, &self->callback_a);
    release_pin(self->pin_b, &self->callback_b);
}

bool common_hal_rotaryio_incrementalencoder_deinited(const rotaryio_incrementalencoder_obj_t *self) {
    return self->pin_a == nullptr;
}
