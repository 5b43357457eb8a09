// The board's buses as the firmware's drivers see them: the I2C controller, the
// SPI controller with its asynchronous transfers, and the UART on TX/RX.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include <zephyr/device.h>
#include <zephyr/drivers/i2c.h>
#include <zephyr/drivers/spi.h>
#include <zephyr/drivers/uart.h>
#include <zephyr/kernel.h>

namespace {

const struct device *const i2c0 = DEVICE_DT_GET(DT_NODELABEL(i2c0));
const struct device *const spi1 = DEVICE_DT_GET(DT_NODELABEL(spi1));
const struct device *const uart0 = DEVICE_DT_GET(DT_NODELABEL(uart0));

TEST(HostBusDevices, AreReadyAndFoundByName) {
    for (const struct device *dev : {i2c0, spi1, uart0}) {
        EXPECT_TRUE(device_is_ready(dev));
        EXPECT_EQ(dev, device_get_binding(dev->name));
    }
}

TEST(HostI2c, ConfigurationIsKeptAndUnsupportedSpeedsRefused) {
    uint32_t config = 0;
    ASSERT_EQ(0, i2c_get_config(i2c0, &config));
    EXPECT_EQ(I2C_SPEED_STANDARD, I2C_SPEED_GET(config));
    ASSERT_EQ(0, i2c_configure(i2c0, I2C_MODE_CONTROLLER | I2C_SPEED_SET(I2C_SPEED_FAST)));
    ASSERT_EQ(0, i2c_get_config(i2c0, &config));
    EXPECT_EQ(I2C_SPEED_FAST, I2C_SPEED_GET(config));
    EXPECT_EQ(-EINVAL, i2c_configure(i2c0, I2C_MODE_CONTROLLER | I2C_SPEED_SET(I2C_SPEED_HIGH)));
    ASSERT_EQ(0, i2c_configure(i2c0, I2C_MODE_CONTROLLER | I2C_SPEED_SET(I2C_SPEED_STANDARD)));
}

TEST(HostI2c, AddressNobodyAnswersIsNotAcknowledged) {
    uint8_t byte = 0;
    struct i2c_msg probe = {nullptr, 0, I2C_MSG_WRITE | I2C_MSG_STOP};
    EXPECT_EQ(-EIO, i2c_transfer(i2c0, &probe, 1, 0x77));
    EXPECT_EQ(-EIO, i2c_read(i2c0, &byte, 1, 0x08));
    EXPECT_EQ(-EIO, i2c_reg_read_byte(i2c0, 0x40, 0x00, &byte));
}

struct SpiTransfer {
    struct spi_config config = {1000000, SPI_OP_MODE_MASTER | SPI_WORD_SET(8) | SPI_TRANSFER_MSB, 0, {}};
    struct k_poll_signal signal;
    SpiTransfer() { k_poll_signal_init(&signal); }
    // Starts a transfer and waits for its signal; returns the start error or
    // the transfer's result.
    int run(const struct spi_buf_set *tx, const struct spi_buf_set *rx) {
        k_poll_signal_reset(&signal);
        const int started = spi_transceive_signal(spi1, &config, tx, rx, &signal);
        if (started != 0) {
            return started;
        }
        unsigned signaled = 0;
        int result = 0;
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
    memset(in, 0xEE, sizeof in);
    const struct spi_buf tx_buf = {out, sizeof out};
    const struct spi_buf rx_buf = {in, sizeof in};
    const struct spi_buf_set tx = {&tx_buf, 1};
    const struct spi_buf_set rx = {&rx_buf, 1};
    ASSERT_EQ(0, t.run(&tx, &rx));
    const uint8_t expected[6] = {0x9F, 0x00, 0x03, 0xA5, 0x00, 0x00};  // past the tx set: 0x00 sent
    EXPECT_EQ(0, memcmp(expected, in, sizeof in));
    EXPECT_EQ(0, spi_transceive(spi1, &t.config, &tx, &rx));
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
    t.config.operation = SPI_OP_MODE_MASTER | SPI_WORD_SET(8);
    t.config.frequency = 0;
    EXPECT_EQ(-EINVAL, spi_transceive(spi1, &t.config, &set, &set));
}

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
    const std::string sent("ab\x03\x00\xff\x1d", 6);
    for (char c : sent) {
        uart_poll_out(uart0, (unsigned char)c);
    }
    EXPECT_EQ(sent, uart_drain(uart0));
    EXPECT_EQ(0, uart_err_check(uart0));
}

TEST(HostUart0, OverflowingTheReceiveFifoLosesBytesAndReportsAnOverrun) {
    std::string sent;
    for (int i = 0; i < 300; ++i) {
        sent.push_back(char(i));
    }
    EXPECT_EQ(300, uart_fifo_fill(uart0, (const uint8_t *)sent.data(), (int)sent.size()));
    const std::string got = uart_drain(uart0);
    EXPECT_GT(sent.size(), got.size());
    EXPECT_EQ(sent.substr(0, got.size()), got);
    EXPECT_EQ(UART_ERROR_OVERRUN, uart_err_check(uart0));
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
    bad = wanted;
    bad.data_bits = UART_CFG_DATA_BITS_9;
    EXPECT_EQ(-EINVAL, uart_configure(uart0, &bad));
    wanted = {115200, UART_CFG_PARITY_NONE, UART_CFG_STOP_BITS_1, UART_CFG_DATA_BITS_8, UART_CFG_FLOW_CTRL_NONE};
    ASSERT_EQ(0, uart_configure(uart0, &wanted));
}

}  // namespace
