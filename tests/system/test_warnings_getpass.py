"""The runtime pieces that need a board and a console: the warning filter
set in one run still holds after a soft reboot, and getpass reads a line
from the console without echoing it (Backspace edits, Ctrl-D at an empty
line is EOFError, Ctrl-C is KeyboardInterrupt); the prompt is written as
plain text."""

import subprocess
import unittest

import harness
from harness import Board

GUIDANCE_END = b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n"


class WarningFilterAcrossRuns(unittest.TestCase):
    def test_filter_survives_a_soft_reboot(self):
        with Board() as board:
            board.enter_prompt()
            board.exchange(b"import warnings\r", b">>> ")
            self.assertIn(b"Warning: shown\r\n", board.exchange(b"warnings.warn('shown')\r", b">>> "))
            board.exchange(b"warnings.simplefilter('error')\r", b">>> ")
            board.exchange(b"\x04", GUIDANCE_END)
            board.enter_prompt()
            got = board.exchange(b"import warnings; warnings.warn('now an error')\r", b">>> ")
            self.assertIn(b"Warning: now an error\r\n", got)
            self.assertIn(b"Traceback (most recent call last):", got)
            board.exchange(b"warnings.simplefilter('ignore')\r", b">>> ")
            board.exchange(b"\x04", GUIDANCE_END)
            board.enter_prompt()
            got = board.exchange(b"import warnings; warnings.warn('hidden'); print('after')\r", b">>> ")
            self.assertNotIn(b"hidden\r\n", got)
            self.assertNotIn(b"Traceback", got)
            self.assertIn(b"after\r\n", got)


class GetpassAtThePrompt(unittest.TestCase):
    def test_no_echo_editing_and_control_keys(self):
        with Board() as board:
            board.enter_prompt()
            board.exchange(b"import getpass\r", b">>> ")
            echo = board.exchange(b"p = getpass.getpass()\r", b"Password: ")
            self.assertEqual(b"p = getpass.getpass()\r\nPassword: ", echo)
            got = board.exchange(b"sec\x08\x7f\x04xr\x01t\r", b">>> ")
            self.assertEqual(b"\r\n>>> ", got)
            self.assertEqual(b"p\r\n'sxrt'\r\n>>> ", board.exchange(b"p\r", b">>> "))
            board.exchange(b"getpass.getpass('PIN 100%d: ')\r", b"\r\nPIN 100%d: ")
            got = board.exchange(b"\x04", b">>> ")
            self.assertIn(b"EOFError", got)
            board.exchange(b"getpass.getpass('')\r", b"getpass.getpass('')\r\n")
            got = board.exchange(b"ab\x03", b">>> ")
            self.assertIn(b"KeyboardInterrupt", got)
            self.assertNotIn(b"ab", got)


class GetpassInScriptMode(unittest.TestCase):
    def run_program(self, program, keys):
        return subprocess.run([harness.sim_path(), "-c", program], input=keys, capture_output=True, timeout=30)

    def test_stream_receives_the_prompt(self):
        program = ("import getpass, io\ns = io.StringIO()\n"
                   "p = getpass.getpass(prompt='50% off: ', stream=s)\nprint(repr(s.getvalue()), repr(p))\n")
        result = self.run_program(program, b"abx\x08\r")
        self.assertEqual(b"\n'50% off: ' 'ab'\n", result.stdout)

    def test_a_stream_without_write_is_refused_before_the_prompt(self):
        result = self.run_program("import getpass\ngetpass.getpass('never shown', 5)\n", b"")
        self.assertNotIn(b"never shown", result.stdout)
        self.assertIn(b"OSError: stream operation not supported", result.stdout)


if __name__ == "__main__":
    harness.main()
