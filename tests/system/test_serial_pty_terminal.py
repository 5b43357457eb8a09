"""A person at a terminal program: picocom inside tmux, connected to the
board's pseudo-terminal (--serial pty), types at the prompt, and the screen
tmux shows is what the person would read. This checks that the editor's
redraws (cursor moves, insertions, history, auto-indentation) put the right
text on a real terminal, not only the right bytes on the wire."""

import os
import shutil
import subprocess
import unittest

import harness
from harness import Board

TOOLS = ("tmux", "picocom")


@unittest.skipUnless(all(shutil.which(t) for t in TOOLS), "needs tmux and picocom (tools/host-setup.sh installs them)")
class TerminalOnThePty(harness.TmuxScreen, unittest.TestCase):
    def setUp(self):
        self.board = Board(serial_pty=True, open_pty=False)
        self.socket = "tavrix-test-%d" % os.getpid()
        self.tmux("new-session", "-d", "-s", "board", "-x", "100", "-y", "40",
                  "picocom -q -b 115200 %s" % self.board.pty_path)

    def tearDown(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        self.board.stop()

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "board", *keys)

    def type(self, text):
        self.tmux("send-keys", "-t", "board", "-l", text)

    def last_lines(self, n):
        lines = self.screen()
        while lines and not lines[-1]:
            lines.pop()
        return lines[-n:]

    def test_a_session_at_the_prompt(self):
        self.wait_for_line("Press any key to enter the REPL. Use CTRL-D to reload.")
        self.keys("Enter")
        self.wait_for_line(">>>")
        # Typing with a correction in the middle of the line.
        self.type("'ac'")
        self.keys("Left", "Left")
        self.type("b")
        self.keys("Enter")
        self.wait_for_line("'abc'")
        self.assertEqual([">>> 'abc'", "'abc'", ">>>"], self.last_lines(3))
        # A block with auto-indentation, ended by blank lines.
        self.type("for i in range(3):")
        self.keys("Enter")
        self.type("print(i * i)")
        self.keys("Enter", "BSpace", "Enter")
        self.wait_for_line("4")
        self.assertEqual([">>> for i in range(3):", "...     print(i * i)", "...", "0", "1", "4", ">>>"],
                         self.last_lines(7))
        # History, newest first: the block's two lines, then the string,
        # which is edited at its start and run.
        self.keys("Up", "Up", "Up")
        self.wait_for_screen(lambda lines: self.last_lines(2) == ["4", ">>> 'abc'"], "the history entry")
        self.keys("Home")
        self.type("2 * ")
        self.keys("Enter")
        self.wait_for_line("'abcabc'")
        self.assertEqual([">>> 2 * 'abc'", "'abcabc'", ">>>"], self.last_lines(3))
        # Ctrl-C on a half-typed line gives a fresh prompt.
        self.type("never mind")
        self.keys("C-c")
        self.wait_for_screen(lambda lines: self.last_lines(2) == [">>> never mind", ">>>"], "a fresh prompt")


if __name__ == "__main__":
    harness.main()
