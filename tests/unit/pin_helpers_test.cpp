// What other modules build on: a DigitalInOut made for them from a pin (in
// the collected heap, or in the outer heap to outlive the run), and the SPI
// bus's wait for its lock.
#include <gtest/gtest.h>

#include <thread>

#include <host/gpio_backend.h>
#include <zephyr/device.h>
#include <zephyr/kernel.h>

#include "ports/zephyr/common-hal/microcontroller/pins.h"
#include "py/gc.h"
#include "py/ox_hal.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "supervisor/port_heap.h"
#include "vm_fixture.h"

namespace {

class PinHelpersTest : public VmTest {};

TEST_F(PinHelpersTest, APinBecomesADigitalInOutOfTheRequestedHeap) {
    // Starts as true so that the EXPECT_FALSE below proves the call itself cleared it: with None
    // there is no object to own.
    bool owns = true;
    ox_obj_t none = ox_const_none;
    vm_raised r = vm_catch([&] { none = digitalinout_protocol_from_pin(ox_const_none, OX_QSTR_reset, true, false, &owns); });
    EXPECT_EQ(nullptr, r.type);
    EXPECT_EQ(ox_const_none, none);
    EXPECT_FALSE(owns);

    // The third argument is what lets None through. With false, None raises a TypeError like any
    // other unsuitable object, and an int is refused even with true.
    r = vm_catch([&] { digitalinout_protocol_from_pin(ox_const_none, OX_QSTR_reset, false, false, &owns); });
    EXPECT_EQ(&ox_type_TypeError, r.type);
    EXPECT_EQ("'NoneType' object does not support 'DigitalInOut'", r.message);
    r = vm_catch([&] { digitalinout_protocol_from_pin(OX_OBJ_NEW_SMALL_INT(3), OX_QSTR_reset, true, false, &owns); });
    EXPECT_EQ("'int' object does not support 'DigitalInOut'", r.message);

    ox_obj_t pin = OX_OBJ_FROM_PTR(&pin_P0_06);
    ox_obj_t in_run = digitalinout_protocol_from_pin(pin, OX_QSTR_reset, false, false, &owns);
    EXPECT_TRUE(owns);
    EXPECT_TRUE(gc_ptr_on_heap(OX_OBJ_TO_PTR(in_run)));
    // A second object on the same pin succeeds while in_run still exists, so making one does not
    // exclude another. The fourth argument picks the outer heap.
    ox_obj_t lasting = digitalinout_protocol_from_pin(pin, OX_QSTR_reset, false, true, &owns);
    EXPECT_TRUE(owns);
    EXPECT_FALSE(gc_ptr_on_heap(OX_OBJ_TO_PTR(lasting)));
    // Either one drives the pin; the driver sees it.
    digitalinout_switch_to_output(lasting, true, DRIVE_MODE_PUSH_PULL);
    EXPECT_EQ(1, z_host_gpio_driven_level(0, 6));
    digitalinout_set_value(lasting, false);
    EXPECT_EQ(0, z_host_gpio_driven_level(0, 6));
    // The order matters: deinit and the deinited check both use the object, so port_free comes
    // last. It is freed by hand because it lies outside the collected heap.
    digitalinout_deinit(lasting);
    EXPECT_TRUE(common_hal_digitalio_digitalinout_deinited(OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(lasting)));
    port_free(OX_OBJ_TO_PTR(lasting));
    digitalinout_switch_to_output(in_run, false, DRIVE_MODE_PUSH_PULL);
    digitalinout_deinit(in_run);
    EXPECT_EQ(0, gpio_pin_configure(pin_P0_06.port, 6, GPIO_DISCONNECTED));
}

TEST_F(PinHelpersTest, WaitingForTheSpiLockEndsAtItsTimeoutOrAtCtrlC) {
    static busio_spi_obj_t spi;
    common_hal_busio_spi_construct_from_device(&spi, DEVICE_DT_GET(DT_NODELABEL(spi1)));
    EXPECT_TRUE(common_hal_busio_spi_wait_for_lock(&spi, 0));
    int64_t start = k_uptime_get();
    // The lock is not recursive: this thread already holds it, and a second wait still runs its
    // full 30 ms and fails.
    EXPECT_FALSE(common_hal_busio_spi_wait_for_lock(&spi, 30)) << "the bus is held already";
    EXPECT_GE(k_uptime_get() - start, 30);
    std::thread host([] {
        k_msleep(20);
        ox_sched_keyboard_interrupt();
    });
    // The interrupt arrives after about 20 ms, far short of the 60000 ms limit. The result is
    // false, just as for a timeout, so a caller must check for a pending interrupt to tell them
    // apart.
    EXPECT_FALSE(common_hal_busio_spi_wait_for_lock(&spi, 60000));
    host.join();
    EXPECT_TRUE(ox_hal_is_interrupted());
    // The wait only left the interrupt pending; the exception is raised here.
    vm_raised raised = vm_catch([] { ox_handle_pending(true); });
    EXPECT_EQ(&ox_type_KeyboardInterrupt, raised.type);
    // One unlock is enough, since the failed waits took nothing.
    common_hal_busio_spi_unlock(&spi);
    EXPECT_TRUE(common_hal_busio_spi_wait_for_lock(&spi, 0));
    common_hal_busio_spi_unlock(&spi);
}

}  // namespace
