// The USB serial channels behind usb_cdc: the data channel's receive queue
// (order kept, nothing lost past its 128 bytes, Ctrl-C is data), reads that
// end at the timeout, and the Python-facing properties.
#include <gtest/gtest.h>

#include <string>

#include <zephyr/device.h>
#include <zephyr/kernel.h>

#include <host/uart_backend.h>

#include "py/ox_hal.h"
#include "py/objstr.h"
#include "py/stream.h"
#include "shared-module/usb_cdc/__init__.h"
#include "supervisor/usb.h"
#include "vm_fixture.h"

namespace {

// Works the data channel from both ends: bytes are injected at the UART device and read back
// through the usb_cdc serial object. Receiving runs apart from the test, so a test usually sends,
// waits until the bytes are queued and then reads or inspects. The channel object and its queue
// are shared by the tests of a process, so a test that changes the timeout or leaves bytes unread
// has to restore the one and empty the other.
const struct device *const data_device = DEVICE_DT_GET(DT_NODELABEL(cdc_acm_uart1));

class UsbCdcTest : public VmTest {
protected:
    void TearDown() override {
        usb_cdc_set_defaults();
        VmTest::TearDown();
    }

    // Bring-up with both channels enabled, once per process, as USB does.
    static usb_cdc_serial_obj_t *data() {
        common_hal_usb_cdc_enable(true, true);
        usb_cdc_init_channels();
        return usb_cdc_serial_get_data();
    }

