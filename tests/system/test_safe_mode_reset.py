"""A board whose boot.py never ends can always be rescued: the saved word
survives the warm reset, so a reset while the start-up window blinks starts
the board in user safe mode. Then boot.py and code.py do not run, the drive is
served, the user removes boot.py from the computer, and the next reset starts
the board normally."""

import time
import unittest

import harness
from test_drive_layout import GUIDANCE_END
from test_drive_usb import UsbBoard

# The console comes up only after the boot phase, so a hanging boot.py shows
# nothing on it.
HANGING_BOOT = b"while True:\n    pass\n"
# Past the start-up window (1 s), with time for the boot phase to begin.
BOOT_PHASE_MS = 2000
USER_SAFE_MODE = (b"\r\nYou are in safe mode because:\r\n"
                  b"You pressed the reset button during boot.\r\n"
                  b"Press reset to exit safe mode.\r\n")


def wait_for_boot_phase(board):
    while board.time_ms() < BOOT_PHASE_MS:
        time.sleep(0.05)


def reset_and_wait_for_window(board):
    """Presses reset; returns once the new start-up window has lit the LED."""
    before = board.time_ms()
    board.control("reset")
    deadline = time.monotonic() + board.boot_timeout
    while True:
        # The clock starts again with the new process image; until then the
        # answers may still be the old image's, or the channel goes away
        # under the request.
        try:
            if board.time_ms() < before and any(level for _, level in board.led_changes()):
                return
        except (ConnectionError, AssertionError):
            pass
        if time.monotonic() > deadline:
            raise AssertionError("no start-up window after the reset\n%s" % board.diagnostics())
        time.sleep(0.02)


class HangingBootFile(unittest.TestCase):
    def setUp(self):
        self.usb = UsbBoard({"/boot.py": HANGING_BOOT}, wait_for=None)
        self.board = self.usb.board
        wait_for_boot_phase(self.board)

    def tearDown(self):
        self.usb.close()

    def test_reset_in_the_window_gives_user_safe_mode_and_the_drive(self):
        board = self.board
        # A reset while boot.py runs starts it again: the window then opens.
        reset_and_wait_for_window(board)
        start = len(board.output())
        # A second reset, inside the window.
        board.control("reset")
        console = harness.strip_titles(board.read_until(GUIDANCE_END, since=start, timeout=15)[start:])
        self.assertIn(b"Running in safe mode! Not running saved code.\r\n" + USER_SAFE_MODE, console)
        self.assertNotIn(b"code.py output:", console)

        # Safe mode serves the drive: the computer removes the hanging file.
        self.usb.drive("rm", "/boot.py")
        start = len(board.output())
        board.control("reset")
        console = harness.strip_titles(board.read_until(GUIDANCE_END, since=start)[start:])
        self.assertIn(b"code.py output:\r\nHello World!\r\n", console)
        self.assertNotIn(b"safe mode", console)

    def test_reset_after_the_window_runs_boot_py_again(self):
        # The window gives the saved word back when it closes: resets while
        # boot.py runs keep starting it.
        board = self.board
        for _ in range(2):
            reset_and_wait_for_window(board)
            wait_for_boot_phase(board)
        self.assertEqual(b"", harness.strip_titles(board.output()).replace(harness.LINE_CLEAR, b""))


if __name__ == "__main__":
    harness.main()
