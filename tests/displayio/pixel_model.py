# Bitmaps, palettes and colour converters as programs see them. The module is
# the firmware's own, so the expected output is written by hand from the
# firmware's documented behaviour.
import displayio


def store(target, index, value):
    target[index] = value


def attempt(what, f, *args):
    try:
        print(what, f(*args))
    except Exception as e:
        print(what, type(e).__name__, e)


# Bits per value and storage layout.
for w, h, n in ((10, 10, 2), (33, 1, 2), (4, 4, 256), (4, 4, 257), (3, 1, 5), (2, 2, 65536)):
    b = displayio.Bitmap(w, h, n)
    print(w, h, n, b.bits_per_value, len(bytes(memoryview(b))))

b = displayio.Bitmap(10, 2, 2)
b[0, 0] = 1
b[9, 1] = 1
print(bytes(memoryview(b)))
b4 = displayio.Bitmap(3, 1, 16)
b4[0] = 0xA
b4[1] = 0x5
b4[2] = 0xF
print(bytes(memoryview(b4)), b4[0], b4[1], b4[2])
b16 = displayio.Bitmap(2, 1, 65536)
b16[1] = 0x1234
print(bytes(memoryview(b16)))
b.fill(1)
print(bytes(memoryview(b)), b[19])
b8 = displayio.Bitmap(5, 1, 256)
b8.fill(0x7F)
print(list(bytes(memoryview(b8))), b8[4])

# Errors of the constructor and of element access.
attempt("w", displayio.Bitmap, 32768, 1, 2)
attempt("h", displayio.Bitmap, 1, -1, 2)
attempt("n", displayio.Bitmap, 1, 1, 0)
attempt("n", displayio.Bitmap, 1, 1, 65537)
attempt("kw", lambda: displayio.Bitmap(1, 1, value_count=2))
sq = displayio.Bitmap(4, 4, 2)
attempt("i", lambda: sq[16])
attempt("x", lambda: sq[4, 0])
attempt("y", lambda: sq[0, -1])
attempt("v", store, sq, 0, 2)
attempt("slice", lambda: sq[1:2])


def store_none():
    sq[0] = None


def delete():
    del sq[0]


attempt("none", store_none)
attempt("del", delete)
attempt("fill", sq.fill, 5)
sq.dirty(x1=1, y1=1, x2=2, y2=2)
sq.deinit()
attempt("deinit", lambda: sq[0])
attempt("deinit", lambda: sq.width)

# Palettes.
p = displayio.Palette(4)
print(len(p), bool(displayio.Palette(1)), p[0], p[-1])
p[0] = (255, 0, 0)
p[1] = bytes((1, 2, 3, 4))
p[2] = bytearray((0, 0x80, 0xFF))
p[3] = [16, 32, 48]
print([hex(p[i]) for i in range(4)])
attempt("neg", store, p, 0, -1)
attempt("big", store, p, 0, 0x1000000)
attempt("short", store, p, 0, b"\x01\x02")
attempt("type", store, p, 0, 1.5)
import array
attempt("array", store, p, 0, array.array("h", [1, 2, 3]))
attempt("index", lambda: p[4])
attempt("count", displayio.Palette, 0)
attempt("count", displayio.Palette, 32768)
p.make_transparent(2)
print(p.is_transparent(2), p.is_transparent(1))
p.make_opaque(2)
print(p.is_transparent(2))
attempt("tr", p.make_transparent, 4)
attempt("tr", p.make_transparent, "0")
print(p.dither, displayio.Palette(2, dither=True).dither)

# Colour converters.
c = displayio.ColorConverter()
print(hex(c.convert(0xFFFFFF)), hex(c.convert(0x00FF00)), hex(c.convert(0xFF0000)), hex(c.convert(0x0000FF)))
for name in ("RGB565", "RGB565_SWAPPED", "RGB555", "BGR565", "BGR555_SWAPPED", "L8"):
    cs = getattr(displayio.Colorspace, name)
    cc = displayio.ColorConverter(input_colorspace=cs)
    print(cs, hex(cc.convert(0xF800)), hex(cc.convert(0x001F)), hex(cc.convert(0x80)))
attempt("cs", lambda: displayio.ColorConverter(input_colorspace=1))
attempt("conv", c.convert, "red")
c.make_transparent(0x123456)
print(c.convert(0x123456), hex(c.convert(0x123457)))
attempt("second", c.make_transparent, 0)
c.make_opaque(99)
print(hex(c.convert(0x123456)))
c.make_transparent(0)
print(c.dither)
c.dither = True
print(c.dither)
