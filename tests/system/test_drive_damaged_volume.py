"""A drive whose volume is there but cannot be mounted (one damaged field of
its boot sector) is never formatted at start-up: the board starts in safe
mode, says on the console what happened, and still serves the raw drive to
the computer, which can copy the files off or repair the boot sector; once
it is repaired, the next start finds every file again. Only
storage.erase_filesystem() starts over."""

import os
import struct
import subprocess
import tempfile
import unittest

import harness
from harness import Board
from test_drive_layout import GUIDANCE_END, STARTER_ROOT, DriveImage, RawSession
from test_drive_usb import FLASH_BLOCKS, TOOL, tool

VOLUME_BYTES = FLASH_BLOCKS * 512
SAFE_MODE_REPORT = (b"You are in safe mode because:\r\n"
                    b"TAVRIX drive could not be found or created."
                    b"\r\nPress reset to exit safe mode.\r\n"
                    b"The drive holds a volume that cannot be mounted; it was left unchanged. Copy your files "
                    b"off over USB, or call storage.erase_filesystem() to start over.\r\n")
FILES = {
    "/code.py": b"print(open('/keep.txt').read())\n",
    "/keep.txt": b"kept across a damaged boot sector",
    "/lib/helper.py": b"VALUE = 41 + 1\n",
}


def put(sector, offset, fmt, value):
    struct.pack_into(fmt, sector, offset, value)
    return sector


# Each damage is applied to a copy of the volume's first sector (bytes of the
# boot sector: 0 jump, 11 bytes per sector, 13 sectors per cluster, 14
# reserved sectors, 16 FAT count, 19 total sectors, 22 FAT size, 510 the
# signature).
DAMAGES = [
    ("zero sectors per cluster", lambda s: put(s, 13, "<B", 0)),
    ("zero FAT size", lambda s: put(s, 22, "<H", 0)),
    ("4096-byte sectors", lambda s: put(s, 11, "<H", 4096)),
    ("no FATs", lambda s: put(s, 16, "<B", 0)),
    ("no reserved sectors", lambda s: put(s, 14, "<H", 0)),
    ("volume past the end of the drive", lambda s: put(s, 19, "<H", 0xFFFF)),
    ("no jump instruction", lambda s: put(s, 0, "<B", 0)),
    ("erased sector", lambda s: bytearray(b"\xff" * 512)),
    ("zeroed sector", lambda s: bytearray(512)),
]


class DamagedBootSector(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="tavrix-damaged-")
        image = DriveImage()
        try:
            with image.boot() as board:
                board.read_until(GUIDANCE_END)
                RawSession(board).write_files(FILES)
            cls.healthy = image.read()
        finally:
            image.cleanup()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def damaged_image(self, damage):
        path = os.path.join(self.tmp.name, "flash.img")
        sector = damage(bytearray(self.healthy[:512]))
        with open(path, "wb") as f:
            f.write(bytes(sector) + self.healthy[512:])
        return path, bytes(sector)

    def copy_off(self, socket, damaged_sector):
        """The computer copies the whole drive off. Listing the volume may
        work (mtools reads some damaged boot sectors) or fail, but never
        without a word."""
        copy = os.path.join(self.tmp.name, "copy.img")
        subprocess.run([TOOL, socket, "image", copy], check=True, capture_output=True, timeout=60)
        with open(copy, "rb") as f:
            whole = f.read()
        self.assertEqual(damaged_sector + self.healthy[512:VOLUME_BYTES], whole[512:])
        listing = subprocess.run([TOOL, socket, "ls", "/"], capture_output=True, timeout=60)
        if listing.returncode != 0:
            self.assertRegex(listing.stderr, rb"^tavrix-drive: \S")

    def check_served_raw(self, socket, damaged_sector):
        self.copy_off(socket, damaged_sector)
        drive = tool.Drive(socket)
        try:
            self.assertFalse(drive.read_only)
            self.assertEqual((FLASH_BLOCKS + 1) * 512, drive.size)
            self.assertEqual(damaged_sector, drive._request(tool.CMD_READ, 512, 512))
            # The computer repairs the boot sector it was given.
            drive._request(tool.CMD_WRITE, 512, 512, self.healthy[:512])
            drive._request(tool.CMD_FLUSH, 0, 0)
        finally:
            drive.close()

    def test_left_unchanged_reported_served_and_repairable(self):
        for name, damage in DAMAGES:
            with self.subTest(damage=name):
                path, damaged_sector = self.damaged_image(damage)
                socket = os.path.join(self.tmp.name, "drive.sock")
                with Board("--flash", path, "--drive", socket) as board:
                    console = harness.strip_titles(board.read_until(GUIDANCE_END))
                    self.assertIn(SAFE_MODE_REPORT, console)
                    self.assertNotIn(b"code.py output:", console)
                    with open(path, "rb") as f:
                        self.assertEqual(damaged_sector + self.healthy[512:VOLUME_BYTES], f.read(VOLUME_BYTES),
                                         "the start-up changed the drive")
                    self.check_served_raw(socket, damaged_sector)
                with Board("--flash", path) as board:
                    console = harness.strip_titles(board.read_until(GUIDANCE_END))
                    self.assertIn(b"code.py output:\r\n" + FILES["/keep.txt"] + b"\r\n", console)
                    self.assertNotIn(b"safe mode", console)
                    raw = RawSession(board)
                    self.assertEqual(42, raw.value("__import__('helper').VALUE"))

    def test_erase_filesystem_starts_over(self):
        path, _ = self.damaged_image(DAMAGES[0][1])
        with Board("--flash", path) as board:
            board.read_until(GUIDANCE_END)
            RawSession(board)
            start = len(board.output())
            board.write(b"import storage; storage.erase_filesystem()\x04")
            console = harness.strip_titles(board.read_until(GUIDANCE_END, since=start)[start:])
            self.assertIn(b"code.py output:\r\nHello World!\r\n", console)
            self.assertEqual(STARTER_ROOT + ["boot_out.txt"], RawSession(board).value("__import__('os').listdir('/')"))


class BlankAreas(unittest.TestCase):
    """An erased or zeroed drive, with no trace of a volume, gets a new one."""

    def test_blank_drives_are_formatted(self):
        for name, fill in [("erased", b"\xff"), ("zeroed", b"\x00")]:
            with self.subTest(drive=name):
                image = DriveImage()
                try:
                    with open(image.path, "wb") as f:
                        f.write(fill * (3 * 1024 * 1024))
                    with image.boot() as board:
                        console = harness.strip_titles(board.read_until(GUIDANCE_END))
                        self.assertIn(b"code.py output:\r\nHello World!\r\n", console)
                    code, report = image.fsck()
                    self.assertEqual(0, code, report)
                finally:
                    image.cleanup()


if __name__ == "__main__":
    harness.main()
