"""settings.toml on the drive: values read by os.getenv (text) and
supervisor.get_setting (typed), malformed entries giving the default or
ValueError and never a crash, and the Python stack size read at the start of
every run, with the report for a malformed value."""

import re
import unittest

import harness
from test_drive_layout import GUIDANCE_END, DriveImage, RawSession

SETTINGS = (b"# the board's settings\r\n"
            b"NAME = \"Kestle \\u00e9\\tboard\"\r\n"
            b"PLAIN = hello world # note\r\n"
            b"COUNT = 0x1F\r\n"
            b"NEG = -42\r\n"
            b"OCTAL = 010\r\n"
            b"RATIO = 1e3\r\n"
            b"COLD = -inf\r\n"
            b"FLAG = true\r\n"
            b"GROUPED = 1_000\r\n"
            b"TRAILING = \"abc\" xyz\r\n"
            b"BADUNI = \"\\U00110000\"\r\n"
            b"EMPTY =\r\n"
            b"UNCLOSED = \"abc\r\n"
            b"DUP = \"first\"\r\n"
            b"DUP = \"second\"\r\n"
            b"COUNTER = 5\r\n"
            b"\t  INDENTED=\"yes\"  # fine\r\n"
            b"[table]\r\n"
            b"HIDDEN = 1\r\n")

# (key, os.getenv text or None for the default, get_setting value or
# "ValueError").
CASES = [
    ("NAME", "Kestle \u00e9\tboard", "Kestle \u00e9\tboard"),
    ("PLAIN", "hello world", "ValueError"),
    ("COUNT", "0x1F", 31),
    ("NEG", "-42", -42),
    ("OCTAL", "010", 8),
    ("RATIO", "1e3", 1000.0),
    ("FLAG", "true", True),
    ("GROUPED", "1_000", "ValueError"),
    ("TRAILING", None, "ValueError"),
    ("BADUNI", None, "ValueError"),
    ("EMPTY", None, "ValueError"),
    ("UNCLOSED", None, "ValueError"),
    ("DUP", "first", "first"),
    ("COUNT", "0x1F", 31),
    ("INDENTED", "yes", "yes"),
    ("HIDDEN", None, "default"),
    ("MISSING", None, "default"),
    ("COUNTE", None, "default"),  # a prefix of COUNTER is not COUNTER
]

DEPTH = """
def depth(n):
    try:
        return depth(n + 1)
    except RuntimeError:
        return n
print('depth', depth(0))
"""


def settings_board(settings, extra=None):
    image = DriveImage()
    files = {"/settings.toml": settings, "/code.py": DEPTH.encode()}
    files.update(extra or {})
    with image.boot() as board:
        board.read_until(GUIDANCE_END)
        RawSession(board).write_files(files)
    return image


class Settings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.image = settings_board(SETTINGS)
        cls.board = cls.image.boot()
        cls.console = harness.strip_titles(cls.board.read_until(GUIDANCE_END))
        cls.raw = RawSession(cls.board)

    @classmethod
    def tearDownClass(cls):
        cls.board.stop()
        cls.image.cleanup()

    def test_getenv_and_get_setting(self):
        self.raw.ok("import os, supervisor\n"
                    "def typed(key):\n"
                    " try:\n  return supervisor.get_setting(key, 'default')\n"
                    " except ValueError as e:\n  return 'ValueError' if str(e) == 'Invalid value' else str(e)\n")
        for key, text, value in CASES:
            with self.subTest(key=key):
                self.assertEqual(text, self.raw.value("os.getenv(%r)" % key))
                self.assertEqual(value, self.raw.value("typed(%r)" % key))
        self.assertEqual(["-inf", True], self.raw.value("[os.getenv('COLD'), typed('COLD') == float('-inf')]"))
        self.assertEqual(5, self.raw.value("os.getenv('MISSING', 5)"))
        self.assertEqual(7, self.raw.value("os.getenv(key='MISSING', default=7)"))
        self.assertEqual(None, self.raw.value("supervisor.get_setting('MISSING')"))

    def test_nothing_reported_for_keys_the_firmware_does_not_read(self):
        self.assertNotIn(b"An error occurred", self.console)


