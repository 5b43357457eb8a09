"""Pressing the board's reset button restarts the firmware from power-up: the
clock and RAM start afresh, while the console and the control channel carry on."""

import unittest

import harness
from harness import NO_DRIVE, Board, pulses

PROMPT_HINT = b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n"


class ResetButton(unittest.TestCase):
    def test_reset_restarts_the_board_on_the_same_console(self):
        with Board(env=NO_DRIVE) as board:
            first = board.read_until(PROMPT_HINT)
            before_ms = board.time_ms()
            self.assertTrue(pulses(board.led_changes()), "the first boot lit the LED")

            board.control("reset")
            again = board.read_until(PROMPT_HINT, since=len(first))
            # The second boot printed the whole guidance again on the same pipe.
            self.assertEqual(2, again.count(b"You are in safe mode because:\r\n"))

            # The clock counts from the new boot, and the LED record is the new
            # boot's: its start-up window began after the reset.
            after_ms = board.time_ms()
            self.assertLess(after_ms, before_ms + 100, "the clock did not restart")
            changes = board.led_changes()
            self.assertTrue(changes)
            self.assertLess(changes[0][0], after_ms)
            self.assertIsNone(board.proc.poll(), "the simulator process ended")


if __name__ == "__main__":
    harness.main()
