#!/usr/bin/env python3
"""Display refresh benchmark on the simulated board: a 240 x 135 16-bit panel
on SPI (4-wire), a full refresh and a one-pixel change, each repeated; for
each, the bytes the panel received per refresh (from the panel model, through
the control channel) and the time per refresh as the firmware's own clock
measures it on this machine.

    python3 bench/display/refresh_bench.py [--sim PATH] [-n N]

The SPI bus is unclocked, so the time is the firmware's work (painting,
conversion, bus calls) plus the simulated controller's hand-offs between
threads, not the wire's: on the board, 8 MHz SPI adds bytes * 1 us. The
last line, the same frame painted row by row through fill_row (no bus), is
the painting alone.
"""

import argparse
import os
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

BOARD = '[[device]]\nkind = "spi-panel"\ncs = "D6"\ndc = "D5"\nwidth = 240\nheight = 135\n'

PROGRAM = """
import board, busdisplay, displayio, fourwire, sys, time
bus = fourwire.FourWire(board.SPI(), command=board.D5, chip_select=board.D6)
d = busdisplay.BusDisplay(bus, b"\\x11\\x80\\x00\\x29\\x00", width=240, height=135, auto_refresh=False)
p = displayio.Palette(4)
p[0] = 0x000040
p[1] = 0xFF8000
p[2] = 0x00FF00
p[3] = 0xFFFFFF
root = displayio.Group()
root.append(displayio.TileGrid(displayio.Bitmap(240, 135, 4), pixel_shader=p))
tiles = displayio.Bitmap(16, 8, 4)
for x in range(16):
    for y in range(8):
        tiles[x, y] = 1 + (x // 8)
grid = displayio.TileGrid(tiles, pixel_shader=p, width=10, height=8, tile_width=8, tile_height=8, x=40, y=30)
root.append(grid)
dot = displayio.Bitmap(1, 1, 4)
root.append(displayio.TileGrid(dot, pixel_shader=p, x=5, y=7))
d.root_group = root
d.refresh()
print("ready")
N = int(sys.argv[1])


def timed(step):
    sys.stdin.read(1)
    total = 0
    for i in range(N):
        step(i)
        t0 = time.monotonic_ns()
        d.refresh()
        total += time.monotonic_ns() - t0
    print(total // N)


def full(i):
    d.root_group = None
    d.root_group = root


def one_pixel(i):
    dot[0] = 1 + i % 3


timed(full)
timed(one_pixel)
sys.stdin.read(1)
row = bytearray(480)
t0 = time.monotonic_ns()
for i in range(N):
    for y in range(135):
        d.fill_row(y, row)
print((time.monotonic_ns() - t0) // N)
sys.stdin.read(1)
"""


def control(path, request):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
        sock.connect(path)
        sock.sendall(request.encode() + b"\n")
        data = b""
        while b"ok\n" not in data and b"error" not in data:
            data += sock.recv(65536)
        return data.decode().split("\n")[:-2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", default=os.path.join(ROOT, "build", "host", "tavrix-sim"))
    parser.add_argument("-n", type=int, default=20)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="tavrix-display-bench-") as scratch:
        for name, text in (("board.toml", BOARD), ("prog.py", PROGRAM)):
            with open(os.path.join(scratch, name), "w") as f:
                f.write(text)
        sock = os.path.join(scratch, "control")
        proc = subprocess.Popen([args.sim, "--board", "board.toml", "--control", sock, "prog.py", str(args.n)],
                                cwd=scratch, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        if proc.stdout.readline().strip() != b"ready":
            raise SystemExit("the benchmark program did not start")
        print("%-16s %12s %14s" % ("refresh", "bytes", "ms/refresh"))
        for name in ("full 240x135", "one pixel"):
            control(sock, "display clear")
            proc.stdin.write(b"x")
            proc.stdin.flush()
            ns = int(proc.stdout.readline())
            received = int(control(sock, "display bytes")[0])
            print("%-16s %12d %14.3f" % (name, received // args.n, ns / 1e6))
        proc.stdin.write(b"x")
        proc.stdin.flush()
        ns = int(proc.stdout.readline())
        print("%-16s %12s %14.3f" % ("paint 135 rows", "-", ns / 1e6))
        proc.stdin.write(b"x")
        proc.stdin.close()
        proc.wait(timeout=60)
    return 0


if __name__ == "__main__":
    sys.exit(main())
