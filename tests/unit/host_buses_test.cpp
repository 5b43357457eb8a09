// The board's buses as the firmware's drivers see them: the I2C controller, the
// SPI controller with its asynchronous transfers, and the UART on TX/RX.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <host/i2c_backend.h>
#include <host/i2c_register_file.h>
#include <host/spi_backend.h>
#include <host/spi_register_file.h>
#include <host/uart_backend.h>
#include <zephyr/device.h>
#include <zephyr/drivers/gpio.h>
#include <zephyr/drivers/i2c.h>
#include <zephyr/drivers/spi.h>
#include <zephyr/drivers/uart.h>
#include <zephyr/kernel.h>

namespace {

// Exercises three buses that live for the whole test process, so a setting changed on one of them
// carries over into later tests unless it is put back. The first tests talk to the bare
// controllers: I2C where nobody answers, SPI and UART wired back to themselves. The later ones
// attach register-file models through small fixtures, move bytes with ordinary driver calls, then
// compare both the model's registers and the bus log. Fixtures attach on construction and detach
// on destruction. The pseudo-terminal check runs in a child process, because that attachment lasts
// for the rest of a run.
const struct device *const i2c0 = DEVICE_DT_GET(DT_NODELABEL(i2c0));
const struct device *const spi1 = DEVICE_DT_GET(DT_NODELABEL(spi1));
const struct device *const uart0 = DEVICE_DT_GET(DT_NODELABEL(uart0));

TEST(HostBusDevices, AreReadyAndFoundByName) {
    for (const struct device *dev : {i2c0, spi1, uart0}) {
        EXPECT_TRUE(device_is_ready(dev));
        EXPECT_EQ(dev, device_get_binding(dev->name));
    }
}

// The speed starts at standard, moves to fast and is read back. High speed is refused with
// -EINVAL.
TEST(HostI2c, ConfigurationIsKeptAndUnsupportedSpeedsRefused) {
    uint32_t config = 0;
    ASSERT_EQ(0, i2c_get_config(i2c0, &config));
    EXPECT_EQ(I2C_SPEED_STANDARD, I2C_SPEED_GET(config));
    ASSERT_EQ(0, i2c_configure(i2c0, I2C_MODE_CONTROLLER | I2C_SPEED_SET(I2C_SPEED_FAST)));
    ASSERT_EQ(0, i2c_get_config(i2c0, &config));
    EXPECT_EQ(I2C_SPEED_FAST, I2C_SPEED_GET(config));
    EXPECT_EQ(-EINVAL, i2c_configure(i2c0, I2C_MODE_CONTROLLER | I2C_SPEED_SET(I2C_SPEED_HIGH)));
    // Puts back the speed the test started from, which its own first check and other users of the
    // shared controller expect.
    ASSERT_EQ(0, i2c_configure(i2c0, I2C_MODE_CONTROLLER | I2C_SPEED_SET(I2C_SPEED_STANDARD)));
}

// Three routes to the same answer: a zero-length write as a bus scan sends it, a plain read, and a
// register read that writes the register number first. With no model attached at these addresses,
// each gives -EIO.
TEST(HostI2c, AddressNobodyAnswersIsNotAcknowledged) {
    uint8_t byte = 0;
    struct i2c_msg probe = {nullptr, 0, I2C_MSG_WRITE | I2C_MSG_STOP};
    EXPECT_EQ(-EIO, i2c_transfer(i2c0, &probe, 1, 0x77));
    EXPECT_EQ(-EIO, i2c_read(i2c0, &byte, 1, 0x08));
    EXPECT_EQ(-EIO, i2c_reg_read_byte(i2c0, 0x40, 0x00, &byte));
}

// One SPI configuration with the signal that reports its completion. The defaults are 1 MHz,
// controller role, 8-bit words, most significant bit first; tests change the config member before
// calling run. The signal is a member, so the object has to outlive a transfer started with it.
struct SpiTransfer {
    struct spi_config config = {1000000, SPI_OP_MODE_MASTER | SPI_WORD_SET(8) | SPI_TRANSFER_MSB, 0, {}};
    struct k_poll_signal signal;
    SpiTransfer() { k_poll_signal_init(&signal); }
    // Starts a transfer and waits for its signal; returns the start error or
    // the transfer's result.
    int run(const struct spi_buf_set *tx, const struct spi_buf_set *rx) {
        // A signal stays raised until it is reset. Without this, a second run on the same object
        // would see the previous completion and return its result at once.
        k_poll_signal_reset(&signal);
        const int started = spi_transceive_signal(spi1, &config, tx, rx, &signal);
        if (started != 0) {
            return started;
        }
        unsigned signaled = 0;
        int result = 0;
        // Up to 2000 checks with a 1 ms sleep between them, so a lost completion fails the test
        // after about two seconds instead of hanging it.
        for (int i = 0; i < 2000; ++i) {
            k_poll_signal_check(&signal, &signaled, &result);
            if (signaled) {
                return result;
            }
            k_msleep(1);
        }
        ADD_FAILURE() << "the transfer never completed";
        return -ETIMEDOUT;
    }
};

TEST(HostSpi, WithNothingSelectedMisoReadsMosiBack) {
    SpiTransfer t;
    uint8_t out[4] = {0x9F, 0x00, 0x03, 0xA5};
    uint8_t in[6];
    // The fill value differs from every expected byte, so a receive byte the driver left untouched
    // would show up. Four bytes are sent and six received: the last two clock out 0x00 and read it
    // back.
    memset(in, 0xEE, sizeof in);
    const struct spi_buf tx_buf = {out, sizeof out};
    const struct spi_buf rx_buf = {in, sizeof in};
    const struct spi_buf_set tx = {&tx_buf, 1};
    const struct spi_buf_set rx = {&rx_buf, 1};
    ASSERT_EQ(0, t.run(&tx, &rx));
    const uint8_t expected[6] = {0x9F, 0x00, 0x03, 0xA5, 0x00, 0x00};  // past the tx set: 0x00 sent
    EXPECT_EQ(0, memcmp(expected, in, sizeof in));
    EXPECT_EQ(0, spi_transceive(spi1, &t.config, &tx, &rx));
    // Without a receive set, the bytes that come back are dropped and the transfer still succeeds.
    EXPECT_EQ(0, t.run(&tx, nullptr));
}

TEST(HostSpi, ConfigurationsTheControllerCannotRunAreRefused) {
    SpiTransfer t;
    uint8_t byte = 0;
    const struct spi_buf buf = {&byte, 1};
    const struct spi_buf_set set = {&buf, 1};
    t.config.operation = SPI_OP_MODE_MASTER | SPI_WORD_SET(16);
    EXPECT_EQ(-EINVAL, t.run(&set, &set));
    t.config.operation = SPI_OP_MODE_SLAVE | SPI_WORD_SET(8);
    EXPECT_EQ(-EINVAL, t.run(&set, &set));
    // Back to a valid operation, so that the zero frequency is the only reason left for the
    // refusal below.
    t.config.operation = SPI_OP_MODE_MASTER | SPI_WORD_SET(8);
    t.config.frequency = 0;
    EXPECT_EQ(-EINVAL, spi_transceive(spi1, &t.config, &set, &set));
}

// Collects what the UART has received, in up to 100 rounds about 1 ms apart, which gives bytes
// still on their way time to arrive. It does not stop at the first empty poll. The 300-byte limit
// is checked only between rounds, so fewer bytes than that mean all the rounds are run.
std::string uart_drain(const struct device *dev) {
    std::string got;
    unsigned char c;
    for (int i = 0; i < 100 && got.size() < 300; ++i) {
        while (uart_poll_in(dev, &c) == 0) {
            got.push_back(char(c));
        }
        k_msleep(1);
    }
    return got;
}

TEST(HostUart0, LoopbackDeliversEveryByteIncludingControlCharacters) {
    // The explicit length of 6 is needed because of the embedded 0x00, where a plain C string
    // would end after three characters.
    const std::string sent("ab\x03\x00\xff\x1d", 6);
    for (char c : sent) {
        uart_poll_out(uart0, (unsigned char)c);
    }
    EXPECT_EQ(sent, uart_drain(uart0));
    EXPECT_EQ(0, uart_err_check(uart0));
}

// All 300 bytes are handed over before any is read. The values count up and wrap after 255, so
// byte 256 is 0x00 again.
TEST(HostUart0, OverflowingTheReceiveFifoLosesBytesAndReportsAnOverrun) {
    std::string sent;
    for (int i = 0; i < 300; ++i) {
        sent.push_back(char(i));
    }
    EXPECT_EQ(300, uart_fifo_fill(uart0, (const uint8_t *)sent.data(), (int)sent.size()));
    const std::string got = uart_drain(uart0);
    EXPECT_GT(sent.size(), got.size());
    // What arrived must be an unbroken start of what was sent: the bytes lost are those that came
    // once the FIFO was full, and the older ones stay as they were.
    EXPECT_EQ(sent.substr(0, got.size()), got);
    EXPECT_EQ(UART_ERROR_OVERRUN, uart_err_check(uart0));
    // Reading the error state clears it, so the overrun is reported once.
    EXPECT_EQ(0, uart_err_check(uart0));
}

TEST(HostUart0, LineSettingsAreCheckedAndKept) {
    struct uart_config cfg;
    ASSERT_EQ(0, uart_config_get(uart0, &cfg));
    EXPECT_EQ(115200u, cfg.baudrate);
    struct uart_config wanted = {9600, UART_CFG_PARITY_EVEN, UART_CFG_STOP_BITS_2, UART_CFG_DATA_BITS_7,
                                 UART_CFG_FLOW_CTRL_NONE};
    ASSERT_EQ(0, uart_configure(uart0, &wanted));
    ASSERT_EQ(0, uart_config_get(uart0, &cfg));
    EXPECT_EQ(9600u, cfg.baudrate);
    EXPECT_EQ(UART_CFG_DATA_BITS_7, cfg.data_bits);
    struct uart_config bad = wanted;
    bad.baudrate = 0;
    EXPECT_EQ(-EINVAL, uart_configure(uart0, &bad));
    // Starts again from the accepted settings, so that nine data bits are the only thing wrong
    // this time.
    bad = wanted;
    bad.data_bits = UART_CFG_DATA_BITS_9;
    EXPECT_EQ(-EINVAL, uart_configure(uart0, &bad));
    // Returns the UART to 115200 8N1, the state the first check of this test relies on.
    wanted = {115200, UART_CFG_PARITY_NONE, UART_CFG_STOP_BITS_1, UART_CFG_DATA_BITS_8, UART_CFG_FLOW_CTRL_NONE};
    ASSERT_EQ(0, uart_configure(uart0, &wanted));
}

// ---- Device models on the buses ------------------------------------------------

std::vector<std::string> i2c_lines() {
    // Turns the controller's log into text that can be compared. Cutting after the first space
    // drops the time, which differs from run to run.
    std::vector<std::string> lines;
    for (const zhost::I2cLogEntry &e : zhost::i2c_log(i2c0)) {
        const std::string line = zhost::i2c_log_line(e);
        lines.push_back(line.substr(line.find(' ') + 1));  // without the time
    }
    return lines;
}

// A sensor-like register file at 0x40 for one test.
struct SensorAt40 {
    // Sixteen registers reached through a one-byte register address, all zero at first.
    zhost::I2cRegisterFile regs{16, 1};
    SensorAt40() {
        EXPECT_EQ(0, zhost::i2c_attach(i2c0, 0x40, &regs));
        // Starts each test with an empty log, so the expected lines hold its own transfers and
        // nothing earlier.
        zhost::i2c_log_clear(i2c0);
    }
    // The destructor body runs before regs is destroyed, so the bus lets go of the model while it
    // still exists.
    ~SensorAt40() { EXPECT_EQ(0, zhost::i2c_detach(i2c0, 0x40)); }
};

TEST(HostI2cModels, RegisterFileWritesAtThePointerAndReadsAfterARepeatedStart) {
    SensorAt40 sensor;
    // The first byte sets the pointer and the rest are stored from there: 0xAA goes to register 2
    // and 0xBB to 3. Reading three bytes from register 1 therefore gives 00, AA, BB.
    const uint8_t write[] = {0x02, 0xAA, 0xBB};
    ASSERT_EQ(0, i2c_write(i2c0, write, sizeof write, 0x40));
    uint8_t reg = 0x01;
    uint8_t got[3] = {};
    ASSERT_EQ(0, i2c_write_read(i2c0, 0x40, &reg, 1, got, sizeof got));
    EXPECT_EQ(0x00, got[0]);
    EXPECT_EQ(0xAA, got[1]);
    EXPECT_EQ(0xBB, got[2]);
    const std::vector<std::string> expected = {"0x40 w 02aabb stop", "0x40 w 01", "0x40 r 00aabb restart stop"};
    EXPECT_EQ(expected, i2c_lines());
}

TEST(HostI2cModels, AddressOnlyWritesProbeAndAbsentTargetsAreNotAcknowledged) {
    SensorAt40 sensor;
    struct i2c_msg probe = {nullptr, 0, I2C_MSG_WRITE | I2C_MSG_STOP};
    EXPECT_EQ(0, i2c_transfer(i2c0, &probe, 1, 0x40));
    EXPECT_EQ(-EIO, i2c_transfer(i2c0, &probe, 1, 0x41));
    const std::vector<std::string> expected = {"0x40 w - stop", "0x41 w - stop nack"};
    EXPECT_EQ(expected, i2c_lines());
    // An address holds one model at a time, so a second one is refused while the sensor is
    // attached. Detaching where nothing is attached gives -ENOENT.
    zhost::I2cRegisterFile other(4, 1);
    EXPECT_EQ(-EADDRINUSE, zhost::i2c_attach(i2c0, 0x40, &other));
    EXPECT_EQ(-ENOENT, zhost::i2c_detach(i2c0, 0x41));
}

TEST(HostI2cModels, StopInsideATransferEndsItAndTheNextMessageStartsAgain) {
    SensorAt40 sensor;
    uint8_t a = 0x03, b = 0x04;
    // The stop flag on the first message makes the second a new write, whose byte is again a
    // register pointer. Had 0x04 been taken as data following 0x03, register 3 would hold it. The
    // log shows a stop after the last message although its flag was not set.
    struct i2c_msg msgs[2] = {{&a, 1, I2C_MSG_WRITE | I2C_MSG_STOP}, {&b, 1, I2C_MSG_WRITE}};
    ASSERT_EQ(0, i2c_transfer(i2c0, msgs, 2, 0x40));
    // Each write set the pointer: nothing was stored.
    std::vector<uint8_t> regs;
    ASSERT_TRUE(sensor.regs.get(0, 16, &regs));
    EXPECT_EQ(std::vector<uint8_t>(16, 0), regs);
    const std::vector<std::string> expected = {"0x40 w 03 stop", "0x40 w 04 stop"};
    EXPECT_EQ(expected, i2c_lines());
}

TEST(HostI2cModels, TwoByteAddressesAndReadOnlyRegistersBehaveLikeAnEepromAndASensor) {
    zhost::I2cRegisterFile eeprom(1024, 2, 0xFF);
    ASSERT_EQ(0, zhost::i2c_attach(i2c0, 0x50, &eeprom));
    const uint8_t write[] = {0x01, 0xFE, 0x11, 0x22, 0x33};  // at 0x1FE, across 0x200
    ASSERT_EQ(0, i2c_write(i2c0, write, sizeof write, 0x50));
    std::vector<uint8_t> stored;
    // Reads one byte on either side of the three written, from 0x1FD to 0x201. Both neighbours
    // still hold the 0xFF fill.
    ASSERT_TRUE(eeprom.get(0x1FD, 5, &stored));
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0x11, 0x22, 0x33, 0xFF}), stored);
    // Has to happen before the local model goes out of scope, as the controller was given its
    // address.
    EXPECT_EQ(0, zhost::i2c_detach(i2c0, 0x50));

    SensorAt40 sensor;
    ASSERT_TRUE(sensor.regs.set(0x00, {0x1A, 0x2B}));
    ASSERT_TRUE(sensor.regs.set_read_only(0x00, 2));
    // Writes to read-only registers are acknowledged and ignored, but the pointer still moves on:
    // 0x55 and 0x66 are dropped at registers 0 and 1, and 0x77 lands in register 2.
    const uint8_t overwrite[] = {0x00, 0x55, 0x66, 0x77};
    ASSERT_EQ(0, i2c_write(i2c0, overwrite, sizeof overwrite, 0x40));
    uint8_t got[3];
    uint8_t reg = 0x00;
    ASSERT_EQ(0, i2c_write_read(i2c0, 0x40, &reg, 1, got, sizeof got));
    EXPECT_EQ(0x1A, got[0]);
    EXPECT_EQ(0x2B, got[1]);
    EXPECT_EQ(0x77, got[2]);
    // Two bytes from register 15 would run past the last of the 16 registers.
    EXPECT_FALSE(sensor.regs.set(15, {1, 2}));
}

