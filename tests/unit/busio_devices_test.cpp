// The bus bindings against the simulated bus models: Python programs use
// board.I2C(), board.SPI(), I2CDevice and SPIDevice, and every byte is
// checked in the models' own logs and registers, never in the firmware.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <host/gpio_backend.h>
#include <host/i2c_backend.h>
#include <host/i2c_register_file.h>
#include <host/spi_backend.h>
#include <host/spi_register_file.h>
#include <zephyr/device.h>
#include <zephyr/drivers/i2c.h>
#include <zephyr/drivers/spi.h>
#include <zephyr/kernel.h>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/objstr.h"
#include "py/ox_hal.h"
#include "py/parse.h"
#include "shared-bindings/board/__init__.h"
#include "shared-bindings/busio/SPI.h"
#include "supervisor_fixture.h"
#include "vm_fixture.h"

namespace {

// These are the controllers behind board.I2C() and board.SPI(), so what the Python programs send
// appears in their logs.
const struct device *const i2c0 = DEVICE_DT_GET(DT_NODELABEL(i2c0));
const struct device *const spi1 = DEVICE_DT_GET(DT_NODELABEL(spi1));
constexpr uint16_t SENSOR = 0x40;

using bytes = std::vector<uint8_t>;

// Each test runs a program or calls the SPI functions directly, then compares the complete log of
// the controller with an expected list. An extra message fails a test just as a missing one does.
class BusDevicesTest : public VmTest {
protected:
    // The first byte of a write selects a register and the rest are stored from there on: {0x10,
    // 1, 2, 3} fills 0x10 to 0x12. A read goes on from where the last access stopped.
    zhost::I2cRegisterFile sensor{256, 1};
    zhost::SpiRegisterFile spi_target;

    void SetUp() override {
        VmTest::SetUp();
        ASSERT_EQ(0, zhost::i2c_attach(i2c0, SENSOR, &sensor));
        ASSERT_EQ(0, zhost::spi_attach(spi1, 1, 8, false, &spi_target));  // chip select D5, active low
        // The logs are cleared last, so that earlier traffic cannot appear in the exact
        // comparisons.
        zhost::i2c_log_clear(i2c0);
        zhost::spi_log_clear(spi1);
    }
    // The controllers were given the addresses of this object's members, so both models are
    // detached before the members go away. The injected error and the clocked mode are reset here
    // too, which also covers a test that stopped halfway.
    void TearDown() override {
        EXPECT_EQ(0, zhost::i2c_detach(i2c0, SENSOR));
        EXPECT_EQ(0, zhost::spi_detach(spi1, 1, 8));
        (void)zhost::i2c_inject_error(i2c0, 0xFFFF, 0, 0);
        (void)zhost::spi_set_clocked(spi1, false);
        VmTest::TearDown();
    }

    // Runs src as a module; answers repr(result), or "raised <type>: <text>".
    std::string run(const char *src) {
        // Each call gets a new dictionary, so programs share no names, and each has to set result
        // itself.
        ox_obj_t globals = ox_obj_new_dict(4);
        ox_obj_t result = OX_OBJ_NULL;
        ox_obj_t *out = &result;
        vm_raised r = vm_catch([&] {
            // Globals and locals are the same dictionary, as at module level, so the program's
            // assignments can be found in it afterwards.
            OX_STATE_THREAD(dict_globals) = OX_OBJ_TO_PTR<ox_obj_dict_t>(globals);
            OX_STATE_THREAD(dict_locals) = OX_OBJ_TO_PTR<ox_obj_dict_t>(globals);
            qstr file = qstr_from_str("t.py");
            ox_lexer_t *lex = ox_lexer_new_from_str_len(file, src, std::strlen(src), 0);
            ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
            ox_call_function_0(ox_compile(&tree, file, false));
            // A program that never assigns result answers "None".
            ox_map_elem_t *e = ox_map_lookup(ox_obj_dict_get_map(globals), OX_OBJ_NEW_QSTR(qstr_from_str("result")),
                                             OX_MAP_LOOKUP);
            *out = e != nullptr ? e->value : ox_const_none;
        });
        if (r.type != nullptr) {
            return std::string("raised ") + qstr_str(r.type->name) + ": " + r.message;
        }
        // The repr keeps bytes, numbers and None apart, and expected strings are written in that
        // form.
        return vm_print_to_string(result, PRINT_REPR);
    }

