"""gifio and jpegio against Pillow, the host's image library.

GifWriter: streams written on the board for many sizes, colour spaces,
delays and with dithering must equal, byte for byte, the layout the writer
documents (rebuilt here from that description), and Pillow must decode
each one to the expected colour of every pixel, frame count, delays and
looping. JpegDecoder and OnDiskGif: the pictures the board decodes from
files Pillow made (tests/unit/images) must agree with Pillow's pixels,
within the tolerance stated for the JPEG decoder. A mutation smoke then
feeds damaged files through both Python layers: only ValueError,
RuntimeError, OSError or MemoryError may come out, never a crash or hang.

Pillow comes from Debian's python3-pil, so this test runs itself under
/usr/bin/python3 when the interpreter that started it lacks PIL."""

import os
import sys

try:
    from PIL import Image
except ImportError:
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

import io
import random
import subprocess
import unittest

import harness

IMAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "unit", "images")

RAMDISK = r'''
import storage
class RAMBlockDevice:
    def __init__(self, blocks):
        self.data = bytearray(blocks * 512)
    def readblocks(self, block, buf):
        buf[:] = self.data[block * 512:block * 512 + len(buf)]
    def writeblocks(self, block, buf):
        self.data[block * 512:block * 512 + len(buf)] = buf
    def ioctl(self, op, arg):
        return len(self.data) // 512 if op == 4 else 512 if op == 5 else 0
dev = RAMBlockDevice(BLOCKS)
storage.VfsFat.mkfs(dev)
storage.mount(storage.VfsFat(dev), "/")
'''


def run_board(program, timeout=300):
    result = subprocess.run([harness.sim_path(), "-c", program], capture_output=True, timeout=timeout)
    out = result.stdout.decode(errors="replace")
    if result.returncode != 0:
        raise AssertionError("board program failed (%d):\n%s\n%s" % (result.returncode, out[-3000:],
                                                                     result.stderr.decode(errors="replace")))
    return out


def fixture(name):
    with open(os.path.join(IMAGES, name), "rb") as f:
        return f.read()


# --- GifWriter -------------------------------------------------------------

L8, RGB565, RGB565_SWAPPED, BGR565, BGR565_SWAPPED = "L8", "RGB565", "RGB565_SWAPPED", "BGR565", "BGR565_SWAPPED"
RB_BAYER = [[0, 33, 8, 42], [50, 16, 58, 25], [12, 46, 4, 37], [63, 29, 54, 21]]
G_BAYER = [[0, 16, 4, 20], [24, 8, 28, 12], [6, 22, 2, 18], [31, 14, 26, 10]]


def colour_table(cs):
    out = bytearray()
    for i in range(128):
        if cs == L8:
            g = int((255 * i + 63.5) / 127)
            out += bytes([g, g, g])
            continue
        hi, mid, lo = int((255 * (i >> 5) + 1.5) / 3), int((255 * ((i >> 2) & 7) + 3.5) / 7), int((255 * (i & 3) + 1.5) / 3)
        out += bytes([lo, mid, hi] if cs.startswith("BGR") else [hi, mid, lo])
    return bytes(out)


def pixel_indexes(cs, w, h, frame, dither):
    if cs == L8:
        return [v >> 1 for v in frame]
    out = []
    for n in range(w * h):
        p = frame[2 * n] | frame[2 * n + 1] << 8
        if cs.endswith("SWAPPED"):
            p = ((p >> 8) | (p << 8)) & 0xFFFF
        if not dither:
            out.append(((p >> 14) << 5) | (((p >> 8) & 7) << 2) | ((p >> 3) & 3))
            continue
        x, y = n % w, n // w
        hi = max(0, ((p >> 8) & 0xF8) - RB_BAYER[x % 4][y % 4])
        mid = max(0, ((p >> 3) & 0xFC) - G_BAYER[x % 4][(y + 2) % 4])
        lo = max(0, ((p << 3) & 0xF8) - RB_BAYER[(x + 2) % 4][y % 4])
        out.append(((hi >> 6) << 5) | ((mid >> 5) << 2) | (lo >> 6))
    return out