TEST(HostI2cModels, InjectedErrorsFailTransfersBeforeAnythingIsDelivered) {
    SensorAt40 sensor;
    const uint8_t write[] = {0x00, 0x99};
    ASSERT_EQ(0, zhost::i2c_inject_error(i2c0, 0x40, -EBUSY, 1));
    EXPECT_EQ(-EBUSY, i2c_write(i2c0, write, sizeof write, 0x40));
    EXPECT_EQ(0, i2c_write(i2c0, write, sizeof write, 0x40));
    // 0xFFFF matches whatever address is used, here 0x40. The count of 2 fails the next two
    // writes, and the third goes through.
    ASSERT_EQ(0, zhost::i2c_inject_error(i2c0, 0xFFFF, -EIO, 2));
    EXPECT_EQ(-EIO, i2c_write(i2c0, write, sizeof write, 0x40));
    EXPECT_EQ(-EIO, i2c_write(i2c0, write, sizeof write, 0x40));
    const uint8_t other[] = {0x00, 0x42};
    EXPECT_EQ(0, i2c_write(i2c0, other, sizeof other, 0x40));
    std::vector<uint8_t> reg;
    ASSERT_TRUE(sensor.regs.get(0, 1, &reg));
    EXPECT_EQ(0x42, reg[0]);
    const std::vector<std::string> lines = i2c_lines();
    // Five writes, five lines, failed ones included. Those show "-" in place of data, since none
    // of their bytes reached the model.
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ("0x40 w - stop busy", lines[0]);
    EXPECT_EQ("0x40 w - stop nack", lines[2]);
    // An error code the bus does not accept for injection is refused.
    EXPECT_EQ(-EINVAL, zhost::i2c_inject_error(i2c0, 0x40, -ENOMEM, 1));
}

