// Safe mode: the warm-reset word, the message for every reason, the reset
// request and its guard against looping inside safe mode, and the start-up
// window.
#include <gtest/gtest.h>

#include <string>

#include <host/gpio_backend.h>

#include "ports/zephyr/boards/orvane_kestle_nrf52840_devev/board_config.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"
#include "supervisor_fixture.h"

namespace {

// Checks that a safe mode reason is carried across a warm reset in a 32-bit saved word, explained
// on the console and taken up again at start-up. The word, the message and the reset request are
// tested apart; the window tests then run the start-up wait on a board that is up. The saved word
// and the current safe mode are global and outlive a test, so tests that set them put back 0 and
// SAFE_MODE_NONE.
TEST(SafeModeWord, EncodesAndDecodesReasons) {
    // The reason sits in bits 15..8, between the marker bytes 0xAD at the top and 0xAF at the
    // bottom: SAFE_MODE_USER is 17, 0x11, which gives 0xAD0011AF.
    EXPECT_EQ(safe_mode_saved_word(SAFE_MODE_USER), 0xAD0011AFu);
    EXPECT_EQ(safe_mode_saved_word(SAFE_MODE_NONE), 0xAD0000AFu);
    struct {
        // SAFE_MODE_NONE is the answer both for a marked word with reason 0 and for a word without
        // the markers, so a caller cannot tell the two apart.
        uint32_t word;
        safe_mode_t reason;
    } const cases[] = {
        {0xAD0011AFu, SAFE_MODE_USER},
        {0xAD000AAFu, SAFE_MODE_PROGRAMMATIC},
        {0xAD0000AFu, SAFE_MODE_NONE},
        {0x00000000u, SAFE_MODE_NONE},
        {0xAC0011AFu, SAFE_MODE_NONE},  // wrong top byte
        {0xAD0011AEu, SAFE_MODE_NONE},  // wrong low byte
        {0xAD7F11AFu, SAFE_MODE_USER},  // bits 23..16 are not looked at
    };
    for (const auto &c : cases) {
        EXPECT_EQ(safe_mode_from_saved_word(c.word), c.reason) << std::hex << c.word;
    }
}

// The capture has to exist before the message is printed, and its text is taken before it goes out
// of scope.
std::string message_for(safe_mode_t reason) {
    ConsoleCapture capture;
    print_safe_mode_message(reason);
    return capture.text();
}

TEST(SafeModeMessage, EveryReasonHasItsTextAndForm) {
    const std::string head = "\r\nYou are in safe mode because:\r\n";
    const std::string crash = "Tavrix core code crashed hard. Whoops!\r\n";
    const std::string issue = "\r\nPlease file an issue with your program at https://tavrix.dev/issues.";
    const std::string tail = "\r\nPress reset to exit safe mode.\r\n";
    struct {
        // A plain number, cast at the call, so that the table pins each value to its text; a
        // reordered enum shows up here.
        int reason;
        const char *text;
        bool crash;
    } const table[] = {
        {1, "Power dipped. Make sure you are providing enough power.", false},
        {2, "Failed to write internal flash.", true},
        {3, "Heap allocation when VM not running.", true},
        {4, "Hard fault: memory access or instruction error.", true},
        {5, "Interrupt error.", true},
        {6, "Unknown reason.", true},
        {7, "NLR jump failed. Likely memory corruption.", true},
        {8, "TAVRIX drive could not be found or created.", false},
        {9, "Unable to allocate to the heap.", true},
        {10, "The `microcontroller` module was used to boot into safe mode.", false},
        {11, "Unknown reason.", true},
        {12, "Third-party firmware fatal error.", true},
        {13, "Stack overflow. Increase stack size.", false},
        {14, "Boot device must be first (interface #0).", false},
        {15, "USB devices need more endpoints than are available.", false},
        {16, "USB devices specify too many interface names.", false},
        {17, "You pressed the reset button during boot.", false},
        {18, "Internal watchdog timer expired.", false},
        {19, "Unknown reason.", true},
        {255, "Unknown reason.", true},
    };
    for (const auto &row : table) {
        // Crash reasons get two extra parts: reason 2 gives heading, crash line, text, request to
        // file an issue and closing line, while reason 1 gives heading, text and closing line.
        std::string expected = row.crash ? head + crash + row.text + issue + tail : head + row.text + tail;
        EXPECT_EQ(message_for(safe_mode_t(row.reason)), expected) << "reason " << row.reason;
    }
    EXPECT_EQ(message_for(SAFE_MODE_NONE), "");
}

class SafeModeResetTest : public ::testing::Test {
protected:
    // The last case leaves SAFE_MODE_USER set; without this a later test would start inside safe
    // mode.
    void TearDown() override { set_safe_mode(SAFE_MODE_NONE); }
};

TEST_F(SafeModeResetTest, ResetsUnlessAFailureHappensInsideSafeMode) {
    struct {
        safe_mode_t current;
        safe_mode_t requested;
        safe_mode_exit_t how;
    } const cases[] = {
        {SAFE_MODE_NONE, SAFE_MODE_NO_HEAP, safe_mode_exit_t::RESET},
        {SAFE_MODE_NONE, SAFE_MODE_GC_ALLOC_OUTSIDE_VM, safe_mode_exit_t::RESET},
        {SAFE_MODE_BROWNOUT, SAFE_MODE_INTERRUPT_ERROR, safe_mode_exit_t::RESET},
        {SAFE_MODE_NO_TAVRIX, SAFE_MODE_BROWNOUT, safe_mode_exit_t::RESET},
        {SAFE_MODE_NO_TAVRIX, SAFE_MODE_GC_ALLOC_OUTSIDE_VM, safe_mode_exit_t::HALT},
        {SAFE_MODE_USER, SAFE_MODE_NLR_JUMP_FAIL, safe_mode_exit_t::HALT},
    };
    for (const auto &c : cases) {
        set_safe_mode(c.current);
        safe_mode_t requested = c.requested;
        safe_mode_caught caught = catch_safe_mode([requested] { reset_into_safe_mode(requested); });
        EXPECT_TRUE(caught.called);
        EXPECT_EQ(caught.reason, c.requested);
        EXPECT_EQ(caught.how, c.how) << "current " << int(c.current) << ", requested " << int(c.requested);
        // The saved word is how the reason reaches the next start-up, so it is checked where a
        // reset follows.
        if (c.how == safe_mode_exit_t::RESET) {
            EXPECT_EQ(port_get_saved_word(), safe_mode_saved_word(c.requested)) << "the request outlives the reset";
        }
    }
    // The last request is still in the word; the next start-up wait would take it instead of
    // running its window.
    port_set_saved_word(0);
}

TEST(SafeModeWindow, ASavedRequestIsTakenOnceWithoutTheWindow) {
    supervisor_board_up();
    port_set_saved_word(safe_mode_saved_word(SAFE_MODE_PROGRAMMATIC));
    EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_PROGRAMMATIC);
    EXPECT_EQ(get_safe_mode(), SAFE_MODE_PROGRAMMATIC);
    // The word now holds reason 0, 0xAD0000AF, so another reset would not lead back into safe
    // mode.
    EXPECT_EQ(port_get_saved_word(), safe_mode_saved_word(SAFE_MODE_NONE));
    set_safe_mode(SAFE_MODE_NONE);
    port_set_saved_word(0);
}

