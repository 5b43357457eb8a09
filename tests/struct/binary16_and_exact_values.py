# Expected output written from the firmware's documented behaviour: its own
# message texts and exception types (RuntimeError for buffer sizes),
# binary16 packing that saturates to infinity and flushes to zero, "=" as
# little endian with standard sizes, and the values given having to be
# exactly the ones the format takes.
import struct

def show(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)

show("e saturates", lambda: struct.pack("<e", 65520.0))
show("e inf", lambda: struct.pack("<e", float("inf")))
show("e tiny", lambda: struct.pack("<e", 1e-8))
show("e subnormal", lambda: struct.pack("<e", 3.0517578e-05))
show("e nan", lambda: struct.unpack("<e", struct.pack("<e", float("nan")))[0] != 0.0)
show("d rounds", lambda: struct.unpack("<d", struct.pack("<d", 0.1)))
show("h range", lambda: struct.pack(">h", 32768))
show("I negative", lambda: struct.pack("<I", -1))
show("B range", lambda: struct.pack("B", 256))
show("q range", lambda: struct.pack("<q", 2**63))
show("Q negative", lambda: struct.pack("<Q", -1))
show("float for int", lambda: struct.pack("<i", 1.5))
show("str for float", lambda: struct.pack("<f", "x"))
show("bad code", lambda: struct.pack("<z", 1))
show("bad code calcsize", lambda: struct.calcsize("y"))
show("count no code", lambda: struct.calcsize("3"))
show("huge count", lambda: struct.calcsize("99999999999999999999B"))
show("equals order", lambda: struct.pack("=hi", 1, 2))
show("too few values", lambda: struct.pack("<hh", 1))
show("too many values", lambda: struct.pack("<h", 1, 2))
show("s needs buffer", lambda: struct.pack("2s", 5))
show("unpack size", lambda: struct.unpack("<H", b"abc"))
show("unpack_from short", lambda: struct.unpack_from("<I", b"abc"))
show("unpack_from offset", lambda: struct.unpack_from("<I", b"abcd", 1))
show("unpack_from negative", lambda: struct.unpack_from("<B", b"abc", -4))
show("pack_into short", lambda: struct.pack_into("<I", bytearray(3), 0, 1))
show("pack_into offset", lambda: struct.pack_into("<H", bytearray(3), 2, 1))
show("pack_into negative", lambda: struct.pack_into("<B", bytearray(3), -4, 1))
show("pack_into read-only", lambda: struct.pack_into("<B", b"abc", 0, 1))
show("pack_into values", lambda: struct.pack_into("<B", bytearray(3), 0))
show("unpack_from missing", lambda: struct.unpack_from("<B"))
show("x pads", lambda: (struct.pack("<2xB", 7), struct.unpack("<2xB", b"\x01\x02\x03")))
show("e smallest", lambda: struct.unpack("<e", b"\x01\x00"))