const struct device *const gpio0 = DEVICE_DT_GET(DT_NODELABEL(gpio0));

// A register-file SPI target behind P0_26 (active low) for one test.
struct SpiSensor {
    zhost::SpiRegisterFile regs;
    SpiSensor() {
        // The select line is active low, so it is driven high before the model is attached and the
        // sensor starts out unselected.
        EXPECT_EQ(0, gpio_pin_configure(gpio0, 26, GPIO_OUTPUT_HIGH));
        EXPECT_EQ(0, zhost::spi_attach(spi1, 0, 26, false, &regs));
        zhost::spi_log_clear(spi1);
    }
    // Detaches the model while regs still exists, releases the pin, and turns the loopback on
    // again in case the test switched it off.
    ~SpiSensor() {
        EXPECT_EQ(0, zhost::spi_detach(spi1, 0, 26));
        EXPECT_EQ(0, gpio_pin_configure(gpio0, 26, GPIO_DISCONNECTED));
        EXPECT_EQ(0, zhost::spi_set_loopback(spi1, true));
    }
};

std::vector<std::string> spi_lines() {
    std::vector<std::string> lines;
    for (const zhost::SpiLogEntry &e : zhost::spi_log(spi1)) {
        const std::string line = zhost::spi_log_line(e);
        lines.push_back(line.substr(line.find(' ') + 1));
    }
    return lines;
}

