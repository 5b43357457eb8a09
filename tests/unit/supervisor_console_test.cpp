// The console: line-end conversion, the capture, and the receive path with
// its interrupt character.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <string>

#include "py/nlr.h"
#include "py/ox_hal.h"
#include "py/ox_state.h"
#include "supervisor/port.h"
#include "supervisor/serial.h"
#include "supervisor/tavrix_main.h"
#include "supervisor_fixture.h"

namespace {

std::string cooked(const std::string &text) {
    ConsoleCapture capture;
    ox_hal_stdout_tx_strn_cooked(text.data(), text.size());
    return capture.text();
}

TEST(ConsoleOutput, LineFeedsLeaveAsCarriageReturnLineFeed) {
    struct {
        const char *in, *out;
    } const cases[] = {
        {"a\nb\n", "a\r\nb\r\n"},
        {"x\r\n", "x\r\n"},
        {"\n", "\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"\r\r\n", "\r\r\n"},
        {"no end", "no end"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(cooked(c.in), c.out) << c.in;
    }
}

TEST(ConsoleOutput, SerialWriteBypassesTheCapture) {
    ConsoleCapture capture;
    serial_write("\x1b[2K\x1b[0G");
    ox_hal_stdout_tx_str("seen");
    EXPECT_EQ(capture.text(), "seen");
}

class ConsoleInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        supervisor_board_up();
        while (serial_bytes_available() != 0) {
            serial_read();
        }
        OX_STATE_THREAD(ox_pending_exception).store(OX_OBJ_NULL);
    }
    void TearDown() override {
        ox_hal_set_interrupt_char(-1);
        OX_STATE_THREAD(ox_pending_exception).store(OX_OBJ_NULL);
    }
};

TEST_F(ConsoleInputTest, BytesArriveInOrderAndTheReadSleepsUntilThen) {
    host_sends("hi");
    EXPECT_EQ(ox_hal_stdin_rx_chr(), 'h');
    EXPECT_EQ(ox_hal_stdin_rx_chr(), 'i');
    EXPECT_EQ(serial_read(), 0xFF);  // nothing left
}

TEST_F(ConsoleInputTest, NothingIsLostWhenTheHostSendsMoreThanTheQueueHolds) {
    static std::string sent;
    sent.clear();
    for (int i = 0; i < 1000; i++) {
        sent += char('a' + i % 26);
    }
    pthread_t host;
    pthread_create(
        &host, nullptr,
        [](void *) -> void * {
            host_sends(sent);
            return nullptr;
        },
        nullptr);
    std::string got;
    while (got.size() < sent.size()) {
        got += char(ox_hal_stdin_rx_chr());
    }
    pthread_join(host, nullptr);
    EXPECT_EQ(got, sent);
}

TEST_F(ConsoleInputTest, InterruptCharacterOnlyPendsTheKeyboardInterrupt) {
    ox_obj_exception_t *kbd = &OX_STATE_VM(ox_kbd_exception);
    // What the interpreter thread may be printing right now must stay as it is.
    ox_obj_traceback_t *being_printed = kbd->traceback;
    ox_hal_set_interrupt_char(3);
    host_sends("ab\x03");
    while (!ox_hal_is_interrupted()) {
        port_idle_until_interrupt();
    }
    EXPECT_EQ(OX_STATE_THREAD(ox_pending_exception).load(), kbd);
    EXPECT_EQ(kbd->traceback, being_printed);
    // The bytes before it were discarded, and the character was not queued.
    host_sends("c");
    OX_STATE_THREAD(ox_pending_exception).store(OX_OBJ_NULL);
    EXPECT_EQ(ox_hal_stdin_rx_chr(), 'c');
    EXPECT_EQ(serial_bytes_available(), 0u);
}

// The queue holds 128 bytes; past that the receive interrupt pauses and the
// host is held back until the queue drains.
TEST_F(ConsoleInputTest, TheQueueHoldsAtMost128BytesAndThenPauses) {
    pthread_t host;
    pthread_create(
        &host, nullptr,
        [](void *) -> void * {
            host_sends(std::string(600, 'q'));
            return nullptr;
        },
        nullptr);
    while (serial_bytes_available() < 128) {
        port_idle_until_interrupt();
    }
    EXPECT_EQ(serial_bytes_available(), 128u);
    size_t got = 0;
    while (got < 600) {
        EXPECT_LE(serial_bytes_available(), 128u);
        EXPECT_EQ(ox_hal_stdin_rx_chr(), 'q');
        got++;
    }
    pthread_join(host, nullptr);
    EXPECT_EQ(serial_bytes_available(), 0u);
}

// A KeyboardInterrupt made pending while the interpreter sleeps in the
// console read wakes it and is raised from there.
TEST_F(ConsoleInputTest, APendingInterruptWakesTheWaitingRead) {
    start_mp(SAFE_MODE_NO_TAVRIX);  // raising needs an instance
    ox_hal_set_interrupt_char(3);
    pthread_t host;
    pthread_create(
        &host, nullptr,
        [](void *) -> void * {
            usleep(20000);  // let the reader go to sleep first
            host_sends("\x03");
            return nullptr;
        },
        nullptr);
    nlr_buf_t nlr;
    ox_obj_t raised = OX_OBJ_NULL;
    if (nlr_push(&nlr) == 0) {
        ox_hal_stdin_rx_chr();
        nlr_pop();
    } else {
        raised = nlr.ret_val;
    }
    pthread_join(host, nullptr);
    EXPECT_EQ(raised, OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_kbd_exception)));
    EXPECT_FALSE(ox_hal_is_interrupted());
    cleanup_after_vm(OX_OBJ_SENTINEL);
}

TEST_F(ConsoleInputTest, PollReportsReadableOnlyWithAByteWaiting) {
    EXPECT_EQ(ox_hal_stdio_poll(0x0001), 0u);
    host_sends("z");
    while (serial_bytes_available() == 0) {
        port_idle_until_interrupt();
    }
    EXPECT_EQ(ox_hal_stdio_poll(0x0001 | 0x0004), 0x0001u);
    EXPECT_EQ(ox_hal_stdio_poll(0x0004), 0u);
    serial_read();
}

}  // namespace
