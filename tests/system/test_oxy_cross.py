"""oxy-cross, the host compiler of precompiled modules: every program of the
language corpus compiles to a file that the board's loader takes back to the
same code (oxy-cross checks that before writing), a compile error is reported
as the board reports it with no file written, and bad usage is refused."""

import glob
import os
import subprocess
import tempfile
import unittest

import harness

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def oxy_cross():
    return os.path.join(os.path.dirname(harness.sim_path()), "oxy-cross")


def run(*args):
    return subprocess.run([oxy_cross()] + list(args), capture_output=True, timeout=60)


class OxyCross(unittest.TestCase):
    def test_corpus_programs_compile_and_load_back(self):
        programs = sorted(glob.glob(os.path.join(ROOT, "tests", "*", "*.py")))
        self.assertTrue(programs)
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "m.oxy")
            for program in programs:
                with self.subTest(program=os.path.relpath(program, ROOT)):
                    result = run("-o", out, program)
                    if result.returncode == 1 and (b"\nSyntaxError: " in result.stderr or
                                                   b"\nIndentationError: " in result.stderr):
                        continue  # a compile-error test of the corpus
                    self.assertEqual(0, result.returncode, result.stderr)
                    with open(out, "rb") as f:
                        self.assertEqual(b"\x54\x06\x03\x1f", f.read(4))

    def test_output_name_and_source_name(self):
        with tempfile.TemporaryDirectory() as d:
            src = os.path.join(d, "mod.py")
            with open(src, "w") as f:
                f.write("def f():\n    return 1\n")
            result = run("-s", "lib/mod.py", src)
            self.assertEqual(0, result.returncode, result.stderr)
            with open(os.path.join(d, "mod.oxy"), "rb") as f:
                data = f.read()
            # Interned string 0 is the source name, as text.
            self.assertEqual(b"\x14lib/mod.py\x00", data[6:18])

    def test_compile_error_writes_nothing(self):
        with tempfile.TemporaryDirectory() as d:
            src = os.path.join(d, "bad.py")
            with open(src, "w") as f:
                f.write("x = 1\nif x\n    pass\n")
            result = run(src)
            self.assertEqual(1, result.returncode)
            self.assertIn(b'File "' + src.encode() + b'", line 2', result.stderr)
            self.assertTrue(result.stderr.endswith(b"SyntaxError: invalid syntax\n"), result.stderr)
            self.assertFalse(os.path.exists(os.path.join(d, "bad.oxy")))

    def test_usage(self):
        for args in [(), ("-o",), ("a.py", "b.py"), ("--bogus", "a.py")]:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(2, result.returncode)
                self.assertIn(b"usage: oxy-cross", result.stderr)
        result = run("/nonexistent/x.py")
        self.assertEqual(1, result.returncode)
        self.assertIn(b"can't read", result.stderr)


if __name__ == "__main__":
    harness.main()
