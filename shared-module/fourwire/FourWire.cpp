// SPI display transfers. Transfer failures are not reported upwards: a
// refresh that loses bytes is repaired by the next full refresh, and the
// bus model logs them.
#include "shared-module/fourwire/FourWire.h"

#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/port_heap.h"

namespace {

// The board's SPI controller runs at most at 8 MHz; faster requests run at
// its top speed, as the chip's driver does.
constexpr uint32_t MAX_SPI_FREQUENCY = 8000000;

fourwire_fourwire_obj_t *fourwire(ox_obj_t bus) { return OX_OBJ_TO_PTR<fourwire_fourwire_obj_t>(bus); }

// Yields None for a pin left out, which the rest of the code tests before driving it. The line
// starts high, so chip select begins inactive and reset released; `owns` later decides whether
// free_pin may destroy the object.
ox_obj_t output_pin(ox_obj_t pin, qstr name, bool *owns) {
    ox_obj_t io = digitalinout_protocol_from_pin(pin, name, true, true, owns);
    if (io != ox_const_none) {
        digitalinout_switch_to_output(io, true, DRIVE_MODE_PUSH_PULL);
        common_hal_never_reset_pin(OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(io)->pin);
    }
    return io;
}

// Ends with the panel selected again, so it belongs inside a transaction, between two bytes or
// words.
void pulse_chip_select(fourwire_fourwire_obj_t *self) {
    digitalinout_set_value(self->chip_select, true);
    common_hal_mcu_delay_us(1);
    digitalinout_set_value(self->chip_select, false);
}

void write(fourwire_fourwire_obj_t *self, const uint8_t *data, uint32_t len) {
    (void)common_hal_busio_spi_write(self->bus, data, len);
}

// 3-wire: each byte is a 9-bit word, D/C bit first, packed most significant
// bit first; eight words fill nine bytes exactly, so the stream is
// byte-aligned again after every eighth byte.
void send_nine_bit(fourwire_fourwire_obj_t *self, bool data_bit, const uint8_t *data, uint32_t len) {
    uint8_t out[9 * 8];
    size_t used = 0;
    uint32_t bits = 0;
    unsigned pending = 0;
    for (uint32_t i = 0; i < len; i++) {
        // At most 7 bits wait from earlier words, so 16 are pending at the peak and older bits can
        // fall off the top. Data byte 0xA5 makes 1 1010 0101: 0xD2 goes out and one bit waits.
        // Each eighth word yields two bytes, so `out` fills exactly after 64 input bytes.
        bits = (bits << 9) | (data_bit ? 0x100u : 0) | data[i];
        pending += 9;
        while (pending >= 8) {
            pending -= 8;
            out[used++] = uint8_t(bits >> pending);
        }
        if (used == sizeof out) {
            write(self, out, used);
            used = 0;
        }
    }
    // The leftover bits move to the top of a last byte and zeros fill the rest. `pending` keeps
    // its value, as the test below still needs it.
    if (pending > 0) {
        out[used++] = uint8_t(bits << (8 - pending));
    }
    if (used > 0) {
        write(self, out, used);
    }
    // The filler zeros would otherwise count as the start of the next 9-bit word; raising chip
    // select makes the panel drop them and begin afresh.
    if (pending > 0 && self->chip_select != ox_const_none) {
        pulse_chip_select(self);
    }
}

// A DigitalInOut handed in by the caller is only forgotten, not shut down or freed. Clearing both
// fields makes a second call harmless.
void free_pin(ox_obj_t *pin, bool *owned) {
    if (*owned && *pin != ox_const_none) {
        digitalinout_deinit(*pin);
        port_free(*pin);
    }
    *pin = ox_const_none;
    *owned = false;
}

}  // namespace

