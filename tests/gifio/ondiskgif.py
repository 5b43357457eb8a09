# OnDiskGif: playing files that GifWriter made on a RAM volume, in 16-bit
# and palette mode, and its refusals. gifio is the firmware's own module,
# so the expected output is written from the firmware's documented
# behaviour.
import gc
import displayio
import gifio
import storage

Colorspace = displayio.Colorspace


class RAMBlockDevice:
    def __init__(self, blocks):
        self.data = bytearray(blocks * 512)

    def readblocks(self, block, buf):
        buf[:] = self.data[block * 512:block * 512 + len(buf)]

    def writeblocks(self, block, buf):
        self.data[block * 512:block * 512 + len(buf)] = buf

    def ioctl(self, op, arg):
        return len(self.data) // 512 if op == 4 else 512 if op == 5 else 0


def attempt(what, f, *args, **kw):
    try:
        r = f(*args, **kw)
        print(what, "ok", r)
    except Exception as e:
        print(what, type(e).__name__, e.args[0] if e.args else "")


dev = RAMBlockDevice(200)
storage.VfsFat.mkfs(dev)
storage.mount(storage.VfsFat(dev), "/")

# Three 5x3 L8 frames of one grey each, 0.1, 0.25 and 0 s.
with gifio.GifWriter("/grey.gif", 5, 3, Colorspace.L8, loop=True) as w:
    for value, delay in ((0, 0.1), (128, 0.25), (255, 0)):
        w.add_frame(bytes([value]) * 15, delay=delay)

gif = gifio.OnDiskGif("/grey.gif")
print(gif.width, gif.height, gif.frame_count, gif.duration, gif.min_delay, gif.max_delay)
bmp = gif.bitmap
print(type(bmp).__name__, bmp.width, bmp.height, gif.palette)
print("before", hex(bmp[0, 0]))
for i in range(gif.frame_count + 1):
    d = gif.next_frame()
    print("frame", i, d, hex(bmp[0, 0]), hex(bmp[4, 2]))

pal = gifio.OnDiskGif("/grey.gif", use_palette=True)
p = pal.palette
print(type(p).__name__, len(p), pal.bitmap.width)
pal.next_frame()
pal.next_frame()
print(pal.bitmap[2, 1], hex(p[pal.bitmap[2, 1]]), hex(p[0]))
pal.bitmap[0, 0] = 255  # 8 bits per value
print(pal.bitmap[0, 0])
# Each player holds its decoder's whole state (over 20 KB): one at a time.
del pal, p
gc.collect()

# Colour frames: RGB565 red, green, blue, white in one row.
with gifio.GifWriter("/colour.gif", 4, 1, Colorspace.RGB565, loop=False) as w:
    w.add_frame(bytes([0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF]), delay=0)
c = gifio.OnDiskGif("/colour.gif")
print(c.frame_count, c.next_frame(), [hex(c.bitmap[x, 0]) for x in range(4)])
del c
gc.collect()

# A file opened by the caller in binary mode works the same.
with open("/grey.gif", "rb") as f:
    g2 = gifio.OnDiskGif(f)
    print(g2.frame_count, g2.next_frame())
del g2
gc.collect()

# Refusals.
with open("/image.png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + bytes(40))
attempt("png", gifio.OnDiskGif, "/image.png")
with gifio.GifWriter("/wide.gif", 321, 1, Colorspace.L8) as w:
    w.add_frame(bytes(321))
attempt("wide", gifio.OnDiskGif, "/wide.gif")
with gifio.GifWriter("/edge.gif", 320, 1, Colorspace.L8) as w:
    w.add_frame(bytes(320))
attempt("320 wide", lambda: gifio.OnDiskGif("/edge.gif").width)
attempt("text mode", gifio.OnDiskGif, open("/grey.gif", "r"))
attempt("not a file", gifio.OnDiskGif, b"GIF89a")
attempt("missing", gifio.OnDiskGif, "/nothing.gif")
attempt("positional use_palette", gifio.OnDiskGif, "/grey.gif", True)

# A file cut inside its second frame: the first frame plays, the broken
# one raises, and the next call starts again at the first.
data = open("/grey.gif", "rb").read()
with open("/cut.gif", "wb") as f:
    f.write(data[:len(data) - 30])
gc.collect()
cut = gifio.OnDiskGif("/cut.gif")
print("cut frames", cut.frame_count)
attempt("cut 1", cut.next_frame)
attempt("cut 2", cut.next_frame)
attempt("cut 3", cut.next_frame)
attempt("cut 4", cut.next_frame)

del cut
gc.collect()

# After deinit every member raises; deinit itself does not.
gif.deinit()
gif.deinit()
attempt("old bitmap", getattr, bmp, "width")  # deinitialised with the player
for name in ("width", "height", "bitmap", "palette", "duration", "frame_count", "min_delay", "max_delay"):
    attempt(name, getattr, gif, name)
attempt("next_frame", gif.next_frame)
del gif
gc.collect()
with gifio.OnDiskGif("/grey.gif") as g3:
    print(g3.frame_count)
attempt("after with", getattr, g3, "width")
