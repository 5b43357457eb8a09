# Expression forms: operators and precedence, chained comparisons (each
# operand evaluated once, stopping at the first false link), boolean
# operators returning operands, conditional expressions, lambda with every
# parameter kind, the walrus operator, calls with * and ** arguments,
# subscripts and slices.

trace = []


def v(n):
    trace.append(n)
    return n


def show(label, value):
    print(label, value, trace)
    trace.clear()


print(1 + 2 * 3 - 4 // 2 % 3, 2 ** 3 ** 2, -2 ** 2, (-2) ** 2, ~5, +-3, - - 4)
print(7 // -2, -7 % 3, 7 % -3, 1 << 10 >> 3, 6 & 3 | 8 ^ 1, 2 ** -1, 10 / 4)
print(1 < 2 < 3, 1 < 3 < 2, 1 == 1 != 2, 1 < 2 > 0 < 5 <= 5 >= 4)
show("chain", v(1) < v(2) < v(0) < v(3))
show("chain true", v(1) < v(2) <= v(2) != v(5))
print(1 in [1, 2] not in [[3]], None is None is not False, 2 not in (1, 3))
x = [1]
print(x is x, x is not [1], x == [1], not x is None)

# and / or give back an operand; evaluation stops early.
show("or", v(0) or v("") or v("last"))
show("and", v(1) and v(0) and v(3))
show("mixed", v(0) and v(1) or v(2))
print(not 1, not [], not not "x", [] or {}, 0 and 1)

# Conditional expressions evaluate only the chosen branch.
show("cond", v("yes") if v(1) else v("no"))
show("cond false", v("yes") if v(0) else v("no"))
print("a" if [] else "b" if 0 else "c")
print((lambda n: "neg" if n < 0 else "zero" if n == 0 else "pos")(-3))

# lambda: defaults, *args, keyword-only, **kwargs; defaults evaluated once.
f = lambda: 1
g = lambda a, b=2, *c, d, e=5, **k: (a, b, c, d, e, sorted(k.items()))
print(f(), g(1, d=4), g(1, 2, 3, 4, d=0, z=9, y=8))
print((lambda *a: a)(1, 2), (lambda **k: sorted(k))(x=1, y=2), (lambda *, k: k)(k=3))
adders = [lambda n, i=i: n + i for i in range(3)]
print([add(10) for add in adders])
late = [lambda: i for i in range(3)]
print([fn() for fn in late])
print((lambda: (yield 1))().__next__())

# Walrus: in conditions, in comprehensions (binding in the enclosing scope),
# in while loops.
if (n := 10) > 5:
    print("n", n)
data = [1, 2, 3, 4]
print([y for x in data if (y := x * 2) > 4], y)
while (chunk := data.pop()) > 2:
    print("chunk", chunk)
print((total := 5) + total)


def walrus_in_function():
    values = [3, 1, 4]
    [m := max(m, w) for w in values] if (m := 0) == 0 else None
    return m


print(walrus_in_function())

# Calls: positional, keyword, *iterable, **mapping, in combination.


def call(*args, **kwargs):
    return args, sorted(kwargs.items())


print(call(1, *[2, 3], 4, *(5,)))
print(call(a=1, **{"b": 2}, c=3))
print(call(*"ab", *range(2), k=1, **{"z": 0}))
print(call(*[], **{}))
args = (1, 2)
print(call(0, *args, sep="-"))
print(*[1, 2], sep="-")
print(dict(a=1, **{"b": 2}))

# Subscripts and slices.
s = "abcdef"
l = list(range(10))
print(s[1], s[-1], s[1:3], s[:2], s[4:], s[:], s[-3:-1], s[::1])
print(l[2:8:2], l[::-1][:3], l[::3], l[-1:-4:-1])
l[1:3] = ["x", "y", "z"]
print(l)
del l[5:]
print(l)
m = {(1, 2): "tuple key"}
print(m[1, 2], m[(1, 2)])


class Items:
    def __getitem__(self, key):
        return key


it = Items()
print(it[1:2], it[1:2:3], it[:, 1], it[...], it[::], it[1, 2:3])

# Attribute chains and calls on results.
print("a-b-c".split("-")[1].upper(), (1).__class__.__name__, "x".join(["1", "2"]))

# Display literals of each kind.
print(type(()), (), (1,), (1, 2), [], [1, [2]], {}, {"a": 1, "b": [2]}, (1, 2, (3, 4)))
print([i * i for i in range(4) if i], {k: k * 2 for k in "ab"}, list(i for i in "ab"))
print([[i, j] for i in range(3) for j in range(i)], [x for x in range(10) if x % 2 if x > 4])
print(sum(i for i in range(5)), max((i for i in [3, 9, 2]), default=0))
print(sorted({k: v for k, v in zip("abc", range(3)) if v}.items()), [(a, b) for a, b in [(1, 2), (3, 4)]])
