"""Script mode: `tavrix-sim FILE.py [ARGS]` and `tavrix-sim -c TEXT` run one
program like python3 does: output on stdout with LF line ends, sys.argv, the
exit status of the run, input from stdin, and SIGINT as KeyboardInterrupt."""

import os
import signal
import subprocess
import tempfile
import unittest

import harness


def run(*args, stdin=b""):
    return subprocess.run([harness.sim_path()] + list(args), input=stdin, capture_output=True, timeout=60)


class ScriptMode(unittest.TestCase):
    def test_exit_statuses(self):
        cases = [("print('fine')", 0, b"fine\n"),
                 ("import sys\nsys.exit(7)", 7, b""),
                 ("import sys\nsys.exit()", 0, b""),
                 ("import sys\nsys.exit('bye')", 1, b"bye\n"),
                 ("raise KeyboardInterrupt", 130, b"KeyboardInterrupt: \n"),
                 ("1/0", 1, b"ZeroDivisionError: division by zero\n")]
        for text, status, tail in cases:
            with self.subTest(text=text):
                result = run("-c", text)
                self.assertEqual(status, result.returncode, result.stdout)
                self.assertTrue(result.stdout.endswith(tail), result.stdout)

    def test_output_has_lf_line_ends_and_stderr_stays_quiet(self):
        result = run("-c", "print('a')\nprint('b\\r')\nprint(1, end='\\r\\n')")
        self.assertEqual(b"a\nb\r\n1\n", result.stdout)
        self.assertEqual(b"", result.stderr)

    def test_argv_of_a_file_and_of_text(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "prog.py")
            with open(path, "w") as f:
                f.write("import sys\nprint(sys.argv)\n")
            self.assertEqual(("['%s', 'x', '--y']\n" % path).encode(), run(path, "x", "--y").stdout)
        self.assertEqual(b"['-c', 'p', 'q']\n", run("-c", "import sys\nprint(sys.argv)", "p", "q").stdout)

    def test_traceback_names_the_file(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "bad.py")
            with open(path, "w") as f:
                f.write("x = 1\nraise ValueError('no')\n")
            result = run(path)
        self.assertEqual(1, result.returncode)
        self.assertEqual(('Traceback (most recent call last):\n  File "%s", line 2, in <module>\n'
                          'ValueError: no\n' % path).encode(), result.stdout)

    def test_input_reads_a_line_from_stdin(self):
        result = run("-c", "s = input('> ')\nprint(len(s), s)", stdin=b"abc\n")
        self.assertEqual(0, result.returncode)
        self.assertEqual(b"> abc\n3 abc\n", result.stdout)

    def test_end_of_stdin_is_eof_error(self):
        text = "while True:\n    try:\n        print(repr(input()))\n    except EOFError:\n        print('EOF')\n        break"
        cases = [(b"", b"EOF\n"), (b"a\n", b"a\n'a'\nEOF\n"), (b"a\nbc", b"a\n'a'\nbc\n'bc'\nEOF\n")]
        for stdin, out in cases:
            with self.subTest(stdin=stdin):
                result = run("-c", text, stdin=stdin)
                self.assertEqual(0, result.returncode)
                self.assertEqual(out, result.stdout)

    def test_memory_sizes_can_be_changed(self):
        # 800 kB of list items: more than the board's RAM, fine with a larger heap.
        text = "x = [0] * 200000\nprint(len(x))"
        result = run("-c", text)
        self.assertEqual(1, result.returncode)
        self.assertIn(b"MemoryError", result.stdout)
        result = run("--heap", "4000000", "--pystack", "4096", "-c", text)
        self.assertEqual(b"200000\n", result.stdout)

    def test_sigint_interrupts_the_program(self):
        # An endless loop of bytecode, and a search that runs in native code
        # through a billion items.
        for body in ["while True:\n    pass\n", "print(0.5 in range(2**31 - 1))\n"]:
            with self.subTest(body=body):
                proc = subprocess.Popen([harness.sim_path(), "-c", "print('ready')\n" + body],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    self.assertEqual(b"ready\n", proc.stdout.readline())
                    proc.send_signal(signal.SIGINT)
                    # Well past the time an interrupt needs, well short of the
                    # search's own end.
                    out, _ = proc.communicate(timeout=10)
                finally:
                    proc.kill()
                self.assertEqual(130, proc.returncode)
                self.assertIn(b"KeyboardInterrupt", out)


if __name__ == "__main__":
    harness.main()