TEST(HostSpiModels, TheChipSelectPicksTheTargetAndTheLogShowsEverything) {
    SpiSensor sensor;
    ASSERT_TRUE(sensor.regs.set(0x10, {0xC0, 0xFF, 0xEE}));
    SpiTransfer t;
    // With 8-bit words these two mode bits make the operation value 0x0106, as seen in the log
    // lines below.
    t.config.operation |= SPI_MODE_CPOL | SPI_MODE_CPHA;
    uint8_t out[4] = {0x90, 0, 0, 0};  // read from 0x10
    uint8_t in[4] = {};
    const struct spi_buf tx_buf = {out, sizeof out};
    const struct spi_buf rx_buf = {in, sizeof in};
    const struct spi_buf_set tx = {&tx_buf, 1};
    const struct spi_buf_set rx = {&rx_buf, 1};
    // Not selected: the loopback wire answers.
    ASSERT_EQ(0, t.run(&tx, &rx));
    EXPECT_EQ(0x90, in[0]);
    ASSERT_EQ(0, gpio_pin_set_raw(gpio0, 26, 0));
    ASSERT_EQ(0, t.run(&tx, &rx));
    ASSERT_EQ(0, gpio_pin_set_raw(gpio0, 26, 1));
    // The model answers 0xFF while the command byte is being clocked in; register contents follow
    // from the second byte on.
    EXPECT_EQ(0xFF, in[0]);
    EXPECT_EQ(0xC0, in[1]);
    EXPECT_EQ(0xFF, in[2]);
    EXPECT_EQ(0xEE, in[3]);
    const std::vector<std::string> expected = {
        "xfer 1000000 0x0106 cs=- mosi=90000000 miso=90000000",
        "cs P0_26 active",
        "xfer 1000000 0x0106 cs=P0_26 mosi=90000000 miso=ffc0ffee",
        "cs P0_26 inactive",
    };
    EXPECT_EQ(expected, spi_lines());
}

