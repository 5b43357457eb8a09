# Expected output written from the firmware's documented behaviour: how
# msgpack.unpack reads every MessagePack first byte (float 64 rounded to
# single precision, extensions as ExtType or through ext_hook, arrays as
# lists or tuples), its errors for malformed or short data, and ExtType's
# rules. There is no module in standard Python to compare with, so every
# line below was worked out from the byte layouts by hand.
import io
import msgpack

def un(hex_text, **kw):
    return msgpack.unpack(io.BytesIO(bytes.fromhex(hex_text)), **kw)

def show(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)

for h in ["00", "7f", "ff", "e0", "cc ff", "cd ffff", "ce ffffffff", "cf ffffffffffffffff",
          "d0 80", "d1 8000", "d2 80000000", "d3 8000000000000000", "d3 0000000000000005",
          "c0", "c2", "c3", "ca 3fc00000", "cb 3ff0000000000001", "cb 4000000000000000",
          "a0", "a3 616263", "d9 03 616263", "da 0001 61", "db 00000002 6869", "a2 c3a9",
          "c4 00", "c4 02 00ff", "c5 0001 41", "c6 00000003 616263",
          "90", "92 01 02", "92 91 01 a1 78", "dc 0002 01 02", "dd 00000001 c0",
          "80", "81 a1 61 01", "de 0001 01 02", "df 00000000", "82 a161 01 a161 02",
          "81 c0 c3"]:
    show(h, lambda: un(h))

show("tuples", lambda: un("92 91 01 92 02 03", use_list=False))
show("tuple in map", lambda: un("81 01 92 02 03", use_list=False))
e = un("d6 ff 61626364")
print("fixext", type(e).__name__, e.code, e.data)
for h in ["d4 05 41", "d5 05 4142", "d7 05 0001020304050607", "d8 7f" + "00" * 16,
          "c7 00 05", "c7 03 80 616263", "c8 0002 01 6869", "c9 00000001 02 21"]:
    x = un(h)
    print(h[:5], x.code, x.data)
show("hook", lambda: un("d6 05 61626364", ext_hook=lambda code, data: (code, data)))
show("hook negative", lambda: un("d4 fe 00", ext_hook=lambda code, data: code))
show("hook in array", lambda: un("92 d4 01 41 d4 02 42", ext_hook=lambda code, data: data))
show("hook class", lambda: un("c0", ext_hook=str))
show("hook number", lambda: un("c0", ext_hook=1))

for label, h in [("empty", ""), ("reserved", "c1"), ("short str", "a3 61"),
                 ("short bin", "c4 05 0102"), ("short int", "cd 01"),
                 ("huge str", "db ffffffff"), ("huge bin", "c6 ffffffff 00"),
                 ("huge array", "dd ffffffff"), ("huge map", "df ffffffff 01"),
                 ("huge ext", "c9 ffffffff 01"), ("missing ext code", "d6"),
                 ("array cut", "93 01 02"), ("map cut", "82 01 02 03"),
                 ("bad utf-8", "a2 fffe"), ("bad utf-8 long", "d9 20" + "ff" * 32),
                 ("unhashable key", "81 91 01 01"), ("map key map", "81 80 01")]:
    show(label, lambda: un(h))

show("deep", lambda: un("91" * 3000 + "c0"))
show("not a stream", lambda: msgpack.unpack(5))
show("none as stream", lambda: msgpack.unpack(None))

s = io.BytesIO(bytes.fromhex("01 a1 78 92 c3 c2"))
print("sequence", msgpack.unpack(s), msgpack.unpack(s), msgpack.unpack(s))
show("after last", lambda: msgpack.unpack(s))

doc = {"name": "tavrix", "values": [1, -2, 300, 1.5, None, True], "raw": b"\x00\x01",
       "nested": {"t": (1, 2)}, "ext": msgpack.ExtType(9, b"xy")}
s = io.BytesIO()
msgpack.pack(doc, s)
s.seek(0)
back = msgpack.unpack(s)
print("round trip", back["name"], back["values"], back["raw"], back["nested"], back["ext"].code, back["ext"].data)

x = msgpack.ExtType(5, b"abc")
print("ext", x.code, x.data, msgpack.ExtType(code=0, data=None).code, msgpack.ExtType(data=1, code=127).data)
x.code = 100
x.data = [1]
print("changed", x.code, x.data)
show("code range", lambda: msgpack.ExtType(128, b""))
show("code negative", lambda: msgpack.ExtType(-1, b""))
show("code missing", lambda: msgpack.ExtType(1))
show("code not int", lambda: msgpack.ExtType("a", b""))

def set_code(obj, value):
    obj.code = value
    return obj.code

show("set code", lambda: set_code(x, 3))
show("set code range", lambda: set_code(x, 128))
show("set code negative", lambda: set_code(un("d4 ff 00"), -1))
show("other attribute", lambda: x.other)
