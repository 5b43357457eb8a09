// The board wiring file: what a good file puts on the board, and how every
// kind of bad file is refused with the line that is wrong.
#include <gtest/gtest.h>

#include <string>

#include <host/board_wiring.h>
#include <host/gpio_backend.h>
#include <host/i2c_backend.h>
#include <host/spi_backend.h>
#include <zephyr/drivers/gpio.h>
#include <zephyr/drivers/i2c.h>
#include <zephyr/drivers/spi.h>

namespace {

// Feeds wiring texts to zhost::board_wiring_apply and checks the string it returns: empty when the
// text was applied, otherwise the file name, the line and the reason. For accepted text the tests
// then look at the effects, through GPIO and I2C driver calls and through the lookups by name. The
// tests act on one shared board, so devices that were placed are detached before a test ends;
// otherwise their addresses and chip selects would still be taken for the next one.
const struct device *const i2c0 = DEVICE_DT_GET(DT_NODELABEL(i2c0));
const struct device *const spi1 = DEVICE_DT_GET(DT_NODELABEL(spi1));
const struct device *const gpio0 = DEVICE_DT_GET(DT_NODELABEL(gpio0));
const struct device *const gpio1 = DEVICE_DT_GET(DT_NODELABEL(gpio1));

TEST(BoardWiring, AGoodFilePlacesWiresButtonsAndDevices) {
    const std::string text = R"(
# a sensor, an SPI part, a button and a wire
[[wire]]
pins = ["A0", "P0_28"]   # A0 = P0_04, A3 = P0_28

[[button]]
name = "go"
pin = "A1"
active = "high"

[[device]]
kind = "i2c-registers"
name = "thermo"
address = 0x48
size = 0x10
registers = "0x00: 0b 80; 0x0e: ca fe"
read_only = "0x00-0x01"

[[device]]
kind = "spi-registers"
name = "gyro"
cs = "A2"
registers = "0x0f: d3"

[spi1]
loopback = false
)";
    // An assertion that stops the test, because everything below reads what this file put on the
    // board. On failure the returned text itself shows the refused line.
    ASSERT_EQ("", zhost::board_wiring_apply("good.toml", text));

    // Pins 4 and 28 of port 0 are the two ends of the [[wire]] section. Driving 4 high and reading
    // 1 on 28, which is only an input, shows that they are joined.
    ASSERT_EQ(0, gpio_pin_configure(gpio0, 4, GPIO_OUTPUT_HIGH));
    ASSERT_EQ(0, gpio_pin_configure(gpio0, 28, GPIO_INPUT));
    EXPECT_EQ(1, gpio_pin_get_raw(gpio0, 28));
    ASSERT_EQ(0, gpio_pin_configure(gpio0, 4, GPIO_DISCONNECTED));

    const zhost::BoardButton *go = zhost::board_button("go");
    ASSERT_NE(nullptr, go);
    // "A1" names port 0 pin 5, so the button holds the resolved port and pin and not the label
    // from the file.
    EXPECT_EQ(0, go->port);
    EXPECT_EQ(5, go->pin);
    EXPECT_TRUE(go->active_high);

    // The write half of the transfer sends the register number and the read half returns the bytes
    // from there on: 0x0e gives ca and 0x0f gives fe.
    uint8_t reg = 0x0e, got[2] = {};
    ASSERT_EQ(0, i2c_write_read(i2c0, 0x48, &reg, 1, got, 2));
    EXPECT_EQ(0xCA, got[0]);
    EXPECT_EQ(0xFE, got[1]);
    const zhost::BoardDevice *thermo = zhost::board_device("thermo");
    ASSERT_NE(nullptr, thermo);
    // The section has no bus key, so the part lands on i2c0.
    EXPECT_EQ("i2c0 0x48", thermo->where);
    EXPECT_EQ(16u, thermo->registers->size());
    // With size 0x10 the last register is 0x0f. Two bytes starting there would need 0x10 as well,
    // so the whole write is refused.
    EXPECT_FALSE(thermo->registers->set(0x0f, {1, 2}));
    const zhost::BoardDevice *gyro = zhost::board_device("gyro");
    ASSERT_NE(nullptr, gyro);
    EXPECT_EQ("spi1 cs P0_30", gyro->where);
    std::vector<uint8_t> who;
    // The gyro section gives no size, so this also needs the default to reach at least register
    // 0x0f.
    ASSERT_TRUE(gyro->registers->get(0x0f, 1, &who));
    EXPECT_EQ(0xD3, who[0]);
    // Its chip select is pulled inactive: a program that has not set the
    // pin up yet does not select the part.
    EXPECT_EQ(1, z_host_gpio_level(0, 30));

