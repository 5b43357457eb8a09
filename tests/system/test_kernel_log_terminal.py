"""The kernel console while the board's console owns the terminal (tavrix-sim
run on a terminal, inside tmux): by default kernel lines go to a log file,
named in one line at start-up; with --kernel-log - they come on the terminal,
each a whole line at the left margin, and a kernel line that arrives while a
console line is unfinished waits for that line's end."""

import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

import harness

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DRIVE_TOOL = os.path.join(ROOT, "tools", "tavrix-drive")
GUIDANCE = "Press any key to enter the REPL. Use CTRL-D to reload."
LOG_NOTICE = "tavrix-sim: kernel log in tavrix-kernel.log (--kernel-log - shows it on this terminal)"
HEAP_LINE = re.compile(r"Init heap at 0x[0-9a-f]+ - 0x[0-9a-f]+ with size 188376$")


@unittest.skipUnless(shutil.which("tmux"), "needs tmux (tools/host-setup.sh installs it)")
class KernelLinesOnATerminal(harness.TmuxScreen, unittest.TestCase):
    def setUp(self):
        # Its own tmux server per test: a server just told to stop may still
        # hold the name.
        self.dir = tempfile.TemporaryDirectory(prefix="tavrix-klog-")
        self.socket = "tavrix-klog-%d-%s" % (os.getpid(), self._testMethodName)

    def start(self, *args):
        """tavrix-sim on a 100x40 terminal, in the scratch directory."""
        command = " ".join(shlex.quote(a) for a in [harness.sim_path()] + list(args))
        self.tmux("new-session", "-d", "-s", "board", "-x", "100", "-y", "40", "-c", self.dir.name,
                  command + "; sleep 600")

    def tearDown(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        self.dir.cleanup()

    def last_lines(self, n):
        lines = self.screen()
        while lines and not lines[-1]:
            lines.pop()
        return lines[-n:]

    def test_kernel_lines_go_to_a_log_file_named_at_start_up(self):
        self.start()
        lines = self.wait_for_line(GUIDANCE)
        self.assertEqual(LOG_NOTICE, lines[0])
        self.assertIn("Hello World!", lines)
        self.assertFalse([line for line in lines if "Init heap" in line], lines)
        with open(os.path.join(self.dir.name, "tavrix-kernel.log")) as f:
            log = f.read().split("\n")
        self.assertTrue(any(HEAP_LINE.match(line) for line in log), log)

    def test_kernel_lines_on_the_terminal_never_split_a_console_line(self):
        drive = os.path.join(self.dir.name, "drive.sock")
        self.start("--kernel-log", "-", "--drive", drive)
        lines = self.wait_for_line(GUIDANCE)
        self.assertNotIn(LOG_NOTICE, lines)
        # Each kernel line stands at the left margin on a line of its own.
        self.assertTrue(any(HEAP_LINE.match(line) for line in lines), lines)
        self.assertIn("Initializing USB", lines)
        self.assertIn("usbd enabled", lines)
        # At the prompt, with a line half typed, the computer opens the drive:
        # the kernel's report waits until the console line is ended.
        self.tmux("send-keys", "-t", "board", "Enter")
        self.wait_for_screen(lambda lines: self.last_lines(1) == [">>>"], "the prompt")
        self.tmux("send-keys", "-t", "board", "-l", "x = 6")
        self.wait_for_screen(lambda lines: self.last_lines(1) == [">>> x = 6"], "the typed line")
        subprocess.run([DRIVE_TOOL, drive, "ls", "/"], check=True, capture_output=True, timeout=60)
        time.sleep(0.5)
        self.assertEqual([">>> x = 6"], self.last_lines(1))
        self.tmux("send-keys", "-t", "board", "Enter")
        self.wait_for_screen(lambda lines: self.last_lines(3) == [">>> x = 6", "Initializing disk", ">>>"],
                             "the held kernel line after the console line")


if __name__ == "__main__":
    harness.main()
