"""Command-line options: help and bad values are answered clearly and never
silently ignored."""

import os
import subprocess
import tempfile
import unittest

import harness


def run(*args, files=None):
    # In a scratch directory: a board that does start makes its flash image
    # in the current directory.
    with tempfile.TemporaryDirectory(prefix="tavrix-options-") as scratch:
        for name, text in (files or {}).items():
            with open(os.path.join(scratch, name), "w") as f:
                f.write(text)
        return subprocess.run([harness.sim_path()] + list(args), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=30, cwd=scratch)


class Options(unittest.TestCase):
    def test_help_exits_cleanly_with_the_usage(self):
        result = run("--help")
        self.assertEqual(0, result.returncode)
        self.assertIn(b"usage: tavrix-sim", result.stdout)

    def test_board_wiring_files_that_cannot_be_used_stop_the_board(self):
        cases = [({}, b"tavrix-sim: board.toml: cannot read the board wiring file\n"),
                 ({"board.toml": "[[button]]\nname = \"b\"\npin = \"D99\"\n"},
                  b"tavrix-sim: board.toml:3: the board has no pin 'D99'\n")]
        for files, message in cases:
            with self.subTest(files=files):
                result = run("--board", "board.toml", files=files)
                self.assertEqual(2, result.returncode)
                self.assertEqual(message, result.stderr)
                self.assertEqual(b"", result.stdout)

    def test_bad_values_are_refused(self):
        cases = [(["--device-id", "1234"], b"16 hexadecimal digits"),
                 (["--device-id", "4B53544C0000528G"], b"16 hexadecimal digits"),
                 (["--control"], b"--control needs a value"),
                 (["--serial", "usb"], b"--serial wants pty or stdio, not 'usb'"),
                 (["--data", "stdio"], b"--data wants pty, not 'stdio'"),
                 (["--uart", "tcp"], b"--uart wants pty, not 'tcp'"),
                 (["--board"], b"--board needs a value"),
                 (["--frobnicate"], b"unknown option --frobnicate"),
                 (["--heap", "0", "-c", "pass"], b"--heap wants a positive number of bytes"),
                 (["--pystack", "lots", "-c", "pass"], b"--pystack wants a positive number of bytes"),
                 (["-c"], b"-c needs a value"),
                 (["/no/such/program.py"], b"can't open file '/no/such/program.py'"),
                 # sys.argv holds str objects: the argument is named and shown.
                 (["-c", "pass", "ok", b"a\xffb"],
                  b"sys.argv[2] is not valid UTF-8 (byte 0xFF at offset 1): 'a\\xffb'"),
                 (["-c", "pass", "\u00e9\u00e9".encode()[:3]],
                  b"sys.argv[1] is not valid UTF-8 (byte 0xC3 at offset 2): '\\xc3\\xa9\\xc3'")]
        for args, message in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(2, result.returncode)
                self.assertIn(message, result.stderr)


if __name__ == "__main__":
    harness.main()
