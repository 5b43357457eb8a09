# Special methods: printing, operators, comparisons, containers, iteration,
# calls and context managers.


class Vec:
    def __init__(self, x, y):
        self.x, self.y = x, y

    def __repr__(self):
        return "Vec(" + repr(self.x) + ", " + repr(self.y) + ")"

    def __add__(self, other):
        if isinstance(other, Vec):
            return Vec(self.x + other.x, self.y + other.y)
        return NotImplemented

    def __radd__(self, other):
        return Vec(self.x + other, self.y + other)

    def __sub__(self, other):
        return Vec(self.x - other.x, self.y - other.y)

    def __mul__(self, k):
        return Vec(self.x * k, self.y * k)

    def __neg__(self):
        return Vec(-self.x, -self.y)

    def __abs__(self):
        return abs(self.x) + abs(self.y)

    def __eq__(self, other):
        return isinstance(other, Vec) and self.x == other.x and self.y == other.y

    def __lt__(self, other):
        return abs(self) < abs(other)

    def __bool__(self):
        return self.x != 0 or self.y != 0


a = Vec(1, 2)
b = Vec(10, 20)
print(a + b, b - a, a * 3, -a, abs(b))
print(5 + a)
print(a == Vec(1, 2), a != Vec(1, 2), a == b, a != b, a == 1)
print(a < b, b < a)
print(bool(a), bool(Vec(0, 0)), "yes" if Vec(0, 1) else "no")
try:
    a + 1
except TypeError:
    print("TypeError for a + 1")

# x += y falls back to __add__ when there is no __iadd__.
c = a
c += b
print(c, a)


class Acc:
    def __init__(self):
        self.items = []

    def __iadd__(self, item):
        self.items = self.items + [item]
        return self


acc = Acc()
before = acc
acc += 1
acc += 2
print(acc.items, acc is before)


# str() uses __str__, falling back to __repr__; print uses str().
class Both:
    def __str__(self):
        return "str form"

    def __repr__(self):
        return "repr form"


print(Both(), str(Both()), repr(Both()), [Both()])


# Containers.
class Grid:
    def __init__(self, n):
        self.n = n
        self.cells = {}

    def __len__(self):
        return self.n * self.n

    def __getitem__(self, key):
        return self.cells.get(key, 0)

    def __setitem__(self, key, value):
        self.cells[key] = value

    def __delitem__(self, key):
        del self.cells[key]

    def __contains__(self, key):
        return key in self.cells


g = Grid(3)
g[1, 2] = 7
print(len(g), g[1, 2], g[0, 0], (1, 2) in g, (0, 0) in g, (0, 0) not in g)
del g[1, 2]
print((1, 2) in g, bool(g), bool(Grid(0)))


# Iteration: __iter__ returning an iterator object with __next__.
class Countdown:
    def __init__(self, start):
        self.start = start

    def __iter__(self):
        return CountdownIter(self.start)


class CountdownIter:
    def __init__(self, n):
        self.n = n

    def __iter__(self):
        return self

    def __next__(self):
        if self.n <= 0:
            raise StopIteration
        self.n -= 1
        return self.n + 1


print(list(Countdown(3)), [v * 10 for v in Countdown(2)], 2 in Countdown(3), 5 in Countdown(3))
it = iter(Countdown(2))
print(next(it), next(it))
try:
    next(it)
except StopIteration:
    print("StopIteration")


# __iter__ as a generator.
class Evens:
    def __init__(self, limit):
        self.limit = limit

    def __iter__(self):
        for i in range(0, self.limit, 2):
            yield i


print(list(Evens(7)), sum(Evens(5)))


# Calls.
class Adder:
    def __init__(self, base):
        self.base = base

    def __call__(self, v, extra=0):
        return self.base + v + extra


add5 = Adder(5)
print(add5(1), add5(1, extra=10), callable(add5), [add5(v) for v in (1, 2)])


# Hashing: by identity without __eq__; a class defining __eq__ and __hash__
# works as a dictionary key.
class Key:
    def __init__(self, k):
        self.k = k

    def __eq__(self, other):
        return self.k == other.k

    def __hash__(self):
        return hash(self.k)


d = {Key(1): "one"}
print(d[Key(1)], Key(2) in d)
plain = Both()
print({plain: 1}[plain], hash(plain) == hash(plain))


# Context managers.
class Managed:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow

    def __enter__(self):
        print("enter", self.name)
        return self

    def __exit__(self, exc_type, exc, tb):
        print("exit", self.name, exc_type is not None)
        return self.swallow


with Managed("a") as m:
    print("inside", m.name)
with Managed("b", swallow=True):
    raise ValueError("hidden")
try:
    with Managed("c"):
        raise KeyError("shown")
except KeyError:
    print("KeyError passed through")


# __int__ and __float__.
class Num:
    def __int__(self):
        return 7

    def __float__(self):
        return 2.5


print(int(Num()), float(Num()))
