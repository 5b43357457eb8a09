"""The board's hardware modules on the running simulator: pins read and
driven through the control channel, the bus singletons across runs, the
non-volatile bytes across a reset and a restart, microcontroller.reset,
an unbalanced enable_interrupts, and a sleep ended by Ctrl-C."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

import harness
from test_drive_layout import GUIDANCE_END, DriveImage, RawSession


README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
CONTROL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "tavrix-control")


def readme_blocks(heading, count):
    """The first `count` indented blocks after `heading` in the README, as
    text without their indentation."""
    with open(README) as f:
        lines = f.read().split(heading, 1)[1].split("\n")
    blocks = []
    i = 0
    while len(blocks) < count:
        while not lines[i].startswith("    "):
            i += 1
        block = []
        while i < len(lines) and (not lines[i] or lines[i].startswith("    ")):
            block.append(lines[i][4:])
            i += 1
        blocks.append("\n".join(block).strip() + "\n")
    return blocks


class HardwareOnTheBoard(unittest.TestCase):
    def setUp(self):
        self.image = DriveImage()

    def tearDown(self):
        self.image.cleanup()

    def test_pins_against_the_simulated_ports(self):
        with self.image.boot() as board:
            board.read_until(GUIDANCE_END)
            raw = RawSession(board)
            raw.ok("import board, digitalio\n"
                   "out = digitalio.DigitalInOut(board.D5)\n"
                   "out.switch_to_output(value=True)\n"
                   "button = digitalio.DigitalInOut(board.PUSH_BUTTON_SWITCH)\n"
                   "button.switch_to_input(pull=digitalio.Pull.UP)")
            # What the program drives is what the port drives.
            self.assertEqual(["1"], board.control("pin P1_08"))
            raw.ok("out.value = False")
            self.assertEqual(["0"], board.control("pin P1_08"))
            raw.ok("out.switch_to_input()")
            self.assertEqual(["z"], board.control("pin P1_08"))
            # A pressed button pulls its pin low; released, the pull-up wins.
            self.assertTrue(raw.value("button.value"))
            board.control("pin P1_02 set 0")
            self.assertFalse(raw.value("button.value"))
            board.control("pin P1_02 set z")
            self.assertTrue(raw.value("button.value"))
            raw.ok("button.pull = digitalio.Pull.DOWN")
            self.assertFalse(raw.value("button.value"))
            board.control("pin P1_02 set 1")
            self.assertTrue(raw.value("button.value"))

    def ask(self, board, *requests):
        result = subprocess.run([sys.executable, CONTROL, board.control_path] + list(requests),
                                capture_output=True, timeout=30)
        self.assertEqual(0, result.returncode, result.stderr)
        return result.stdout.decode().split("\n")[:-1]

    def settles_at(self, board, request, answer):
        deadline = time.monotonic() + 5
        while self.ask(board, request) != [answer] and time.monotonic() < deadline:
            time.sleep(0.02)
        return self.ask(board, request)

    def start_program(self, board, code):
        board.read_until(GUIDANCE_END)
        RawSession(board).write_files({"/code.py": code.encode()})
        board.exchange(b"\x02", b">>> ")
        start = len(board.output())
        board.write(b"\x04")
        board.read_until(b"code.py output:", since=start)
        return start

    def test_the_readme_button_lights_the_led(self):
        code, = readme_blocks("**A button that lights the LED.**", 1)
        self.assertIn("PUSH_BUTTON_SWITCH", code)
        with self.image.boot() as board:
            self.start_program(board, code)
            self.assertEqual(["0"], self.settles_at(board, "pin P1_09", "0"))
            self.ask(board, "pin P1_02 set 0")
            self.assertEqual(["1"], self.settles_at(board, "pin P1_09", "1"))
            self.ask(board, "pin P1_02 set z")
            self.assertEqual(["0"], self.settles_at(board, "pin P1_09", "0"))
            self.assertGreaterEqual(len(self.ask(board, "led")), 4)

    def test_the_readme_sensor_is_read_on_each_press(self):
        wiring, code = readme_blocks("**A sensor read over I2C when a button is pressed.**", 2)
        wiring_path = os.path.join(self.image._dir.name, "board.toml")
        with open(wiring_path, "w") as f:
            f.write(wiring)
        with harness.Board("--flash", self.image.path, "--board", wiring_path) as board:
            start = self.start_program(board, code)
            self.ask(board, "press go")
            board.read_until(b"temperature 23.0 humidity 45.0\r\n", since=start)
            self.assertEqual(["1"], self.settles_at(board, "pin P1_09", "1"))
            self.ask(board, "release go")
            self.assertEqual(["0"], self.settles_at(board, "pin P1_09", "0"))
            self.ask(board, "device sensor set 0x00 01 04")
            self.ask(board, "press go")
            board.read_until(b"temperature 26.0 humidity 45.0\r\n", since=start)
            # The read-only registers kept their values; the bus saw the
            # probe, then per press a register write and a repeated-start read.
            self.assertEqual(["010401c2"], [l.lower() for l in self.ask(board, "device sensor get 0x00 4")])
            log = [line.split(" ", 1)[1] for line in self.ask(board, "i2c log")]
            self.assertEqual(["0x40 w - stop", "0x40 w 00", "0x40 r 00e601c2 restart stop",
                              "0x40 w 00", "0x40 r 010401c2 restart stop"], log)

    def test_an_encoder_left_at_the_end_of_a_run_is_released_with_the_heap(self):
        with self.image.boot() as board:
            board.read_until(GUIDANCE_END)
            RawSession(board).write_files({"/code.py": b"import board, rotaryio\n"
                                                        b"enc = rotaryio.IncrementalEncoder(board.D9, board.D10)\n"
                                                        b"print('made', enc.position)\n"})
            board.exchange(b"\x02", b">>> ")
            out = board.exchange(b"\x04", GUIDANCE_END)
            self.assertIn(b"made 0", out)
            # Edges on the pins after the run reach no callback of the old
            # heap; a new run counts with an encoder of its own.
            for level in ("0", "1", "0", "1", "z"):
                board.control("pin P0_26 set " + level)
                board.control("pin P0_27 set " + level)
            board.control("pin P0_26 set 0")
            board.control("pin P0_27 set 0")
            raw = RawSession(board)
            raw.ok("import board, rotaryio\nenc = rotaryio.IncrementalEncoder(board.D9, board.D10)")
            for a, b in (("1", "0"), ("1", "1"), ("0", "1"), ("0", "0")):
                board.control("pin P0_26 set " + a)
                board.control("pin P0_27 set " + b)
            self.assertEqual(1, raw.value("enc.position"))
            self.assertIsNone(board.proc.poll())

    def test_bus_objects_and_their_locks_outlive_a_run(self):
        with self.image.boot() as board:
            first = board.read_until(GUIDANCE_END)
            RawSession(board).write_files({"/code.py": b"import board\ni2c = board.I2C()\n"
                                                        b"print('bus', id(i2c), i2c.try_lock(), id(board.SPI()))\n"})
            board.exchange(b"\x02", b">>> ")
            runs = []
            for _ in range(2):
                out = harness.strip_titles(board.exchange(b"\x04", GUIDANCE_END))
                line = [l for l in out.split(b"\r\n") if l.startswith(b"bus ")]
                self.assertEqual(1, len(line), out)
                runs.append(line[0].split())
            # The same objects in both runs; the lock the first run kept is
            # still held in the second.
            self.assertEqual(runs[0][1], runs[1][1])
            self.assertEqual(runs[0][3], runs[1][3])
            self.assertEqual([b"True", b"False"], [runs[0][2], runs[1][2]])
            self.assertNotIn(b"Traceback", first)

    def test_nvm_survives_reset_and_restart_and_reset_flushes_the_drive(self):
        with self.image.boot() as board:
            first = board.read_until(GUIDANCE_END)
            raw = RawSession(board)
            raw.ok("import microcontroller\nmicrocontroller.nvm[0:3] = b'abc'\nmicrocontroller.nvm[8191] = 7")
            # A file written just before the reset reaches the flash: the
            # reset flushes the drive first.
            raw.ok("import storage\nstorage.remount('/', readonly=False)\n"
                   "with open('/late.txt', 'wb') as f:\n f.write(b'late')")
            start = len(board.output())
            board.write(b"microcontroller.reset()\x04")
            board.read_until(GUIDANCE_END, since=start)
            raw = RawSession(board)
            self.assertEqual(b"abc", raw.value("bytes(__import__('microcontroller').nvm[0:3])"))
            self.assertEqual(b"late", raw.value("open('/late.txt', 'rb').read()"))
            self.assertNotIn(b"Traceback", first)
        with self.image.boot() as board:
            board.read_until(GUIDANCE_END)
            raw = RawSession(board)
            self.assertEqual([97, 98, 99, 255, 7], raw.value(
                "[__import__('microcontroller').nvm[i] for i in (0, 1, 2, 3, 8191)]"))

    def test_unbalanced_enable_interrupts_resets_the_board(self):
        with self.image.boot() as board:
            board.read_until(GUIDANCE_END)
            raw = RawSession(board)
            raw.ok("import microcontroller\nmicrocontroller.disable_interrupts()\n"
                   "microcontroller.disable_interrupts()\nmicrocontroller.enable_interrupts()\n"
                   "microcontroller.enable_interrupts()")
            start = len(board.output())
            board.write(b"microcontroller.enable_interrupts()\x04")
            # The board restarts from power-up on the same console, in the
            # safe mode asked for: the request survives the warm reset in the
            # retained RAM.
            again = board.read_until(GUIDANCE_END, since=start)[start:]
            self.assertIn(b"You are in safe mode because:\r\nTavrix core code crashed hard. Whoops!\r\n"
                          b"Interrupt error.\r\n", again)
            self.assertNotIn(b"code.py output:", again)
            self.assertIsNone(board.proc.poll())

    def test_on_next_reset_picks_the_mode_of_the_next_start(self):
        with self.image.boot() as board:
            board.read_until(GUIDANCE_END)
            raw = RawSession(board)
            start = len(board.output())
            board.write(b"import microcontroller\nmicrocontroller.on_next_reset(microcontroller.RunMode.NORMAL)\n"
                        b"microcontroller.reset()\x04")
            again = board.read_until(GUIDANCE_END, since=start)[start:]
            self.assertIn(b"code.py output:", again)
            self.assertNotIn(b"safe mode", again)
            raw = RawSession(board)
            start = len(board.output())
            board.write(b"import microcontroller\nmicrocontroller.on_next_reset(microcontroller.RunMode.SAFE_MODE)\n"
                        b"microcontroller.reset()\x04")
            again = board.read_until(GUIDANCE_END, since=start)[start:]
            self.assertIn(b"You are in safe mode because:\r\n"
                          b"The `microcontroller` module was used to boot into safe mode.\r\n", again)
            self.assertNotIn(b"code.py output:", again)

    def test_sleep_ends_at_ctrl_c(self):
        with self.image.boot() as board:
            board.enter_prompt()
            board.write(b"import time; time.sleep(60); print('slept')\r")
            board.read_until(b"time.sleep(60); print('slept')\r\n")
            time.sleep(0.3)
            began = time.monotonic()
            start = len(board.output())
            board.write(b"\x03")
            out = board.read_until(b">>> ", since=start, timeout=10)[start:]
            self.assertLess(time.monotonic() - began, 5)
            self.assertIn(b"KeyboardInterrupt", out)
            self.assertNotIn(b"slept", out)
            # The prompt works on afterwards, and a sleep runs out as asked.
            got = board.exchange(b"import time; t = time.monotonic(); time.sleep(0.2); "
                                 b"print(time.monotonic() - t >= 0.19)\r", b">>> ")
            self.assertIn(b"True\r\n", got)

    def test_a_failed_nvm_write_raises_and_leaves_the_pages_as_the_flash_left_them(self):
        # Flash operations 1 and 2 erase and write the page for the first
        # store; 3 and 4 do so for the second.
        program = (b"import microcontroller\n"
                   b"microcontroller.nvm[4:6] = b'\\x09\\x08'\n"
                   b"try:\n    microcontroller.nvm[5] = 1\nexcept RuntimeError as e:\n    print('RuntimeError', e)\n"
                   b"print(microcontroller.nvm[4], microcontroller.nvm[5])\n")
        with tempfile.TemporaryDirectory(prefix="tavrix-nvm-") as folder:
            path = os.path.join(folder, "fail.py")
            with open(path, "wb") as f:
                f.write(program)
            # The erase fails: the page is as it was. The write after the
            # erase fails: the page is left erased.
            for fail_at, left in (("3", b"9 8"), ("4", b"255 255")):
                env = dict(os.environ, TAVRIX_FLASH_FAIL_AT=fail_at)
                result = subprocess.run([harness.sim_path(), path], capture_output=True, env=env, timeout=60)
                self.assertEqual(0, result.returncode, result.stderr)
                self.assertEqual(b"RuntimeError Unable to write to nvm.\n" + left + b"\n", result.stdout)


if __name__ == "__main__":
    harness.main()