    // Undoes the file's effects on pins and buses: both devices, the level on the chip select, the
    // loopback that the file turned off, and the wire. Each call must return 0, which also
    // confirms that there was something at that place.
    EXPECT_EQ(0, zhost::i2c_detach(i2c0, 0x48));
    EXPECT_EQ(0, zhost::spi_detach(spi1, 0, 30));
    EXPECT_EQ(0, z_host_gpio_set_external(0, 30, -1));
    EXPECT_EQ(0, zhost::spi_set_loopback(spi1, true));
    EXPECT_EQ(0, z_host_gpio_unwire(0, 4));
}

// One refused file: text is the whole file, and error is the complete string expected back, so a
// change of wording in a message has to be made here too.
struct BadFile {
    const char *text;
    const char *error;
};

TEST(BoardWiring, BadFilesAreRefusedNamingTheLine) {
    const BadFile cases[] = {
        {"pins = [\"D5\"]\n", "bad.toml:1: 'pins' comes before any [section]"},
        {"[[wire]]\npins = [\"D5\"]\n", "bad.toml:2: a wire joins at least two pins"},
        {"[[wire]]\npins = [\"D5\", \"D99\"]\n", "bad.toml:2: the board has no pin 'D99'"},
        {"[[wire]]\npins = \"D5\"\n", "bad.toml:2: 'pins' must be an array"},
        {"[[wire]]\npins = [\"D5\", \"D6\"\n", "bad.toml:2: an array's items are separated by commas and it ends with ] on its line"},
        {"\n[[wires]]\n", "bad.toml:2: unknown section 'wires' (known: [[wire]], [[button]], [[device]], [spi1])"},
        {"[wire]\n", "bad.toml:1: write [[wire]]: there may be several"},
        {"[spi1]\n[spi1]\n", "bad.toml:2: [spi1] appears twice"},
        {"[spi1]\nloopback = yes\n", "bad.toml:2: 'yes' is not a value (strings are written in \"quotes\")"},
        {"[spi1]\nloopback = 1\n", "bad.toml:2: 'loopback' must be true or false"},
        {"[spi1]\nloopback = true\nloopback = false\n", "bad.toml:3: 'loopback' is given twice in this section"},
        {"[spi1]\nlopback = true\n", "bad.toml:2: unknown key 'lopback' in [spi1]"},
        {"[[button]]\nname = \"b\nactive = \"low\"\n", "bad.toml:2: the string is not closed on its line"},
        {"[[button]]\nname = \"b\"\npin = \"D4\"\nactive = \"down\"\n", "bad.toml:4: 'active' must be \"low\" or \"high\""},
        {"[[device]]\naddress = 0x40\n", "bad.toml:1: 'kind' is missing"},
        {"[[device]]\nkind = \"i2c-registers\"\nadress = 0x40\n", "bad.toml:3: unknown key 'adress' in [device]"},
        {"[[device]]\nkind = \"i2c-registers\"\naddress = 0x80\n", "bad.toml:3: 'address' must be from 0 to 127"},
        {"[[device]]\nkind = \"i2c-registers\"\naddress = 0x40\nsize = 4\nregisters = \"3: 01 02\"\n",
         "bad.toml:5: '3: 01 02' does not fit the 4 registers"},
        {"[[device]]\nkind = \"i2c-registers\"\naddress = 0x40\nregisters = \"0: 1\"\n",
         "bad.toml:4: 'registers' is written \"REGISTER: HEX BYTES; ...\", not '0: 1'"},
        {"[[device]]\nkind = \"i2c-registers\"\naddress = 0x40\nread_only = \"5-2\"\n",
         "bad.toml:4: 'read_only' is written \"FIRST-LAST, REGISTER, ...\" within the registers, not '5-2'"},
        {"[[device]]\nkind = \"spi-registers\"\ncs = \"P2_00\"\n", "bad.toml:3: the board has no pin 'P2_00'"},
        {"[[device]]\nkind = \"i2c-registers\"\naddress = 0x40\nbus = \"i2c1\"\n", "bad.toml:4: the board's I2C bus is \"i2c0\""},
        {"[spi1]\nclocked = true extra\n", "bad.toml:2: unexpected 'extra' after the value"},
        {"[[wire]]\npins = [\"D5\", 7]\n", "bad.toml:2: 'pins' must be an array of strings"},
        {"[spi1]\n= 3\n", "bad.toml:2: '' is not a key (letters, digits, _ and -)"},
        {"[spi1]\njust words\n", "bad.toml:2: expected 'key = value' or a [section]"},
        {"[spi1] trailing\n", "bad.toml:1: a section header is [name] or [[name]] alone on its line"},
    };
    for (const BadFile &c : cases) {
        EXPECT_EQ(c.error, zhost::board_wiring_apply("bad.toml", c.text)) << c.text;
    }
    // An unknown kind is answered with the list of every kind the table holds.
    std::string known;
    // The expected list is built from the table itself, so adding a device kind does not break
    // this test.
    for (size_t i = 0; i < zhost::BOARD_DEVICE_KIND_COUNT; i++) {
        known += std::string(i == 0 ? "" : ", ") + zhost::BOARD_DEVICE_KINDS[i].kind;
    }
    EXPECT_EQ("bad.toml:2: unknown device kind 'lcd' (known: " + known + ")",
              zhost::board_wiring_apply("bad.toml", "[[device]]\nkind = \"lcd\"\n"));
    // Several cases above describe a device at 0x40 and fail on a later line. None of them may
    // leave a device behind at that address.
    EXPECT_EQ(nullptr, zhost::i2c_target_at(i2c0, 0x40));
}

