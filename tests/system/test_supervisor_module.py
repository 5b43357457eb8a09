"""The supervisor module from the prompt: run reasons, reload, the next-code
file checks, ticks, the status bar's switches and their title sequences."""

import re
import unittest

import harness
from harness import Board

GUIDANCE_END = b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n"
TITLE_START = b"\x1b]0;\xf0\x9f\x90\x8d"
EMPTY_TITLE = b"\x1b]0;\x1b\\"


class SupervisorModule(unittest.TestCase):
    def run_line(self, board, line):
        """Runs one statement; answers its output without the echo."""
        echo = line + b"\r\n"
        got = board.exchange(line + b"\r", b">>> ")
        self.assertTrue(got.startswith(echo), got)
        return got[len(echo):-len(b">>> ")]

    def test_values_and_errors(self):
        cases = [
            (b"import supervisor", b""),
            (b"supervisor.runtime.run_reason", b"supervisor.RunReason.STARTUP\r\n"),
            (b"supervisor.RunReason.REPL_RELOAD", b"supervisor.RunReason.REPL_RELOAD\r\n"),
            (b"supervisor.runtime.serial_connected, supervisor.runtime.usb_connected", b"(True, False)\r\n"),
            (b"supervisor.runtime.serial_bytes_available", b"0\r\n"),
            (b"supervisor.runtime.autoreload = False", b""),
            (b"supervisor.runtime.autoreload", b"False\r\n"),
            (b"supervisor.runtime.autoreload = 'yes'", b""),
            (b"supervisor.runtime.autoreload", b"True\r\n"),
            (b"supervisor.runtime.rgb_status_brightness = 300",
             b"Traceback (most recent call last):\r\n  File \"<stdin>\", line 1, in <module>\r\n"
             b"ValueError: brightness must be 0-255\r\n"),
            (b"supervisor.runtime.rgb_status_brightness = 7", b""),
            (b"supervisor.runtime.rgb_status_brightness", b"7\r\n"),
            (b"supervisor.SafeModeReason, supervisor.get_previous_traceback()", b"(None, None)\r\n"),
            (b"supervisor.set_next_code_file('missing.py')",
             b"Traceback (most recent call last):\r\n  File \"<stdin>\", line 1, in <module>\r\n"
             b"ValueError: File not found\r\n"),
            (b"supervisor.set_next_code_file(5)",
             b"Traceback (most recent call last):\r\n  File \"<stdin>\", line 1, in <module>\r\n"
             b"TypeError: filename must be of type str or None, not int\r\n"),
            (b"supervisor.set_next_code_file(None)", b""),
            # 0x1FFF0000 plus the milliseconds since start-up, in 29 bits.
            (b"t = supervisor.ticks_ms(); 536805376 < t < 536805376 + 600000", b"True\r\n"),
        ]
        with Board() as board:
            board.enter_prompt()
            for line, out in cases:
                with self.subTest(line=line):
                    self.assertEqual(out, self.run_line(board, line))

    def test_reload_ends_the_visit_and_the_next_one_has_a_fresh_reason(self):
        with Board() as board:
            board.enter_prompt()
            got = board.exchange(b"import supervisor; supervisor.reload()\r", GUIDANCE_END)
            self.assertIn(b"\r\nsoft reboot\r\n", got)
            self.assertNotIn(b"Traceback", got)
            board.exchange(b"\r", b">>> ")
            self.assertEqual(b"supervisor.RunReason.REPL_RELOAD\r\n",
                             self.run_line(board, b"import supervisor; supervisor.runtime.run_reason"))

    def test_status_bar_switches(self):
        with Board() as board:
            board.enter_prompt()
            board.exchange(b"import supervisor as s\r", b">>> ")
            # Off: the title written before is cleared once, then none is sent.
            board.write(b"s.status_bar.console = False\r")
            self.assertEqual(b"s.status_bar.console = False\r\n" + EMPTY_TITLE + b">>> ",
                             board.expect(b"s.status_bar.console = False\r\n" + EMPTY_TITLE + b">>> "))
            self.assertEqual(b"(False, True)\r\n", self.run_line(board, b"s.status_bar.console, s.status_bar.display"))
            # On again: the current title is sent at once.
            start = len(board.output())
            board.write(b"s.status_bar.console = 1\r")
            got = board.read_until(b">>> ", since=start)[start:]
            board.cursor = start + len(got)
            self.assertRegex(got, re.escape(b"s.status_bar.console = 1\r\n" + EMPTY_TITLE + TITLE_START)
                             + rb"REPL \| \d+\.\d+\.\d+\x1b\\>>> $")
            self.assertEqual(b"True\r\n", self.run_line(board, b"s.status_bar.console"))


if __name__ == "__main__":
    harness.main()
