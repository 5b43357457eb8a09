// The rotary encoder counting quarter steps from pin-change interrupts: the
// pins are driven from outside through the simulated GPIO ports, as a knob
// turned by hand would drive them.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include <host/gpio_backend.h>

#include "ports/zephyr/common-hal/microcontroller/pins.h"
#include "shared-bindings/rotaryio/IncrementalEncoder.h"

namespace {

// The encoder on P0_26 (A) and P0_27 (B), both pins first held low from
// outside, so the encoder starts in state 00.
struct Encoder {
    rotaryio_incrementalencoder_obj_t self{};
    Encoder() {
        EXPECT_EQ(0, z_host_gpio_set_external(0, 26, 0));
        EXPECT_EQ(0, z_host_gpio_set_external(0, 27, 0));
        EXPECT_EQ(0, common_hal_rotaryio_incrementalencoder_construct(&self, &pin_P0_26, &pin_P0_27));
    }
    ~Encoder() {
        common_hal_rotaryio_incrementalencoder_deinit(&self);
        EXPECT_EQ(0, z_host_gpio_set_external(0, 26, -1));
        EXPECT_EQ(0, z_host_gpio_set_external(0, 27, -1));
    }
    // Walks the pins through (A, B) states, one pin changing at a time.
    void turn(std::initializer_list<std::pair<int, int>> states) {
        for (auto [a, b] : states) {
            EXPECT_EQ(0, z_host_gpio_set_external(0, 26, a));
            EXPECT_EQ(0, z_host_gpio_set_external(0, 27, b));
        }
    }
};

TEST(RotaryEncoder, FourQuarterStepsCountOneStepAtDivisorFourAndTwoAtDivisorTwo) {
    for (auto [divisor, expected] : {std::pair{4, 1}, std::pair{2, 2}, std::pair{1, 4}}) {
        Encoder encoder;
        encoder.self.divisor = int8_t(divisor);
        encoder.turn({{1, 0}, {1, 1}, {0, 1}, {0, 0}});
        EXPECT_EQ(expected, encoder.self.position) << "divisor " << divisor;
        EXPECT_EQ(0, encoder.self.sub_count);
    }
}

TEST(RotaryEncoder, TheReverseOrderCountsDown) {
    Encoder encoder;
    encoder.turn({{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}});
    EXPECT_EQ(-2, encoder.self.position);
}

TEST(RotaryEncoder, ABounceBackToTheStartLeavesThePositionAlone) {
    Encoder encoder;
    encoder.turn({{1, 0}, {0, 0}, {1, 0}, {0, 0}, {0, 1}, {0, 0}});
    EXPECT_EQ(0, encoder.self.position);
    EXPECT_EQ(0, encoder.self.sub_count);
    // Three quarter steps forward are not yet a step; the fourth makes one.
    encoder.turn({{1, 0}, {1, 1}, {0, 1}});
    EXPECT_EQ(0, encoder.self.position);
    EXPECT_EQ(3, encoder.self.sub_count);
    encoder.turn({{0, 0}});
    EXPECT_EQ(1, encoder.self.position);
}

TEST(RotaryEncoder, APositionWrittenKeepsTheQuarterStepsInProgress) {
    Encoder encoder;
    encoder.turn({{1, 0}, {1, 1}});
    encoder.self.position = 10;
    encoder.turn({{0, 1}, {0, 0}});
    EXPECT_EQ(11, encoder.self.position);
}

TEST(RotaryEncoder, AfterDeinitEdgesAreNoLongerCountedAndThePinsAreFree) {
    Encoder encoder;
    common_hal_rotaryio_incrementalencoder_deinit(&encoder.self);
    EXPECT_TRUE(common_hal_rotaryio_incrementalencoder_deinited(&encoder.self));
    encoder.turn({{1, 0}, {1, 1}, {0, 1}, {0, 0}});
    EXPECT_EQ(0, encoder.self.position);
    // A new encoder on the same pins starts from the levels it finds.
    EXPECT_EQ(0, z_host_gpio_set_external(0, 26, 1));
    rotaryio_incrementalencoder_obj_t again{};
    ASSERT_EQ(0, common_hal_rotaryio_incrementalencoder_construct(&again, &pin_P0_26, &pin_P0_27));
    EXPECT_EQ(2, again.state);
    common_hal_rotaryio_incrementalencoder_deinit(&again);
}

}  // namespace
