"""Simulated display panels wired in a board file: programs draw with
displayio, the panel model decodes what the buses carry, and the pictures
(--display-png, and the control channel's "display png") are compared with
pictures computed here from the scene. The control channel's log shows the
bytes a one-pixel change sends."""

import base64
import os
import struct
import subprocess
import tempfile
import unittest
import zlib

import harness


def decode_png(data):
    """(width, height, [0xRRGGBB...]) of an 8-bit RGB PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack(">IIBB", body[:10])
            assert (depth, color) == (8, 2)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride, previous, pixels = width * 3, bytearray(width * 3), []
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = previous[i]
            c = previous[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        pixels += [line[x * 3] << 16 | line[x * 3 + 1] << 8 | line[x * 3 + 2] for x in range(width)]
        previous = line
    return width, height, pixels


def via565(c):
    r, g, b = (c >> 16) >> 3, ((c >> 8) & 0xFF) >> 2, (c & 0xFF) >> 3
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2)


# The scene: a dark background, an orange rectangle at (20, 20) of 60 x 30,
# a grid of 4 x 4 tiles at (120, 60), 6 x 3 cells alternating green and
# orange, and one white pixel at (5, 7).
SCENE = """
import displayio
p = displayio.Palette(4)
p[0] = 0x000040
p[1] = 0xFF8000
p[2] = 0x00FF00
p[3] = 0xFFFFFF
root = displayio.Group()
root.append(displayio.TileGrid(displayio.Bitmap(W, H, 4), pixel_shader=p))
r = displayio.Bitmap(60, 30, 4)
r.fill(1)
root.append(displayio.TileGrid(r, pixel_shader=p, x=20, y=20))
tiles = displayio.Bitmap(8, 4, 4)
for x in range(8):
    for y in range(4):
        tiles[x, y] = 2 if x < 4 else 1