class StartupSizes(unittest.TestCase):
    # (settings line, the stack the run gets, report printed before the run)
    CASES = [
        (b"", "default", None),
        (b"TAVRIX_PYSTACK_SIZE = 1024\n", "small", None),
        (b"TAVRIX_PYSTACK_SIZE = 0x400\n", "small", None),
        (b"TAVRIX_PYSTACK_SIZE = 02000\n", "small", None),
        (b"TAVRIX_PYSTACK_SIZE = -1024\n", "default", None),
        (b"TAVRIX_PYSTACK_SIZE = \"1024\"\n", "default", b"Invalid format"),
        (b"TAVRIX_PYSTACK_SIZE = \"\\U00110000\"\n", "default", b"Invalid unicode escape"),
        (b"TAVRIX_PYSTACK_SIZE = 1024 1024\n", "default", b"Invalid format"),
        # Longer than any integer: too long for the value's buffer.
        (b"TAVRIX_PYSTACK_SIZE = 99999999999999999999\n", "default", b"Internal error"),
        # Clamped to the smallest integer (wrapped to 32 bits it would be 1024).
        (b"TAVRIX_PYSTACK_SIZE = -4294966272\n", "default", None),
        # Too small to run anything: unusable, so the default.
        (b"TAVRIX_PYSTACK_SIZE = 1\n", "default", None),
        (b"TAVRIX_PYSTACK_SIZE = 511\n", "default", None),
        (b"TAVRIX_PYSTACK_SIZE = 512\n", "least", None),
        # A start size the board's memory cannot give never stops the run.
        (b"TAVRIX_HEAP_START_SIZE = 0x7FFFFFFF\n", "default", None),
    ]

    def run_with(self, line):
        image = settings_board(line)
        try:
            with image.boot() as board:
                console = harness.strip_titles(board.read_until(GUIDANCE_END))
        finally:
            image.cleanup()
        run = re.search(rb"code\.py output:\r\ndepth (\d+)\r\n", console)
        self.assertIsNotNone(run, console)
        # The sizes are read as the run starts, before its header.
        report = re.search(rb"An error occurred while retrieving 'TAVRIX_PYSTACK_SIZE':\r\n(.*?)\r\n",
                           console[:run.start()])
        self.assertEqual(1 if report else 0, console.count(b"An error occurred"), console)
        return int(run.group(1)), report.group(1) if report else None

    def test_python_stack_size_from_settings(self):
        depths = {}
        for line, kind, report in self.CASES:
            with self.subTest(line=line):
                depth, reported = self.run_with(line)
                depths.setdefault(kind, depth)
                self.assertEqual(depths[kind], depth)
                self.assertEqual(report, reported)
        self.assertLess(depths["least"], depths["small"])
        self.assertLess(depths["small"], depths["default"])

    def test_heap_start_size_beyond_the_board_falls_back(self):
        # The board's RAM cannot hold 10 MB, whatever the start size asked for:
        # the heap starts at the default and grows only within the board's RAM.
        code = (b"import gc\n"
                b"try:\n    bytearray(10000000)\n    print('big: made')\n"
                b"except MemoryError:\n    print('big: MemoryError')\n"
                b"print('total under 256 KiB:', gc.mem_alloc() + gc.mem_free() < 262144)\n")
        for line in [b"TAVRIX_HEAP_START_SIZE = 99999999\n", b"TAVRIX_HEAP_START_SIZE = 190000\n"]:
            with self.subTest(line=line):
                image = settings_board(line, {"/code.py": code})
                try:
                    with image.boot() as board:
                        console = harness.strip_titles(board.read_until(GUIDANCE_END))
                finally:
                    image.cleanup()
                self.assertIn(b"code.py output:\r\nbig: MemoryError\r\ntotal under 256 KiB: True\r\n", console)


if __name__ == "__main__":
    harness.main()