def expected_stream(cs, w, h, frames, delays, loop, dither):
    s = bytearray(b"GIF89a") + (w & 0xFFFF).to_bytes(2, "little") + (h & 0xFFFF).to_bytes(2, "little")
    s += b"\xF6\x00\x00" + colour_table(cs)
    if loop:
        s += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for frame, delay in zip(frames, delays):
        hundredths = int(delay * 100)
        if hundredths:
            s += b"\x21\xF9\x04\x04" + (hundredths & 0xFFFF).to_bytes(2, "little") + b"\x00\x00"
        s += b"\x2C" + bytes(4) + w.to_bytes(2, "little") + h.to_bytes(2, "little") + b"\x00\x07"
        idx = pixel_indexes(cs, w, h, frame, dither)
        for i in range(0, len(idx), 126):
            run = idx[i:i + 126]
            s += bytes([len(run) + 1, 0x80]) + bytes(run)
        s += b"\x01\x81\x00"
    return bytes(s + b"\x3B")


WRITER_CASES = [
    # (colour space, width, height, frames, delays, loop, dither)
    (L8, 1, 1, 1, [0.1], True, False),
    (L8, 9, 14, 2, [0, 0.5], False, False),
    (L8, 126, 1, 1, [0.02], True, False),
    (L8, 127, 3, 2, [655, 0.004], True, False),
    (RGB565, 16, 12, 3, [0.1, 0.2, 0.3], True, False),
    (RGB565_SWAPPED, 21, 5, 2, [0.05, 0], False, False),
    (BGR565, 33, 20, 2, [1.5, 0.1], True, False),
    (BGR565_SWAPPED, 7, 7, 1, [0.1], True, False),
    (RGB565, 40, 30, 2, [0.1, 0.1], True, True),
    (BGR565_SWAPPED, 13, 11, 2, [0.07, 0.3], False, True),
]


def writer_program(cases):
    lines = ["import io, displayio, gifio", "cs = displayio.Colorspace", "out = []"]
    for n, (space, w, h, frames, delays, loop, dither, data) in enumerate(cases):
        lines.append("b = io.BytesIO()")
        lines.append("g = gifio.GifWriter(b, %d, %d, cs.%s, loop=%r, dither=%r)" % (w, h, space, loop, dither))
        for frame, delay in zip(data, delays):
            lines.append("g.add_frame(%r, delay=%r)" % (frame, delay))
        lines.append("g.deinit()")
        lines.append("print('case %d', b.getvalue().hex())" % n)
    return "\n".join(lines) + "\n"


def random_frame(rng, space, w, h):
    if space == L8:
        return bytes(rng.randrange(256) for _ in range(w * h))
    return bytes(rng.randrange(256) for _ in range(2 * w * h))


class GifWriterAgainstPillow(unittest.TestCase):
    def test_streams_are_exact_and_decode_in_pillow(self):
        rng = random.Random(96)
        cases = []
        for space, w, h, n, delays, loop, dither in WRITER_CASES:
            cases.append((space, w, h, n, delays, loop, dither, [random_frame(rng, space, w, h) for _ in range(n)]))
        out = run_board(writer_program(cases))
        streams = {}
        for line in out.splitlines():
            if line.startswith("case "):
                _, n, hexdata = line.split(" ")
                streams[int(n)] = bytes.fromhex(hexdata)
        self.assertEqual(len(streams), len(cases))
        for n, (space, w, h, count, delays, loop, dither, data) in enumerate(cases):
            with self.subTest(case=n, space=space, size=(w, h), dither=dither):
                stream = streams[n]
                self.assertEqual(stream, expected_stream(space, w, h, data, delays, loop, dither))
                self.check_in_pillow(stream, space, w, h, data, delays, loop, dither)

    def check_in_pillow(self, stream, space, w, h, data, delays, loop, dither):
        im = Image.open(io.BytesIO(stream))
        self.assertEqual(im.size, (w, h))
        self.assertEqual(getattr(im, "n_frames", 1), len(data))
        self.assertEqual("loop" in im.info, loop)
        table = colour_table(space)
        for i, frame in enumerate(data):
            im.seek(i)
            hundredths = int(delays[i] * 100)
            if hundredths:
                self.assertEqual(im.info.get("duration"), hundredths * 10)
            rgb = im.convert("RGB").tobytes()
            want = b"".join(table[3 * k:3 * k + 3] for k in pixel_indexes(space, w, h, frame, dither))
            self.assertEqual(rgb, want, "frame %d" % i)


