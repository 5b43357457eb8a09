"""A display on the board across program runs: code.py draws on a wired
panel; when it ends the display keeps running with its picture (the
program's objects are gone, and a collection at the prompt does not touch
them); the next run releases and re-creates the display and draws anew."""

import os
import tempfile
import time
import unittest

import harness
from test_display_panels import decode_png, via565
from test_drive_layout import GUIDANCE_END, DriveImage, RawSession

BOARD = '[[device]]\nkind = "spi-panel"\ncs = "D6"\ndc = "D5"\nwidth = 64\nheight = 32\n'

# Fills the panel with orange, then ends.
CODE = b"""import board, busdisplay, displayio, fourwire
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=board.D5, chip_select=board.D6)
d = busdisplay.BusDisplay(bus, b"\\x29\\x00", width=64, height=32)
p = displayio.Palette(1)
p[0] = 0xFF8000
root = displayio.Group()
root.append(displayio.TileGrid(displayio.Bitmap(64, 32, 1), pixel_shader=p))
d.root_group = root
d.refresh()
print("drawn")
"""


def picture(path, deadline=10.0):
    end = time.monotonic() + deadline
    while True:
        try:
            with open(path, "rb") as f:
                return decode_png(f.read())[2]
        except (OSError, AssertionError):
            if time.monotonic() > end:
                raise
            time.sleep(0.05)


class DisplayRuns(unittest.TestCase):
    def test_display_keeps_running_between_runs(self):
        image = DriveImage()
        scratch = tempfile.TemporaryDirectory(prefix="tavrix-display-runs-")
        board_file = os.path.join(scratch.name, "board.toml")
        png = os.path.join(scratch.name, "panel.png")
        with open(board_file, "w") as f:
            f.write(BOARD)
        with image.boot() as board:
            board.read_until(GUIDANCE_END)
            RawSession(board).write_files({"/code.py": CODE})
        with harness.Board("--flash", image.path, "--board", board_file, "--display-png", png) as board:
            first = board.read_until(GUIDANCE_END)
            self.assertIn(b"drawn", first)
            time.sleep(0.3)
            self.assertEqual([via565(0xFF8000)] * (64 * 32), picture(png))
            # At the prompt: the run's objects are gone; collecting and
            # waiting (the display refreshes in the background) is harmless.
            board.exchange(b"\r", b">>> ")
            board.exchange(b"import gc, time; gc.collect(); time.sleep(0.2); print('alive')\r", b"alive\r\n>>> ")
            self.assertEqual([via565(0xFF8000)] * (64 * 32), picture(png))
            # Ctrl-D: the next run releases the display (still in its slot
            # from the first run), makes it again and draws.
            again = board.exchange(b"\x04", GUIDANCE_END)
            self.assertIn(b"drawn", again)
            self.assertNotIn(b"Traceback", again)
        image.cleanup()
        scratch.cleanup()


if __name__ == "__main__":
    harness.main()
