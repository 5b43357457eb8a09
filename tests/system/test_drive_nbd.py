"""The drive's NBD service as standard clients and careless computers meet
it: a saved drive image restored with nbdcopy, a warm reset that unplugs every
connected computer, a second computer told at once that the drive is in use,
and the error each refused request answers with."""

import os
import socket
import subprocess
import unittest

import harness
from test_drive_layout import GUIDANCE_END
from test_drive_usb import FLASH_BLOCKS, UsbBoard, tool

DRIVE_BYTES = (FLASH_BLOCKS + 1) * 512
NBD_EPERM, NBD_EIO, NBD_EINVAL, NBD_ENOSPC = 1, 5, 22, 28


def uri(usb):
    return "nbd+unix:///?socket=" + usb.socket


def run(*args, timeout=60):
    return subprocess.run(list(args), capture_output=True, timeout=timeout)


def volume_of(image):
    """The board's flash image cut to its drive's volume, for mtools."""
    volume = image.path + ".vol"
    with open(volume, "wb") as f:
        f.write(image.read()[:FLASH_BLOCKS * 512])
    return volume


class ImageRestore(unittest.TestCase):
    """A drive image saved with nbdcopy goes back onto the drive whole:
    writes that cover the boot record and the volume after it succeed."""

    def test_save_change_restore(self):
        usb = UsbBoard()
        try:
            saved = os.path.join(usb.tmp.name, "saved.img")
            got = run("nbdcopy", uri(usb), saved)
            self.assertEqual(0, got.returncode, got.stderr)
            start = len(usb.board.output())
            usb.put("/later.py", b"print('written after the save')\n")
            usb.board.read_until(GUIDANCE_END, since=start)
            self.assertIn("later.py", usb.drive("ls", "/").stdout.decode())

            got = run("nbdcopy", saved, uri(usb))
            self.assertEqual(0, got.returncode, got.stderr.decode())
            back = os.path.join(usb.tmp.name, "back.img")
            self.assertEqual(0, run("nbdcopy", uri(usb), back).returncode)
            with open(saved, "rb") as a, open(back, "rb") as b:
                self.assertEqual(a.read(), b.read())
            self.assertNotIn("later.py", usb.drive("ls", "/").stdout.decode())
        finally:
            usb.board.stop()
            code, report = usb.image.fsck()
            self.assertEqual(0, code, report)
            listing = run("mdir", "-b", "-i", volume_of(usb.image), "::/")
            self.assertIn(b"code.py", listing.stdout, listing.stderr)
            self.assertNotIn(b"later.py", listing.stdout)
            usb.close()

    def test_boot_record_stays_synthesised(self):
        usb = UsbBoard()
        try:
            drive = tool.Drive(usb.socket)
            try:
                mbr = drive._request(tool.CMD_READ, 0, 512)
                volume = drive._request(tool.CMD_READ, 512, 3 * 512)
                # Another boot record over block 0, the volume's own sectors
                # after it: block 0 keeps describing this drive.
                drive._request(tool.CMD_WRITE, 0, 4 * 512, bytes(range(256)) * 2 + volume)
                drive._request(tool.CMD_FLUSH, 0, 0)
                self.assertEqual(mbr + volume, drive._request(tool.CMD_READ, 0, 4 * 512))
            finally:
                drive.close()
        finally:
            usb.close()


class ResetUnplugs(unittest.TestCase):
    """A warm reset is an unplug: a connected computer sees its connection
    end, and the board serves the drive afresh once it is back."""

    def test_connection_ends_at_reset(self):
        usb = UsbBoard()
        try:
            drive = tool.Drive(usb.socket)
            try:
                self.assertEqual(512, len(drive._request(tool.CMD_READ, 512, 512)))
                start = len(usb.board.output())
                usb.board.control("reset")
                usb.board.read_until(b"code.py output:", since=start)
                drive.sock.settimeout(20)
                with self.assertRaises((tool.DriveError, ConnectionError)):
                    drive._request(tool.CMD_READ, 512, 512)
            finally:
                drive.sock.close()
            again = tool.Drive(usb.socket)
            try:
                self.assertEqual(512, len(again._request(tool.CMD_READ, 512, 512)))
            finally:
                again.close()
        finally:
            usb.close()


