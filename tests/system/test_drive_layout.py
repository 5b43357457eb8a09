"""The board's own drive as a user meets it: the layout, starter files and label
of a freshly created volume; the volume kept across a reset and across a
restart of the simulator on the same image; Python writes refused until the
drive is remounted for Python, and file I/O once it is; and
storage.erase_filesystem creating the drive afresh.

Also home of DriveImage and RawSession, which the other drive tests use."""

import ast
import os
import signal
import subprocess
import tempfile
import unittest

import harness
from harness import Board

GUIDANCE_END = b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n"
RAW_BANNER = b"raw REPL; CTRL-B to exit\r\n>"
FAT_TIME = 1472748214  # 2016-09-01 16:43:34, the stamp of every file

STARTER_ROOT = [".fseventsd", ".metadata_never_index", ".Trashes", ".Trash-1000", "sd", "settings.toml",
                "code.py", "lib"]
STARTER_FILES = {
    "/.fseventsd/no_log": b"",
    "/.metadata_never_index": b"",
    "/.Trashes": b"",
    "/.Trash-1000": b"",
    "/sd/placeholder.txt": b"SD cards mounted at /sd will hide this file from Python.\n",
    "/settings.toml": b"",
    "/code.py": b'print("Hello World!")\n',
}
STARTER_DIRS = {"/.fseventsd": ["no_log"], "/sd": ["placeholder.txt"], "/lib": []}


class DriveImage:
    """One board's flash image in a temporary directory, booted as often as a
    test needs; each boot is a new tavrix-sim process on the same image."""

    def __init__(self):
        self._dir = tempfile.TemporaryDirectory(prefix="tavrix-drive-")
        self.path = os.path.join(self._dir.name, "flash.img")

    def boot(self, env=None):
        """A Board on this image; `env` adds variables (the flash fault settings)."""
        saved = dict(os.environ)
        try:
            os.environ.update(env or {})
            return Board("--flash", self.path)
        finally:
            os.environ.clear()
            os.environ.update(saved)

    def read(self):
        with open(self.path, "rb") as f:
            return f.read()

    def fsck(self):
        """fsck.fat -n on the volume (flash block 0 is the volume's first
        sector, at offset 0 of the image)."""
        volume = os.path.join(self._dir.name, "volume.img")
        with open(volume, "wb") as f:
            f.write(self.read()[:3968 * 512])
        result = subprocess.run(["fsck.fat", "-n", volume], capture_output=True, timeout=60)
        return result.returncode, result.stdout.decode(errors="replace")

    def cleanup(self):
        self._dir.cleanup()


class RawSession:
    """Runs programs at the raw prompt of a board that has finished its
    start-up; answers (output, error text) of each."""

    def __init__(self, board):
        self.board = board
        board.enter_prompt()
        board.exchange(b"\x01", RAW_BANNER)

    def run(self, code, timeout=None):
        board = self.board
        start = len(board.output())
        board.write(code.encode() + b"\x04")
        reply = board.read_until(b"\x04>", timeout=timeout, since=start)[start:]
        if not reply.startswith(b"OK"):
            raise AssertionError("raw prompt answered %r" % reply)
        out, err = reply[2:-2].split(b"\x04", 1)
        return out, err

    def ok(self, code):
        """Output of a program that must not fail."""
        out, err = self.run(code)
        if err:
            raise AssertionError("%s\nfailed with\n%s" % (code, err.decode(errors="replace")))
        return out

    def value(self, expression):
        """The value of an expression whose repr Python can read back."""
        return ast.literal_eval(self.ok("print(repr(%s))" % expression).decode().strip())

    def write_files(self, files):
        """Makes the drive writable for Python and writes {path: bytes}
        (None removes the file), creating missing folders; the writes reach
        flash before this returns."""
        lines = ["import os, storage", "storage.remount('/', readonly=False)"]
        folders = sorted({path[:i] for path in files for i in range(1, len(path)) if path[i] == "/"})
        for folder in folders:
            lines.append("try:\n os.mkdir(%r)\nexcept OSError:\n pass" % folder)
        for path, data in files.items():
            if data is None:
                lines.append("try:\n os.remove(%r)\nexcept OSError:\n pass" % path)
            else:
                lines.append("with open(%r, 'wb') as f: f.write(%r)" % (path, data))
        lines.append("os.sync()")
        self.ok("\n".join(lines))


