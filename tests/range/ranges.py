# range: construction, length, iteration, indexing, slicing, containment,
# equality and printing, including values near the ends of the 32-bit word.

def show(r):
    print(repr(r), len(r), list(r), bool(r))

for args in [(5,), (2, 5), (10, 0, -3), (0, 10, 3), (5, 2), (2, 5, -1), (-3, 3, 2), (0,), (-5,),
             (3, -3, -1), (1, 2, 100)]:
    show(range(*args))

r = range(10, 0, -3)
print(r.start, r.stop, r.step)
print([r[i] for i in range(-4, 4)])
for bad in (4, -5):
    try:
        r[bad]
    except IndexError:
        print("IndexError", bad)
try:
    r["a"]
except TypeError:
    print("TypeError index")

# Slices give new ranges.
base = range(0, 10, 3)
for s in [slice(1, None), slice(None, None, -1), slice(1, 3), slice(-2, None), slice(None, None, 2),
          slice(5, 1), slice(3, 1, -1), slice(-100, 100)]:
    sub = base[s]
    print(s, sub, list(sub), list(sub) == list(base)[s])
print(range(10)[::-1], range(10)[2:8:2], range(10)[8:2:-2])

# Containment, arithmetic for integers, by equality for anything else.
print([x in range(1, 20, 4) for x in (1, 5, 4, 17, 21, -3)])
print([x in range(20, 1, -4) for x in (20, 16, 2, 1, 4)])
print(1.0 in range(3), 3.0 in range(3), "a" in range(3), True in range(2))

# Equality compares the values, not the arguments.
print(range(0) == range(5, 5), range(0, 3, 2) == range(0, 4, 2), range(3) == range(3),
      range(1, 2, 5) == range(1, 3, 7), range(3) == range(4), range(3) == [0, 1, 2],
      range(3) != range(0, 3))

# Errors.
for args in [(1, 2, 0), (), (1, 2, 3, 4), ("a",), (1.5,)]:
    try:
        range(*args)
    except (ValueError, TypeError) as e:
        print(type(e).__name__)
try:
    range(3)[0] = 1
except TypeError:
    print("TypeError store")

# Near the ends of the 32-bit word: lengths, last values and iteration
# that must stop instead of wrapping around.
big = 2**31 - 1
small = -2**31
wide = range(small, big)
print(len(range(0, big)), len(range(small, 0)), len(range(big, small, -1)))
print(wide[-1], wide[0], wide[2**31 - 1], wide[-2**31], len(range(small, big, 2**30)))
print(list(range(big - 3, big, 5)), list(range(small + 2, small, -7)))
print(list(range(big - 4, big, 2)), list(range(small, small + 3)))
print(list(range(small, big, 2**30)), list(range(big, small, -(2**30))))
print(big - 1 in range(0, big), big in range(0, big), small in wide)
print(range(0, big, 3)[:][-1] == list(range(big - 10, big))[-1] - (big - 1) % 3)
n = 0
for v in range(big - 2, big):
    n += 1
print(n, v)

# Slice parts beyond the 32-bit word resolve like the ends of the sequence,
# and a huge step from a start near the end does not wrap back inside.
x = 2**40
items = [1, 2, 3]
print(items[-x:x], items[x:-x:-1], items[::x], items[::-x], items[2::x], items[2::big],
      items[1::big], items[0:-x:-x], items[big:], items[small:])
print(range(5)[-x:x], list(range(5)[::x]), list(range(5)[2::big]), slice(-x, x).indices(4))
