"""usb_cdc.console and usb_cdc.data as programs use them: the console channel
as a stream (raw bytes out, typed bytes in, timeouts), the data channel when
boot.py enabled it, and enable/disable after bring-up changing only the next
power-up."""

import unittest

import harness
from test_drive_layout import GUIDANCE_END, DriveImage, RawSession


class ConsoleChannel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.image = DriveImage()
        cls.board = cls.image.boot()
        cls.board.read_until(GUIDANCE_END)
        cls.raw = RawSession(cls.board)
        cls.raw.ok("import usb_cdc\nc = usb_cdc.console")

    @classmethod
    def tearDownClass(cls):
        cls.board.stop()
        cls.image.cleanup()

    def test_objects_and_properties(self):
        self.assertEqual(["Serial", True, None, None, None, 0, True],
                         self.raw.value("[type(c).__name__, isinstance(c, usb_cdc.Serial), usb_cdc.data,"
                                        " c.timeout, c.write_timeout, c.out_waiting, c.connected]"))
        self.raw.ok("c.timeout = 0.5")
        self.assertEqual(0.5, self.raw.value("c.timeout"))
        self.raw.ok("c.timeout = None")
        self.assertIsNone(self.raw.value("c.timeout"))

    def test_raw_bytes_out_and_timed_read(self):
        out = self.raw.ok("n = c.write(b'a\\nb'); c.flush(); print(n)")
        self.assertEqual(b"a\nb3\r\n", out)
        self.assertEqual([b"", 0], self.raw.value("[(setattr(c, 'timeout', 0.1), c.read(4))[1], c.in_waiting]"))

    def test_typed_bytes_reach_the_program(self):
        board = self.board
        start = len(board.output())
        board.write(b"c.timeout = 10\nprint(c.read(3), c.in_waiting)\x04")
        board.read_until(b"OK", since=start)
        board.write(b"xyz")
        got = board.read_until(b"\x04>", since=start)[start:]
        self.assertEqual(b"OKb'xyz' 0\r\n\x04\x04>", got)

    def test_disable_after_bring_up_keeps_the_console(self):
        out = self.raw.ok("usb_cdc.disable(); print('still here'); usb_cdc.enable()")
        self.assertEqual(b"still here\r\n", out)


class DataChannel(unittest.TestCase):
    def test_enabled_in_boot_py(self):
        image = DriveImage()
        try:
            with image.boot() as board:
                board.read_until(GUIDANCE_END)
                RawSession(board).write_files({"/boot.py": b"import usb_cdc\nusb_cdc.enable(console=True, data=True)\n"})
            with image.boot() as board:
                board.read_until(GUIDANCE_END)
                raw = RawSession(board)
                self.assertEqual(["Serial", True, b"", 0],
                                 raw.value("[type(__import__('usb_cdc').data).__name__,"
                                           " __import__('usb_cdc').data is not __import__('usb_cdc').console,"
                                           " (setattr(__import__('usb_cdc').data, 'timeout', 0.05),"
                                           " __import__('usb_cdc').data.read(3))[1],"
                                           " __import__('usb_cdc').data.write(b'xyz') - 3]"))
        finally:
            image.cleanup()


if __name__ == "__main__":
    harness.main()
