"""The live view (--display-window) under a virtual X server: the README's
display example is drawn, the window is photographed with xwd, and its
pixels are compared with the panel's own picture (the control channel's
"display png") enlarged by the zoom."""

import base64
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

import harness
from test_display_panels import decode_png, via565

BOARD = '[[device]]\nkind = "spi-panel"\nname = "tft"\ncs = "D6"\ndc = "D5"\nwidth = 240\nheight = 135\n'
TITLE = "tavrix-sim tft"


def readme_example():
    """The Python block of the README's display section."""
    readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
    with open(readme) as f:
        text = f.read()
    start = text.index("```python\n", text.index("### A display panel")) + len("```python\n")
    return text[start:text.index("```", start)]


def decode_xwd(data):
    """(width, height, [0xRRGGBB...]) of a 24/32-bit TrueColor XWD image."""
    header = struct.unpack(">25I", data[:100])
    size, width, height = header[0], header[4], header[5]
    byte_order, bits, stride = header[7], header[11], header[12]
    masks, colors = header[14:17], header[19]
    assert bits == 32 and masks == (0xFF0000, 0xFF00, 0xFF), header
    at = size + colors * 12
    order = "<" if byte_order == 0 else ">"
    pixels = []
    for y in range(height):
        row = struct.unpack_from("%s%dI" % (order, width), data, at + y * stride)
        pixels += [p & 0xFFFFFF for p in row]
    return width, height, pixels


def zoomed(width, height, pixels, zoom):
    return [pixels[(y // zoom) * width + x // zoom] for y in range(height * zoom) for x in range(width * zoom)]


class VirtualScreen:
    """An Xvfb server on a display number it picks itself (-displayfd)."""

    def __enter__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten",
                                      "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            piece = os.read(read, 16)
            if not piece:
                raise AssertionError("Xvfb did not start")
            number += piece
        os.close(read)
        self.display = ":" + number.decode().strip()
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(timeout=10)

    def shot(self):
        """The window's picture, or None while there is no such window."""
        result = subprocess.run(["xwd", "-silent", "-name", TITLE], capture_output=True,
                                env=dict(os.environ, DISPLAY=self.display), timeout=30)
        return decode_xwd(result.stdout) if result.returncode == 0 else None


@unittest.skipUnless(shutil.which("Xvfb") and shutil.which("xwd"), "needs Xvfb and xwd (tools/host-setup.sh)")
class Window(unittest.TestCase):
    def run_example(self, screen, zoom_args, zoom):
        scratch = self.scratch()
        program = readme_example() + "print('drawn')\nimport time\ntime.sleep(30)\n"
        prog = os.path.join(scratch, "draw.py")
        with open(prog, "w") as f:
            f.write(program)
        with harness.Board("--board", os.path.join(scratch, "board.toml"), "--display-window", *zoom_args, prog,
                           env={"DISPLAY": screen.display}) as b:
            b.read_until(b"drawn")
            width, height, panel = decode_png(base64.b64decode(b.control("display png")[0]))
            want = zoomed(width, height, panel, zoom)
            # The window is redrawn on its own thread shortly after the
            # refresh: look until it shows the picture, then compare.
            deadline = time.monotonic() + 20
            shot = screen.shot()
            while (shot is None or shot[2] != want) and time.monotonic() < deadline:
                time.sleep(0.1)
                shot = screen.shot()
            self.assertIsNotNone(shot, "no window titled %r" % TITLE)
            return (width, height, panel), shot

    def scratch(self):
        tmp = tempfile.TemporaryDirectory(prefix="tavrix-window-")
        self.addCleanup(tmp.cleanup)
        with open(os.path.join(tmp.name, "board.toml"), "w") as f:
            f.write(BOARD)
        return tmp.name

    def test_window_shows_the_panel_at_the_zoom(self):
        with VirtualScreen() as screen:
            for zoom_args, zoom in (((), 2), (("--display-zoom", "3"), 3), (("--display-zoom", "1"), 1)):
                with self.subTest(zoom=zoom):
                    (width, height, panel), (w, h, pixels) = self.run_example(screen, zoom_args, zoom)
                    self.assertEqual((240 * zoom, 135 * zoom), (w, h))
                    # Regions of the scene, each a square of zoom x zoom pixels:
                    # background, the orange box, a green and an orange tile.
                    for (x, y), color in (((0, 0), 0x000040), ((20, 20), 0xFF8000), ((79, 49), 0xFF8000),
                                          ((80, 50), 0x000040), ((120, 60), 0x00FF00), ((124, 60), 0xFF8000),
                                          ((239, 134), 0x000040)):
                        self.assertEqual(via565(color), panel[y * width + x])
                        for dy in range(zoom):
                            for dx in range(zoom):
                                self.assertEqual(panel[y * width + x], pixels[(y * zoom + dy) * w + x * zoom + dx])
                    self.assertEqual(zoomed(width, height, panel, zoom), pixels)

    def test_window_closes_when_the_simulator_ends(self):
        with VirtualScreen() as screen:
            scratch = self.scratch()
            result = subprocess.run([harness.sim_path(), "--board", "board.toml", "--display-window", "-c",
                                     readme_example() + "print('drawn')\n"], cwd=scratch, capture_output=True,
                                    timeout=60, env=dict(os.environ, DISPLAY=screen.display))
            self.assertEqual((0, b""), (result.returncode, result.stderr))
            self.assertIn(b"drawn", result.stdout)
            self.assertIsNone(screen.shot())

    def test_without_a_display_server_the_program_runs_without_a_window(self):
        scratch = self.scratch()
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        result = subprocess.run([harness.sim_path(), "--board", "board.toml", "--display-window", "-c", "print(6*7)"],
                                cwd=scratch, capture_output=True, timeout=60, env=env)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(b"42", result.stdout.strip())
        lines = result.stderr.decode().splitlines()
        self.assertEqual(1, len(lines), lines)
        self.assertTrue(lines[0].startswith("tavrix-sim: --display-window: no window ("), lines)
        self.assertTrue(lines[0].endswith("); going on without one"), lines)

    def test_bad_zoom_and_missing_panel_are_refused(self):
        scratch = self.scratch()
        with open(os.path.join(scratch, "empty.toml"), "w") as f:
            f.write("")
        for args, message in ((("--board", "board.toml", "--display-zoom", "0"), b"--display-zoom wants a whole"),
                              (("--board", "board.toml", "--display-zoom", "17"), b"--display-zoom wants a whole"),
                              (("--board", "board.toml", "--display-zoom", "2x"), b"--display-zoom wants a whole"),
                              (("--board", "empty.toml", "--display-window"), b"--display-window needs a panel")):
            with self.subTest(args=args):
                result = subprocess.run([harness.sim_path(), *args, "-c", "print(1)"], cwd=scratch,
                                        capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
                self.assertEqual(2, result.returncode)
                self.assertIn(message, result.stderr)


if __name__ == "__main__":
    harness.main()
