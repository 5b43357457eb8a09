"""The drive as the computer sees it over USB (the NBD socket of --drive, with
tools/tavrix-drive and a bare NBD client as the computer): the boot record,
saving code.py reloads the board exactly once per burst of writes, a write to
the boot record alone does not, and a drive that boot.py gave to Python is
read-only to the computer; a computer connected before Python takes the drive
at run time has its writes flushed first and refused after."""

import importlib.machinery
import importlib.util
import os
import struct
import subprocess
import tempfile
import time
import unittest

import harness
from harness import Board
from test_drive_layout import GUIDANCE_END, STARTER_FILES, DriveImage, RawSession

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.path.join(ROOT, "tools", "tavrix-drive")
RELOAD_NOTICE = b"\r\nCode stopped by auto-reload. Reloading soon.\r\n"
FLASH_BLOCKS = 3968


def load_tool():
    loader = importlib.machinery.SourceFileLoader("tavrix_drive", TOOL)
    spec = importlib.util.spec_from_loader("tavrix_drive", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


tool = load_tool()


class UsbBoard:
    """A board on a fresh image, with `files` written first, booted with its
    drive served at a socket; ready once the console shows `wait_for`."""

    def __init__(self, files=None, wait_for=GUIDANCE_END):
        self.image = DriveImage()
        self.tmp = tempfile.TemporaryDirectory(prefix="tavrix-host-")
        self.socket = os.path.join(self.tmp.name, "drive.sock")
        if files:
            with self.image.boot() as board:
                board.read_until(GUIDANCE_END)
                RawSession(board).write_files(files)
        self.board = Board("--flash", self.image.path, "--drive", self.socket)
        self.first = self.board.read_until(wait_for) if wait_for else b""

    def close(self):
        self.board.stop()
        self.image.cleanup()
        self.tmp.cleanup()

    def drive(self, *args, check=True):
        result = subprocess.run([TOOL, self.socket] + list(args), capture_output=True, timeout=60,
                                cwd=self.tmp.name)
        if check and result.returncode != 0:
            raise AssertionError("tavrix-drive %s failed: %s\n%s" % (args, result.stderr.decode(),
                                                                     self.board.diagnostics()))
        return result

    def put(self, name, data):
        local = os.path.join(self.tmp.name, "upload")
        with open(local, "wb") as f:
            f.write(data)
        self.drive("put", local, name)

    def runs_since(self, start):
        return harness.strip_titles(self.board.output()[start:]).count(b"code.py output:\r\n")


class HostSavesCode(unittest.TestCase):
    def setUp(self):
        self.usb = UsbBoard({"/code.py": b"print('first program')\n"})

    def tearDown(self):
        self.usb.close()

    def settle_and_count(self, start):
        """Waits for the reloaded run's guidance and a moment more; answers
        how many runs started since `start`."""
        self.usb.board.read_until(GUIDANCE_END, since=start)
        time.sleep(1.5)
        return self.usb.runs_since(start)

    def test_saving_code_reloads_once_with_the_new_program(self):
        start = len(self.usb.board.output())
        # A program of some size: many sector writes, then one flush.
        body = "".join("# line %04d of a long comment that fills many sectors\n" % i for i in range(1500))
        self.usb.put("/code.py", (body + "print('second program', 3999)\n").encode())
        got = harness.strip_titles(self.usb.board.read_until(b"second program 3999\r\n", since=start)[start:])
        self.assertIn(b"soft reboot\r\n", got)
        self.assertEqual(1, self.settle_and_count(start))

    def test_a_running_program_is_stopped_and_sees_the_reason(self):
        start = len(self.usb.board.output())
        self.usb.put("/code.py", b"import supervisor\nprint(supervisor.runtime.run_reason)\nwhile True:\n    pass\n")
        self.usb.board.read_until(b"supervisor.RunReason.AUTO_RELOAD\r\n", since=start)
        running = len(self.usb.board.output())
        self.usb.put("/code.py", b"print('after the loop')\n")
        got = harness.strip_titles(self.usb.board.read_until(b"after the loop\r\n", since=running)[running:])
        self.assertTrue(got.startswith(RELOAD_NOTICE), got)
        self.assertEqual(1, self.settle_and_count(running))

    def test_writes_below_the_file_area_do_not_reload(self):
        drive = tool.Drive(self.usb.socket)
        try:
            mbr = drive._request(tool.CMD_READ, 0, 512)
            volume_boot = drive._request(tool.CMD_READ, 512, 512)
            start = len(self.usb.board.output())
            # The boot record (never stored) and the volume's boot sector,
            # written back unchanged, then flushed.
            drive._request(tool.CMD_WRITE, 0, 512, mbr)
            drive._request(tool.CMD_WRITE, 512, 512, volume_boot)
            drive._request(tool.CMD_FLUSH, 0, 0)
            self.assertEqual(mbr, drive._request(tool.CMD_READ, 0, 512))
        finally:
            drive.close()
        time.sleep(2.0)
        self.assertEqual(0, self.usb.runs_since(start), self.usb.board.output()[start:])
        # A real change afterwards still reloads: the earlier writes left no
        # suspension behind.
        self.usb.put("/code.py", b"print('changed')\n")
        self.usb.board.read_until(b"changed\r\n", since=start)


class DriveAsTheComputerSeesIt(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.usb = UsbBoard()

    @classmethod
    def tearDownClass(cls):
        cls.usb.close()

    def test_boot_record_and_size(self):
        drive = tool.Drive(self.usb.socket)
        try:
            self.assertFalse(drive.read_only)
            self.assertEqual((FLASH_BLOCKS + 1) * 512, drive.size)
            mbr = drive._request(tool.CMD_READ, 0, 512)
            entry = bytes([0x00, 0xFF, 0xFF, 0xFF, 0x06, 0xFF, 0xFF, 0xFF]) + struct.pack("<II", 1, FLASH_BLOCKS)
            self.assertEqual(bytes(446) + entry + bytes(48) + b"\x55\xaa", mbr)
            # Past the end: an error, not data.
            with self.assertRaises(tool.DriveError):
                drive._request(tool.CMD_READ, (FLASH_BLOCKS + 1) * 512, 512)
        finally:
            drive.close()

    def test_readme_commands(self):
        listing = self.usb.drive("ls", "/").stdout.decode()
        for name in ["code.py", "settings.toml", "boot_out.txt"]:
            self.assertIn(name, listing)
        got = self.usb.drive("get", "/code.py", "code-copy.py")
        with open(os.path.join(self.usb.tmp.name, "code-copy.py"), "rb") as f:
            self.assertEqual(STARTER_FILES["/code.py"], f.read(), got.stderr)
        self.usb.drive("image", "drive.img")
        with open(os.path.join(self.usb.tmp.name, "drive.img"), "rb") as f:
            whole = f.read()
        self.assertEqual((FLASH_BLOCKS + 1) * 512, len(whole))
        self.assertEqual(b"\x55\xaa", whole[510:512])

        # Each change reloads the board; Python then sees what the computer did.
        start = len(self.usb.board.output())
        self.usb.put("/old.py", b"x = 1\n")
        self.usb.board.read_until(GUIDANCE_END, since=start)
        self.assertIn("old.py", self.usb.drive("ls", "/").stdout.decode())
        start = len(self.usb.board.output())
        self.usb.drive("rm", "/old.py")
        self.usb.board.read_until(GUIDANCE_END, since=start)
        self.assertNotIn("old.py", self.usb.drive("ls", "/").stdout.decode())
        self.usb.board.write(b"\r")
        self.usb.board.read_until(b">>> ", since=start)
        line = b"'old.py' in __import__('os').listdir('/'), 'code.py' in __import__('os').listdir('/')"
        self.assertEqual(line + b"\r\n(False, True)\r\n>>> ", self.usb.board.exchange(line + b"\r", b">>> "))


class DriveGivenToPython(unittest.TestCase):
    def test_read_only_to_the_computer(self):
        usb = UsbBoard({"/boot.py": b"import storage\nstorage.remount('/', readonly=False)\n"})
        try:
            drive = tool.Drive(usb.socket)
            try:
                self.assertTrue(drive.read_only)
                self.assertEqual(512, len(drive._request(tool.CMD_READ, 512 * 100, 512)))
                with self.assertRaises(tool.DriveError):
                    drive._request(tool.CMD_WRITE, 512 * 100, 512, bytes(512))
            finally:
                drive.close()
            result = usb.drive("put", TOOL, "/tool.py", check=False)
            self.assertEqual(1, result.returncode)
            self.assertIn(b"read-only to the computer", result.stderr)
            # Python writes, and the computer reads what it wrote.
            raw = RawSession(usb.board)
            raw.ok("with open('/py.txt', 'w') as f: f.write('from python')\nimport os; os.sync()")
            usb.drive("get", "/py.txt", "py.txt")
            with open(os.path.join(usb.tmp.name, "py.txt"), "rb") as f:
                self.assertEqual(b"from python", f.read())
        finally:
            usb.close()

    def test_remount_at_run_time_moves_the_write_access(self):
        usb = UsbBoard()
        try:
            self.assertIn("code.py", usb.drive("ls", "/").stdout.decode())  # the computer holds the drive
            usb.board.write(b"\r")
            usb.board.read_until(b">>> ", since=len(usb.first))
            line = b"import storage; storage.remount('/', readonly=False); open('/p.txt', 'w').write('p')"
            self.assertEqual(line + b"\r\n1\r\n>>> ", usb.board.exchange(line + b"\r", b">>> "))
            refused = usb.drive("put", TOOL, "/tool.py", check=False)
            self.assertIn(b"read-only to the computer", refused.stderr)
            # Back to the computer: Python is refused, the computer writes.
            line = b"storage.remount('/', readonly=True); open('/q.txt', 'w')"
            self.assertIn(b"OSError: [Errno 30]", usb.board.exchange(line + b"\r", b">>> "))
            local = os.path.join(usb.tmp.name, "h.txt")
            with open(local, "wb") as f:
                f.write(b"from the computer")
            usb.drive("put", local, "/h.txt")
            self.assertIn("h.txt", usb.drive("ls", "/").stdout.decode())
        finally:
            usb.close()

    def test_a_session_open_before_the_remount_loses_write_access(self):
        usb = UsbBoard()
        try:
            drive = tool.Drive(usb.socket)
            try:
                self.assertFalse(drive.read_only)
                stale = drive.read_all()
                usb.board.write(b"\r")
                usb.board.read_until(b">>> ", since=len(usb.first))
                # The computer writes a free sector twice without flushing
                # (the second write waits in the flash cache); then Python
                # takes the drive: what the computer wrote is on flash once
                # the remount returns.
                drive._request(tool.CMD_WRITE, 512 * 3000, 512, b"first write".ljust(512, b"."))
                marker = b"written by the computer before the remount".ljust(512, b".")
                drive._request(tool.CMD_WRITE, 512 * 3000, 512, marker)
                line = b"import storage, os; storage.remount('/', readonly=False)"
                usb.board.exchange(line + b"\r", b">>> ")
                self.assertEqual(marker, usb.image.read()[2999 * 512:3000 * 512])
                line = b"with open('/py.txt', 'w') as f: f.write('from python')"
                usb.board.exchange(line + b"\r", b"... ")
                self.assertIn(b"11\r\n>>> ", usb.board.exchange(b"\r", b">>> "))
                usb.board.exchange(b"os.sync()\r", b">>> ")
                # The old session writes back its older view of the volume:
                # every write is refused, nothing reaches the flash.
                for offset in range(512, 512 * 40, 512 * 8):
                    with self.assertRaises(tool.DriveError) as refused:
                        drive._request(tool.CMD_WRITE, offset, 512 * 8, stale[offset:offset + 512 * 8])
                    self.assertEqual(1, refused.exception.nbd_error)
                drive._request(tool.CMD_FLUSH, 0, 0)
            finally:
                drive.close()
            again = tool.Drive(usb.socket)
            try:
                self.assertTrue(again.read_only)
            finally:
                again.close()
            line = b"open('/py.txt').read()"
            self.assertEqual(line + b"\r\n'from python'\r\n>>> ", usb.board.exchange(line + b"\r", b">>> "))
            usb.board.stop()
            code, report = usb.image.fsck()
            self.assertEqual(0, code, report)
            volume = usb.image.path + ".vol"
            with open(volume, "wb") as f:
                f.write(usb.image.read()[:FLASH_BLOCKS * 512])
            got = subprocess.run(["mtype", "-i", volume, "::/py.txt"], capture_output=True, timeout=60)
            self.assertEqual(b"from python", got.stdout, got.stderr)
        finally:
            usb.close()


if __name__ == "__main__":
    harness.main()
