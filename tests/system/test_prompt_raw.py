"""The raw prompt and raw paste as host tools use them, byte for byte: the
end markers around output and error text, soft reboot, mode switches, the
raw-paste window and its grants, errors and aborts in mid-upload, and a host
that goes away in mid-upload."""

import random
import time
import unittest

import harness
from harness import Board

RAW_BANNER = b"raw REPL; CTRL-B to exit\r\n>"
WINDOW = 128


def traceback(line, message, in_module=True):
    where = b", in <module>" if in_module else b""
    return (b'Traceback (most recent call last):\r\n  File "<stdin>", line %d%s\r\n%s\r\n'
            % (line, where, message))


def enter_raw(board):
    board.enter_prompt()
    return board.exchange(b"\x01", RAW_BANNER)


class RawPrompt(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.board = Board()
        cls.opening = enter_raw(cls.board)

    @classmethod
    def tearDownClass(cls):
        cls.board.stop()

    def converse(self, steps):
        for sent, expected in steps:
            with self.subTest(sent=sent):
                self.board.write(sent)
                self.assertEqual(expected, self.board.expect(expected))

    def paste(self, source, chunk=WINDOW):
        """Uploads `source` as a host tool does, sending at most one window
        per grant; answers how many grants came after the first."""
        self.board.write(b"\x05A\x01")
        self.assertEqual(b"R\x01\x80\x00\x01", self.board.expect(b"R\x01\x80\x00\x01"))
        grants = 0
        sent = 0
        while sent < len(source):
            piece = source[sent:sent + chunk]
            self.board.write(piece)
            sent += len(piece)
            if sent % WINDOW == 0:
                self.assertEqual(b"\x01", self.board.expect(b"\x01"), "grant after %d bytes" % sent)
                grants += 1
        return grants

    def test_switching_from_the_friendly_prompt(self):
        self.assertEqual(b"\r\n" + RAW_BANNER, self.opening)

    def test_commands_and_their_markers(self):
        self.converse([
            (b"print(1)\x04", b"OK1\r\n\x04\x04>"),
            # Nothing typed is echoed; line ends belong to the program.
            (b"a = 6\r\nprint(a * 7)\x04", b"OK42\r\n\x04\x04>"),
            (b"print('x')\n1/0\x04", b"OKx\r\n\x04" + traceback(2, b"ZeroDivisionError: division by zero")
             + b"\x04>"),
            (b"1 +* 2\x04", b"OK\x04" + traceback(1, b"SyntaxError: invalid syntax", False) + b"\x04>"),
            # Ctrl-C throws the command away.
            (b"print('gone')\x03print(2)\x04", b"OK2\r\n\x04\x04>"),
            # Ctrl-E and any byte but "A", then Ctrl-A: no such request here.
            (b"\x05B\x01", b"R\x00>"),
            # Any other text before Ctrl-A restarts the raw prompt.
            (b"junk\x01", RAW_BANNER),
        ])

    def test_garbage_is_only_ever_a_command(self):
        rng = random.Random(5)
        # Everything but the keys that end a command or leave the prompt.
        allowed = [b for b in range(256) if b not in (1, 2, 4)]
        junk = bytes(rng.choice(allowed) for _ in range(3000))
        self.converse([(junk + b"\x03print(8)\x04", b"OK8\r\n\x04\x04>")])

    def test_raw_paste_of_several_windows(self):
        body = b"".join(b"v%d = %d\n" % (i, i) for i in range(60))
        source = body + b"print(v59 + len('%s'))\n" % (b"z" * 40)
        self.assertGreater(len(source), 3 * WINDOW)
        grants = self.paste(source)
        self.assertEqual(len(source) // WINDOW, grants)
        self.converse([(b"\x04", b"\x04" + b"99\r\n\x04\x04>")])

    def test_raw_paste_error_in_mid_upload(self):
        # The compiler fails on the first line while the host is still
        # sending: the end-of-input marker comes at once, and the rest of the
        # upload is dropped up to the host's Ctrl-D.
        self.paste(b"1 +* 2\n" + b"x = 1\n" * 10)
        self.assertEqual(b"\x04", self.board.expect(b"\x04"))
        self.converse([(b"y = 2\n" * 30 + b"\x04", b"\x04" + traceback(1, b"SyntaxError: invalid syntax", False)
                        + b"\x04>"),
                       (b"print(3)\x04", b"OK3\r\n\x04\x04>")])

    def test_raw_paste_aborted_with_ctrl_c(self):
        self.paste(b"print('never')\n")
        self.converse([(b"\x03", b"\x04\x04KeyboardInterrupt: \r\n\x04>"),
                       (b"print(4)\x04", b"OK4\r\n\x04\x04>")])

    def test_raw_paste_runs_with_the_interrupt_character(self):
        self.paste(b"print('go')\nwhile True:\n    pass\n")
        self.board.write(b"\x04")
        self.assertEqual(b"\x04go\r\n", self.board.expect(b"\x04go\r\n"))
        self.converse([(b"\x03", b"\x04" + traceback(3, b"KeyboardInterrupt: ") + b"\x04>")])


class LeavingTheRawPrompt(unittest.TestCase):
    def test_soft_reboot_stays_raw_and_ctrl_b_returns(self):
        with Board() as board:
            enter_raw(board)
            board.write(b"\x04")
            # No program runs and no guidance is shown: straight back to raw.
            self.assertEqual(b"OK\r\nsoft reboot\r\n" + RAW_BANNER, board.expect(b"OK\r\nsoft reboot\r\n" + RAW_BANNER))
            board.write(b"import sys\nsys.exit(7)\x04")
            self.assertEqual(b"OK\x04\x04soft reboot\r\n" + RAW_BANNER,
                             board.expect(b"OK\x04\x04soft reboot\r\n" + RAW_BANNER))
            got = board.exchange(b"\x02", b">>> ")
            self.assertRegex(got, rb"^\r\n\r\nTavrix .* with nrf52840\r\n>>> $")


class HostGoesAway(unittest.TestCase):
    def test_host_leaves_in_mid_upload_and_a_new_one_takes_over(self):
        with Board(serial_pty=True) as board:
            enter_raw(board)
            board.write(b"\x05A\x01")
            self.assertEqual(b"R\x01\x80\x00\x01", board.expect(b"R\x01\x80\x00\x01"))
            board.write(b"x = 1\nprint(")
            board.close_console()
            time.sleep(0.5)
            before = board.cpu_seconds()
            time.sleep(1.0)
            self.assertLess(board.cpu_seconds() - before, 0.1, "CPU seconds used over 1 s with no host")
            # A new host starts as tools do, with Ctrl-C: the upload ends as
            # interrupted and the raw prompt works again.
            board.open_console()
            board.exchange(b"\x03", b"KeyboardInterrupt: \r\n\x04>")
            self.assertEqual(b"OK5\r\n\x04\x04>", board.exchange(b"print(5)\x04", b"\x04\x04>"))


if __name__ == "__main__":
    harness.main()
