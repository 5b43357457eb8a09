// I2C display transfers, sent in chunks of a fixed stack buffer so that a
// refresh needs no heap memory.
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"

#include "py/runtime.h"
#include "shared-bindings/microcontroller/__init__.h"

namespace {

// Drives a display over I2C by putting control bytes in front of what the display code sends. A
// caller takes the bus lock with begin_transaction, sends commands or data, and gives the lock
// back with end_transaction; the send functions do no locking of their own. Data travels behind
// one control byte per write, while commands carry one before each byte. Construction resets the
// display if there is a reset pin, then probes the address and undoes its setup when the probe
// fails.
constexpr uint8_t CONTROL_DATA = 0x40;
constexpr uint8_t CONTROL_COMMAND = 0x80;
constexpr size_t CHUNK = 128;

i2cdisplaybus_i2cdisplaybus_obj_t *i2c_bus(ox_obj_t bus) {
    return OX_OBJ_TO_PTR<i2cdisplaybus_i2cdisplaybus_obj_t>(bus);
}

// Data: one write of 0x40 and the bytes. It is split into several writes of
// 0x40 and a part only when longer than the chunk buffer; each write starts
// with its own control byte, which the controller reads the same way.
void send_data(i2cdisplaybus_i2cdisplaybus_obj_t *self, const uint8_t *data, uint32_t len) {
    // One byte more than the chunk, for the control byte. 300 data bytes go out as writes of 129,
    // 129 and 45 bytes. The loop tests its length at the end, so empty data still sends the lone
    // control byte.
    uint8_t out[1 + CHUNK];
    out[0] = CONTROL_DATA;
    do {
        uint32_t n = len < CHUNK ? len : uint32_t(CHUNK);
        memcpy(out + 1, data, n);
        (void)common_hal_busio_i2c_write(self->bus, self->address, out, n + 1);
        data += n;
        len -= n;
    } while (len > 0);
}

void send_commands(i2cdisplaybus_i2cdisplaybus_obj_t *self, const uint8_t *data, uint32_t len) {
    // Each command byte takes two places, so a buffer holds 64 of them: 100 commands go out as
    // writes of 128 and 72 bytes. Unlike data, an empty command list sends nothing.
    uint8_t out[2 * (CHUNK / 2)];
    while (len > 0) {
        uint32_t n = len < CHUNK / 2 ? len : uint32_t(CHUNK / 2);
        for (uint32_t i = 0; i < n; i++) {
            out[2 * i] = CONTROL_COMMAND;
            out[2 * i + 1] = data[i];
        }
        (void)common_hal_busio_i2c_write(self->bus, self->address, out, 2 * n);
        data += n;
        len -= n;
    }
}

}  // namespace

void common_hal_i2cdisplaybus_i2cdisplaybus_construct(i2cdisplaybus_i2cdisplaybus_obj_t *self, busio_i2c_obj_t *i2c,
                                                      uint16_t device_address, const mcu_pin_obj_t *reset) {
    self->reset.base.type = &digitalio_digitalinout_type;
    // Deinit and reset both take a null pin to mean that there is no reset line, so this must be
    // set before either can run.
    self->reset.pin = nullptr;
    if (reset != nullptr) {
        (void)common_hal_digitalio_digitalinout_construct(&self->reset, reset);
        (void)common_hal_digitalio_digitalinout_switch_to_output(&self->reset, true, DRIVE_MODE_PUSH_PULL);
        common_hal_never_reset_pin(reset);
        // The reset comes before the probe, so the display is probed after its pulse. It uses the
        // pin alone, which is why the bus need not be set yet.
        common_hal_i2cdisplaybus_i2cdisplaybus_reset(OX_OBJ_FROM_PTR(self));
    }
    self->bus = i2c;
    self->address = device_address;
    bool found = common_hal_busio_i2c_try_lock(i2c);
    // Failing to get the lock ends in the same ValueError as an address that does not answer.
    if (found) {
        found = common_hal_busio_i2c_probe(i2c, uint8_t(device_address));
        common_hal_busio_i2c_unlock(i2c);
    }
    if (!found) {
        // Gives the reset pin back before raising, so that a failed construction does not keep it
        // claimed.
        common_hal_i2cdisplaybus_i2cdisplaybus_deinit(self);
        ox_raise_ValueError_varg(OX_ERROR_TEXT("Unable to find I2C Display at %x"), unsigned(device_address));
    }
    common_hal_busio_i2c_never_reset(i2c);
}

void common_hal_i2cdisplaybus_i2cdisplaybus_deinit(i2cdisplaybus_i2cdisplaybus_obj_t *self) {
    if (self->reset.pin != nullptr) {
        common_hal_digitalio_digitalinout_deinit(&self->reset);
    }
    self->reset.pin = nullptr;
    self->bus = nullptr;
}

bool common_hal_i2cdisplaybus_i2cdisplaybus_reset(ox_obj_t bus) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = i2c_bus(bus);
    if (self->reset.pin == nullptr) {
        return false;
    }
    // The reset line is active low: it is held low for 4 microseconds, then released.
    common_hal_digitalio_digitalinout_set_value(&self->reset, false);
    common_hal_mcu_delay_us(4);
    common_hal_digitalio_digitalinout_set_value(&self->reset, true);
    return true;
}

bool common_hal_i2cdisplaybus_i2cdisplaybus_bus_free(ox_obj_t bus) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = i2c_bus(bus);
    // Tests the lock by taking it and giving it straight back, so the answer holds just for that
    // moment; begin_transaction must still be checked.
    if (!common_hal_busio_i2c_try_lock(self->bus)) {
        return false;
    }
    common_hal_busio_i2c_unlock(self->bus);
    return true;
}

bool common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(ox_obj_t bus) {
    // Does not wait: false means that the lock is held elsewhere and nothing may be sent.
    return common_hal_busio_i2c_try_lock(i2c_bus(bus)->bus);
}

void common_hal_i2cdisplaybus_i2cdisplaybus_send(ox_obj_t bus, display_byte_type_t byte_type,
                                                 display_chip_select_behavior_t chip_select, const uint8_t *data,
                                                 uint32_t len) {
    (void)chip_select;
    // Whatever is not marked as data is sent as commands.
    if (byte_type == DISPLAY_DATA) {
        send_data(i2c_bus(bus), data, len);
    } else {
        send_commands(i2c_bus(bus), data, len);
    }
}

void common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(ox_obj_t bus) {
    common_hal_busio_i2c_unlock(i2c_bus(bus)->bus);
}
