# Expected output written from the firmware's documented behaviour: the
# MessagePack byte layouts that msgpack.pack writes (small integers as fixint
# from -31 to 127, else the smallest signed form; float 32 for floats;
# fix, 8-, 16- and 32-bit forms for strings, bin data, arrays, maps and
# extensions), its hook rules and messages. There is no module in standard
# Python to compare with, so every line below was worked out from the
# layouts by hand.
import io
import msgpack
from array import array

def packed(obj, **kw):
    s = io.BytesIO()
    msgpack.pack(obj, s, **kw)
    return s.getvalue().hex()

def show(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)

for n in [0, 1, 127, 128, 255, 256, -1, -31, -32, -128, -129, -32768, -32769, 32767, 32768,
          65535, 65536, 2**30 - 1, -2**30]:
    print(n, packed(n))
for v in [None, False, True, 1.5, -2.0, float("nan"), "", "a", "\u00e9", b"", b"\x00\xff",
          bytearray(b"ab"), memoryview(b"c"), array("h", [1]), [], [1, [2]], (1, 2), {}, {"a": 1}]:
    print(repr(v), packed(v))
for n in [31, 32, 255, 256]:
    h = packed("x" * n)
    print("str", n, h[:8], len(h) // 2)
for n in [255, 256]:
    h = packed(b"y" * n)
    print("bin", n, h[:8], len(h) // 2)
print("array 15", packed(list(range(15))))
print("array 16", packed(tuple(range(16))))
h = packed(list(range(300)))
print("array 300", h[:6], len(h) // 2)
print("map 15", packed({i: 0 for i in range(15)})[:2])
print("map 16", packed({i: 0 for i in range(16)})[:6])
for n in [0, 1, 2, 3, 4, 8, 16, 17]:
    print("ext", n, packed(msgpack.ExtType(5, b"z" * n)))
h = packed(msgpack.ExtType(127, bytes(300)))
print("ext 300", h[:10], len(h) // 2)
print("ext array", packed(msgpack.ExtType(1, array("b", [1, 2]))))

show("big int", lambda: packed(2**40))
show("big int repr", lambda: packed(2**40, default=repr))
show("set", lambda: packed({3, 1, 2}))
show("set sorted", lambda: packed({3, 1, 2}, default=lambda s: sorted(s)))
show("default unpackable", lambda: packed({1}, default=lambda s: s))
show("class hook", lambda: packed({1}, default=str))
show("number hook", lambda: packed(1, default=5))

class Conv:
    def to_packable(self, obj):
        return 0

show("bound hook", lambda: packed({1}, default=Conv().to_packable))
show("print hook", lambda: packed(2**40, default=print))

def make_closure():
    k = 7
    def conv(obj):
        return k
    return conv

show("closure hook", lambda: packed({1}, default=make_closure()))

class L(list):
    pass

show("list subclass", lambda: packed(L([1])))
show("list subclass hook", lambda: packed(L([1]), default=list))
show("list subclass fn", lambda: packed(L([1]), default=lambda x: list(x)))
show("ext without buffer", lambda: packed(msgpack.ExtType(1, 5)))
show("not a stream", lambda: msgpack.pack(1, 5))
show("read-only stream", lambda: msgpack.pack(1, io.BytesIO(b"").read))

def failing(obj):
    raise KeyError("hook")

s = io.BytesIO()
show("hook raises", lambda: msgpack.pack([1, {2}], s, default=failing))
print("written", s.getvalue().hex())

# A hook that empties the list being packed: the announced count still holds.
victim = [1, {2}, 3]
def clear(obj):
    victim.clear()
    return 9
show("hook clears list", lambda: packed(victim, default=clear))

loop = []
loop.append(loop)
show("self-containing", lambda: packed(loop))
