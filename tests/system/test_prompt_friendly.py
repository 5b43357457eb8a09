"""The friendly prompt over the console, byte for byte: statements and their
values, continuation lines with auto-indentation, paste mode, Ctrl-C, Ctrl-B,
Ctrl-D and SystemExit, the editor's keys, history and completion, input(),
and KeyboardInterrupt from an endless loop. The prompt is reached with a key
after the program has run and the guidance is shown."""

import random
import re
import time
import unittest

import harness
from harness import Board

BANNER = re.compile(rb"\r\nTavrix \S+ on \d{4}-\d\d-\d\d; Kestle Glimmer Devev with nrf52840\r\n>>> ")
GUIDANCE_END = b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n"


def traceback(line, message, in_module=True):
    where = b", in <module>" if in_module else b""
    return (b'Traceback (most recent call last):\r\n  File "<stdin>", line %d%s\r\n%s\r\n'
            % (line, where, message))


class FriendlyPrompt(unittest.TestCase):
    """One board for the whole class; every test leaves it at ">>> "."""

    @classmethod
    def setUpClass(cls):
        cls.board = Board()
        cls.opening = cls.board.enter_prompt()

    @classmethod
    def tearDownClass(cls):
        cls.board.stop()

    def converse(self, steps):
        """Each step: (bytes sent, exact output expected, ending the step)."""
        for sent, expected in steps:
            with self.subTest(sent=sent):
                self.board.write(sent)
                self.assertEqual(expected, self.board.expect(expected))

    def test_opening_shows_the_banner(self):
        self.assertRegex(self.opening, BANNER)

    def test_statements_values_and_errors(self):
        self.converse([
            (b"1+1\r", b"1+1\r\n2\r\n>>> "),
            (b"_ * 10\r", b"_ * 10\r\n20\r\n>>> "),  # the last value is kept as _
            (b"None\r", b"None\r\n>>> "),
            (b"x = 'a\xc3\xa9'\r", b"x = 'a\xc3\xa9'\r\n>>> "),
            (b"x, len(x)\r", b"x, len(x)\r\n('a\xc3\xa9', 2)\r\n>>> "),
            (b"print('a\\nb')\r", b"print('a\\nb')\r\na\r\nb\r\n>>> "),
            (b"1/0\r", b"1/0\r\n" + traceback(1, b"ZeroDivisionError: division by zero") + b">>> "),
            (b"1 +* 2\r", b"1 +* 2\r\n" + traceback(1, b"SyntaxError: invalid syntax", False) + b">>> "),
            (b"\r", b"\r\n>>> "),
        ])

    def test_continuation_lines_and_auto_indentation(self):
        self.converse([
            (b"for i in range(2):\r", b"for i in range(2):\r\n...     "),
            (b"print(i)\r", b"print(i)\r\n...     "),
            # A line of spaces keeps the block open; two end its indentation,
            # and an empty line ends the statement.
            (b"\r", b"\r\n...     "),
            (b"\r", b"\r\n... "),
            (b"\r", b"\r\n0\r\n1\r\n>>> "),
            (b"def f(x):\r", b"def f(x):\r\n...     "),
            (b"return x * 2\r", b"return x * 2\r\n...     "),
            # Backspace over the added indentation removes one level at once.
            (b"\x7f\r", b"\x08\x08\x08\x08\x1b[K\r\n>>> "),
            (b"f(21)\r", b"f(21)\r\n42\r\n>>> "),
            # Open brackets and a trailing backslash continue a line too.
            (b"[1,\r", b"[1,\r\n... "),
            (b"2]\r", b"2]\r\n[1, 2]\r\n>>> "),
            (b"1 + \\\r", b"1 + \\\r\n... "),
            (b"2\r", b"2\r\n3\r\n>>> "),
            # Ctrl-D on an empty continuation line runs what there is.
            (b"if 1:\r", b"if 1:\r\n...     "),
            (b"print('d')\r", b"print('d')\r\n...     "),
            (b"\x7f\x04", b"\x08\x08\x08\x08\x1b[Kd\r\n>>> "),
            # A space typed right after the added indentation stands for the
            # pasted text's own: it is not indented twice.
            (b"if 1:\r", b"if 1:\r\n...     "),
            (b"    print('p')\r", b"\x08\x08\x08   print('p')\r\n...     "),
            (b"\x7f\r", b"\x08\x08\x08\x08\x1b[K\r\np\r\n>>> "),
        ])

    def test_ctrl_c_abandons_a_line_or_a_statement(self):
        self.converse([
            (b"abc\x03", b"abc\r\n>>> "),
            (b"if 1:\r", b"if 1:\r\n...     "),
            (b"x\x03", b"x\r\n>>> "),
            (b"\x03", b"\r\n>>> "),
        ])

    def test_paste_mode(self):
        header = b"\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== "
        self.converse([
            (b"\x05", header),
            (b"def g():\r", b"def g():\r\n=== "),
            (b"    return 5\r", b"    return 5\r\n=== "),
            (b"print(g())\x04", b"print(g())\r\n5\r\n>>> "),
            (b"g()\r", b"g()\r\n5\r\n>>> "),  # its names stay
            # Ctrl-C cancels without running anything.
            (b"\x05print('never')\r\x03", header + b"print('never')\r\n=== \r\n>>> "),
            # An error is reported with the paste's line numbers.
            (b"\x05a = 1\r1/0\r\x04", header + b"a = 1\r\n=== 1/0\r\n=== \r\n"
             + traceback(2, b"ZeroDivisionError: division by zero") + b">>> "),
        ])

    def test_ctrl_b_prints_the_banner_again(self):
        got = self.board.exchange(b"\x02", b">>> ")
        self.assertRegex(got, b"^\r\n" + BANNER.pattern + b"$")

    def test_editor_keys(self):
        # Text of 1-, 2- and 3-byte characters: the cursor moves by whole
        # characters, and the terminal by one column each.
        self.converse([
            (b"'\xc3\xa9\xe2\x82\xacz'", b"'\xc3\xa9\xe2\x82\xacz'"),
            (b"\x1b[D\x1b[D", b"\x08\x08"),                      # Left, Left: before z
            (b"\x7f", b"\x08\x1b[Kz'\x08\x08"),                  # backspace removes the euro sign
            (b"\x1b[C", b"z"),                                   # Right
            (b"\x1b[H", b"\x08\x08\x08"),                        # Home
            (b"\x1b[3~", b"\x1b[K\xc3\xa9z'\x08\x08\x08"),       # Delete the quote
            (b"\x1b[F", b"\xc3\xa9z'"),                          # End
            (b"\x01", b"\x08\x08\x08"),                          # Ctrl-A: Home
            (b"'", b"'\xc3\xa9z'\x08\x08\x08"),                  # insert in the middle
            (b"\x05", b"\xc3\xa9z'"),                            # Ctrl-E: End
            (b"\x1b[1~\x1b[4~\x1bOH\x1bOF", b"\x08\x08\x08\x08'\xc3\xa9z'\x08\x08\x08\x08'\xc3\xa9z'"),
            (b"\r", b"\r\n'\xc3\xa9z'\r\n>>> "),
            # Ctrl-L clears the screen and redraws the prompt and the line.
            (b"ab\x1b[D\x0c", b"ab\x08\x1b[;H\x1b[2J>>> ab\x08"),
            (b"\x03", b"\r\n>>> "),
            # Beyond 4 columns the cursor goes back with ESC [ n D.
            (b"abcdefgh\x1b[H\x03", b"abcdefgh\x1b[8D\r\n>>> "),
        ])

    def test_history(self):
        self.converse([
            (b"h1 = 1\r", b"h1 = 1\r\n>>> "),
            (b"h2 = 2\r", b"h2 = 2\r\n>>> "),
            (b"h2 = 2\r", b"h2 = 2\r\n>>> "),  # a repeat is not recorded twice
            (b"\x1b[A", b"h2 = 2"),
            (b"\x1b[A", b"\x1b[6Dh1 = 1"),
            (b"\x1b[B", b"\x1b[6Dh2 = 2"),
            (b"\x1b[B", b"\x1b[6D\x1b[K"),
            (b"\x1b[B", b""),  # nothing newer: the line stays empty
            (b"\x1b[A\x1b[A\r", b"h2 = 2\x1b[6Dh1 = 1\r\n>>> "),
            (b"\x1b[A", b"h1 = 1"),  # what was entered is the newest entry
            (b"\x03", b"\r\n>>> "),
        ])

    def test_completion(self):
        self.converse([
            (b"zz_alpha = 1\r", b"zz_alpha = 1\r\n>>> "),
            (b"zz_beta = 2\r", b"zz_beta = 2\r\n>>> "),
            (b"zz\t", b"zz_"),  # the common prefix
            # Several candidates are listed in 16-column slots, then the
            # prompt and the line come back.
            (b"\t", b"\r\nzz_alpha        zz_beta\r\n>>> zz_"),
            (b"b\t", b"beta"),
            (b"\r", b"\r\n2\r\n>>> "),
            (b"impo\t", b"import "),
            (b"sy\t", b"sys"),  # only built-in modules are offered after import
            (b"\r", b"\r\n>>> "),
            (b"sys.exi\t", b"sys.exit"),
            (b"\x03", b"\r\n>>> "),
            (b"qq.x\t\x03", b"qq.x\r\n>>> "),  # an unknown object completes nothing
            # A tab after whitespace indents instead.
            (b"x = \t", b"x = " + b"    "),
            (b"\x03", b"\r\n>>> "),
        ])

    def test_input_reads_through_the_line_editor(self):
        self.converse([
            (b"s = input('name? ')\r", b"s = input('name? ')\r\nname? "),
            (b"Xy\x7fz\xc3\xa9\r", b"Xy\x08\x1b[Kz\xc3\xa9\r\n>>> "),
            (b"s, len(s)\r", b"s, len(s)\r\n('Xz\xc3\xa9', 3)\r\n>>> "),
            # input() gets a fresh line: never auto-indented, even in a block.
            (b"if 1:\r", b"if 1:\r\n...     "),
            (b"t = input()\r", b"t = input()\r\n...     "),
            (b"\x7f\r", b"\x08\x08\x08\x08\x1b[K\r\n"),
            (b"if 2:\r", b"if 2:\r\n>>> "),
            (b"t\r", b"t\r\n'if 2:'\r\n>>> "),
        ])

    def test_standard_streams(self):
        eperm = traceback(1, b"OSError: [Errno 1] Operation not permitted")
        self.converse([
            (b"import sys\r", b"import sys\r\n>>> "),
            # read(3) waits for three bytes; Enter arrives as a line feed.
            (b"sys.stdin.read(3)\r", b"sys.stdin.read(3)\r\n"),
            (b"a\rb", b"'a\\nb'\r\n>>> "),
            (b"sys.stdout.write('x\\n')\r", b"sys.stdout.write('x\\n')\r\nx\r\n2\r\n>>> "),
            (b"print('e', file=sys.stderr)\r", b"print('e', file=sys.stderr)\r\ne\r\n>>> "),
            (b"sys.stdin.write('x')\r", b"sys.stdin.write('x')\r\n" + eperm + b">>> "),
            (b"sys.stderr.read(1)\r", b"sys.stderr.read(1)\r\n" + eperm + b">>> "),
            (b"sys.stdout, sys.stderr\r",
             b"sys.stdout, sys.stderr\r\n(<io.TextIOWrapper 1>, <io.TextIOWrapper 2>)\r\n>>> "),
        ])

    def test_ctrl_c_interrupts_a_program_waiting_in_input(self):
        # While code runs, Ctrl-C never reaches the editor: the receive
        # interrupt makes KeyboardInterrupt pending, which must wake the
        # waiting interpreter.
        self.converse([
            (b"input()\r", b"input()\r\n"),
            (b"ab", b"ab"),
            (b"\x03", traceback(1, b"KeyboardInterrupt: ") + b">>> "),
        ])

    def test_ctrl_c_interrupts_an_endless_loop(self):
        sent = b"\x05print('go')\rwhile True:\r    pass\r\x04"
        self.board.exchange(sent, b"go\r\n")
        # "go" was printed by the running program, so Ctrl-C now interrupts it.
        got = self.board.exchange(b"\x03", b">>> ")
        self.assertEqual(traceback(3, b"KeyboardInterrupt: ") + b">>> ", got)
        self.converse([(b"1+2\r", b"1+2\r\n3\r\n>>> ")])

    def test_bad_input_never_breaks_the_prompt(self):
        rng = random.Random(4)
        # Keys that end a line or the visit (Ctrl-A to Ctrl-E, CR) are left
        # out: everything else, with cut escape sequences and malformed UTF-8.
        # Each round ends with Ctrl-C and a statement whose value marks the
        # end of its output.
        allowed = [b for b in range(256) if b not in (1, 2, 3, 4, 5, 13)]
        pieces = [b"\x1b", b"\x1b[", b"\x1b[3", b"\x1bO", b"\x80", b"\xe2\x82", b"\xf0\x9f\x90", b"\xff",
                  b"\t", b"\x7f", b"\x0c", b"\x1b[A", b"\x1b[D"]
        for round_ in range(20):
            junk = bytearray()
            for _ in range(200):
                if rng.random() < 0.2:
                    junk += rng.choice(pieces)
                else:
                    junk.append(rng.choice(allowed))
            with self.subTest(round=round_):
                mark = b"'sync%d'" % round_
                self.board.exchange(bytes(junk) + b"\x03" + mark + b"\r", mark + b"\r\n>>> ")
        # A lead byte cut short by Enter, a lone continuation byte, and a line
        # far longer than the screen.
        self.converse([
            (b"'a\xe2\x82'\r", b"'a'\r\n'a'\r\n>>> "),
            (b"'\x80b'\r", b"'b'\r\n'b'\r\n>>> "),
        ])
        # Paste mode takes any byte but Ctrl-C and Ctrl-D as text.
        paste_junk = bytes(rng.choice([b for b in range(256) if b not in (3, 4)]) for _ in range(2000))
        self.board.exchange(b"\x05" + paste_junk + b"\x03", b"\r\n>>> ")
        long_line = b"len('" + b"x" * 3000 + b"')\r"
        self.board.exchange(long_line, b"3000\r\n>>> ")
        self.converse([(b"6*7\r", b"6*7\r\n42\r\n>>> ")])

    def test_idle_prompt_uses_no_cpu(self):
        self.board.exchange(b"\r", b">>> ")
        before = self.board.cpu_seconds()
        time.sleep(2.0)
        self.assertLess(self.board.cpu_seconds() - before, 0.1, "CPU seconds used over 2 s at the prompt")


