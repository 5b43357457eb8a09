"""The USB serial channels chosen in boot.py: usb_cdc.enable(console=False)
leaves the board without a console from the USB bring-up on (the computer
then reaches it through the drive only), and the choice lasts until the next
power-up."""

import os
import time
import unittest

import harness
from test_drive_usb import UsbBoard

BOOT = (b"import storage, usb_cdc\n"
        b"print('boot.py ran')\n"
        b"usb_cdc.enable(console=False)\n"
        b"storage.remount('/', readonly=False)\n")
CODE = (b"import os, usb_cdc\n"
        b"print('console is', usb_cdc.console)\n"
        b"if 'boot.py' in os.listdir('/'):\n"
        b"    with open('/seen.txt', 'w') as f:\n"
        b"        f.write(repr(usb_cdc.console))\n"
        b"    os.remove('/boot.py')\n"
        b"    os.sync()\n")


class ConsoleDisabledInBootFile(unittest.TestCase):
    def test_no_console_after_bring_up(self):
        usb = UsbBoard({"/boot.py": BOOT, "/code.py": CODE}, wait_for=None)
        try:
            seen = os.path.join(usb.tmp.name, "seen.txt")
            deadline = time.monotonic() + 30
            while usb.drive("get", "/seen.txt", seen, check=False).returncode != 0:
                self.assertLess(time.monotonic(), deadline, usb.board.diagnostics())
                time.sleep(0.2)
            with open(seen, "rb") as f:
                self.assertEqual(b"None", f.read())
            usb.drive("get", "/boot_out.txt", "boot_out.txt")
            with open(os.path.join(usb.tmp.name, "boot_out.txt"), "rb") as f:
                self.assertTrue(f.read().endswith(b"boot.py output:\r\nboot.py ran\r\n"))
            # Not a byte on the console: the program ran without one.
            self.assertEqual(b"", usb.board.output())
            self.assertIsNone(usb.board.proc.poll())
            # Without the boot file the next power-up has its console again.
            usb.board.control("reset")
            console = harness.strip_titles(usb.board.read_until(b"Press any key to enter the REPL."))
            self.assertIn(b"code.py output:\r\nconsole is ", console)
        finally:
            usb.close()


if __name__ == "__main__":
    harness.main()
