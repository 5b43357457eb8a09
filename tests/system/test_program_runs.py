"""Programs on the drive through the executor and the supervisor cycle: the
traceback of a failing program with its file and line, the run reason a
program sees, the stored traceback at the prompt, and a next-code file used
for exactly one run."""

import unittest

import harness
from test_drive_layout import GUIDANCE_END, DriveImage, RawSession

LINE_CLEAR = b"\x1b[2K\x1b[0G"
CODE = b"import supervisor\nprint(supervisor.runtime.run_reason)\nraise ValueError('boom')\n"
TRACEBACK = b'Traceback (most recent call last):\r\n  File "code.py", line 3, in <module>\r\nValueError: boom\r\n'


class ProgramRuns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.image = DriveImage()
        with cls.image.boot() as board:
            board.read_until(GUIDANCE_END)
            RawSession(board).write_files({"/code.py": CODE, "/other.py": b"print('other')\n"})

    @classmethod
    def tearDownClass(cls):
        cls.image.cleanup()

    def test_failing_program_reload_and_next_code_file(self):
        with self.image.boot() as board:
            first = harness.strip_titles(board.read_until(GUIDANCE_END))
            self.assertIn(LINE_CLEAR + b"code.py output:\r\nsupervisor.RunReason.STARTUP\r\n" + TRACEBACK
                          + b"\r\nCode done running.\r\n", first)
            self.assertNotIn(b"soft reboot", first)
            # Ctrl-D in the wait runs the program again, for the prompt's reason.
            again = board.exchange(b"\x04", GUIDANCE_END)
            self.assertTrue(again.startswith(b"soft reboot\r\n" + LINE_CLEAR + b"code.py output:\r\n"
                                             b"supervisor.RunReason.REPL_RELOAD\r\n" + TRACEBACK), again)
            board.exchange(b"\r", b">>> ")
            got = board.exchange(b"import supervisor; print(supervisor.get_previous_traceback())\r", b">>> ")
            self.assertEqual(b"import supervisor; print(supervisor.get_previous_traceback())\r\n" + TRACEBACK
                             + b"\r\n>>> ", got)
            got = board.exchange(b"supervisor.set_next_code_file('other.py', working_directory='/nowhere')\r",
                                 b">>> ")
            self.assertIn(b"ValueError: Invalid working_directory\r\n>>> ", got)
            got = board.exchange(b"supervisor.set_next_code_file('/missing.py')\r", b">>> ")
            self.assertIn(b"ValueError: File not found\r\n>>> ", got)
            board.exchange(b"supervisor.set_next_code_file('other.py')\r", b">>> ")
            # The next run is the configured file, once; then code.py again.
            got = board.exchange(b"\x04", GUIDANCE_END)
            self.assertTrue(got.startswith(b"\r\nsoft reboot\r\n" + LINE_CLEAR + b"other.py output:\r\nother\r\n"
                                           b"\r\nCode done running.\r\n"), got)
            got = board.exchange(b"\x04", GUIDANCE_END)
            self.assertIn(b"code.py output:\r\nsupervisor.RunReason.REPL_RELOAD\r\n", got)

    def test_ctrl_c_stops_a_program(self):
        image = DriveImage()
        try:
            with image.boot() as board:
                board.read_until(GUIDANCE_END)
                RawSession(board).write_files({"/code.py": b"print('go')\nwhile True:\n    pass\n"})
            with image.boot() as board:
                board.read_until(b"go\r\n")
                got = board.exchange(b"\x03", GUIDANCE_END)
                self.assertTrue(got.startswith(b'Traceback (most recent call last):\r\n  File "code.py", line 3, '
                                               b'in <module>\r\nKeyboardInterrupt: \r\n\r\nCode done running.\r\n'),
                                got)
        finally:
            image.cleanup()


if __name__ == "__main__":
    harness.main()