TEST(HostSpiModels, WritesReachTheTargetAndWithoutLoopbackNobodyReadsHigh) {
    SpiSensor sensor;
    ASSERT_EQ(0, zhost::spi_set_loopback(spi1, false));
    SpiTransfer t;
    uint8_t out[3] = {0x05, 0x12, 0x34};  // write 0x05, 0x06
    uint8_t in[3] = {};
    const struct spi_buf tx_buf = {out, sizeof out};
    const struct spi_buf rx_buf = {in, sizeof in};
    const struct spi_buf_set tx = {&tx_buf, 1};
    const struct spi_buf_set rx = {&rx_buf, 1};
    ASSERT_EQ(0, gpio_pin_set_raw(gpio0, 26, 0));
    // With the top bit of the command byte clear this is a write: 0x12 goes to register 5 and 0x34
    // to register 6.
    ASSERT_EQ(0, t.run(&tx, nullptr));
    ASSERT_EQ(0, gpio_pin_set_raw(gpio0, 26, 1));
    std::vector<uint8_t> regs;
    ASSERT_TRUE(sensor.regs.get(0x05, 2, &regs));
    EXPECT_EQ((std::vector<uint8_t>{0x12, 0x34}), regs);
    // The sensor is deselected again and the loopback is off, so nothing drives the line and each
    // byte reads as 0xFF.
    ASSERT_EQ(0, t.run(&tx, &rx));
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF, 0xFF}), std::vector<uint8_t>(in, in + 3));
}

