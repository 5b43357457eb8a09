"""Bad input on the drive never takes the board down: a full volume and names
too long give OSError and lose no file written before; a computer that writes
garbage over the file system gets a board that keeps running and reports
errors as OSError; an image holding no volume is formatted afresh."""

import os
import random
import time
import unittest

import harness
from test_drive_layout import GUIDANCE_END, STARTER_ROOT, DriveImage, RawSession
from test_drive_usb import UsbBoard, tool

ENOSPC = 28


class FullVolumeAndLongNames(unittest.TestCase):
    def test_errors_and_nothing_lost(self):
        image = DriveImage()
        try:
            with image.boot() as board:
                board.read_until(GUIDANCE_END)
                raw = RawSession(board)
                raw.write_files({"/keep.txt": b"kept " * 100})
                out = raw.ok("\n".join([
                    "import os",
                    "chunk = b'z' * 4096",
                    "n = 0",
                    "try:",
                    "    with open('/fill.bin', 'wb') as f:",
                    "        while True:",
                    "            f.write(chunk)",
                    "            n += 1",
                    "except OSError as e:",
                    "    print('full', e.errno, n > 400)",
                    "try:",
                    "    open('/' + 'n' * 300 + '.txt', 'w')",
                    "except OSError as e:",
                    "    print('long', e.errno)",
                    "print(os.statvfs('/')[3])",
                ]))
                lines = out.decode().split("\r\n")
                self.assertEqual("full %d True" % ENOSPC, lines[0])
                self.assertTrue(lines[1].startswith("long "), lines)
                self.assertNotEqual("long 0", lines[1])
                self.assertEqual(b"kept " * 100, raw.value("open('/keep.txt', 'rb').read()"))
                # Space comes back when the file goes.
                raw.ok("os.remove('/fill.bin'); os.sync()")
                self.assertGreater(raw.value("os.statvfs('/')[3]"), 3000)
            code, report = image.fsck()
            self.assertEqual(0, code, report)
        finally:
            image.cleanup()


class GarbageFromTheComputer(unittest.TestCase):
    def test_board_keeps_running(self):
        usb = UsbBoard()
        try:
            rng = random.Random(6)
            drive = tool.Drive(usb.socket)
            try:
                # Boot sector, FAT and root directory overwritten with noise.
                for sector in list(range(1, 40)) + [rng.randrange(40, 3968) for _ in range(40)]:
                    drive._request(tool.CMD_WRITE, sector * 512, 512, bytes(rng.randrange(256) for _ in range(512)))
                drive._request(tool.CMD_FLUSH, 0, 0)
            finally:
                drive.close()
            start = len(usb.board.output())
            # The reload runs against the damaged volume.
            usb.board.read_until(GUIDANCE_END, since=start)
            time.sleep(1.0)
            raw = RawSession(usb.board)
            out, err = raw.run("import os\ntry:\n print(len(os.listdir('/')) >= 0)\nexcept OSError as e:\n"
                               " print('OSError', e.errno)\nprint('alive')")
            self.assertEqual(b"", err)
            self.assertTrue(out.endswith(b"alive\r\n"), out)
            self.assertIsNone(usb.board.proc.poll())
        finally:
            usb.close()


class ImageWithoutVolume(unittest.TestCase):
    def test_noise_image_is_formatted_afresh(self):
        image = DriveImage()
        try:
            with open(image.path, "wb") as f:
                f.write(random.Random(7).randbytes(3 * 1024 * 1024))
            with image.boot() as board:
                console = harness.strip_titles(board.read_until(GUIDANCE_END))
                self.assertIn(b"code.py output:\r\nHello World!\r\n", console)
                raw = RawSession(board)
                self.assertEqual(STARTER_ROOT + ["boot_out.txt"], raw.value("__import__('os').listdir('/')"))
            code, report = image.fsck()
            self.assertEqual(0, code, report)
        finally:
            image.cleanup()


if __name__ == "__main__":
    harness.main()
