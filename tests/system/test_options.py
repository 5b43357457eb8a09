"""Command-line options: help, bad values and options of later features are
answered clearly and never silently ignored."""

import subprocess
import tempfile
import unittest

import harness


def run(*args):
    # In a scratch directory: a board that does start makes its flash image
    # in the current directory.
    with tempfile.TemporaryDirectory(prefix="tavrix-options-") as scratch:
        return subprocess.run([harness.sim_path()] + list(args), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=30, cwd=scratch)


class Options(unittest.TestCase):
    def test_help_exits_cleanly_with_the_usage(self):
        result = run("--help")
        self.assertEqual(0, result.returncode)
        self.assertIn(b"usage: tavrix-sim", result.stdout)

    def test_options_of_later_features_are_refused(self):
        cases = [(["--board", "board.toml"], b"--board is not supported yet")]
        for args, message in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(2, result.returncode)
                self.assertIn(message, result.stderr)

    def test_bad_values_are_refused(self):
        cases = [(["--device-id", "1234"], b"16 hexadecimal digits"),
                 (["--device-id", "4B53544C0000528G"], b"16 hexadecimal digits"),
                 (["--control"], b"--control needs a value"),
                 (["--serial", "usb"], b"--serial wants pty or stdio, not 'usb'"),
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
