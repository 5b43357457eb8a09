// Bus devices over any object with the bus methods.
#include "shared-module/orvane_bus_device/__init__.h"

#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "supervisor/background_callback.h"

namespace {

// Shares I2C and SPI buses between devices by calling the bus objects' methods by name, so that a
// bus may be of another type as long as it has those methods. Locking polls try_lock until it
// succeeds. An I2C device adds an optional probe when it is constructed. An SPI device brackets a
// transfer: enter locks, configures and selects, and exit deselects, sends extra clocks if wanted
// and unlocks, so each enter needs its matching exit.
ox_obj_t call_method_0(ox_obj_t obj, qstr name) {
    ox_obj_t dest[2];
    ox_load_method(obj, name, dest);
    return ox_call_method_n_kw(0, 0, dest);
}

void set_chip_select(const orvane_bus_device_spidevice_obj_t *self, bool active) {
    if (self->chip_select != ox_const_none) {
        // The level is relative to the device's polarity: an active-low select (cs_active_value
        // false) is driven low when active. Without a select pin nothing happens.
        digitalinout_set_value(self->chip_select, active ? self->cs_active_value : !self->cs_active_value);
    }
}

}  // namespace

void common_hal_orvane_bus_device_lock(ox_obj_t bus) {
    while (!ox_obj_is_true(call_method_0(bus, OX_QSTR_try_lock))) {
        // Background work goes on while waiting, and pending events are handled so that an
        // interrupt can end the wait. The lock is not held at this point.
        background_callback_run_all();
        ox_handle_pending(true);
    }
}

void common_hal_orvane_bus_device_i2cdevice_construct(orvane_bus_device_i2cdevice_obj_t *self, ox_obj_t i2c,
                                                         uint8_t device_address, bool probe) {
    self->i2c = i2c;
    self->device_address = device_address;
    if (!probe) {
        return;
    }
    common_hal_orvane_bus_device_lock(i2c);
    // The first two places hold the method and its object; arguments follow from index 2.
    ox_obj_t dest[3];
    ox_load_method(i2c, OX_QSTR_probe, dest);
    dest[2] = OX_OBJ_NEW_SMALL_INT(device_address);
    // The bus is given back whatever probe does.
    nlr_buf_t nlr;
    bool found = false;
    if (nlr_push(&nlr) == 0) {
        found = ox_obj_is_true(ox_call_method_n_kw(1, 0, dest));
        nlr_pop();
    } else {
        call_method_0(i2c, OX_QSTR_unlock);
        nlr_jump(nlr.ret_val);
    }
    call_method_0(i2c, OX_QSTR_unlock);
    // Raised after the unlock, so a missing device does not leave the bus locked.
    if (!found) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("No I2C device at address: 0x%x"), unsigned(device_address));
    }
}

void common_hal_orvane_bus_device_i2cdevice_lock(orvane_bus_device_i2cdevice_obj_t *self) {
    common_hal_orvane_bus_device_lock(self->i2c);
}

void common_hal_orvane_bus_device_i2cdevice_unlock(orvane_bus_device_i2cdevice_obj_t *self) {
    call_method_0(self->i2c, OX_QSTR_unlock);
}

void common_hal_orvane_bus_device_spidevice_construct(orvane_bus_device_spidevice_obj_t *self, ox_obj_t spi,
                                                         ox_obj_t chip_select, bool cs_active_value,
                                                         uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                                         uint8_t extra_clocks) {
    self->spi = spi;
    self->chip_select = chip_select;
    self->cs_active_value = cs_active_value;
    self->baudrate = baudrate;
    self->polarity = polarity;
    self->phase = phase;
    self->extra_clocks = extra_clocks;
    if (chip_select != ox_const_none) {
        // The pin starts at its inactive level, so the device is not selected before the first
        // enter.
        digitalinout_switch_to_output(chip_select, !cs_active_value, DRIVE_MODE_PUSH_PULL);
    }
}

ox_obj_t common_hal_orvane_bus_device_spidevice_enter(orvane_bus_device_spidevice_obj_t *self) {
    common_hal_orvane_bus_device_lock(self->spi);
    // Room for the method and its object, then four keyword and value pairs.
    ox_obj_t dest[2 + 8];
    ox_load_method(self->spi, OX_QSTR_configure, dest);
    dest[2] = OX_OBJ_NEW_QSTR(OX_QSTR_baudrate);
    // Built as a full integer, since a 32-bit rate may not fit a small one.
    dest[3] = ox_obj_new_int_from_uint(self->baudrate);
    dest[4] = OX_OBJ_NEW_QSTR(OX_QSTR_polarity);
    dest[5] = OX_OBJ_NEW_SMALL_INT(self->polarity);
    dest[6] = OX_OBJ_NEW_QSTR(OX_QSTR_phase);
    dest[7] = OX_OBJ_NEW_SMALL_INT(self->phase);
    dest[8] = OX_OBJ_NEW_QSTR(OX_QSTR_bits);
    dest[9] = OX_OBJ_NEW_SMALL_INT(8);
    ox_call_method_n_kw(0, 4, dest);
    // Selected after configure, so the device does not see the clock settings change while it is
    // listening.
    set_chip_select(self, true);
    return self->spi;
}

void common_hal_orvane_bus_device_spidevice_exit(orvane_bus_device_spidevice_obj_t *self) {
    // Deselected before the extra clocks, which are meant to reach the bus with the device's
    // select inactive.
    set_chip_select(self, false);
    if (self->extra_clocks > 0) {
        static const uint8_t ones = 0xFF;
        ox_obj_t buffer = ox_obj_new_bytes(&ones, 1);
        // Clocks are sent as whole bytes, rounded up: 10 extra clocks give (10 + 7) / 8 = 2 bytes,
        // which is 16 clocks.
        for (unsigned i = 0; i < (self->extra_clocks + 7u) / 8u; i++) {
            ox_obj_t dest[3];
            ox_load_method(self->spi, OX_QSTR_write, dest);
            dest[2] = buffer;
            ox_call_method_n_kw(1, 0, dest);
        }
    }
    // The lock is given back last, so no other user of the lock can start between the deselect and
    // the extra clocks.
    call_method_0(self->spi, OX_QSTR_unlock);
}
