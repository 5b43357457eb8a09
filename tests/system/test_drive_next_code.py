"""Choosing the next program from a program on the drive:
supervisor.set_next_code_file with supervisor.reload, the sticky options, a
working directory, and the program-file names the board looks for."""

import unittest

import harness
from test_drive_layout import GUIDANCE_END, DriveImage, RawSession

SHOW = b"import supervisor, os\nprint(%s, supervisor.runtime.run_reason, os.getcwd())\n"


class NextCode(unittest.TestCase):
    def boot(self, files):
        self.image = DriveImage()
        self.addCleanup(self.image.cleanup)
        with self.image.boot() as board:
            board.read_until(GUIDANCE_END)
            RawSession(board).write_files(files)
        board = self.image.boot()
        self.addCleanup(board.stop)
        return board

    def next_run(self, board, since):
        """Console output from `since` to the wait after the next run."""
        return harness.strip_titles(board.read_until(GUIDANCE_END, since=since)[since:])

    def test_next_file_runs_once_after_reload(self):
        board = self.boot({
            "/code.py": (b"import supervisor\nprint('code.py', supervisor.runtime.run_reason)\n"
                         b"supervisor.set_next_code_file('other.py')\nsupervisor.reload()\nprint('not reached')\n"),
            "/other.py": SHOW % b"'other.py'",
        })
        first = self.next_run(board, 0)
        self.assertIn(b"code.py output:\r\ncode.py supervisor.RunReason.STARTUP\r\n\r\nCode done running.\r\n"
                      b"soft reboot\r\n", first)
        # The reload runs other.py at once, with no guidance in between.
        self.assertIn(b"other.py output:\r\nother.py supervisor.RunReason.SUPERVISOR_RELOAD /\r\n", first)
        self.assertNotIn(b"not reached", first)
        self.assertEqual(1, first.count(b"Press any key"))
        # Used for one run only: Ctrl-D runs code.py, which chooses other.py again.
        start = len(board.output())
        board.write(b"\x04")
        again = self.next_run(board, start)
        self.assertIn(b"code.py output:\r\ncode.py supervisor.RunReason.REPL_RELOAD\r\n", again)

    def test_sticky_on_success_stays_until_an_error(self):
        board = self.boot({
            "/code.py": (b"import supervisor\nprint('code.py')\n"
                         b"supervisor.set_next_code_file('/lib/app.py', working_directory='/lib',"
                         b" sticky_on_success=True)\nsupervisor.reload()\n"),
            "/lib/app.py": (b"import os\nprint('app in', os.getcwd())\n"
                            b"if 'fail' in os.listdir('/lib'):\n    raise OSError('asked to fail')\n"),
        })
        first = self.next_run(board, 0)
        self.assertIn(b"/lib/app.py output:\r\napp in /lib\r\n", first)
        start = len(board.output())
        board.write(b"\x04")
        self.assertIn(b"/lib/app.py output:\r\napp in /lib\r\n", self.next_run(board, start))
        # Make the next run of app.py fail: after the error the choice is dropped.
        start = len(board.output())
        board.write(b"\r")
        board.read_until(b">>> ", since=start)
        board.exchange(b"import storage; storage.remount('/', readonly=False); open('/lib/fail', 'w').close()\r",
                       b">>> ")
        start = len(board.output())
        board.write(b"\x04")
        failed = self.next_run(board, start)
        self.assertIn(b"OSError: asked to fail\r\n", failed)
        start = len(board.output())
        board.write(b"\x04")
        self.assertIn(b"code.py output:\r\ncode.py\r\n", self.next_run(board, start))

    def test_missing_next_file_falls_back_to_code_py(self):
        board = self.boot({
            "/code.py": (b"import supervisor, os\nprint('code.py')\n"
                         b"if 'gone.py' in os.listdir('/'):\n"
                         b"    supervisor.set_next_code_file('gone.py')\n"
                         b"    import storage; storage.remount('/', readonly=False); os.remove('gone.py')\n"
                         b"    supervisor.reload()\n"),
            "/gone.py": b"print('gone')\n",
        })
        first = self.next_run(board, 0)
        self.assertIn(b"soft reboot\r\ngone.py not found.\r\n", first)
        self.assertIn(b"gone.py not found.\r\n\x1b[2K\x1b[0Gcode.py output:\r\ncode.py\r\n", first)

    def test_program_file_names(self):
        cases = [
            ({"/code.py": b"print('code.py')\n", "/main.py": b"print('main.py')\n"}, b"code.py output:\r\ncode.py"),
            ({"/code.txt": b"print('code.txt')\n"}, b"code.txt output:\r\ncode.txt"),
        ]
        for files, expected in cases:
            with self.subTest(files=sorted(files)):
                board = self.boot(files)
                self.assertIn(expected, self.next_run(board, 0))
        # Only a doubled extension: it runs, and the warning follows.
        board = self.boot({"/code.py.txt": b"print('doubled')\n", "/code.py": None})
        got = self.next_run(board, 0)
        self.assertIn(b"code.py.txt output:\r\ndoubled\r\n", got)
        self.assertIn(b"WARNING: Your code filename has two extensions\r\n", got)


if __name__ == "__main__":
    harness.main()
