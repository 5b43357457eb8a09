# bytearray: construction, indexing, slicing, growth and the operators.

print(bytearray(), bytearray(3), bytearray(b"ab"), bytearray([0, 127, 255]))
print(bytearray("h\u00e9", "utf-8"), bytearray(range(3)), bytearray(memoryview(b"xy")))
print(bytearray(x for x in (65, 66)))

b = bytearray(b"hello")
print(len(b), b[0], b[-1], b[1:3], b[:0], b[3:], b[-2:], b[10:20])
b[0] = 72
b[-1] = ord("O")
print(b, bool(b), bool(bytearray()))

# Appends grow the array one element at a time, past several growth steps.
g = bytearray()
for i in range(20):
    g.append(i)
print(g, len(g))
g.extend(b"xyz")
g.extend([1, 2])
g.extend(range(3))
g += b"!"
g += bytearray(b"?")
print(g)

# Extending with itself reads its own bytes after it has grown.
s = bytearray(b"abc")
s.extend(s)
s += s[:]
print(s)

# Slice assignment: same size, growing, shrinking, empty, own bytes.
t = bytearray(b"0123456789")
t[2:4] = b"ab"
print(t)
t[2:4] = b"ABCDEF"
print(t)
t[1:9] = b"-"
print(t)
t[0:0] = b"<<"
t[len(t):] = b">>"
print(t)
t[:] = b""
print(t, len(t))
u = bytearray(b"abcd")
u[2:3] = u
print(u)
u[0:2] = bytearray(b"XYZ")
u[-1:] = memoryview(b"end")
print(u)

# Operators.
print(bytearray(b"ab") + b"cd", b"ab" + bytearray(b"cd"), bytearray(b"ab") * 3, 2 * bytearray(b"xy"))
print(bytearray(b"ab") * 0, bytearray(b"ab") * -1)
m = bytearray(b"ab")
m *= 3
print(m)
m *= 0
print(m, len(m))
print(b"bc" in bytearray(b"abcd"), bytearray(b"x") in bytearray(b"abcd"), b"" in bytearray(b"a"))
print(bytearray(b"bc") in b"abcd", bytearray(b"q") in b"abcd")
print(bytearray(b"ab") == b"ab", b"ab" == bytearray(b"ab"), bytearray(b"ab") == bytearray(b"ac"))
print(bytearray(b"ab") != b"ab", bytearray(b"ab") < bytearray(b"b"), bytearray(b"ab") <= bytearray(b"ab"))
print(bytearray(b"b") > bytearray(b"ab"), bytearray(b"a") >= bytearray(b"ab"))
print(bytearray(b"a") == 97, bytearray(b"a") == [97])

# Iteration sees appends made meanwhile.
it = bytearray(b"ab")
seen = []
for x in it:
    seen.append(x)
    if len(it) < 5:
        it.append(x + 1)
print(seen, it)

# Conversions.
print(bytes(bytearray(b"xy")), str(bytearray(b"h\xc3\xa9"), "utf-8"), list(bytearray(b"\x01\x02")))
print(bytearray(b"x\x00\xff\n"), repr(bytearray(b'"')))
print(b"a" < bytearray(b"b"), b"b" <= bytearray(b"a"), b"ab" > bytearray(b"a"), b"a" >= bytearray(b"a"), b"a" == memoryview(b"a"))