void common_hal_fourwire_fourwire_construct(fourwire_fourwire_obj_t *self, busio_spi_obj_t *spi, ox_obj_t command,
                                            ox_obj_t chip_select, ox_obj_t reset, uint32_t baudrate,
                                            uint8_t polarity, uint8_t phase) {
    self->bus = spi;
    common_hal_busio_spi_never_reset(spi);
    self->frequency = baudrate < MAX_SPI_FREQUENCY ? baudrate : MAX_SPI_FREQUENCY;
    self->polarity = polarity;
    self->phase = phase;
    // Cleared first because output_pin can raise: the fields then hold None or a pin already set
    // up, rather than leftovers from the slot's previous use.
    self->command = self->chip_select = self->reset = ox_const_none;
    self->own_command = self->own_chip_select = self->own_reset = false;
    self->command = output_pin(command, OX_QSTR_command, &self->own_command);
    self->reset = output_pin(reset, OX_QSTR_reset, &self->own_reset);
    self->chip_select = output_pin(chip_select, OX_QSTR_chip_select, &self->own_chip_select);
    common_hal_fourwire_fourwire_reset(OX_OBJ_FROM_PTR(self));
}

void common_hal_fourwire_fourwire_deinit(fourwire_fourwire_obj_t *self) {
    free_pin(&self->command, &self->own_command);
    free_pin(&self->chip_select, &self->own_chip_select);
    free_pin(&self->reset, &self->own_reset);
    self->bus = nullptr;
}

bool common_hal_fourwire_fourwire_reset(ox_obj_t bus) {
    fourwire_fourwire_obj_t *self = fourwire(bus);
    if (self->reset == ox_const_none) {
        return false;
    }
    digitalinout_set_value(self->reset, false);
    common_hal_mcu_delay_us(1000);
    digitalinout_set_value(self->reset, true);
    common_hal_mcu_delay_us(1000);
    return true;
}

bool common_hal_fourwire_fourwire_bus_free(ox_obj_t bus) {
    fourwire_fourwire_obj_t *self = fourwire(bus);
    // Taking and releasing the lock is the probe; the answer holds only for that moment, so
    // begin_transaction tries again.
    if (!common_hal_busio_spi_try_lock(self->bus)) {
        return false;
    }
    common_hal_busio_spi_unlock(self->bus);
    return true;
}

bool common_hal_fourwire_fourwire_begin_transaction(ox_obj_t bus) {
    fourwire_fourwire_obj_t *self = fourwire(bus);
    if (!common_hal_busio_spi_try_lock(self->bus)) {
        return false;
    }
    // Settings are applied on every transaction, as another user of the SPI object may have
    // changed them. This comes before chip select goes low, so the panel doesn't see the clock
    // line change while selected. The lock stays held until end_transaction.
    common_hal_busio_spi_configure(self->bus, self->frequency, self->polarity, self->phase, 8);
    if (self->chip_select != ox_const_none) {
        digitalinout_set_value(self->chip_select, false);
    }
    return true;
}

void common_hal_fourwire_fourwire_send(ox_obj_t bus, display_byte_type_t byte_type,
                                       display_chip_select_behavior_t chip_select, const uint8_t *data, uint32_t len) {
    fourwire_fourwire_obj_t *self = fourwire(bus);
    // Without a D/C pin the distinction travels as the ninth bit, and the per-byte chip select
    // request has no effect.
    if (self->command == ox_const_none) {
        send_nine_bit(self, byte_type == DISPLAY_DATA, data, len);
        return;
    }
    digitalinout_set_value(self->command, byte_type == DISPLAY_DATA);
    if (chip_select == CHIP_SELECT_TOGGLE_EVERY_BYTE && self->chip_select != ox_const_none) {
        for (uint32_t i = 0; i < len; i++) {
            write(self, &data[i], 1);
            pulse_chip_select(self);
        }
        return;
    }
    write(self, data, len);
}

void common_hal_fourwire_fourwire_end_transaction(ox_obj_t bus) {
    fourwire_fourwire_obj_t *self = fourwire(bus);
    // Deselect before unlocking, so that the next holder of the bus can't clock its bytes into
    // this panel.
    if (self->chip_select != ox_const_none) {
        digitalinout_set_value(self->chip_select, true);
    }
    common_hal_busio_spi_unlock(self->bus);
}