class FirstBoot(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.image = DriveImage()
        cls.board = cls.image.boot()
        cls.console = cls.board.read_until(GUIDANCE_END)
        cls.raw = RawSession(cls.board)

    @classmethod
    def tearDownClass(cls):
        cls.board.stop()
        cls.image.cleanup()

    def test_the_starter_program_runs(self):
        self.assertIn(b"code.py output:\r\n", self.console)
        self.assertIn(b"Hello World!\r\n", harness.strip_titles(self.console))

    def test_root_listing_in_creation_order(self):
        # boot_out.txt is written after the volume was created, by the boot phase.
        self.assertEqual(STARTER_ROOT + ["boot_out.txt"], self.raw.value("__import__('os').listdir('/')"))
        for folder, names in STARTER_DIRS.items():
            with self.subTest(folder=folder):
                self.assertEqual(names, self.raw.value("__import__('os').listdir(%r)" % folder))

    def test_starter_files_bytes_and_stat(self):
        for path, data in STARTER_FILES.items():
            with self.subTest(path=path):
                self.assertEqual(data, self.raw.value("open(%r, 'rb').read()" % path))
                self.assertEqual((0x8000, 0, 0, 0, 0, 0, len(data), FAT_TIME, FAT_TIME, FAT_TIME),
                                 self.raw.value("__import__('os').stat(%r)" % path))
        for path in STARTER_DIRS:
            with self.subTest(path=path):
                self.assertEqual((0x4000, 0, 0, 0, 0, 0, 0, FAT_TIME, FAT_TIME, FAT_TIME),
                                 self.raw.value("__import__('os').stat(%r)" % path))
        self.assertEqual((0x4000, 0, 0, 0, 0, 0, 0, 0, 0, 0), self.raw.value("__import__('os').stat('/')"))

    def test_label_and_volume_object(self):
        self.raw.ok("import storage; m = storage.getmount('/')")
        # Read-only for Python: the USB host may write the drive.
        self.assertEqual(["TAVRIX", "VfsFat", True], self.raw.value("[m.label, type(m).__name__, m.readonly]"))

    def test_host_tools_read_the_volume(self):
        self.raw.ok("import os; os.sync()")
        code, report = self.image.fsck()
        self.assertEqual(0, code, report)
        volume = self.image.path + ".vol"
        with open(volume, "wb") as f:
            f.write(self.image.read()[:3968 * 512])
        label = subprocess.run(["mlabel", "-s", "-i", volume, "::"], capture_output=True, timeout=60)
        self.assertIn(b"TAVRIX", label.stdout, label.stderr)
        code_py = subprocess.run(["mtype", "-i", volume, "::/code.py"], capture_output=True, timeout=60)
        self.assertEqual(STARTER_FILES["/code.py"], code_py.stdout)


class WriteProtection(unittest.TestCase):
    """With the drive writable by the USB host, every Python write is refused
    with EROFS; after storage.remount('/', readonly=False) they work."""

    REFUSED = [
        "open('/new.txt', 'w')",
        "open('/code.py', 'a')",
        "open('/code.py', 'r+')",
        "open('/x.txt', 'x')",
        "os.mkdir('/d')",
        "os.remove('/code.py')",
        "os.rmdir('/lib')",
        "os.rename('/code.py', '/c.py')",
        "setattr(storage.getmount('/'), 'label', 'X')",
    ]

    def test_writes_refused_then_allowed_after_remount(self):
        image = DriveImage()
        try:
            with image.boot() as board:
                board.read_until(GUIDANCE_END)
                raw = RawSession(board)
                raw.ok("import os, storage, errno")
                self.assertTrue(raw.value("storage.getmount('/').readonly"))
                for statement in self.REFUSED:
                    with self.subTest(statement=statement):
                        out = raw.ok("try:\n %s\n print('written')\nexcept OSError as e:\n print(e.errno)"
                                     % statement)
                        self.assertEqual(b"30\r\n", out)
                # Nothing was changed by the refused calls.
                self.assertEqual(STARTER_ROOT + ["boot_out.txt"], raw.value("os.listdir('/')"))
                # Reading is always allowed.
                self.assertEqual(STARTER_FILES["/code.py"], raw.value("open('/code.py', 'rb').read()"))

                out = raw.ok("try:\n storage.remount('/lib')\nexcept OSError as e:\n print(e.errno)")
                self.assertEqual(b"22\r\n", out)

                raw.ok("storage.remount('/', readonly=False)")
                self.assertFalse(raw.value("storage.getmount('/').readonly"))
                raw.ok("\n".join([
                    "with open('/notes.txt', 'w') as f:",
                    "  f.write('line one\\n')",
                    "with open('/notes.txt', 'a') as f:",
                    "  f.write('line two\\n')",
                    "with open('/data.bin', 'wb') as f:",
                    "  f.write(bytes(range(256)) * 20)",
                    "with open('/data.bin', 'r+b') as f:",
                    "  f.seek(1000)",
                    "  f.write(b'XYZ')",
                    "os.mkdir('/lib/pkg')",
                    "os.rename('/notes.txt', '/lib/pkg/notes.txt')",
                ]))
                self.assertEqual("line one\nline two\n", raw.value("open('/lib/pkg/notes.txt').read()"))
                expected = bytearray(bytes(range(256)) * 20)
                expected[1000:1003] = b"XYZ"
                self.assertEqual(bytes(expected), raw.value("open('/data.bin', 'rb').read()"))
                self.assertEqual((0x8000, 0, 0, 0, 0, 0, 5120, FAT_TIME, FAT_TIME, FAT_TIME),
                                 raw.value("os.stat('/data.bin')"))
                self.assertEqual(["notes.txt"], raw.value("os.listdir('/lib/pkg')"))
                # File times: FAT holds 1980 to 2107, in two-second steps.
                raw.ok("def err(f):\n try:\n  f()\n except Exception as e:\n  return type(e).__name__ + ': ' + str(e)")
                self.assertEqual(["ValueError: time out of range", "TypeError: object 'list' isn't a tuple",
                                  (0x8000, 0, 0, 0, 0, 0, 5120, 1700000000, 1700000000, 1700000000)],
                                 raw.value("[err(lambda: os.utime('/data.bin', (0, 0))),"
                                           " err(lambda: os.utime('/data.bin', [1700000001, 0])),"
                                           " os.utime('/data.bin', (1700000001, 5)) or os.stat('/data.bin')]"))
                raw.ok("os.remove('/lib/pkg/notes.txt'); os.rmdir('/lib/pkg'); os.remove('/data.bin')")
                self.assertEqual([], raw.value("os.listdir('/lib')"))
                raw.ok("os.sync()")
            code, report = image.fsck()
            self.assertEqual(0, code, report)
        finally:
            image.cleanup()


class Persistence(unittest.TestCase):
    def test_volume_kept_across_reset_and_restart(self):
        image = DriveImage()
        try:
            program = b"print('kept', len(__import__('os').listdir('/lib')))\n"
            with image.boot() as board:
                first = board.read_until(GUIDANCE_END)
                raw = RawSession(board)
                raw.write_files({"/code.py": program, "/lib/mine.txt": b"mine"})
                board.control("reset")
                # The reset boots the board again on the same image: the
                # changed program runs and the drive is not created afresh.
                again = harness.strip_titles(board.read_until(GUIDANCE_END, since=len(first))[len(first):])
                self.assertIn(b"code.py output:\r\nkept 1\r\n", again)
                self.assertNotIn(b"Hello World!", again)
            with image.boot() as board:
                console = harness.strip_titles(board.read_until(GUIDANCE_END))
                self.assertIn(b"code.py output:\r\nkept 1\r\n", console)
                raw = RawSession(board)
                self.assertEqual(b"mine", raw.value("open('/lib/mine.txt', 'rb').read()"))
                self.assertEqual(STARTER_ROOT + ["boot_out.txt"], raw.value("__import__('os').listdir('/')"))
        finally:
            image.cleanup()

    def test_erase_filesystem_creates_the_drive_afresh(self):
        image = DriveImage()
        try:
            with image.boot() as board:
                first = board.read_until(GUIDANCE_END)
                raw = RawSession(board)
                raw.write_files({"/code.py": b"print('changed')\n", "/extra.txt": b"x"})
                out, err = raw.run("import storage\nstorage.erase_filesystem(extended=True)")
                self.assertIn(b"NotImplementedError: extended=True\r\n", err)
                self.assertEqual(b"x", raw.value("open('/extra.txt', 'rb').read()"))
                board.write(b"storage.erase_filesystem()\x04")
                # The board resets onto the new volume: the starter program runs.
                console = harness.strip_titles(board.read_until(b"Hello World!\r\n", since=len(first)))
                board.read_until(GUIDANCE_END, since=len(first))
                raw = RawSession(board)
                self.assertEqual(STARTER_ROOT + ["boot_out.txt"], raw.value("__import__('os').listdir('/')"))
                self.assertEqual(STARTER_FILES["/code.py"], raw.value("open('/code.py', 'rb').read()"))
                self.assertEqual("TAVRIX", raw.value("__import__('storage').getmount('/').label"))
                self.assertIn(b"code.py output:\r\nHello World!\r\n", console[len(first):])
        finally:
            image.cleanup()


if __name__ == "__main__":
    harness.main()
