// The board's UART behind busio.UART, over the UART wired back to itself:
// bytes written come back in order (Ctrl-C among them, as data), reads end at
// their timeout, a full queue drops until the program reads, and a read
// waiting for data keeps background work running and ends on Ctrl-C.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <zephyr/device.h>
#include <zephyr/drivers/uart.h>
#include <zephyr/kernel.h>

#include <host/uart_backend.h>

#include "py/ox_hal.h"
#include "shared-bindings/busio/UART.h"
#include "supervisor/background_callback.h"
#include "vm_fixture.h"

namespace {

const struct device *const uart0 = DEVICE_DT_GET(DT_NODELABEL(uart0));
constexpr uint16_t QUEUE_SIZE = 128;

class BusioUartTest : public VmTest {
protected:
    static busio_uart_obj_t uart;
    static uint8_t queue[QUEUE_SIZE];

    void SetUp() override {
        VmTest::SetUp();
        common_hal_busio_uart_construct_from_device(&uart, uart0, QUEUE_SIZE, queue);
    }

    static std::string read(size_t len) {
        std::string out(len, '\0');
        out.resize(common_hal_busio_uart_read(&uart, reinterpret_cast<uint8_t *>(out.data()), len));
        return out;
    }
    // Waits (at most 2 s, the machine may be busy) until `done` holds.
    template <typename F> static bool eventually(F done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            k_msleep(1);
        }
        return done();
    }
    static void write(const std::string &bytes) {
        EXPECT_EQ(bytes.size(), common_hal_busio_uart_write(&uart, reinterpret_cast<const uint8_t *>(bytes.data()),
                                                            bytes.size()));
    }
};

busio_uart_obj_t BusioUartTest::uart;
uint8_t BusioUartTest::queue[QUEUE_SIZE];

TEST_F(BusioUartTest, BytesComeBackOverTheLoopWithCtrlCAsData) {
    common_hal_busio_uart_set_timeout(&uart, 1.0f);
    const std::string sent("hi\x03\x00\xff there", 11);
    write(sent);
    EXPECT_EQ(sent, read(sent.size()));
    EXPECT_FALSE(ox_hal_is_interrupted()) << "Ctrl-C on a UART that is not the console raised an interrupt";
    EXPECT_EQ(0u, common_hal_busio_uart_rx_characters_available(&uart));
}

TEST_F(BusioUartTest, ReadsEndAtTheirTimeoutAndTimeoutsReadBackInSeconds) {
    EXPECT_EQ(-1.0f, common_hal_busio_uart_get_timeout(&uart)) << "the default waits forever";
    EXPECT_EQ(-1.0f, common_hal_busio_uart_get_write_timeout(&uart));
    common_hal_busio_uart_set_timeout(&uart, 1.0f);
    EXPECT_EQ(1.0f, common_hal_busio_uart_get_timeout(&uart));
    // A part of a tick rounds up to the next whole tick of 1/32768 s.
    common_hal_busio_uart_set_timeout(&uart, 0.00001f);
    EXPECT_EQ(1.0f / 32768, common_hal_busio_uart_get_timeout(&uart));
    common_hal_busio_uart_set_write_timeout(&uart, 0.5f);
    EXPECT_EQ(0.5f, common_hal_busio_uart_get_write_timeout(&uart));

    common_hal_busio_uart_set_timeout(&uart, 0.05f);
    write("ab");
    EXPECT_EQ("ab", read(10));
    int64_t start = k_uptime_get();
    EXPECT_EQ("", read(1));
    EXPECT_GE(k_uptime_get() - start, 50);
    write("xyz");
    EXPECT_TRUE(eventually([] { return common_hal_busio_uart_rx_characters_available(&uart) == 3; }));
    common_hal_busio_uart_clear_rx_buffer(&uart);
    EXPECT_EQ("", read(1));
}

TEST_F(BusioUartTest, AFullQueueDropsUntilTheProgramReads) {
    common_hal_busio_uart_set_timeout(&uart, 0.1f);
    std::string burst;
    for (int i = 0; i < 200; ++i) {
        burst.push_back(char('A' + i % 26));
    }
    ASSERT_EQ(0, z_host_uart_receive(uart0, reinterpret_cast<const uint8_t *>(burst.data()), burst.size()));
    // Every byte has left the UART's FIFO: the first 128 queued, the rest
    // dropped.
    EXPECT_TRUE(eventually([] { return uart.rx_paused && uart_irq_rx_ready(uart0) == 0; }));
    EXPECT_EQ(QUEUE_SIZE, common_hal_busio_uart_rx_characters_available(&uart));
    EXPECT_EQ(burst.substr(0, QUEUE_SIZE), read(200));
    EXPECT_FALSE(uart.rx_paused);
    write("after");
    EXPECT_EQ("after", read(5));
}

// The background work, queued from another thread while the read waits.
std::atomic<bool> background_ran;
void note_background(void *) { background_ran = true; }

TEST_F(BusioUartTest, AWaitingReadRunsBackgroundWorkAndEndsOnCtrlC) {
    background_ran = false;
    static background_callback_t callback;
    std::atomic<bool> read_done{false};
    std::thread host([&] {
        k_msleep(50);
        background_callback_add(&callback, note_background, nullptr);
        k_msleep(50);
        ox_sched_keyboard_interrupt();
        // A read that never wakes for Ctrl-C is given the bytes it waits for,
        // so the test ends either way.
        for (int i = 0; i < 200 && !read_done; ++i) {
            k_msleep(10);
        }
        if (!read_done) {
            const uint8_t bytes[4] = {'w', 'x', 'y', 'z'};
            (void)z_host_uart_receive(uart0, bytes, sizeof bytes);
        }
    });
    std::string got = read(4);  // the default timeout: forever
    read_done = true;
    host.join();
    EXPECT_TRUE(background_ran) << "background work starved while the read waited";
    EXPECT_EQ("", got) << "the read was not woken by Ctrl-C";
    EXPECT_TRUE(ox_hal_is_interrupted());
    vm_raised raised = vm_catch([] { ox_handle_pending(true); });
    EXPECT_EQ(&ox_type_KeyboardInterrupt, raised.type);
}

}  // namespace
