# JpegDecoder: sources, regions, reductions, skip values and refusals, on a
# 24x16 picture made with Pillow (quality 95, no subsampling): red, green
# and blue 8x8 squares in the top row, white below. jpegio is the
# firmware's own module, so the expected output is written from the
# firmware's documented behaviour (pixels are RGB565 with the two bytes
# exchanged: red 0xf8, green 0xe007, blue 0x1f00, white 0xffff).
import io
import displayio
import jpegio
import storage

BARS = bytes.fromhex(
    "ffd8ffe000104a46494600010100000100010000ffdb0043000201010101010201010102"
    "020202020403020202020504040304060506060605060606070908060709070606080b08"
    "090a0a0a0a0a06080b0c0b0a0c090a0a0affdb004301020202020202050303050a070607"
    "0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a"
    "0a0a0a0a0a0a0a0a0a0a0a0a0a0affc00011080010001803011100021101031101ffc400"
    "1f0000010501010101010100000000000000000102030405060708090a0bffc400b51000"
    "02010303020403050504040000017d010203000411051221314106135161072271143281"
    "91a1082342b1c11552d1f02433627282090a161718191a25262728292a3435363738393a"
    "434445464748494a535455565758595a636465666768696a737475767778797a83848586"
    "8788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6"
    "c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9faffc400"
    "1f0100030101010101010101010000000000000102030405060708090a0bffc400b51100"
    "020102040403040705040400010277000102031104052131061241510761711322328108"
    "144291a1b1c109233352f0156272d10a162434e125f11718191a262728292a3536373839"
    "3a434445464748494a535455565758595a636465666768696a737475767778797a828384"
    "85868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4"
    "c5c6c7c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9eaf2f3f4f5f6f7f8f9faffda00"
    "0c03010002110311003f00f8bebf94cff7f0fd28afe5b3fe15cfc1baff00b4c3fd583fb8"
    "8aff0000cfd502800a00ffd9"
)
PROGRESSIVE = bytes.fromhex(
    "ffd8ffe000104a46494600010100000100010000ffdb004300100b0c0e0c0a100e0d0e12"
    "11101318281a181616183123251d283a333d3c3933383740485c4e404457453738506d51"
    "575f626768673e4d71797064785c656763ffdb0043011112121815182f1a1a2f63423842"
    "636363636363636363636363636363636363636363636363636363636363636363636363"
    "6363636363636363636363636363ffc20011080010001803012200021101031101ffc400"
    "17000003010000000000000000000000000000050604ffc4001701000301000000000000"
    "0000000000000001030405ffda000c03010002100310000001c4c9d939862e4d75ff00ff"
    "c40014100100000000000000000000000000000020ffda00080101000105025fffc4001a"
    "110002020300000000000000000000000000110104121441ffda0008010301013f01b93b"
    "2b88c4ffc4001a110001050100000000000000000000000000020311144161ffda000801"
    "0201013f015333a5de1fffc40014100100000000000000000000000000000020ffda0008"
    "010100063f025fffc40014100100000000000000000000000000000020ffda0008010100"
    "013f215fffda000c03010002000300000010481fffc4001a110001050100000000000000"
    "000000000000113151617181ffda0008010301013f10e896e99068ffc400191100010500"
    "000000000000000000000000001121c1e1f0ffda0008010201013f1067032b47ffc40014"
    "100100000000000000000000000000000020ffda0008010100013f105fffd9"
)


def attempt(what, f, *args, **kw):
    try:
        r = f(*args, **kw)
        print(what, "ok", r)
    except Exception as e:
        print(what, type(e).__name__, e.args[0] if e.args else "")


def row(bmp, y, xs):
    return " ".join("%x" % bmp[x, y] for x in xs)


d = jpegio.JpegDecoder()
print(d.open(BARS))
bmp = displayio.Bitmap(24, 16, 65536)
print(d.decode(bmp))
print(row(bmp, 3, (3, 11, 19)), row(bmp, 12, (0, 23)))