class LeavingThePrompt(unittest.TestCase):
    """Ctrl-D and SystemExit end the visit with a soft reboot, which runs the
    program again; the next visit starts with a fresh instance and no
    history."""

    def test_soft_reboots(self):
        cases = [(b"\x04", b"\r\n"), (b"import sys; sys.exit(3)\r", b"import sys; sys.exit(3)\r\n"),
                 (b"import sys; sys.exit('bye')\r", b"import sys; sys.exit('bye')\r\nbye\r\n")]
        with Board() as board:
            for sent, echo in cases:
                with self.subTest(sent=sent):
                    board.enter_prompt()
                    board.exchange(b"kept = 1\r", b">>> ")
                    got = board.exchange(sent, GUIDANCE_END)
                    # The program runs again (the drive's starter code.py).
                    self.assertTrue(got.startswith(echo + b"soft reboot\r\n\x1b[2K\x1b[0Gcode.py output:\r\n"),
                                    got)
            board.enter_prompt()
            # Nothing of the last visit is left: not its names, not its history.
            self.assertEqual(b"kept\r\n" + traceback(1, b"NameError: name 'kept' isn't defined")
                             + b">>> ", board.exchange(b"\x1b[A\x1b[Akept\r", b">>> "))


if __name__ == "__main__":
    harness.main()
