"""Importing from the drive: modules and packages in /lib and beside code.py,
precompiled .oxy modules made by oxy-cross (the same behaviour as their source;
the source wins when both are there), and .oxy files that are damaged or not
ours refused with ValueError."""

import os
import subprocess
import tempfile
import unittest

import harness
from test_drive_layout import GUIDANCE_END, DriveImage, RawSession

MODULE = b"""
def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)

class Counter:
    def __init__(self):
        self.n = 0
    def __call__(self, step=1):
        self.n += step
        return self.n

def gen():
    yield from (x * x for x in range(5))

table = {'pi': 3.25, 'big': 2 ** 70, 'b': b'\\x00\\xff', 't': (1, 'two', None, ...)}
"""
USE = ("import {m}\nc = {m}.Counter(); c(); c(5)\n"
       "print({m}.fib(15), c.n, list({m}.gen()), sorted({m}.table.items()), {m}.__name__)")


def oxy_cross():
    return os.path.join(os.path.dirname(harness.sim_path()), "oxy-cross")


def compile_oxy(source, name):
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, name + ".py")
        with open(src, "wb") as f:
            f.write(source)
        out = os.path.join(d, name + ".oxy")
        result = subprocess.run([oxy_cross(), "-o", out, src], capture_output=True, timeout=60)
        if result.returncode != 0:
            raise AssertionError("oxy-cross failed: %s" % result.stderr.decode())
        with open(out, "rb") as f:
            return f.read()


class Imports(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.image = DriveImage()
        cls.oxy = compile_oxy(MODULE, "comp")
        damaged = {
            "truncated": cls.oxy[:len(cls.oxy) // 2],
            "header_only": cls.oxy[:4],
            "version5": cls.oxy[:1] + b"\x05" + cls.oxy[2:],
            "native": cls.oxy[:2] + b"\x17" + cls.oxy[3:],
            "wide_ints": cls.oxy[:3] + b"\x20" + cls.oxy[4:],
            "garbage_tail": cls.oxy[:8] + bytes(range(200, 256)) * 4,
        }
        files = {
            "/lib/plain.py": MODULE,
            "/lib/comp.oxy": cls.oxy,
            "/lib/pkg/__init__.py": b"from .inner import VALUE\n",
            "/lib/pkg/inner.py": b"VALUE = 'inside the package'\n",
            "/beside.py": b"WHERE = 'beside code.py'\n",
            # Both kinds of one module: the source is the one imported.
            "/lib/both.py": b"KIND = 'source'\n",
            "/lib/both.oxy": compile_oxy(b"KIND = 'compiled'\n", "both"),
            "/lib/foreign.oxy": b"O" + cls.oxy[1:],
        }
        for name, data in damaged.items():
            files["/lib/bad_%s.oxy" % name] = data
        cls.damaged = sorted(damaged)
        with cls.image.boot() as board:
            board.read_until(GUIDANCE_END)
            RawSession(board).write_files(files)
        cls.board = cls.image.boot()
        cls.board.read_until(GUIDANCE_END)
        cls.raw = RawSession(cls.board)

    @classmethod
    def tearDownClass(cls):
        cls.board.stop()
        cls.image.cleanup()

    def test_compiled_module_behaves_as_its_source(self):
        source = self.raw.ok(USE.format(m="plain"))
        compiled = self.raw.ok(USE.format(m="comp"))
        self.assertEqual(source.replace(b"plain", b"comp"), compiled)
        self.assertIn(b"610 6 [0, 1, 4, 9, 16]", compiled)
        self.assertEqual(b"/lib/comp.oxy\r\n", self.raw.ok("import comp; print(comp.__file__)"))

    def test_packages_and_modules_beside_the_program(self):
        self.assertEqual(b"inside the package beside code.py\r\n",
                         self.raw.ok("import pkg, beside; print(pkg.VALUE, beside.WHERE)"))

    def test_source_wins_over_compiled(self):
        self.assertEqual(b"source /lib/both.py\r\n", self.raw.ok("import both; print(both.KIND, both.__file__)"))

    def test_damaged_and_foreign_files_are_refused(self):
        cases = [("bad_" + name, "ValueError: incompatible .oxy file") for name in self.damaged]
        cases[cases.index(("bad_native", "ValueError: incompatible .oxy file"))] = (
            "bad_native", "ValueError: native code in .oxy unsupported")
        cases.append(("foreign", "ValueError: Ostrin .oxy file; use Tavrix oxy-cross"))
        for module, message in cases:
            with self.subTest(module=module):
                out = self.raw.ok("try:\n import %s\nexcept Exception as e:\n print(type(e).__name__ + ': ' + str(e))"
                                  % module)
                self.assertEqual(message.encode() + b"\r\n", out)
        # The board carries on and still imports good files.
        self.assertIn(b"610", self.raw.ok("import comp; print(comp.fib(15))"))


if __name__ == "__main__":
    harness.main()