# --- JpegDecoder -------------------------------------------------------------

def rgb565_swapped_to_rgb(v):
    c = ((v >> 8) | (v << 8)) & 0xFFFF
    return ((c >> 11) << 3, ((c >> 5) & 63) << 2, (c & 31) << 3)


def jpeg_program(data, w, h):
    return ("import displayio, jpegio\nd = jpegio.JpegDecoder()\nprint('size', *d.open(%r))\n"
            "b = displayio.Bitmap(%d, %d, 65536)\nd.decode(b)\n"
            "for y in range(%d):\n    print('row', ' '.join('%%x' %% b[x, y] for x in range(%d)))\n"
            % (data, w, h, h, w))


# (file, mean and largest difference allowed per channel against Pillow):
# the tolerances of the decoder's own tests. 4:4:4 and grey agree within
# one RGB565 step; Pillow interpolates subsampled chroma where the decoder
# repeats it, which moves hard colour edges.
JPEG_CASES = [("scene_444.jpg", 0.5, 8), ("scene_grey.jpg", 0.5, 8), ("scene_420.jpg", 5.0, 96),
              ("scene_422.jpg", 5.0, 96), ("scene_restart.jpg", 5.0, 96)]


class JpegDecoderAgainstPillow(unittest.TestCase):
    def test_pixels_agree_with_pillow(self):
        for name, max_mean, max_worst in JPEG_CASES:
            with self.subTest(file=name):
                data = fixture(name)
                im = Image.open(io.BytesIO(data)).convert("RGB")
                w, h = im.size
                out = run_board(jpeg_program(data, w, h))
                self.assertIn("size %d %d" % (w, h), out)
                rows = [line.split()[1:] for line in out.splitlines() if line.startswith("row")]
                self.assertEqual(len(rows), h)
                ref = im.load()
                total, worst = 0, 0
                for y in range(h):
                    for x in range(w):
                        got = rgb565_swapped_to_rgb(int(rows[y][x], 16))
                        for c in range(3):
                            want = ref[x, y][c] & (0xFC if c == 1 else 0xF8)
                            d = abs(got[c] - want)
                            total += d
                            worst = max(worst, d)
                self.assertLessEqual(total / (3 * w * h), max_mean)
                self.assertLessEqual(worst, max_worst)


# --- OnDiskGif ---------------------------------------------------------------

def gif_program(data, frames):
    return (RAMDISK.replace("BLOCKS", "128") +
            "import gifio\nwith open('/a.gif', 'wb') as f:\n    f.write(%r)\n"
            "g = gifio.OnDiskGif('/a.gif')\nb = g.bitmap\nprint('info', g.width, g.height, g.frame_count)\n"
            "for i in range(%d):\n    print('delay', g.next_frame())\n"
            "    for y in range(b.height):\n        print('row', ' '.join('%%x' %% b[x, y] for x in range(b.width)))\n"
            % (data, frames))


def rgb_to_565_swapped(rgb):
    c = ((rgb[0] & 0xF8) << 8) | ((rgb[1] & 0xFC) << 3) | (rgb[2] >> 3)
    return ((c >> 8) | (c << 8)) & 0xFFFF


