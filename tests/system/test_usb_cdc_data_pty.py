"""The USB data channel on a pseudo-terminal of its own (--data pty): a program
on the computer exchanges binary data with usb_cdc.data, the interrupt
character included, and may leave and come back as on the console's port;
Ctrl-C on the console still ends a program waiting for that data, and the
channel keeps its terminal across a reset."""

import os
import re
import select
import termios
import time
import tty
import unittest

import harness
from test_drive_layout import GUIDANCE_END, DriveImage, RawSession

BOOT = b"import usb_cdc\nusb_cdc.enable(console=True, data=True)\n"
# Echoes every byte; the console tells how many went through.
CODE = (b"import usb_cdc\n"
        b"data = usb_cdc.data\n"
        b"count = 0\n"
        b"print('echo ready')\n"
        b"while True:\n"
        b"    b = data.read(1)\n"
        b"    data.write(b)\n"
        b"    count += 1\n"
        b"    if count % 256 == 0:\n"
        b"        print('echoed', count)\n")


def open_raw(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd, termios.TCSANOW)
    return fd


def read_exactly(fd, count, timeout=20.0):
    data = b""
    deadline = time.monotonic() + timeout
    while len(data) < count:
        left = deadline - time.monotonic()
        if left <= 0:
            break
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            data += os.read(fd, count - len(data))
    return data


class DataChannelOnPty(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.image = DriveImage()
        with cls.image.boot() as first:
            first.read_until(GUIDANCE_END)
            RawSession(first).write_files({"/boot.py": BOOT, "/code.py": CODE})
        cls.board = harness.Board("--flash", cls.image.path, "--data", "pty")
        cls.board.read_until(b"echo ready")
        m = re.search(rb"tavrix-sim: USB data channel on (\S+)\n", cls.board.output())
        cls.path = m.group(1).decode() if m else None

    @classmethod
    def tearDownClass(cls):
        cls.board.stop()
        cls.image.cleanup()

    def round_trip(self, payload):
        fd = open_raw(self.path)
        try:
            for i in range(0, len(payload), 64):
                os.write(fd, payload[i:i + 64])
            return read_exactly(fd, len(payload))
        finally:
            os.close(fd)

    def test_binary_data_comes_back_unchanged_and_a_host_may_come_back(self):
        self.assertIsNotNone(self.path, "no data channel announced\n" + self.board.diagnostics())
        payload = bytes(range(256))
        self.assertEqual(payload, self.round_trip(payload))
        self.board.read_until(b"echoed 256")
        # Ctrl-C on the data channel is data: the program is still running.
        self.assertNotIn(b"KeyboardInterrupt", self.board.output())
        again = bytes([3, 3, 0, 255]) * 64
        self.assertEqual(again, self.round_trip(again))
        self.board.read_until(b"echoed 512")
        self.assertNotIn(b"KeyboardInterrupt", self.board.output())
        # The program waits for data for ever; Ctrl-C on the console ends it.
        self.board.write(b"\x03")
        self.board.read_until(b"KeyboardInterrupt")
        # A reset keeps the channel where the computer found it.
        mark = len(self.board.output())
        self.board.control("reset")
        self.board.read_until(b"echo ready", since=mark)
        self.assertIn(("tavrix-sim: USB data channel on %s\n" % self.path).encode(), self.board.output()[mark:])
        self.assertEqual(payload, self.round_trip(payload))


if __name__ == "__main__":
    harness.main()
