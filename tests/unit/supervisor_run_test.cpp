// The supervisor cycle's pieces end to end on the simulated board: the wait
// after a run with its guidance, keys and auto-reload, and prompt visits.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <string>

#include <host/gpio_backend.h>
#include <host/uart_backend.h>

#include "py/ox_state.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/autoreload.h"
#include "supervisor/execution_status.h"
#include "supervisor/next_code.h"
#include "supervisor/run_reason.h"
#include "supervisor/serial.h"
#include "supervisor/tavrix_main.h"
#include "supervisor/version.h"
#include "supervisor_fixture.h"

namespace {

constexpr uint8_t kLedPort = 1, kLedPin = 9;

// Polls (from a helper thread) until the status LED is driven to `level`.
void wait_for_led(int level) {
    while (z_host_gpio_driven_level(kLedPort, kLedPin) != level) {
        usleep(1000);
    }
}

size_t led_history(z_host_pin_change *out) {
    return z_host_gpio_history(kLedPort, kLedPin, out, Z_HOST_GPIO_HISTORY_SIZE);
}

class RunTest : public ::testing::Test {
protected:
    void SetUp() override {
        supervisor_board_up();
        while (serial_bytes_available() != 0) {
            serial_read();
        }
        autoreload_disable();
        autoreload_reset();
        pyexec_result_clear(&supervisor_exec_result);
        supervisor_set_run_reason(RUN_REASON_STARTUP);
        z_host_uart_set_dtr(console_device(), true);
    }
    void TearDown() override {
        z_host_uart_set_dtr(console_device(), false);
        supervisor_clear_next_code();
        autoreload_disable();
        autoreload_reset();
        pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
        OX_STATE_THREAD(ox_pending_exception).store(OX_OBJ_NULL);
    }
};

// Sends `key` once the wait has lit the LED, that is after its first pass.
pthread_t press_key_when_lit(char key) {
    static char pressed;
    pressed = key;
    pthread_t t;
    pthread_create(
        &t, nullptr,
        [](void *) -> void * {
            wait_for_led(1);
            host_sends(std::string(1, pressed));
            return nullptr;
        },
        nullptr);
    return t;
}

TEST_F(RunTest, SafeModeWaitGivesGuidanceAndAnyKeyLeadsToThePrompt) {
    pthread_t key = press_key_when_lit('x');
    ConsoleCapture capture;
    bool run_again = run_code_py(SAFE_MODE_NO_TAVRIX);
    pthread_join(key, nullptr);
    EXPECT_FALSE(run_again);
    EXPECT_EQ(capture.text(),
              "Auto-reload is off.\r\n"
              "Running in safe mode! Not running saved code.\r\n"
              "\r\nYou are in safe mode because:\r\n"
              "TAVRIX drive could not be found or created.\r\n"
              "Press reset to exit safe mode.\r\n"
              "\r\n"
              "Press any key to enter the REPL. Use CTRL-D to reload.\r\n");
    EXPECT_EQ(serial_bytes_available(), 0u);  // the key was consumed
    EXPECT_EQ(z_host_gpio_driven_level(kLedPort, kLedPin), -1);
}

TEST_F(RunTest, CtrlDInTheWaitRunsTheProgramAgain) {
    pthread_t key = press_key_when_lit('\x04');
    bool run_again = run_code_py(SAFE_MODE_NO_TAVRIX);
    pthread_join(key, nullptr);
    EXPECT_TRUE(run_again);
    EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_REPL_RELOAD);
}

// The run is taken to have been stopped by an auto-reload (no program can run
// in this build, so the result is set up by hand). A new host write arrives
// right after the first blink; the restart must come once the writes have been
// quiet long enough, not at the next blink 5 s later, and a configuration
// that is sticky on reload must survive it.
TEST_F(RunTest, AutoReloadRestartsAfterTheQuietPeriodWithoutWaitingForTheLed) {
    z_host_uart_set_dtr(console_device(), false);
    autoreload_enable();
    ASSERT_EQ(supervisor_set_next_code("next.py", nullptr, SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD), 0);
    supervisor_exec_result.return_code = PYEXEC_RELOAD;
    supervisor_set_run_reason(RUN_REASON_AUTO_RELOAD);
    static size_t history_at_trigger;
    pthread_t host;
    pthread_create(
        &host, nullptr,
        [](void *) -> void * {
            static z_host_pin_change seen[Z_HOST_GPIO_HISTORY_SIZE];
            wait_for_led(1);
            wait_for_led(-1);
            history_at_trigger = led_history(seen);
            autoreload_trigger();
            return nullptr;
        },
        nullptr);
    ConsoleCapture capture;
    bool run_again = run_code_py(SAFE_MODE_NONE);
    pthread_join(host, nullptr);
    EXPECT_TRUE(run_again);
    EXPECT_EQ(capture.text(), "next.py not found.\r\n\r\nCode stopped by auto-reload. Reloading soon.\r\n");
    static z_host_pin_change after[Z_HOST_GPIO_HISTORY_SIZE];
    size_t changes = led_history(after);
    for (size_t i = history_at_trigger; i < changes; i++) {
        EXPECT_NE(after[i].level, 1) << "the LED blinked again before the restart";
    }
    EXPECT_FALSE(autoreload_pending());
    ASSERT_NE(next_code_configuration, nullptr);
    EXPECT_STREQ(next_code_configuration->filename, "next.py");
}

TEST_F(RunTest, FriendlyPromptRunsStatementsPastesAndSoftReboots) {
    host_sends("1+1\r");
    host_sends("ab\x7f\r");
    host_sends("\x05x = 6\ry\x04");  // paste mode
    host_sends("x\r");               // the paste's names stay
    host_sends("\x04");
    ConsoleCapture capture;
    int result = run_repl(SAFE_MODE_NO_TAVRIX);
    EXPECT_EQ(result, PYEXEC_FORCED_EXIT);
    const std::string trace = "Traceback (most recent call last):\r\n  File \"<stdin>\", line ";
    EXPECT_EQ(capture.text(), std::string("\r\n") + tavrix_banner() + "\r\n" + ">>> 1+1\r\n2\r\n" +
                                  ">>> ab\b\x1b[K\r\n" + trace + "1, in <module>\r\nNameError: name 'a' isn't defined\r\n" +
                                  ">>> " + "\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== x = 6\r\n=== y\r\n" +
                                  trace + "2, in <module>\r\nNameError: name 'y' isn't defined\r\n" +
                                  ">>> x\r\n6\r\n>>> \r\n");
    EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_REPL_RELOAD);
    EXPECT_EQ(z_host_gpio_driven_level(kLedPort, kLedPin), -1);
}

TEST_F(RunTest, RawPromptSpeaksTheHostProtocol) {
    host_sends("\x01");  // friendly to raw
    EXPECT_EQ(run_repl(SAFE_MODE_NO_TAVRIX), PYEXEC_NORMAL_EXIT);
    EXPECT_EQ(pyexec_mode_kind, PYEXEC_MODE_RAW_REPL);
    host_sends(std::string("\x05" "B\x01", 3));  // a request this device does not know
    host_sends("print(1)\x04");
    host_sends("\x02");  // back to friendly
    ConsoleCapture capture;
    EXPECT_EQ(run_repl(SAFE_MODE_NO_TAVRIX), PYEXEC_NORMAL_EXIT);
    EXPECT_EQ(pyexec_mode_kind, PYEXEC_MODE_FRIENDLY_REPL);
    EXPECT_EQ(capture.text(), std::string("raw REPL; CTRL-B to exit\r\n>R\0>OK1\r\n\x04\x04>\r\n", 40));
}

}  // namespace
