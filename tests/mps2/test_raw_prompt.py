"""The firmware on the emulated Cortex-M4 from power-up, as a host tool meets
it over the board's serial console (QEMU's UART0): the drive is created and
code.py runs, a key opens the prompt, Ctrl-A the raw prompt, and programs
sent there run with their output and errors between the raw prompt's end
markers; recursion too deep for the board's stacks comes back as
RuntimeError, and the board keeps answering. A warm reset restarts the
firmware with the internal flash as it was.

    python3 tests/mps2/test_raw_prompt.py --image build/arm/tavrix-mps2.elf
"""

import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
IMAGE = None
RAW_BANNER = b"raw REPL; CTRL-B to exit\r\n>"


class EmulatedBoard:
    """tools/tavrix-qemu with the board's console on pipes."""

    def __init__(self):
        self._dir = tempfile.TemporaryDirectory(prefix="tavrix-mps2-")
        self.kernel_log = os.path.join(self._dir.name, "kernel.log")
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(TOOLS, "tavrix-qemu"), "--image", IMAGE, "--kernel-log", self.kernel_log],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=self._dir.name)
        self._output = bytearray()
        self._seen = 0
        self._cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            if not chunk:
                break
            with self._cond:
                self._output += chunk
                self._cond.notify_all()

    def write(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def expect(self, marker, timeout=30.0):
        """Everything after the last expectation up to and including `marker`."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                at = self._output.find(marker, self._seen)
                if at >= 0:
                    got = bytes(self._output[self._seen:at + len(marker)])
                    self._seen = at + len(marker)
                    return got
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise AssertionError("no %r in %r" % (marker, bytes(self._output[self._seen:])))
                self._cond.wait(left)

    def command(self, source):
        """Runs `source` at the raw prompt; answers (output, error text)."""
        self.write(source + b"\x04")
        self.expect(b"OK")
        out = self.expect(b"\x04")[:-1]
        err = self.expect(b"\x04")[:-1]
        self.expect(b">")
        return out, err

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()
        self._dir.cleanup()


GUIDANCE = b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n"


def enter_raw(board):
    """Waits for the guidance after code.py; answers what came before it."""
    boot = board.expect(GUIDANCE)
    board.write(b"\r")
    board.expect(b">>> ")
    board.write(b"\x01")
    board.expect(RAW_BANNER)
    return boot


class RawPromptOnCortexM4(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.board = EmulatedBoard()
        cls.boot = enter_raw(cls.board)

    @classmethod
    def tearDownClass(cls):
        cls.board.stop()

    def test_power_up_runs_the_new_drives_code_py(self):
        self.assertIn(b"code.py output:\r\n", self.boot)
        self.assertIn(b"Hello World!\r\n", self.boot)
        self.assertIn(b"Code done running.\r\n", self.boot)

    def test_programs_run_with_their_output_and_errors(self):
        cases = [
            (b"print(6 * 7)", b"42\r\n", b""),
            (b"import sys\r\nprint(sys.implementation.name, 2 ** 70)",
             b"tavrix 1180591620717411303424\r\n", b""),
            # Single-precision floats, as on the host build.
            (b"print(1 / 3, 2.5 ** 0.5, 1e30 * 10)", b"0.3333333 1.581139 1e+31\r\n", b""),
            (b"print('x')\r\n1/0", b"x\r\n",
             b'Traceback (most recent call last):\r\n  File "<stdin>", line 2, in <module>\r\n'
             b"ZeroDivisionError: division by zero\r\n"),
        ]
        for source, out, err in cases:
            with self.subTest(source=source):
                self.assertEqual((out, err), self.board.command(source))

    def test_deep_recursion_is_a_runtime_error(self):
        cases = [
            # The machine-stack check, in nested printing.
            b"x = []\r\nfor i in range(2000):\r\n    x = [x]\r\nrepr(x)",
            # Python calls: the Python stack or the machine stack runs out.
            b"def f(n):\r\n    return f(n + 1)\r\nf(0)",
        ]
        for source in cases:
            with self.subTest(source=source):
                out, err = self.board.command(source)
                self.assertEqual(b"", out)
                last = err.rstrip(b"\r\n").split(b"\r\n")[-1]
                self.assertTrue(last.startswith(b"RuntimeError: "), err[-200:])
        self.assertEqual((b"alive\r\n", b""), self.board.command(b"print('alive')"))


class WarmResetOnCortexM4(unittest.TestCase):
    def test_nvm_survives_a_warm_reset(self):
        board = EmulatedBoard()
        try:
            enter_raw(board)
            self.assertEqual((b"", b""), board.command(b"import microcontroller\r\nmicrocontroller.nvm[0:4] = b'M4ok'"))
            board.write(b"import microcontroller\r\nmicrocontroller.reset()\x04")
            boot = enter_raw(board)
            self.assertIn(b"code.py output:\r\n", boot)
            self.assertEqual((b"bytearray(b'M4ok')\r\n", b""),
                             board.command(b"import microcontroller\r\nprint(microcontroller.nvm[0:4])"))
        finally:
            board.stop()


if __name__ == "__main__":
    args = list(sys.argv)
    if "--image" not in args or args.index("--image") + 1 >= len(args):
        sys.exit("usage: %s --image IMAGE [unittest options]" % args[0])
    i = args.index("--image")
    IMAGE = os.path.abspath(args[i + 1])
    del args[i:i + 2]
    unittest.main(argv=args, verbosity=2)