TEST(HostSpiModels, InjectedErrorsCompleteTheTransferWithTheError) {
    SpiTransfer t;
    uint8_t byte = 0x01;
    const struct spi_buf buf = {&byte, 1};
    const struct spi_buf_set set = {&buf, 1};
    // The count of 1 uses the error up on the first transfer, and the second one succeeds.
    ASSERT_EQ(0, zhost::spi_inject_error(spi1, -EIO, 1));
    EXPECT_EQ(-EIO, t.run(&set, &set));
    EXPECT_EQ(0, t.run(&set, &set));
}

TEST(HostSpiModels, ALongTransferIsLoggedWithItsLengthAndItsFirstBytes) {
    zhost::spi_log_clear(spi1);
    SpiTransfer t;
    // Makes the transfer 1808 bytes longer than the log keeps. The entry records the full length
    // but only the first bytes, and the printed line ends with the number left out.
    std::vector<uint8_t> out(zhost::Z_HOST_SPI_LOG_TRANSFER_BYTES + 1808, 0x42);
    const struct spi_buf tx_buf = {out.data(), out.size()};
    const struct spi_buf_set tx = {&tx_buf, 1};
    ASSERT_EQ(0, t.run(&tx, nullptr));
    const std::vector<zhost::SpiLogEntry> log = zhost::spi_log(spi1);
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(out.size(), log[0].length);
    EXPECT_EQ(zhost::Z_HOST_SPI_LOG_TRANSFER_BYTES, log[0].mosi.size());
    const std::string line = zhost::spi_log_line(log[0]);
    EXPECT_EQ(" more 1808", line.substr(line.size() - 10));
}