TEST(SafeModeWindow, ShowsTheYellowPatternThenReleasesTheLedAndStartsNormally) {
    supervisor_board_up();
    // Zero lacks the markers, so no request is pending and the call goes through the window.
    port_set_saved_word(0);
    constexpr uint8_t kPort = TAVRIX_STATUS_LED_PORT, kPin = TAVRIX_STATUS_LED_PIN;
    static z_host_pin_change before[Z_HOST_GPIO_HISTORY_SIZE];
    // The history may already hold earlier changes of this pin, so the old count marks where the
    // new ones begin.
    size_t old_changes = z_host_gpio_history(kPort, kPin, before, Z_HOST_GPIO_HISTORY_SIZE);
    EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_NONE);
    EXPECT_EQ(get_safe_mode(), SAFE_MODE_NONE);
    static z_host_pin_change after[Z_HOST_GPIO_HISTORY_SIZE];
    size_t changes = z_host_gpio_history(kPort, kPin, after, Z_HOST_GPIO_HISTORY_SIZE);
    ASSERT_GT(changes, old_changes);
    int lit = 0;
    for (size_t i = old_changes; i < changes; i++) {
        lit += after[i].level == 1;
    }
    EXPECT_GE(lit, 1);
    EXPECT_LE(lit, 4);  // at most one flash per 250 ms of the 1000 ms window
    // -1 stands for a pin that is not driven, so the LED has been let go and not just switched
    // off.
    EXPECT_EQ(z_host_gpio_driven_level(kPort, kPin), -1);
    // The window gave back the word it found.
    EXPECT_EQ(port_get_saved_word(), 0u);
}

}  // namespace
