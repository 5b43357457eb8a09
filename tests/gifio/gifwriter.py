# GifWriter: the stream it writes, byte for byte where the layout is fixed,
# and its refusals. gifio is the firmware's own module, so the expected
# output is written from the firmware's documented behaviour.
import io
import displayio
import gifio

Colorspace = displayio.Colorspace


def attempt(what, f, *args, **kw):
    try:
        f(*args, **kw)
        print(what, "ok")
    except Exception as e:
        print(what, type(e).__name__, e.args[0] if e.args else "")


def header(cs, w=4, h=3, **kw):
    b = io.BytesIO()
    g = gifio.GifWriter(b, w, h, cs, **kw)
    return g, b


# The header: screen descriptor, colour table, looping block.
g, b = header(Colorspace.L8)
data = b.getvalue()
print(len(data), data[:13].hex(), data[397:].hex())
print([data[13 + 3 * i] for i in (0, 16, 64, 127)])
g, b = header(Colorspace.L8, loop=False)
print(len(b.getvalue()), b"NETSCAPE2.0" in b.getvalue())
for cs in (Colorspace.RGB565, Colorspace.BGR565, Colorspace.RGB565_SWAPPED, Colorspace.BGR565_SWAPPED):
    g, b = header(cs)
    t = b.getvalue()[13:13 + 384]
    print(cs, tuple(t[3 * 96:3 * 96 + 3]), tuple(t[3 * 28:3 * 28 + 3]), tuple(t[3 * 127:3 * 127 + 3]))

# Frames: the graphic control block only with a delay, runs of 126 pixels.
def frame_bytes(cs, w, h, buf, **kw):
    g, b = header(cs, w, h, loop=False)
    start = len(b.getvalue())
    g.add_frame(buf, **kw)
    return b.getvalue()[start:]

print(frame_bytes(Colorspace.L8, 2, 2, bytes([255, 1, 0, 128])).hex())
print(frame_bytes(Colorspace.L8, 2, 2, bytes(4), delay=0).hex())
print(frame_bytes(Colorspace.L8, 2, 2, bytes(4), delay=0.004)[:1].hex())
print(frame_bytes(Colorspace.L8, 2, 2, bytes(4), delay=655)[:8].hex())
f = frame_bytes(Colorspace.L8, 126, 1, bytes(126), delay=0)
print(len(f), f[11], f[12], f[-3:].hex())
f = frame_bytes(Colorspace.L8, 127, 1, bytes(127), delay=0)
print(len(f), f[11], f[11 + 128], f[11 + 128 + 1], f[-3:].hex())

# 16-bit pixels are little-endian words; the swapped spaces exchange bytes.
words = bytes([0xFF, 0xFF, 0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00])
print(list(frame_bytes(Colorspace.RGB565, 4, 1, words, delay=0)[13:17]))
swapped = bytes([0xFF, 0xFF, 0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F])
print(list(frame_bytes(Colorspace.RGB565_SWAPPED, 4, 1, swapped, delay=0)[13:17]))
g, b = header(Colorspace.RGB565, 4, 1, loop=False, dither=True)
start = len(b.getvalue())
g.add_frame(bytes([0xFF]) * 8, delay=0)
print(list(b.getvalue()[start + 13:start + 17]))

# Small frames need more than the nominal staging size; it still fits.
g, b = header(Colorspace.L8, 1, 1)
g.add_frame(b"\x10", delay=1)
g.deinit()
print(b.getvalue()[416:].hex())

# Refusals.
attempt("RGB888", header, Colorspace.RGB888)
b = io.BytesIO()
attempt("RGB888 writes nothing", gifio.GifWriter, b, 4, 3, Colorspace.RGB888)
print(len(b.getvalue()))
attempt("not a colorspace", header, 9)
attempt("text stream", gifio.GifWriter, io.StringIO(), 4, 3, Colorspace.L8)
attempt("no stream", gifio.GifWriter, 5, 4, 3, Colorspace.L8)
attempt("zero width", header, Colorspace.L8, 0, 3)
attempt("huge", header, Colorspace.L8, 65536, 3)
g, b = header(Colorspace.RGB565, 4, 3, loop=False)
before = len(b.getvalue())
attempt("short frame", g.add_frame, bytes(2 * 4 * 3 - 1))
attempt("not a buffer", g.add_frame, 5)
attempt("negative delay", g.add_frame, bytes(24), -1)
attempt("long delay", g.add_frame, bytes(24), 655.01)
print(len(b.getvalue()) == before)
g.add_frame(bytes(24), delay=0)
print(b.getvalue()[before:before + 1].hex())

# Closing: the trailer once, then the deinitialised error.
g, b = header(Colorspace.L8)
g.deinit()
g.deinit()
print(b.getvalue()[-1:].hex(), len(b.getvalue()))
attempt("after deinit", g.add_frame, bytes(12))
with gifio.GifWriter(io.BytesIO(), 2, 2, colorspace=Colorspace.L8) as w:
    w.add_frame(bytes(4))
attempt("after with", w.add_frame, bytes(4))


# A volume that fills up: the failed write's error number is raised, and
# again by every later frame and by the close.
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


dev = RAMBlockDevice(40)
storage.VfsFat.mkfs(dev)
storage.mount(storage.VfsFat(dev), "/")
with open("/ro.gif", "wb"):
    pass
attempt("read-only file", gifio.GifWriter, open("/ro.gif", "rb"), 2, 2, Colorspace.L8)
g = gifio.GifWriter("/full.gif", 32, 32, Colorspace.L8)
frame = bytes(32 * 32)
frames = 0
try:
    for frames in range(1, 40):
        g.add_frame(frame, delay=0)
except OSError as e:
    print("frame", frames, "OSError", e.args[0])
attempt("next frame", g.add_frame, frame)
attempt("close", g.deinit)
attempt("close again", g.deinit)