class OnDiskGifAgainstPillow(unittest.TestCase):
    def test_frames_agree_with_pillow(self):
        for name in ("pillow_anim.gif", "handmade.gif"):
            with self.subTest(file=name):
                data = fixture(name)
                im = Image.open(io.BytesIO(data))
                n, (w, h) = im.n_frames, im.size
                out = run_board(gif_program(data, n))
                self.assertIn("info %d %d %d" % (w, h, n), out)
                rows = [line.split()[1:] for line in out.splitlines() if line.startswith("row")]
                delays = [float(line.split()[1]) for line in out.splitlines() if line.startswith("delay")]
                self.assertEqual(len(rows), n * h)
                for i in range(n):
                    im.seek(i)
                    self.assertAlmostEqual(delays[i], im.info.get("duration", 0) / 1000, places=5)
                    ref = im.convert("RGB").load()
                    for y in range(h):
                        got = [int(v, 16) for v in rows[i * h + y]]
                        want = [rgb_to_565_swapped(ref[x, y]) for x in range(w)]
                        self.assertEqual(got, want, "frame %d row %d" % (i, y))


# --- Damaged files through the Python layers ----------------------------------

FUZZ = RAMDISK.replace("BLOCKS", "96") + r'''
import gc, gifio, jpegio, displayio
state = SEED
def rnd(n):
    global state
    state = (state * 1103515245 + 12345) & 0x3FFFFFFF
    return (state >> 8) % n

def mutate(data):
    b = bytearray(data)
    for _ in range(1 + rnd(3)):
        op = rnd(5)
        pos = rnd(len(b) + 1)
        if op == 0 and b:
            b[pos % len(b)] ^= 1 << rnd(8)
        elif op == 1:
            b[pos:] = b''
        elif op == 2 and b:
            start = rnd(len(b))
            b[pos:pos] = b[start:start + 1 + rnd(40)]
        elif op == 3 and b:
            b[pos % len(b)] = 0xFF
        elif b:
            b[pos % len(b):pos % len(b) + 2] = b'\xff\xff'
    return bytes(b)

counts = {}
def note(kind):
    counts[kind] = counts.get(kind, 0) + 1

bmp = displayio.Bitmap(64, 48, 65536)
d = jpegio.JpegDecoder()
for i in range(ROUNDS):
    data = mutate(JPEG)
    try:
        w, h = d.open(data)
        d.decode(bmp, scale=rnd(4))
        note('jpeg ok')
    except (RuntimeError, ValueError, OSError, MemoryError) as e:
        note('jpeg ' + type(e).__name__)
    data = mutate(GIF)
    with open('/f.gif', 'wb') as f:
        f.write(data)
    try:
        g = gifio.OnDiskGif('/f.gif', use_palette=bool(rnd(2)))
        for k in range(3):
            g.next_frame()
        g.deinit()
        note('gif ok')
    except (RuntimeError, ValueError, OSError, MemoryError) as e:
        note('gif ' + type(e).__name__)
    g = None
    gc.collect()
print('done', ROUNDS, sorted(counts.items()))
'''


class DamagedFiles(unittest.TestCase):
    def test_mutated_files_raise_clean_errors(self):
        rounds = int(os.environ.get("TAVRIX_FUZZ_COUNT", "300"))
        for seed, (jpeg, gif) in enumerate((("scene_420.jpg", "handmade.gif"), ("scene_restart.jpg", "pillow_anim.gif"))):
            program = (FUZZ.replace("SEED", str(1000 + seed)).replace("ROUNDS", str(rounds))
                       .replace("JPEG", repr(fixture(jpeg))).replace("GIF", repr(fixture(gif))))
            out = run_board(program, timeout=600)
            self.assertIn("done %d" % rounds, out)


if __name__ == "__main__":
    harness.main()
