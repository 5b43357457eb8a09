# struct: every code in every byte order, sizes, offsets and pad bytes.
import struct

values = [("b", -100), ("B", 200), ("h", -30000), ("H", 60000), ("i", -2**31), ("I", 2**32 - 1),
          ("l", 2**31 - 1), ("L", 123456789), ("q", -2**63), ("Q", 2**64 - 1), ("f", 1.5),
          ("d", -0.25), ("e", 0.5)]
for order in "<>!=":
    for code, value in values:
        data = struct.pack(order + code, value)
        print(order + code, data, struct.unpack(order + code, data)[0] == value, struct.calcsize(order + code))

print(struct.calcsize("@bi"), struct.calcsize("<bi"), struct.calcsize("@bhbi"), struct.calcsize("@b"), struct.calcsize("3s2x"))
print(struct.pack("@bi", 1, 2), struct.pack("<bi", 1, 2), struct.pack("@hbq", 1, 2, 3))
print(struct.unpack("@bi", struct.pack("@bi", -1, -2)))
print(struct.pack("<i", -1), struct.pack("<Q", 2**64 - 1), struct.pack(">I", 1))
print(struct.pack("<3h", 1, 2, 3), struct.unpack(">2H", b"\x01\x02\x03\x04"))
print(struct.pack("4s", b"ab"), struct.pack("2s", b"abcd"), struct.pack("0s", b"x"), struct.unpack("<2sxh", b"ab\x00\x01\x00"))
print(struct.pack("< 2s x h", b"ab", 1), struct.unpack("3s", bytearray(b"xyz")))
print(struct.pack("<e", 1.0), struct.pack("<e", -2.0), struct.pack("<e", 6e-08), struct.pack("<e", 65504.0))
print(struct.unpack("<e", b"\x00\x7c"), struct.unpack("<e", b"\x00\x3c"), struct.unpack("<e", b"\xff\x7b"), struct.unpack("<e", b"\x00\x80"))

buf = bytearray(10)
struct.pack_into("<hI", buf, 1, -2, 0xDEADBEEF)
print(buf)
struct.pack_into(">H", buf, -2, 0x1234)
print(buf)
struct.pack_into("2s", memoryview(buf), 0, b"XY")
print(buf)
print(struct.unpack_from("<I", buf, 3), struct.unpack_from(">H", buf, -2), struct.unpack_from("<B", buf))
print(struct.unpack_from("<H", buf, offset=8), struct.unpack_from("<B", buffer=b"\x09"))
print(struct.unpack("<qd", struct.pack("<qd", 5, 2.5)), struct.unpack("", b""), struct.pack(""))
