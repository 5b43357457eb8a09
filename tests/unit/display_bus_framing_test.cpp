// What the display buses put on the wire, read from the simulated buses'
// own logs: 9-bit words on a 3-wire SPI bus, control bytes on I2C.
#include <host/board_pins.h>
#include <host/gpio_backend.h>
#include <host/i2c_backend.h>
#include <host/spi_backend.h>
#include <zephyr/drivers/i2c.h>
#include <zephyr/drivers/spi.h>

#include <vector>

#include "shared-module/displayio/__init__.h"
#include "tests/unit/displayio_fixture.h"

namespace {

// Acknowledges everything, as a display controller does.
class AnyTarget : public zhost::I2cTarget {
public:
    bool start(bool) override { return true; }
    bool write(uint8_t) override { return true; }
    uint8_t read() override { return 0xFF; }
    void stop() override {}
};

class DisplayBusFramingTest : public DisplayioTest {
protected:
    void TearDown() override {
        common_hal_displayio_release_displays();
        (void)zhost::i2c_detach(i2c0(), 0x3C);
        DisplayioTest::TearDown();
    }
    static const struct device *spi1() { return DEVICE_DT_GET(DT_NODELABEL(spi1)); }
    static const struct device *i2c0() { return DEVICE_DT_GET(DT_NODELABEL(i2c0)); }

    // MOSI bytes of every transfer since the log was cleared, in order.
    static std::vector<std::vector<uint8_t>> spi_transfers() {
        std::vector<std::vector<uint8_t>> out;
        for (const zhost::SpiLogEntry &e : zhost::spi_log(spi1())) {
            if (e.what == zhost::SpiLogEntry::kind::transfer) {
                out.push_back(e.mosi);
            }
        }
        return out;
    }
};

TEST_F(DisplayBusFramingTest, ThreeWireCommandIsANineBitWordPaddedAndEndedWithAChipSelectPulse) {
    ASSERT_EQ(run("import board, fourwire\nbus = fourwire.FourWire(board.SPI(), chip_select=board.D6)\n").type, nullptr);
    uint8_t cs_port = 0, cs_pin = 0;
    ASSERT_TRUE(zhost::board_pin_lookup("D6", &cs_port, &cs_pin));
    zhost::spi_log_clear(spi1());
    std::vector<z_host_pin_change> before(Z_HOST_GPIO_HISTORY_SIZE);
    size_t changes_before = z_host_gpio_history(cs_port, cs_pin, before.data(), before.size());
    ASSERT_EQ(run("bus.send(0x2C, b'')\n").type, nullptr);
    EXPECT_EQ(spi_transfers(), (std::vector<std::vector<uint8_t>>{{0x16, 0x00}}));
    std::vector<z_host_pin_change> after(Z_HOST_GPIO_HISTORY_SIZE);
    size_t changes = z_host_gpio_history(cs_port, cs_pin, after.data(), after.size());
    std::vector<int> levels;
    for (size_t i = changes_before; i < changes; i++) {
        levels.push_back(after[i].level);
    }
    // Selected, the pulse after the padded byte, selected again, released.
    EXPECT_EQ(levels, (std::vector<int>{0, 1, 0, 1}));
}

TEST_F(DisplayBusFramingTest, ThreeWireDataWordsRunOnAcrossBytes) {
    ASSERT_EQ(run("import board, fourwire\nbus = fourwire.FourWire(board.SPI(), chip_select=board.D6)\n").type, nullptr);
    zhost::spi_log_clear(spi1());
    // Command 0x2A alone: 0 0010 1010 and padding. Then data 00 00 00 EF as
    // the words 1 0000 0000, three times, and 1 1110 1111: 36 bits, packed
    // most significant first into five bytes, the last padded with zeros.
    ASSERT_EQ(run("bus.send(0x2A, b'\\x00\\x00\\x00\\xef')\n").type, nullptr);
    EXPECT_EQ(spi_transfers(),
              (std::vector<std::vector<uint8_t>>{{0x15, 0x00}, {0x80, 0x40, 0x20, 0x1E, 0xF0}}));
}

TEST_F(DisplayBusFramingTest, I2cCommandsAndDataCarryTheirControlBytes) {
    AnyTarget target;
    ASSERT_EQ(zhost::i2c_attach(i2c0(), 0x3C, &target), 0);
    ASSERT_EQ(run("import board, i2cdisplaybus\nbus = i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=0x3C)\n")
                  .type,
              nullptr);
    zhost::i2c_log_clear(i2c0());
    ASSERT_EQ(run("bus.send(0xAE, b'\\xd5')\n").type, nullptr);
    ox_obj_t bus = OX_OBJ_FROM_PTR(&display_buses[0]);
    ASSERT_TRUE(common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(bus));
    const uint8_t data[] = {0x01, 0x02};
    common_hal_i2cdisplaybus_i2cdisplaybus_send(bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED, data, 2);
    common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(bus);
    std::vector<std::vector<uint8_t>> writes;
    for (const zhost::I2cLogEntry &e : zhost::i2c_log(i2c0())) {
        EXPECT_EQ(e.addr, 0x3C);
        writes.push_back(e.data);
    }
    EXPECT_EQ(writes, (std::vector<std::vector<uint8_t>>{{0x80, 0xAE}, {0x80, 0xD5}, {0x40, 0x01, 0x02}}));
}

}  // namespace
