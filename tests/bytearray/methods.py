# bytearray shares the text methods of bytes; results are new bytearrays.

b = bytearray(b"  Hello, World  ")
print(b.strip(), b.lstrip(), b.rstrip(), b.strip(b" Hd"))
print(b.lower(), b.upper(), b.split(), b.split(b","), b.rsplit(b" ", 1))
print(b.find(b"o"), b.rfind(b"o"), b.index(b"W"), b.count(b"l"), b.find(b"zz"))
print(b.startswith(b"  H"), b.endswith(bytearray(b"d  ")), b.replace(b"l", b"L"), b.replace(b"l", b"", 1))
print(b.partition(b","), b.rpartition(b"o"), bytearray(b"abc").partition(b"x"))
print(bytearray(b"a\nb\r\nc").splitlines(), bytearray(b"ab").center(6))
print(bytearray(b"-").join([b"a", bytearray(b"b"), b"c"]), b"-".join([bytearray(b"x"), b"y"]))
print(bytearray(b"abc").isalpha(), bytearray(b"123").isdigit(), bytearray(b" ").isspace(), bytearray(b"AB").isupper(), bytearray(b"ab").islower())
print(bytearray(b"h\xc3\xa9").decode(), bytearray(b"\x01\xff").hex(), bytearray(b"\x01\xff").hex(":"), bytearray().hex())
print(bytearray.fromhex("01 ff"), type(bytearray.fromhex("00")).__name__)

# An unchanged result is still a new object.
c = bytearray(b"abc")
for r in (c.strip(), c.replace(b"x", b"y"), c.center(2), c.partition(b"z")[0]):
    print(r == c, r is c, type(r).__name__)
c.strip()[0] = 65
print(c)
