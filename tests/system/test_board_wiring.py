"""The board's surroundings from a wiring file (--board), acted on and watched
through the control channel while Python programs use the pins and buses: a
button read through a wired pin and shown on the LED, a sensor on I2C checked
byte for byte in the bus log, and a register part behind an SPI chip select."""

import os
import tempfile
import time
import unittest

import harness
from harness import Board
from test_drive_layout import RawSession

WIRING = """\
# The example of the README: a button, a wire, a sensor, an SPI part.
[[button]]
name = "A"
pin = "D4"

[[wire]]
pins = ["D5", "D6"]

[[device]]
kind = "i2c-registers"
name = "sensor"
address = 0x40
registers = "0x00: 1a 2b; 0x10: 00 00"
read_only = "0x00-0x01"

[[device]]
kind = "spi-registers"
name = "gyro"
cs = "D10"
registers = "0x0f: d3"
"""


class WiredBoard(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="tavrix-wiring-")
        path = os.path.join(cls.tmp.name, "board.toml")
        with open(path, "w") as f:
            f.write(WIRING)
        cls.board = Board("--board", path)
        cls.raw = RawSession(cls.board)

    @classmethod
    def tearDownClass(cls):
        cls.board.stop()
        cls.tmp.cleanup()

    def run_ok(self, code):
        return self.raw.ok(code).decode().replace("\r\n", "\n")

    def test_a_pressed_button_reads_low_and_the_program_lights_the_led(self):
        self.run_ok("import board, digitalio\n"
                    "button = digitalio.DigitalInOut(board.D4)\n"
                    "button.switch_to_input(pull=digitalio.Pull.UP)\n"
                    "led = digitalio.DigitalInOut(board.LED)\n"
                    "led.switch_to_output()\n"
                    "def show():\n"
                    "    led.value = not button.value\n"
                    "    print(button.value)\n")
        self.assertEqual("True\n", self.run_ok("show()"))
        self.assertEqual(["0"], self.board.control("pin LED"))
        self.board.control("press A")
        self.assertEqual("False\n", self.run_ok("show()"))
        self.assertEqual(["1"], self.board.control("pin D13"))
        self.board.control("release A")
        self.assertEqual("True\n", self.run_ok("show()"))
        self.assertEqual(["0"], self.board.control("level D4") and self.board.control("pin LED"))

    def test_an_output_reaches_the_pin_it_is_wired_to(self):
        out = self.run_ok("import board, digitalio\n"
                          "src = digitalio.DigitalInOut(board.D5)\n"
                          "dst = digitalio.DigitalInOut(board.D6)\n"
                          "src.switch_to_output(value=True)\n"
                          "a = dst.value\n"
                          "src.value = False\n"
                          "print(a, dst.value)\n"
                          "src.deinit(); dst.deinit()\n")
        self.assertEqual("True False\n", out)

    def test_sensor_reads_and_writes_are_the_bytes_on_the_bus(self):
        self.board.control("i2c clear")
        self.board.control("device sensor set 0x00 1a2b")
        out = self.run_ok("import board\n"
                          "i2c = board.I2C()\n"
                          "while not i2c.try_lock(): pass\n"
                          "buf = bytearray(2)\n"
                          "i2c.writeto_then_readfrom(0x40, b'\\x00', buf)\n"
                          "i2c.writeto(0x40, b'\\x10\\x99\\x98')\n"
                          "print(i2c.scan(), buf.hex())\n"
                          "i2c.unlock()\n")
        self.assertEqual("[64] 1a2b\n", out)
        log = [line.split(" ", 1)[1] for line in self.board.control("i2c log")]
        self.assertEqual(["0x40 w 00", "0x40 r 1a2b restart stop", "0x40 w 109998 stop"], log[:3])
        # scan(): one address-only write to each address, only 0x40 answers.
        scan = log[3:]
        self.assertEqual(0x77 - 0x08 + 1, len(scan))
        self.assertEqual(["0x40 w - stop"], [line for line in scan if "nack" not in line])
        self.assertEqual(["9998"], self.board.control("device sensor get 0x10 2"))

    def test_injected_bus_errors_reach_python_as_oserror(self):
        self.board.control("i2c fail 0x40 busy 1")
        out = self.run_ok("import board\n"
                          "i2c = board.I2C()\n"
                          "while not i2c.try_lock(): pass\n"
                          "for _ in range(2):\n"
                          "    try:\n"
                          "        i2c.writeto(0x40, b'\\x00')\n"
                          "        print('ok')\n"
                          "    except OSError as e:\n"
                          "        print(e.errno)\n"
                          "i2c.unlock()\n")
        self.assertEqual("16\nok\n", out)

    def test_the_spi_part_answers_behind_its_chip_select(self):
        self.board.control("spi clear")
        out = self.run_ok("import board, digitalio\n"
                          "from orvane_bus_device.spi_device import SPIDevice\n"
                          "cs = digitalio.DigitalInOut(board.D10)\n"
                          "dev = SPIDevice(board.SPI(), cs, baudrate=1000000, polarity=1, phase=1, extra_clocks=9)\n"
                          "buf = bytearray(2)\n"
                          "with dev as spi:\n"
                          "    spi.write_readinto(b'\\x8f\\x00', buf)\n"
                          "print(buf.hex())\n"
                          "cs.deinit()\n")
        self.assertEqual("ffd3\n", out)
        log = [line.split(" ", 1)[1] for line in self.board.control("spi log")]
        transfers = [line for line in log if line.startswith("xfer")]
        self.assertIn("cs P0_27 active", log)
        self.assertIn("xfer 1000000 0x0106 cs=P0_27 mosi=8f00 miso=ffd3", transfers)
        # extra_clocks=9: two 0xFF bytes after chip select is released.
        self.assertEqual(["xfer 1000000 0x0106 cs=- mosi=ff miso=ff"] * 2, transfers[-2:])
        self.assertLess(log.index("cs P0_27 inactive"), log.index(transfers[-1]))

    def test_ctrl_c_during_a_long_transfer_returns_only_after_the_transfer_ended(self):
        # Clocked at 100 kHz, 4000 bytes take 0.32 s: Ctrl-C comes mid-way.
        self.board.control("spi clear")
        self.board.control("spi clocked on")
        try:
            code = ("import board\n"
                    "spi = board.SPI()\n"
                    "while not spi.try_lock(): pass\n"
                    "spi.configure(baudrate=100000)\n"
                    "buf = bytearray(4000)\n"
                    "try:\n"
                    "    spi.readinto(buf)\n"
                    "finally:\n"
                    "    spi.unlock()\n")
            start = len(self.board.output())
            self.board.write(code.encode() + b"\x04")
            time.sleep(0.1)
            self.board.write(b"\x03")
            reply = self.board.read_until(b"\x04>", since=start)[start:]
            # Asked the moment the program ended: the transfer is complete.
            transfers = [line for line in self.board.control("spi log") if " xfer " in line]
        finally:
            self.board.control("spi clocked off")
        self.assertIn(b"OSError: [Errno 5]", reply)
        self.assertIn(b"KeyboardInterrupt", reply)
        self.assertEqual(1, len(transfers))
        self.assertIn(" mosi=" + "00" * 4000 + " ", transfers[0])


if __name__ == "__main__":
    harness.main()
