"""The boot phase and the drive: boot.py may write the drive, boot_out.txt holds
the banner and boot.py's output (capped at 512 bytes), an unchanged boot leaves
the flash untouched, a power cut while boot_out.txt is rewritten loses nothing,
and a drive remounted for Python in boot.py stays writable for the program."""

import unittest

import harness
from test_drive_layout import GUIDANCE_END, DriveImage, RawSession

BANNER_RE = (rb"Tavrix \d+\.\d+\.\d+ on \d{4}-\d\d-\d\d; Kestle Glimmer Devev with nrf52840\r\n"
             rb"Board ID:orvane_kestle_nrf52840_devev_zephyr\r\nUID:4B53544C00005284\r\n")
MARKER = b"[truncated due to length]\n"
CUT_EXIT_STATUS = 86


def boot_until_guidance(image, *expressions):
    """Boots the image once, up to the wait after the program; answers the
    console text (titles removed), boot_out.txt and the values of
    `expressions`, read at the prompt."""
    with image.boot() as board:
        console = harness.strip_titles(board.read_until(GUIDANCE_END))
        raw = RawSession(board)
        return (console, raw.value("open('/boot_out.txt', 'rb').read()"),
                [raw.value(e) for e in expressions])


class BootFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.image = DriveImage()
        with cls.image.boot() as board:
            board.read_until(GUIDANCE_END)
            RawSession(board).write_files({
                "/boot.py": (b"print('boot says hi')\n"
                             b"with open('/from_boot.txt', 'w') as f:\n"
                             b"    f.write('written by boot.py')\n"),
                "/code.py": (b"import os\n"
                             b"print(open('/from_boot.txt').read())\n"
                             b"try:\n"
                             b"    open('/from_code.txt', 'w')\n"
                             b"except OSError as e:\n"
                             b"    print('code.py', e.errno)\n"),
            })
        with cls.image.boot() as board:
            cls.console = harness.strip_titles(board.read_until(GUIDANCE_END))
            cls.raw = RawSession(board)
            cls.boot_out = cls.raw.value("open('/boot_out.txt', 'rb').read()")
            cls.listing = cls.raw.value("__import__('os').listdir('/')")

    @classmethod
    def tearDownClass(cls):
        cls.image.cleanup()

    def test_boot_py_writes_the_drive_and_the_program_may_not(self):
        self.assertIn("from_boot.txt", self.listing)
        self.assertNotIn("from_code.txt", self.listing)
        self.assertIn(b"code.py output:\r\nwritten by boot.py\r\ncode.py 30\r\n", self.console)

    def test_boot_out_holds_the_banner_and_the_output(self):
        self.assertRegex(self.boot_out, b"^" + BANNER_RE + rb"boot\.py output:\r\nboot says hi\r\n$")
        # The boot phase is not shown on the console of a host that connects
        # after it; its output is in the file only.
        self.assertNotIn(b"boot says hi", self.console)


class BootOutputFile(unittest.TestCase):
    def setUp(self):
        self.image = DriveImage()

    def tearDown(self):
        self.image.cleanup()

    def put(self, files):
        with self.image.boot() as board:
            board.read_until(GUIDANCE_END)
            RawSession(board).write_files(files)

    def test_long_output_is_capped_with_the_marker(self):
        self.put({"/boot.py": b"for i in range(60):\n    print('line %02d of the boot output' % i)\n"})
        _, boot_out, _ = boot_until_guidance(self.image)
        header = harness.strip_titles(boot_out)
        full = b"".join(b"line %02d of the boot output\r\n" % i for i in range(60))
        self.assertEqual(512, len(boot_out))
        self.assertTrue(boot_out.endswith(MARKER), boot_out[-40:])
        self.assertRegex(header, b"^" + BANNER_RE + rb"boot\.py output:\r\nline 00")
        body = boot_out[boot_out.index(b"line 00"):-len(MARKER)]
        self.assertEqual(full[:len(body)], body)

    def test_unchanged_boot_touches_no_flash_and_a_cut_rewrite_loses_nothing(self):
        self.put({"/boot.py": b"print('one')\n", "/keep.txt": b"synced before" * 50})
        _, boot_out, _ = boot_until_guidance(self.image)
        self.assertTrue(boot_out.endswith(b"boot.py output:\r\none\r\n"), boot_out)
        before = self.image.read()

        # Power fails at the first erase or program: a boot with the same
        # output never gets there, through its boot phase, its program run and
        # a visit to the prompt.
        with self.image.boot({"TAVRIX_FLASH_CUT_AT": "1"}) as board:
            board.read_until(GUIDANCE_END)
            raw = RawSession(board)
            self.assertEqual(boot_out, raw.value("open('/boot_out.txt', 'rb').read()"))
            self.assertIsNone(board.proc.poll())
        self.assertEqual(before, self.image.read())

        # A changed output is rewritten, so the same fault now cuts the power
        # in the middle of that rewrite.
        self.put({"/boot.py": b"print('two')\n"})
        with self.image.boot({"TAVRIX_FLASH_CUT_AT": "1"}) as board:
            self.assertEqual(CUT_EXIT_STATUS, board.proc.wait(60), board.diagnostics())

        # Power back: the volume mounts, the rewrite happens again, and
        # every file synced before the cut is intact.
        _, boot_out, (kept,) = boot_until_guidance(self.image, "open('/keep.txt', 'rb').read()")
        self.assertTrue(boot_out.endswith(b"boot.py output:\r\ntwo\r\n"), boot_out)
        self.assertEqual(b"synced before" * 50, kept)
        code, report = self.image.fsck()
        self.assertEqual(0, code, report)


class RemountInBootFile(unittest.TestCase):
    def test_drive_remounted_for_python_stays_writable_for_the_program(self):
        image = DriveImage()
        try:
            with image.boot() as board:
                board.read_until(GUIDANCE_END)
                RawSession(board).write_files({
                    "/boot.py": b"import storage\nstorage.remount('/', readonly=False)\n",
                    "/code.py": (b"with open('/log.txt', 'a') as f:\n"
                                 b"    f.write('run\\n')\n"
                                 b"print(open('/log.txt').read().count('run'))\n"),
                })
            with image.boot() as board:
                console = harness.strip_titles(board.read_until(GUIDANCE_END))
                self.assertIn(b"code.py output:\r\n1\r\n", console)
                # Ctrl-D runs the program again: the drive is still writable.
                start = len(board.output())
                board.write(b"\x04")
                again = harness.strip_titles(board.read_until(GUIDANCE_END, since=start)[start:])
                self.assertIn(b"soft reboot\r\n", again)
                self.assertIn(b"code.py output:\r\n2\r\n", again)
                raw = RawSession(board)
                self.assertFalse(raw.value("__import__('storage').getmount('/').readonly"))
        finally:
            image.cleanup()


if __name__ == "__main__":
    harness.main()