TEST(HostSpiModels, AClockedTransferIsStillRunningAfterItStartsAndHoldsTheBus) {
    ASSERT_EQ(0, zhost::spi_set_clocked(spi1, true));
    SpiTransfer t;
    t.config.frequency = 8000;  // 1 ms a byte
    uint8_t out[200];
    uint8_t in[200];
    memset(out, 0x5A, sizeof out);
    memset(in, 0, sizeof in);
    const struct spi_buf tx_buf = {out, sizeof out};
    const struct spi_buf rx_buf = {in, sizeof in};
    const struct spi_buf_set tx = {&tx_buf, 1};
    const struct spi_buf_set rx = {&rx_buf, 1};
    k_poll_signal_reset(&t.signal);
    // Started directly and not through run, which would wait for completion and leave no chance to
    // look at the bus while it is busy. The 200 bytes take about 200 ms at this speed, and the
    // buffers must stay in place until the signal is raised.
    ASSERT_EQ(0, spi_transceive_signal(spi1, &t.config, &tx, &rx, &t.signal));
    // Starts at 1 so the check below passes only if k_poll_signal_check really writes 0.
    unsigned signaled = 1;
    int result = 0;
    k_poll_signal_check(&t.signal, &signaled, &result);
    EXPECT_EQ(0u, signaled);
    // A second transfer is turned away while the first is running, instead of waiting for it.
    EXPECT_EQ(-EBUSY, spi_transceive(spi1, &t.config, &tx, &rx));
    for (int i = 0; i < 3000 && !signaled; ++i) {
        k_msleep(1);
        k_poll_signal_check(&t.signal, &signaled, &result);
    }
    ASSERT_EQ(1u, signaled);
    EXPECT_EQ(0, result);
    EXPECT_EQ(0x5A, in[199]);
    // Clocked mode belongs to the controller, not to this transfer, so it is switched off for
    // whatever runs next.
    ASSERT_EQ(0, zhost::spi_set_clocked(spi1, false));
}

}  // namespace

namespace {

// In a process of its own (a death test re-runs the binary for this test
// alone): attaching the UART to a pseudo-terminal is for the whole run.
// Exit status 0 when bytes go both ways unchanged and DTR follows the host.
[[noreturn]] void uart0_on_a_pseudo_terminal() {
    // Each step that can fail has its own exit status, from 10 to 16, so the status in a failed
    // test's output tells how far the process got.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        _exit(10);
    }
    struct termios raw;
    tcgetattr(master, &raw);
    // Raw mode turns off echo, line editing, newline translation and signal characters. Otherwise
    // the terminal layer could act on the 0x03 sent below instead of passing it through.
    cfmakeraw(&raw);
    tcsetattr(master, TCSANOW, &raw);
    if (z_host_uart_attach_pty(uart0, master) != 0) {
        _exit(11);
    }
    const int host = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (host < 0) {
        _exit(12);
    }
    tcgetattr(host, &raw);
    cfmakeraw(&raw);
    tcsetattr(host, TCSANOW, &raw);
    uint32_t dtr = 0;
    // DTR is seen some time after the host end is opened, so it is polled for up to about two
    // seconds.
    for (int i = 0; i < 200 && dtr == 0; ++i) {
        k_msleep(10);
        (void)uart_line_ctrl_get(uart0, UART_LINE_CTRL_DTR, &dtr);
    }
    if (dtr != 1) {
        _exit(13);
    }
    // An array with no terminator added: sizeof gives exactly the four bytes, the final 0x00 being
    // one of them.
    const char sent[] = {'a', 0x03, 'b', 0x00};
    if (write(host, sent, sizeof sent) != (ssize_t)sizeof sent) {
        _exit(14);
    }
    std::string got;
    for (int i = 0; i < 200 && got.size() < sizeof sent; ++i) {
        unsigned char c;
        while (uart_poll_in(uart0, &c) == 0) {
            got.push_back(char(c));
        }
        k_msleep(10);
    }
    if (got != std::string(sent, sizeof sent)) {
        _exit(15);
    }
    uart_poll_out(uart0, 'z');
    char back = 0;
    for (int i = 0; i < 200 && read(host, &back, 1) != 1; ++i) {
        k_msleep(10);
    }
    // Attached, the UART's wire back to itself is gone.
    unsigned char c;
    // Succeeds only if the host read 'z' and the UART did not receive its own byte back.
    _exit(back == 'z' && uart_poll_in(uart0, &c) != 0 ? 0 : 16);
}

TEST(HostUart0DeathTest, OnAPseudoTerminalBytesGoBothWaysAndTheLoopbackIsGone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Any other exit status, or death by a signal, fails the test.
    EXPECT_EXIT(uart0_on_a_pseudo_terminal(), testing::ExitedWithCode(0), "");
}

}  // namespace