# A region, placed elsewhere; a region of the picture that lies beyond
# the destination's own size.
small = displayio.Bitmap(8, 8, 65536)
d.open(BARS)
d.decode(small, x=2, y=1, x1=8, y1=4, x2=12, y2=12)
print(row(small, 0, (2,)), row(small, 1, (1, 2, 5, 6)), row(small, 4, (2,)), row(small, 5, (2,)))
d.open(BARS)
d.decode(small, x1=16, y1=0)
print(row(small, 0, (0, 7)), row(small, 7, (0,)))

# Reductions: 1/2, 1/4 and 1/8 of each side.
for scale in (1, 2, 3):
    out = displayio.Bitmap(12, 8, 65536)
    d.open(io.BytesIO(BARS))
    d.decode(out, scale=scale)
    n = 8 >> scale
    print("scale", scale, row(out, 0, (0, n, 2 * n, 3 * n - 1)), row(out, n, (0,)))

# Skip values: a source value is not copied, a destination value is kept.
mark = displayio.Bitmap(24, 16, 65536)
mark.fill(0x1234)
mark[19, 3] = 7
d.open(BARS)
d.decode(mark, skip_source_index=0xFFFF, skip_dest_index=7)
print(row(mark, 3, (3, 19, 20)), row(mark, 12, (0,)))

# Clipping at the destination: x = width is accepted and changes nothing.
d.open(BARS)
bmp.fill(5)
d.decode(bmp, x=24, y=16)
print(row(bmp, 15, (23,)))

# Sources: a stream stays open for its owner; a path is opened and closed
# by the decoder.
stream = io.BytesIO(BARS + b"tail")
print(d.open(stream))
d.decode(bmp)
print(stream.read())  # still open (the decoder read ahead to the end)


class RAMBlockDevice:
    def __init__(self, blocks):
        self.data = bytearray(blocks * 512)

    def readblocks(self, block, buf):
        buf[:] = self.data[block * 512:block * 512 + len(buf)]

    def writeblocks(self, block, buf):
        self.data[block * 512:block * 512 + len(buf)] = buf

    def ioctl(self, op, arg):
        return len(self.data) // 512 if op == 4 else 512 if op == 5 else 0


dev = RAMBlockDevice(64)
storage.VfsFat.mkfs(dev)
storage.mount(storage.VfsFat(dev), "/")
with open("/bars.jpg", "wb") as f:
    f.write(BARS)
print(d.open("/bars.jpg"))
d.decode(bmp, scale=3)
print(row(bmp, 0, (0, 1, 2)))
attempt("missing path", d.open, "/none.jpg")

# Refusals.
attempt("decode without open", jpegio.JpegDecoder().decode, bmp)
attempt("decode twice", d.decode, bmp)
attempt("open int", d.open, 123)
attempt("open text", d.open, io.StringIO("x"))
d.open(BARS)
attempt("scale 4", d.decode, bmp, scale=4)
attempt("x past", d.decode, bmp, x=25)
attempt("x1 past picture", d.decode, bmp, x1=25)
attempt("x1 past reduced picture", d.decode, bmp, scale=1, x1=13)
attempt("x2 before x1", d.decode, bmp, x1=5, x2=4)
attempt("not a bitmap", d.decode, bytearray(10))
attempt("still open", d.decode, bmp)
attempt("progressive", d.open, PROGRESSIVE)
attempt("after progressive", d.decode, bmp)
attempt("not a JPEG", d.open, b"GIF89a" + bytes(20))
attempt("cut headers", d.open, BARS[:100])
attempt("skip past end", d.open, io.BytesIO(b"\xff\xd8\xff\xe1\x40\x00" + bytes(10)))
d.open(BARS[:len(BARS) - 8])
attempt("cut scan", d.decode, bmp)
attempt("after cut scan", d.decode, bmp)
print(d.open(BARS))
