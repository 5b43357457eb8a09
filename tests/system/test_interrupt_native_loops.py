"""Ctrl-C stops built-ins that loop in native code for as long as the program
asks (sum, max, all over a billion items, ...): each is interrupted with
KeyboardInterrupt and the prompt comes back. The waits are generous bounds
(a built-in that ignored Ctrl-C would run for minutes), not timings."""

import subprocess
import signal
import time
import unittest

import harness
from harness import Board

# Each statement runs for minutes unless interrupted.
ENDLESS = [
    "sum(range(10**9))",
    "max(range(10**9))",
    "min(range(-1, 10**9))",
    "all(map(int, range(1, 10**9)))",
    "any(map(lambda x: x < 0, range(10**9)))",
    "next(filter(lambda x: x < 0, range(10**9)))",
    "5 in map(abs, range(-10**9, -10))",
    "max(zip(range(10**9)))",
]
PROMPT_BACK = b"KeyboardInterrupt: \r\n>>> "


class InterruptNativeLoops(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.board = Board()
        cls.board.enter_prompt()

    @classmethod
    def tearDownClass(cls):
        cls.board.stop()

    def test_ctrl_c_stops_each_loop_at_the_prompt(self):
        for statement in ENDLESS:
            with self.subTest(statement=statement):
                # Paste mode runs the marker and the loop as one entry, so the
                # loop is running once the marker has been printed.
                self.board.exchange(b"\x05print('go')\r" + statement.encode() + b"\r\x04", b"go\r\n")
                got = self.board.exchange(b"\x03", PROMPT_BACK, timeout=10)
                self.assertTrue(got.endswith(PROMPT_BACK), got)
                self.assertEqual(b"1+2\r\n3\r\n>>> ", self.board.exchange(b"1+2\r", b">>> "))


class InterruptScriptMode(unittest.TestCase):
    def test_sigint_stops_a_native_loop_with_status_130(self):
        proc = subprocess.Popen([harness.sim_path(), "-c", "print('go', flush=True)\nsum(range(10**9))"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            self.assertEqual(b"go\n", proc.stdout.readline())
            proc.send_signal(signal.SIGINT)
            out, _ = proc.communicate(timeout=10)
        finally:
            proc.kill()
            proc.wait()
        self.assertEqual(130, proc.returncode)
        self.assertTrue(out.endswith(b"KeyboardInterrupt: \n"), out)


if __name__ == "__main__":
    harness.main()
