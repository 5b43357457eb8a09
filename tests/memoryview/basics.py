# memoryview: views over bytes, bytearray and array; slices share storage.
from array import array

b = bytearray(b"hello")
m = memoryview(b)
print(len(m), m[0], m[-1], bytes(m), list(m), bool(m), bool(memoryview(b"")))
m[0] = 72
print(b)
s = m[1:4]
print(len(s), bytes(s), s[0], s[-1])
s[0] = ord("E")
s[1:3] = b"LL"
print(b, bytes(s))
print(bytes(s[1:]), bytes(m[4:]), bytes(m[:0]), bytes(memoryview(s)))
m[0:2] = bytearray(b"ab")
print(b, m.hex(), m[1:3].hex())

r = memoryview(b"abc")
print(bytes(r), r[1], bytes(r[1:]), list(r[::1]))
try:
    r[0] = 1
except TypeError:
    print("read-only")

a = array("h", [1, -2, 3])
v = memoryview(a)
print(len(v), v[1], list(v), bytes(v))
v[1] = 20
print(a)

w = memoryview(bytearray(16)).cast("I")
print(len(w), list(w))
w[1] = 0x01020304
print(bytes(memoryview(w).cast("B"))[:8])
u = memoryview(bytearray(b"\x01\x00\x02\x00")).cast("H")
print(len(u), list(u), u[1])
print(bytes(memoryview(bytearray(b"abcdefgh"))[2:6].cast("H")))
print(bytearray(memoryview(b"xy")), bytes(memoryview(b"xy")) + b"z", b"q" + memoryview(b"r"))
print([x for x in memoryview(b"\x05\x06")], memoryview(b"ab") == b"ab")