class SecondComputer(unittest.TestCase):
    """While one computer holds the drive, another is told so at once, by
    tavrix-drive and by a standard NBD client, and gets the drive after."""

    def test_told_while_the_first_is_connected(self):
        usb = UsbBoard()
        try:
            first = tool.Drive(usb.socket)
            try:
                refused = usb.drive("ls", "/", check=False)
                self.assertEqual(1, refused.returncode)
                self.assertIn(b"in use by another computer", refused.stderr)
                # libnbd shows the board's message in its debug output.
                info = subprocess.run(["nbdinfo", uri(usb)], capture_output=True, timeout=30,
                                      env=dict(os.environ, LIBNBD_DEBUG="1"))
                self.assertNotEqual(0, info.returncode)
                self.assertIn(b"server error message: the drive is in use by another computer", info.stderr)
                # The first computer is served on meanwhile.
                self.assertEqual(512, len(first._request(tool.CMD_READ, 512, 512)))
            finally:
                first.close()
            self.assertIn("code.py", usb.drive("ls", "/").stdout.decode())
        finally:
            usb.close()

    def test_silent_second_client_does_not_block_the_drive(self):
        usb = UsbBoard()
        try:
            first = tool.Drive(usb.socket)
            idle = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                # Connects and never says a word.
                idle.connect(usb.socket)
                self.assertEqual(512, len(first._request(tool.CMD_READ, 512, 512)))
            finally:
                first.close()
            try:
                self.assertIn("code.py", usb.drive("ls", "/").stdout.decode())
            finally:
                idle.close()
        finally:
            usb.close()


def answer(drive, cmd, offset, length, payload=b""):
    """The error number of a request's reply (0 for success)."""
    try:
        drive._request(cmd, offset, length, payload)
        return 0
    except tool.DriveError as e:
        return e.nbd_error


class ErrorAnswers(unittest.TestCase):
    """Every refused request answers with the error that says why."""

    def test_table(self):
        usb = UsbBoard()
        try:
            drive = tool.Drive(usb.socket)
            try:
                cases = [
                    ("read past the end", tool.CMD_READ, DRIVE_BYTES, 512, b"", NBD_EINVAL),
                    ("read across the end", tool.CMD_READ, DRIVE_BYTES - 512, 1024, b"", NBD_EINVAL),
                    ("read at an offset beyond 32-bit sectors", tool.CMD_READ, 1 << 41, 512, b"", NBD_EINVAL),
                    ("write past the end", tool.CMD_WRITE, DRIVE_BYTES, 512, bytes(512), NBD_ENOSPC),
                    ("write across the end", tool.CMD_WRITE, DRIVE_BYTES - 512, 1024, bytes(1024), NBD_ENOSPC),
                    ("unknown command", 9, 0, 0, b"", NBD_EINVAL),
                    ("last sector", tool.CMD_READ, DRIVE_BYTES - 512, 512, b"", 0),
                ]
                for name, cmd, offset, length, payload, expected in cases:
                    with self.subTest(name):
                        self.assertEqual(expected, answer(drive, cmd, offset, length, payload))
            finally:
                drive.close()
            # Python takes the drive: the session that is still open may read
            # but not write.
            drive = tool.Drive(usb.socket)
            try:
                usb.board.write(b"\r")
                usb.board.read_until(b">>> ", since=len(usb.first))
                usb.board.exchange(b"import storage; storage.remount('/', readonly=False)\r", b">>> ")
                self.assertEqual(NBD_EPERM, answer(drive, tool.CMD_WRITE, 512 * 100, 512, bytes(512)))
                self.assertEqual(0, answer(drive, tool.CMD_READ, 512 * 100, 512))
                self.assertEqual(0, answer(drive, tool.CMD_FLUSH, 0, 0))
            finally:
                drive.close()
        finally:
            usb.close()


if __name__ == "__main__":
    harness.main()
