"""A board whose drive cannot be found or created starts in safe mode: the
console shows the safe-mode guidance, the status LED shows the start-up window
and then the safe-mode pattern, and the board sleeps while it waits."""

import time
import unittest

import harness
from harness import NO_DRIVE, LINE_CLEAR, Board, pulses, strip_titles

GUIDANCE = (LINE_CLEAR
            + b"Auto-reload is off.\r\n"
            + b"Running in safe mode! Not running saved code.\r\n"
            + b"\r\nYou are in safe mode because:\r\n"
            + b"TAVRIX drive could not be found or created."
            + b"\r\nPress reset to exit safe mode.\r\n"
            + b"\r\n"
            + b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n")

# Timing slack for a loaded machine (sanitizer build, tests running in parallel).
SLACK_MS = 60


class StartupWithoutDrive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.board = Board(env=NO_DRIVE)
        cls.console = cls.board.read_until(b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n")
        # Let the safe-mode pattern run through its three blinks and into its
        # 5 s pause, measuring the CPU time used over two seconds of the pause.
        cls.guidance_seen_ms = cls.board.time_ms()
        time.sleep(1.5)
        cls.cpu_before = cls.board.cpu_seconds()
        time.sleep(2.0)
        cls.cpu_idle = cls.board.cpu_seconds() - cls.cpu_before
        cls.led = cls.board.led_changes()
        cls.now_ms = cls.board.time_ms()

    @classmethod
    def tearDownClass(cls):
        cls.board.stop()

    def test_console_shows_the_safe_mode_guidance(self):
        text = strip_titles(self.console)
        self.assertTrue(text.endswith(GUIDANCE), "console output:\n%r" % text)
        # In safe mode no program runs, so there is no end-of-program line.
        self.assertNotIn(b"Code done running", text)
        self.assertNotIn(b"soft reboot", text)
        # Kernel-console reports go to the kernel log, never into the console.
        self.assertNotIn(b"Init heap", text)
        with open(self.board.kernel_log, "rb") as f:
            self.assertIn(b"Init heap at ", f.read())

    def test_led_shows_the_startup_window_then_the_safe_mode_pattern(self):
        lit = pulses(self.led)
        self.assertGreaterEqual(len(lit), 7, "LED record: %r" % (self.led,))
        window, pattern = lit[:4], lit[4:]
        # Start-up window: yellow while (elapsed ms mod 250) < 125, for 1000 ms.
        start = window[0][0]
        for i, (on, length) in enumerate(window):
            self.assertAlmostEqual(on, start + 250 * i, delta=SLACK_MS, msg="window blink %d" % i)
            self.assertAlmostEqual(length, 125, delta=SLACK_MS, msg="window blink %d" % i)
        # Safe mode: three blinks of 100 ms every 400 ms, then 5 s dark.
        self.assertEqual(3, len(pattern), "LED record: %r" % (self.led,))
        self.assertGreaterEqual(pattern[0][0], start + 1000 - SLACK_MS)
        for i, (on, length) in enumerate(pattern):
            self.assertAlmostEqual(on, pattern[0][0] + 400 * i, delta=SLACK_MS, msg="safe-mode blink %d" % i)
            self.assertAlmostEqual(length, 100, delta=SLACK_MS, msg="safe-mode blink %d" % i)
        # Dark since the last blink, and the pause has not ended yet.
        last_off = pattern[-1][0] + pattern[-1][1]
        self.assertLess(self.now_ms, pattern[0][0] + 1200 + 5000)
        self.assertEqual(0, self.led[-1][1])
        self.assertLessEqual(self.led[-1][0], last_off + SLACK_MS)

    def test_board_sleeps_while_waiting(self):
        # Two seconds of waiting cost (next to) no CPU time: the board sleeps
        # until its next deadline instead of polling.
        self.assertLess(self.cpu_idle, 0.1, "CPU seconds used over 2 s of waiting")


if __name__ == "__main__":
    harness.main()