    // A failed ASSERT leaves this helper but not the test that called it, which then goes on
    // without the bytes.
    static void send(const std::string &bytes) {
        ASSERT_EQ(0, z_host_uart_receive(data_device, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
    }

    // Waits (at most 2 s) until `count` bytes are queued.
    static void wait_queued(usb_cdc_serial_obj_t *serial, uint32_t count) {
        // Running out of time is not reported here; the caller's own expectations have to catch
        // missing bytes.
        for (int i = 0; i < 2000 && common_hal_usb_cdc_serial_get_in_waiting(serial) < count; ++i) {
            k_msleep(1);
        }
    }

    static std::string read(usb_cdc_serial_obj_t *serial, size_t len) {
        std::string out(len, '\0');
        // Cuts the buffer to what came, so a read ended by the timeout compares as a shorter
        // string, not one padded with zeros.
        out.resize(common_hal_usb_cdc_serial_read(serial, reinterpret_cast<uint8_t *>(out.data()), len));
        return out;
    }
};

TEST_F(UsbCdcTest, DataChannelKeepsOrderBeyondItsQueueAndTakesCtrlCAsData) {
    usb_cdc_serial_obj_t *serial = data();
    ASSERT_NE(nullptr, serial);
    EXPECT_EQ(&usb_cdc_serial_type, serial->base.type);
    EXPECT_FALSE(ox_hal_is_interrupted());

    std::string burst;
    for (int i = 0; i < 300; ++i) {
        // Ctrl-C is every seventh byte, 43 of the 300, and the letters cycle by 26, so the pattern
        // repeats after 182 bytes and a lost byte shifts all that follow.
        burst.push_back(char(i % 7 == 0 ? 0x03 : 'a' + i % 26));
    }
    send(burst.substr(0, 200));
    wait_queued(serial, 128);
    // The queue is full and the rest waits in the channel: the host is held
    // back, not dropped.
    k_msleep(20);
    // 72 of the 200 bytes do not fit; even after the sleep the count must stay at 128.
    EXPECT_EQ(128u, common_hal_usb_cdc_serial_get_in_waiting(serial));
    EXPECT_EQ(burst.substr(0, 50), read(serial, 50));
    send(burst.substr(200));
    // 150 bytes are left of the first part and 100 are new. That is more than the queue holds, so
    // this one read has to go on while the queue is refilled.
    EXPECT_EQ(burst.substr(50), read(serial, 250));
    EXPECT_FALSE(ox_hal_is_interrupted()) << "Ctrl-C on the data channel raised an interrupt";
    EXPECT_EQ(0u, common_hal_usb_cdc_serial_get_in_waiting(serial));
}

TEST_F(UsbCdcTest, ReadEndsAtTheTimeoutWithWhatCame) {
    usb_cdc_serial_obj_t *serial = data();
    ASSERT_NE(nullptr, serial);
    serial->timeout = 0.05f;
    send("ab");
    wait_queued(serial, 2);
    // Two of the ten bytes are there, so the read waits out the 50 ms and returns those.
    EXPECT_EQ("ab", read(serial, 10));
    EXPECT_EQ("", read(serial, 1));
    send("xyz");
    wait_queued(serial, 3);
    common_hal_usb_cdc_serial_reset_input_buffer(serial);
    EXPECT_EQ(0u, common_hal_usb_cdc_serial_get_in_waiting(serial));
    EXPECT_EQ("", read(serial, 1));
    // Negative means forever, the default that the property test expects on this same object.
    serial->timeout = -1;
}

TEST_F(UsbCdcTest, PropertiesAndStreamControl) {
    usb_cdc_serial_obj_t *serial = data();
    ASSERT_NE(nullptr, serial);
    ox_obj_t obj = OX_OBJ_FROM_PTR(serial);
    ox_obj_t timeout = OX_OBJ_NULL, after_set = OX_OBJ_NULL, write_timeout = OX_OBJ_NULL, waiting = OX_OBJ_NULL;
    ox_obj_t connected = OX_OBJ_NULL, nothing = OX_OBJ_NULL;
    vm_raised r = vm_catch([&] {
        timeout = ox_load_attr(obj, OX_QSTR_timeout);
        ox_store_attr(obj, OX_QSTR_timeout, OX_OBJ_NEW_SMALL_INT(2));
        after_set = ox_load_attr(obj, OX_QSTR_timeout);
        ox_store_attr(obj, OX_QSTR_timeout, ox_const_none);
        write_timeout = ox_load_attr(obj, OX_QSTR_write_timeout);
        waiting = ox_load_attr(obj, OX_QSTR_out_waiting);
        connected = ox_load_attr(obj, OX_QSTR_connected);
        ox_obj_t read = ox_load_attr(obj, OX_QSTR_read);
        // Reading zero bytes must return at once, even with an empty queue and an endless timeout.
        nothing = ox_call_function_1(read, OX_OBJ_NEW_SMALL_INT(0));
    });
    ASSERT_EQ(nullptr, r.type) << r.message;
    EXPECT_EQ(ox_const_none, timeout);  // forever by default
    // The timeout is kept as a float, so the integer 2 reads back as 2.0.
    EXPECT_EQ("2.0", vm_print_to_string(after_set, PRINT_REPR));
    EXPECT_LT(serial->timeout, 0) << "None stores forever";
    EXPECT_EQ(ox_const_none, write_timeout);
    EXPECT_EQ(OX_OBJ_NEW_SMALL_INT(0), waiting);
    EXPECT_EQ(ox_const_true, connected);
    EXPECT_EQ("b''", vm_print_to_string(nothing, PRINT_REPR));

    const ox_stream_p_t *stream = ox_get_stream(obj);
    ASSERT_NE(nullptr, stream);
    int err = 0;
    // Nothing is queued yet, so of the two conditions asked for only writing is ready.
    EXPECT_EQ(OX_STREAM_POLL_WR, stream->ioctl(obj, OX_STREAM_POLL, OX_STREAM_POLL_RD | OX_STREAM_POLL_WR, &err));
    send("q");
    wait_queued(serial, 1);
    EXPECT_EQ(OX_STREAM_POLL_RD, stream->ioctl(obj, OX_STREAM_POLL, OX_STREAM_POLL_RD, &err));
    EXPECT_EQ(0u, stream->ioctl(obj, OX_STREAM_FLUSH, 0, &err));
    EXPECT_EQ(OX_STREAM_ERROR, stream->ioctl(obj, OX_STREAM_SEEK, 0, &err));
    EXPECT_EQ(EINVAL, err);
    // The polled byte was never read and would otherwise reach the next test.
    common_hal_usb_cdc_serial_reset_input_buffer(serial);
}

}  // namespace