g = displayio.TileGrid(tiles, pixel_shader=p, width=6, height=3, tile_width=4, tile_height=4, x=120, y=60)
for i in range(18):
    g[i] = (i + i // 6) % 2
root.append(g)
dot = displayio.Bitmap(1, 1, 4)
dot[0] = 3
root.append(displayio.TileGrid(dot, pixel_shader=p, x=5, y=7))
"""


def scene_color(x, y):
    if (x, y) == (5, 7):
        return 0xFFFFFF
    if 120 <= x < 144 and 60 <= y < 72:
        cell = ((y - 60) // 4) * 6 + (x - 120) // 4
        return 0x00FF00 if (cell + cell // 6) % 2 == 0 else 0xFF8000
    if 20 <= x < 80 and 20 <= y < 50:
        return 0xFF8000
    return 0x000040


def scene_picture(w, h, convert):
    return [convert(scene_color(x, y)) for y in range(h) for x in range(w)]


INIT = 'b"\\x01\\x80\\x00\\x11\\x80\\x00\\x29\\x00"'


def run_program(board, program):
    """Runs `program` in script mode on the wired board; answers the PNG's
    picture and the program's output."""
    with tempfile.TemporaryDirectory(prefix="tavrix-panels-") as scratch:
        for name, text in (("board.toml", board), ("prog.py", program)):
            with open(os.path.join(scratch, name), "w") as f:
                f.write(text)
        result = subprocess.run([harness.sim_path(), "--board", "board.toml", "--display-png", "out.png", "prog.py"],
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60, cwd=scratch)
        if result.returncode != 0:
            raise AssertionError("program failed: %r %r" % (result.stdout, result.stderr))
        with open(os.path.join(scratch, "out.png"), "rb") as f:
            png = f.read()
        leftovers = [n for n in os.listdir(scratch) if n.endswith(".tmp")]
        return decode_png(png), result.stdout, leftovers


class Panels(unittest.TestCase):
    def test_four_wire_tft_shows_the_scene(self):
        board = '[[device]]\nkind = "spi-panel"\nname = "tft"\ncs = "D6"\ndc = "D5"\nwidth = 240\nheight = 135\n'
        program = ("import board, fourwire, busdisplay\n"
                   "bus = fourwire.FourWire(board.SPI(), command=board.D5, chip_select=board.D6)\n"
                   "d = busdisplay.BusDisplay(bus, %s, width=240, height=135, auto_refresh=False)\n"
                   "W, H = 240, 135\n%s\nd.root_group = root\nd.refresh()\n" % (INIT, SCENE))
        (w, h, pixels), _, leftovers = run_program(board, program)
        self.assertEqual((240, 135), (w, h))
        self.assertEqual(scene_picture(240, 135, via565), pixels)
        self.assertEqual([], leftovers)

    def test_three_wire_panel_with_offsets_and_rotation(self):
        # A 135 x 240 portrait panel at column 52, row 40 of its RAM, shown
        # landscape: the program's (x, y) is the panel's (134 - y, x).
        board = ('[[device]]\nkind = "spi-panel"\ncs = "D6"\nwidth = 135\nheight = 240\n'
                 'col_offset = 52\nrow_offset = 40\n')
        program = ("import board, fourwire, busdisplay\n"
                   "bus = fourwire.FourWire(board.SPI(), chip_select=board.D6)\n"
                   "d = busdisplay.BusDisplay(bus, %s, width=240, height=135, colstart=52, rowstart=40, rotation=90,"
                   " auto_refresh=False)\n"
                   "W, H = 240, 135\n%s\nd.root_group = root\nd.refresh()\n" % (INIT, SCENE))
        (w, h, pixels), _, _ = run_program(board, program)
        self.assertEqual((135, 240), (w, h))
        want = [via565(scene_color(py, 134 - px)) for py in range(240) for px in range(135)]
        self.assertEqual(want, pixels)

    def test_i2c_oled_with_column_pages(self):
        board = ('[[device]]\nkind = "i2c-panel"\naddress = 0x3C\nwidth = 128\nheight = 64\ndepth = 1\n'
                 'grayscale = true\npacking = "columns"\ndata_as_commands = true\ncoordinate_bytes = 1\n'
                 'column_command = 0x21\nrow_command = 0x22\n')
        scene = SCENE.replace("p[0] = 0x000040", "p[0] = 0x000000").replace("p[2] = 0x00FF00", "p[2] = 0x000000")
        program = ("import board, i2cdisplaybus, busdisplay\n"
                   "bus = i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=0x3C)\n"
                   "d = busdisplay.BusDisplay(bus, b'\\xae\\x00\\xaf\\x00', width=128, height=64, color_depth=1,"
                   " grayscale=True, pixels_in_byte_share_row=False, data_as_commands=True, set_column_command=0x21,"
                   " set_row_command=0x22, single_byte_bounds=True, auto_refresh=False)\n"
                   "W, H = 128, 64\n%s\nd.root_group = root\nd.refresh()\n" % scene)

        def mono(c):
            luma = (19 * (c >> 16) + 182 * ((c >> 8) & 0xFF) + 54 * (c & 0xFF)) // 255
            return 0xFFFFFF if luma >> 7 else 0

        (w, h, pixels), _, _ = run_program(board, program)
        self.assertEqual((128, 64), (w, h))
        want = []
        for y in range(64):
            for x in range(128):
                c = scene_color(x, y)
                want.append(0 if c in (0x000040, 0x00FF00) else mono(c))
        self.assertEqual(want, pixels)

    def test_one_pixel_change_sends_only_its_window(self):
        tmp = tempfile.TemporaryDirectory(prefix="tavrix-panels-")
        board_path = os.path.join(tmp.name, "board.toml")
        with open(board_path, "w") as f:
            f.write('[[device]]\nkind = "spi-panel"\ncs = "D6"\ndc = "D5"\nwidth = 240\nheight = 135\n')
        prog_path = os.path.join(tmp.name, "prog.py")
        with open(prog_path, "w") as f:
            f.write("import board, fourwire, busdisplay, sys, time\n"
                    "bus = fourwire.FourWire(board.SPI(), command=board.D5, chip_select=board.D6)\n"
                    "d = busdisplay.BusDisplay(bus, %s, width=240, height=135, auto_refresh=False)\n"
                    "W, H = 240, 135\n%s\nd.root_group = root\nd.refresh()\n"
                    "print('full')\n"
                    "sys.stdin.read(1)\n"
                    "dot[0] = 2\nd.refresh()\nprint('one')\ntime.sleep(30)\n" % (INIT, SCENE))
        with harness.Board("--board", board_path, prog_path) as b:
            b.read_until(b"full")
            b.control("display clear")
            b.write(b"x")
            b.read_until(b"one")
            self.assertEqual(["2A 00 05 00 05", "2B 00 07 00 07", "2C", "2C +2"], b.control("display log"))
            self.assertLessEqual(int(b.control("display bytes")[0]), 16)
            png = base64.b64decode(b.control("display png")[0])
            w, h, pixels = decode_png(png)
            want = scene_picture(240, 135, via565)
            want[7 * 240 + 5] = via565(0x00FF00)
            self.assertEqual(want, pixels)
            self.assertEqual(["panel 240 135"], b.control("display"))
        tmp.cleanup()


if __name__ == "__main__":
    harness.main()
