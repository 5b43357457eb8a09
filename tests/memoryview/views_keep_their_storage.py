# Expected output written from the firmware's documented behaviour: its own
# message texts; a view keeps the storage it was made over, so a bytearray
# that grows afterwards moves to new storage while the view goes on reading
# (and writing) the old bytes, which stay valid for as long as the view
# lives; + and += are refused, only step-1 slices exist.
import gc

def show(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)

def store(obj, index, value):
    obj[index] = value
    return obj

def delete(obj, index):
    del obj[index]

def iadd(a, b):
    a += b
    return a

def imul(a, n):
    a *= n
    return a

show("no buffer", lambda: memoryview(1))
show("no args", lambda: memoryview())
show("cast length", lambda: memoryview(bytearray(6)).cast("I"))
show("cast offset", lambda: memoryview(bytearray(8))[1:5].cast("I"))
show("cast bad code", lambda: memoryview(b"ab").cast("z"))
show("cast pad", lambda: memoryview(b"ab").cast("x"))
show("read-only store", lambda: store(memoryview(b"abc"), 0, 1))
show("read-only slice", lambda: store(memoryview(b"abc"), slice(0, 1), b"x"))
show("slice length", lambda: store(memoryview(bytearray(3)), slice(0, 2), b"x"))
show("slice size", lambda: store(memoryview(bytearray(4)).cast("H"), slice(0, 1), b"xy"))
show("step", lambda: memoryview(b"abc")[::2])
show("index", lambda: memoryview(b"abc")[3])
show("add", lambda: memoryview(b"a") + b"b")
show("iadd", lambda: iadd(memoryview(bytearray(b"a")), b"b"))
show("imul", lambda: imul(memoryview(bytearray(b"a")), 2))
show("delete", lambda: delete(memoryview(bytearray(1)), 0))
show("print", lambda: str(memoryview(b"")).startswith("<memoryview"))
show("byte too big", lambda: store(memoryview(bytearray(1)), 0, 256))

# Growing the bytearray under a view: the view keeps the old bytes.
b = bytearray(b"abcd")
m = memoryview(b)
for i in range(100):
    b.append(i)
gc.collect()
junk = [bytes(20) for _ in range(50)]
print(len(b), bytes(m), m[0], len(m))
m[0] = ord("Z")
print(bytes(m), b[:4])
# A view made after the move sees the new storage.
m2 = memoryview(b)
m2[0] = ord("Y")
print(b[:4], bytes(m))
# Shrinking through a slice store keeps the storage, so the view stays put.
c = bytearray(b"0123456789")
v = memoryview(c)[5:]
c[0:8] = b""
print(c, bytes(v))
# A view alone keeps its object alive.
def make():
    return memoryview(bytearray(b"kept"))
mv = make()
gc.collect()
junk = [bytearray(b"overwrite") for _ in range(50)]
print(bytes(mv))