TEST(BoardWiring, PlacesAlreadyTakenAreRefused) {
    const std::string two = "[[device]]\nkind = \"i2c-registers\"\naddress = 0x21\n"
                            "[[device]]\nkind = \"i2c-registers\"\nname = \"other\"\naddress = 0x21\n";
    EXPECT_EQ("dup.toml:7: address 0x21 is taken", zhost::board_wiring_apply("dup.toml", two));
    // The first device was placed although the file was refused at the second, so it has to be
    // detached here.
    EXPECT_EQ(0, zhost::i2c_detach(i2c0, 0x21));
    // The first device had no name key and was given "i2c-0x21". That name stays taken after the
    // detach above, and the clash is reported at the name's line, 3.
    const std::string named = "[[device]]\nkind = \"spi-registers\"\nname = \"i2c-0x21\"\ncs = \"D11\"\n";
    EXPECT_EQ("dup.toml:3: there is already a device named 'i2c-0x21'", zhost::board_wiring_apply("dup.toml", named));
    // The refusal must come before the SPI part is attached at its chip select.
    EXPECT_EQ(nullptr, zhost::spi_target_at(spi1, 0, 6));
}

TEST(BoardWiring, IntegersTakeTheUsualForms) {
    // Binary with a digit separator, 0b0111_0000, is 0x70, and 1_024 is 1024.
    const std::string text = "[[device]]\nkind = \"i2c-registers\"\nname = \"forms\"\naddress = 0b0111_0000\nsize = 1_024\n";
    ASSERT_EQ("", zhost::board_wiring_apply("forms.toml", text));
    const zhost::BoardDevice *d = zhost::board_device("forms");
    ASSERT_NE(nullptr, d);
    EXPECT_EQ("i2c0 0x70", d->where);
    EXPECT_EQ(1024u, d->registers->size());
    EXPECT_EQ(0, zhost::i2c_detach(i2c0, 0x70));
    (void)gpio1;
}

}  // namespace