    // The I2C log as (address, r/w, flags, bytes) rows.
    struct message {
        uint16_t addr;
        bool read, restart, stop;
        int result;
        bytes data;
        // Compares member by member, which lets whole vectors be checked with one EXPECT_EQ.
        bool operator==(const message &) const = default;
    };
    static std::vector<message> i2c_messages() {
        std::vector<message> out;
        for (const zhost::I2cLogEntry &e : zhost::i2c_log(i2c0)) {
            out.push_back({e.addr, e.read, e.restart, e.stop, e.result, e.data});
        }
        return out;
    }
    // Asks the model directly instead of reading over the bus, so the check adds no message to the
    // log.
    bytes registers(size_t reg, size_t count) const {
        bytes out;
        EXPECT_TRUE(sensor.get(reg, count, &out));
        return out;
    }
};

// Ends with the lock held, so each program built on it has to unlock when it is done.
const char *const LOCKED_I2C = "import board\ni2c = board.I2C()\nwhile not i2c.try_lock():\n    pass\n";

TEST_F(BusDevicesTest, ScanFindsTheSensorAndProbesWithAddressOnlyWrites) {
    std::string program =
        std::string(LOCKED_I2C) + "result = (i2c.scan(), i2c.probe(0x40), i2c.probe(0x41 + 256))\ni2c.unlock()\n";
    EXPECT_EQ("([64], True, False)", run(program.c_str()));
    std::vector<message> log = i2c_messages();
    // Every address from 0x08 to 0x77 once, then the two probes (0x141 is 0x41).
    ASSERT_EQ(size_t(0x77 - 0x08 + 1 + 2), log.size());
    for (size_t i = 0; i < log.size(); i++) {
        // The first 0x70 entries are the scan in rising order, entry 0x70 is the probe of the
        // sensor and the last is the probe of 0x41.
        uint16_t want = i < 0x70 ? uint16_t(0x08 + i) : i == 0x70 ? 0x40 : 0x41;
        EXPECT_EQ(want, log[i].addr);
        EXPECT_FALSE(log[i].read);
        EXPECT_TRUE(log[i].stop);
        EXPECT_TRUE(log[i].data.empty());
        // An address without a device fails with -EIO on the bus, yet the program sees no
        // exception: scan leaves the address out and probe answers False.
        EXPECT_EQ(want == SENSOR ? 0 : -EIO, log[i].result);
    }
}

TEST_F(BusDevicesTest, WritesReadsAndRepeatedStartReachTheRegisterFile) {
    ASSERT_TRUE(sensor.set(0x00, {0x12, 0x34, 0x56}));
    std::string program = std::string(LOCKED_I2C) +
                          "i2c.writeto(0x40, bytes([0x10, 1, 2, 3, 4]), start=0, end=-1)\n"
                          "i2c.writeto(0x40, b'')\n"
                          "got = bytearray(4)\n"
                          "i2c.writeto_then_readfrom(0x40, b'\\x7f\\x00', got, out_start=1, in_end=2)\n"
                          "more = bytearray(3)\n"
                          "i2c.readfrom_into(0x40, more, start=1)\n"
                          "i2c.unlock()\n"
                          "result = (bytes(got), bytes(more))\n";
    // The repr prints 0x34 as 4 and 0x56 as V. out_start=1 drops the 0x7f, so register 0 is
    // selected and got receives 0x12 0x34 in its first two places; the next read goes on at
    // register 2 and fills more from index 1.
    EXPECT_EQ("(b'\\x124\\x00\\x00', b'\\x00V\\x00')", run(program.c_str()));
    EXPECT_EQ(bytes({1, 2, 3}), registers(0x10, 3));
    EXPECT_EQ(bytes({0x00}), registers(0x13, 1)) << "the byte past end was not to be sent";
    // The empty write still appears as a message with no data. The third and fourth rows belong to
    // one call: no stop after the register number, then a restart for the read.
    std::vector<message> want = {
        {SENSOR, false, false, true, 0, {0x10, 1, 2, 3}},
        {SENSOR, false, false, true, 0, {}},
        {SENSOR, false, false, false, 0, {0x00}},
        {SENSOR, true, true, true, 0, {0x12, 0x34}},
        {SENSOR, true, false, true, 0, {0x56, 0x00}},
    };
    EXPECT_EQ(want, i2c_messages());
}

TEST_F(BusDevicesTest, FailedTransfersRaiseOSErrorWithTheirNumbers) {
    std::string program = std::string(LOCKED_I2C) +
                          "def errno_of(f):\n"
                          "    try:\n        f()\n    except OSError as e:\n        return e.errno\n"
                          "result = []\n"
                          "result.append(errno_of(lambda: i2c.writeto(0x40, b'x')))\n"
                          "result.append(errno_of(lambda: i2c.readfrom_into(0x40, bytearray(1))))\n"
                          "result.append(errno_of(lambda: i2c.writeto(0x41, b'x')))\n"
                          "result.append(i2c.probe(0x40))\n"
                          "i2c.unlock()\n";
    // Has to be in place before the program runs, since its first transfer is the one meant to
    // fail. OSError carries the positive number, so -EBUSY arrives as 16 and -EIO as 5.
    ASSERT_EQ(0, zhost::i2c_inject_error(i2c0, SENSOR, -EBUSY, 1));
    // Busy once, then a read of the working sensor, then an address nobody
    // answers.
    EXPECT_EQ("[16, None, 5, True]", run(program.c_str()));
}

TEST_F(BusDevicesTest, I2CDeviceProbesLocksAndPassesItsSelections) {
    // Register 0x20 holds 0xA1 and 0x21 holds 0xA2, so the bytes in buf show which register each
    // read began at.
    ASSERT_TRUE(sensor.set(0x20, {0xA1, 0xA2}));
    const char *program =
        "import board\n"
        "from orvane_bus_device.i2c_device import I2CDevice\n"
        "dev = I2CDevice(board.I2C(), 0x40)\n"
        "buf = bytearray(3)\n"
        "with dev:\n"
        "    held = board.I2C().try_lock()\n"
        "    dev.write(b'\\x20\\x55', end=1)\n"
        "    dev.readinto(buf, start=1)\n"
        "    dev.write_then_readinto(b'\\x21', buf, in_end=1)\n"
        "free = board.I2C().try_lock()\n"
        "board.I2C().unlock()\n"
        "try:\n"
        "    I2CDevice(board.I2C(), 0x41)\n"
        "    missing = None\n"
        "except ValueError as e:\n"
        "    missing = str(e)\n"
        "result = (held, free, bytes(buf), missing)\n";
    // The lock cannot be taken inside the with block and is free after it. readinto puts A1 A2 at
    // index 1 and 2, then the combined call puts A2 from register 0x21 at index 0.
    EXPECT_EQ("(False, True, b'\\xa2\\xa1\\xa2', 'No I2C device at address: 0x41')", run(program));
    // The first and last rows are the address-only probes that the constructor makes. end=1 keeps
    // the 0x55 out of the second row.
    std::vector<message> want = {
        {SENSOR, false, false, true, 0, {}},
        {SENSOR, false, false, true, 0, {0x20}},
        {SENSOR, true, false, true, 0, {0xA1, 0xA2}},
        {SENSOR, false, false, false, 0, {0x21}},
        {SENSOR, true, true, true, 0, {0xA2}},
        {0x41, false, false, true, -EIO, {}},
    };
    EXPECT_EQ(want, i2c_messages());
}

// The SPI log's transfers as (frequency, operation, chip selects, MOSI).
struct transfer {
    uint32_t frequency;
    uint32_t operation;
    std::vector<std::string> selected;
    bytes mosi;
    bool operator==(const transfer &) const = default;
};
std::vector<transfer> spi_transfers() {
    std::vector<transfer> out;
    for (const zhost::SpiLogEntry &e : zhost::spi_log(spi1)) {
        // Entries of other kinds are dropped, so only the transfers count in the comparison.
        if (e.what == zhost::SpiLogEntry::kind::transfer) {
            out.push_back({e.frequency, e.operation, e.selected, e.mosi});
        }
    }
    return out;
}

TEST_F(BusDevicesTest, SPIDeviceConfiguresSelectsAndSendsItsExtraClocks) {
    ASSERT_TRUE(spi_target.set(0x05, {0x5A, 0xC3}));
    const char *program =
        "import board, digitalio\n"
        "from orvane_bus_device.spi_device import SPIDevice\n"
        "cs = digitalio.DigitalInOut(board.D5)\n"
        "dev = SPIDevice(board.SPI(), cs, baudrate=1000000, polarity=1, phase=1, extra_clocks=9)\n"
        "idle = cs.value\n"
        "got = bytearray(3)\n"
        "with dev as spi:\n"
        "    selected = cs.value\n"
        "    spi.write_readinto(b'\\x85\\x00\\x00', got)\n"
        "    frequency = spi.frequency\n"
        "result = (idle, selected, cs.value, bytes(got), frequency, board.SPI().try_lock())\n"
        "board.SPI().unlock()\n";
    // The answer to 0x85 starts one byte late: 0xFF comes back while the command goes out, then
    // 0x5A, printed as Z, and 0xC3 from registers 0x05 and 0x06. The final True shows that the
    // with block released the lock.
    EXPECT_EQ("(True, False, True, b'\\xffZ\\xc3', 1000000, True)", run(program));
    // 8-bit words, clock idle high (CPOL), second-edge sampling (CPHA).
    const uint32_t mode_3 = SPI_WORD_SET(8) | SPI_MODE_CPOL | SPI_MODE_CPHA;
    // Nine extra clocks are rounded up to two whole bytes of 0xFF, sent after the chip select has
    // been released, so their selected lists are empty.
    std::vector<transfer> want = {
        {1000000, mode_3, {"P1_08"}, {0x85, 0x00, 0x00}},
        {1000000, mode_3, {}, {0xFF}},
        {1000000, mode_3, {}, {0xFF}},
    };
    EXPECT_EQ(want, spi_transfers());
}

TEST_F(BusDevicesTest, ATransferInterruptedByCtrlCEndsBeforeTheCallReturns) {
    // With clocking on, a transfer takes its real bus time, which leaves a moment in which Ctrl-C
    // can arrive.
    ASSERT_EQ(0, zhost::spi_set_clocked(spi1, true));
    // The register file's chip select held inactive: MISO is MOSI looped back.
    ASSERT_EQ(0, z_host_gpio_set_external(1, 8, 1));
    static busio_spi_obj_t spi;
    common_hal_busio_spi_construct_from_device(&spi, spi1);
    ASSERT_TRUE(common_hal_busio_spi_try_lock(&spi));
    // 300 bytes at 20 kHz take 120 ms; Ctrl-C comes after 20.
    ASSERT_TRUE(common_hal_busio_spi_configure(&spi, 20000, 0, 0, 8));
    constexpr size_t LEN = 300;
    // The input starts as 0xEE so that bytes the controller never wrote differ from the counting
    // pattern sent.
    std::vector<uint8_t> out(LEN), in(LEN, 0xEE);
    for (size_t i = 0; i < LEN; i++) {
        out[i] = uint8_t(i);
    }
    std::thread host([] {
        k_msleep(20);
        ox_sched_keyboard_interrupt();
    });
    bool ok = common_hal_busio_spi_transfer(&spi, out.data(), in.data(), LEN);
    // Whatever the controller still had to write must be in the buffer now:
    // the transfer is logged as finished and every byte came back.
    std::vector<transfer> log = spi_transfers();
    // Joined after the log was copied, so that waiting cannot hide a transfer still running, and
    // before the first ASSERT, because destroying a std::thread that was not joined ends the
    // process.
    host.join();
    EXPECT_FALSE(ok) << "a transfer during which Ctrl-C came reports failure";
    ASSERT_EQ(1u, log.size()) << "the transfer was still running when the call returned";
    EXPECT_EQ(out, log[0].mosi);
    EXPECT_EQ(out, in);
    // The transfer reports the interrupt only through its return value. The exception stays
    // pending and is raised and taken up here.
    vm_raised raised = vm_catch([] { ox_handle_pending(true); });
    EXPECT_EQ(&ox_type_KeyboardInterrupt, raised.type);
    common_hal_busio_spi_unlock(&spi);
    // Gives the pin back to the models, since TearDown does not reset its level.
    EXPECT_EQ(0, z_host_gpio_set_external(1, 8, -1));
}

// Between runs (a display refresh, say) there is no collected heap: the fill
// buffer comes from the outer heap, and asking the collected heap would reset
// the board.
TEST(BusWithoutAnInstance, AReadWithAFillByteTakesItsBufferFromTheOuterHeap) {
    // The test uses no VmTest fixture, and this confirms that the collected heap really is absent
    // before the read.
    ASSERT_FALSE(gc_alloc_possible());
    // These are static so that the lambda below can use them with an empty capture list.
    static busio_spi_obj_t spi;
    static uint8_t in[5];
    static bool ok;
    common_hal_busio_spi_construct_from_device(&spi, spi1);
    ASSERT_TRUE(common_hal_busio_spi_try_lock(&spi));
    ASSERT_EQ(0, z_host_gpio_set_external(1, 8, 1));  // nothing selected: MISO is MOSI
    safe_mode_caught caught = catch_safe_mode([] { ok = common_hal_busio_spi_read(&spi, in, sizeof in, 0x3C); });
    EXPECT_FALSE(caught.called) << "safe mode " << int(caught.reason);
    EXPECT_TRUE(ok);
    // With MISO looped back, five bytes of 0x3C show that the fill byte was really sent and its
    // echo stored.
    EXPECT_EQ(bytes(5, 0x3C), bytes(in, in + 5));
    EXPECT_EQ(0, z_host_gpio_set_external(1, 8, -1));
    common_hal_busio_spi_unlock(&spi);
}

}  // namespace
