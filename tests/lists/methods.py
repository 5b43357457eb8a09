# list and tuple methods, slicing loads/stores/deletes, comparison and repetition.

a = [3, 1, 2]
a.append(4); print(a)
a.extend([5, 6]); a.extend((7,)); a.extend(range(8, 10)); a.extend("ab"); print(a)
a.extend(a); print(len(a), a[-3:])
b = [1, 2, 3]
b.insert(0, 0); b.insert(-1, 9); b.insert(-100, "front"); b.insert(100, "end"); print(b)
print(b.pop(), b.pop(0), b.pop(-2), b)
b.remove(2); print(b)
print([1, 2, 1, 2, 1].count(1), [1, 2, 3, 2].index(2), [1, 2, 3, 2].index(2, 2),
      [1, 2, 3, 2].index(2, -1), [0, 0, 1].index(1, -100, 100))
c = [1, 2, 3]
d = c.copy(); d.append(4); print(c, d, d is not c)
c.reverse(); print(c); c.clear(); print(c, len(c))
e = [5]; e.reverse(); print(e)
for bad in [lambda: [].pop(), lambda: [1].pop(5), lambda: [1].remove(2), lambda: [1].index(2),
            lambda: [1, 2].index(1, 1), lambda: (1, 2).index(3), lambda: [].pop("x")]:
    try:
        bad()
    except (IndexError, ValueError, TypeError) as err:
        print(type(err).__name__)

# Sorting, with key and reverse; equal keys keep no particular order, so
# only the keys are printed for those.
data = [5, 2, 9, 1, 5, 6, -3, 0, 12, 7]
s = data[:]; s.sort(); print(s)
s.sort(reverse=True); print(s)
s = data[:]; s.sort(key=lambda x: (x - 5) ** 2); print([(x - 5) ** 2 for x in s])
words = ["pear", "fig", "banana", "kiwi", "apple"]
words.sort(key=len, reverse=True); print([len(w) for w in words])
words.sort(); print(words)
big = [(i * 7919) % 1000 for i in range(1000)]
big.sort(); print(big == sorted(big), big[:5], big[-3:])
desc = list(range(300)); desc.sort(reverse=True); print(desc[:3], desc[-3:])
same = [4] * 50; same.sort(); print(same == [4] * 50)
empty = []; empty.sort(); one = [1]; one.sort(); print(empty, one)
try:
    [3, "a", 1].sort()
except TypeError:
    print("TypeError")
try:
    [1, 2].sort(lambda x: x)
except TypeError:
    print("TypeError positional")

# Slices of lists.
x = list(range(10))
print(x[2:5], x[:3], x[7:], x[-3:], x[::2], x[::-1], x[8:2:-2], x[5:2], x[::-3], x[100:], x[-100:2])
x[1:3] = []; print(x)
x[0:0] = ["a", "b"]; print(x)
x[2:4] = ("c",); print(x)
x[-2:] = range(3); print(x)
x[3:5] = x; print(x)
del x[1:4]; print(x)
del x[:]; print(x)
y = [1, 2, 3]
y[len(y):] = [4, 5]; print(y)
y[1:2] = [7] * 20; print(len(y), y[:4], y[-3:])
try:
    y[1:2] = 5
except TypeError:
    print("TypeError")
print(y[::2][:3], y[1:5][1:2])

# Tuples.
t = (1, 2, 3, 2)
print(t[1:3], t[:0] is tuple(), t[-2:], t.count(2), t.index(3), tuple(t) is t, tuple([]) is tuple())
print((1,) * 0 == (), [1] * -5 == [], (1, 2) * 2, [0] * 3, 2 * [1, 2])

# Comparisons.
print([1, 2] < [1, 3], [1, 2] < [1, 2, 0], [2] > [1, 9], [1, 2] == [1, 2], [1] != [1],
      [1, 2] <= [1, 2], [] < [0], [1, 2] >= [1, 3], [1] == (1,), (1, 2) < (1, 3), (1,) > ())
try:
    [1] < (1,)
except TypeError:
    print("TypeError compare")

# Iterating a list that grows during the loop sees the new items.
g = [1, 2]
for v in g:
    if v < 5:
        g.append(v + 2)
print(g)
