"""The console's host side: the board prints its guidance only while a host
holds the serial port open, and keeps running when the host goes away."""

import time
import unittest

import harness
from harness import Board, pulses

PROMPT_HINT = b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n"


class ConsoleHost(unittest.TestCase):
    def test_no_guidance_without_a_host(self):
        with Board(host_connected=False) as board:
            # Four start-up blinks and the first safe-mode blink: the board is
            # in its wait loop, where it prints the guidance to a connected host.
            board.wait_for_led_pulses(5)
            time.sleep(0.3)
            self.assertNotIn(b"safe mode", board.output())
            self.assertIsNone(board.proc.poll())

    def test_board_keeps_running_after_the_host_leaves(self):
        with Board() as board:
            board.read_until(PROMPT_HINT)
            board.close_console()
            seen = len(pulses(board.led_changes()))
            # The safe-mode pattern goes on (one more blink within 7 s: the next
            # cycle starts 6.2 s after the first) and the control channel answers.
            board.wait_for_led_pulses(seen + 1, timeout=15)
            self.assertIsNone(board.proc.poll(), "the simulator ended at the host's end of input")
            board.control("ping")


if __name__ == "__main__":
    harness.main()
