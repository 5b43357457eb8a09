# array.array: every element code, construction, growth, slicing, operators.
from array import array

limits = [("b", [-128, 127]), ("B", [0, 255]), ("h", [-32768, 32767]), ("H", [0, 65535]),
          ("i", [-2**31, 2**31 - 1]), ("I", [0, 2**32 - 1]), ("l", [-2**31, 2**31 - 1]),
          ("L", [0, 2**32 - 1]), ("q", [-2**63, 2**63 - 1]), ("Q", [0, 2**64 - 1]),
          ("f", [1.5, -0.25]), ("d", [2.0, -1e10])]
for code, values in limits:
    a = array(code, values)
    print(a, len(a), a[0], a[-1], list(a), bytes(a) == bytes(array(code, bytes(a))))

print(array("h"), array("f", []), array("b", range(4)), array("H", (x * 1000 for x in range(3))))
print(array("h", b"\x01\x00\xff\xff"), array("B", bytearray(b"\x07")), array("i", array("b", [1, 2])))

a = array("i", [1, 2, 3])
a.append(-4)
a.extend([5, 6])
a.extend(array("i", [7]))
a += array("i", [8])
print(a, len(a))
a[0] = 100
a[-1] = -100
print(a[0], a[-1], a[2:5], a[:0], a[5:100])

# Many appends, across several growth steps.
g = array("H")
for i in range(30):
    g.append(i * 7)
print(g[25:], len(g), sum(g))

# Slice assignment from arrays of the same element size.
s = array("h", [0, 1, 2, 3, 4, 5])
s[1:3] = array("h", [9, 9, 9, 9])
print(s)
s[0:6] = array("h", [1])
print(s)
s[1:1] = s
print(s)

print(array("b", [1, 2]) + array("b", [3]), array("h", [1, 2]) * 2, 3 * array("b", [0]))
m = array("q", [1, -1])
m *= 3
print(m)
print(array("b", [1, 2]) == array("b", [1, 2]), array("b", [1, 2]) == array("b", [2, 1]))
print(array("B", [1, 2]) < array("B", [1, 3]), array("H", [5]) > array("H", [4]))
print(array("b", [1]) == [1], bool(array("i")), bool(array("i", [0])))
print(list(iter(array("f", [0.5, 1.5]))), [x * 2 for x in array("b", [-1, 1])])
