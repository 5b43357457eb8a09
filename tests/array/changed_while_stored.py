# Expected output written from the firmware's documented behaviour: a value
# whose conversion (__int__, __float__, __index__) resizes the very array or
# bytearray being written is converted first and stored afterwards, into the
# storage and length as they are then; nothing lands in freed memory.
import struct
from array import array

class Grows:
    def __init__(self, target, value):
        self.target = target
        self.value = value
    def __int__(self):
        self.target.extend(bytes(400))
        return self.value
    def __index__(self):
        return self.__int__()
    def __float__(self):
        self.target.extend(bytes(400))
        return float(self.value)

class Empties(Grows):
    def __int__(self):
        self.target[:] = b""
        return self.value

def show(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)

a = array("h", [1])
a.append(Grows(a, 7))
print("append", len(a), a[0], a[-1])
f = array("f", [0.5])
f.append(Grows(f, 2))
print("append float", len(f), f[0], f[-1])
h = array("h", [1, 2])
h[1] = Grows(h, 9)
print("store", len(h), h[1])
e = bytearray(b"abc")
def store(obj, index, value):
    obj[index] = value

show("store after emptying", lambda: store(e, 0, Empties(e, 5)))
print("emptied", e)

b = bytearray(8)
struct.pack_into("<HH", b, 0, Grows(b, 0x0102), 3)
print("pack_into", len(b), b[:4])
b = bytearray(4)
show("pack_into emptied", lambda: struct.pack_into("<H", b, 0, Empties(b, 1)))

s = bytearray(b"hello world")
print("find", s.find(b"o", Grows(s, 5)), s.count(b"o", Grows(s, 0)), s.startswith(b"w", Grows(s, 6)), len(s))
s = bytearray(b"hello world")
print("slice", s[Grows(s, 6):], len(s))
s = bytearray(b"0123456789")
print("slice emptied", s[2:Empties(s, 8)], len(s))

class Shrinks:
    def __init__(self, target):
        self.target = target
    def __int__(self):
        self.target *= 0
        return 1
    def __index__(self):
        return self.__int__()

w = array("i", [1, 2, 3])
show("index shrinks load", lambda: w[Shrinks(w)])
w = array("i", [1, 2, 3])
show("index shrinks store", lambda: store(w, Shrinks(w), 5))
print("after", w)
