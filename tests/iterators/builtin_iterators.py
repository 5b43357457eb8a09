# enumerate, zip, map, filter, reversed and iteration by __getitem__.

print(list(enumerate("ab", 5)), list(enumerate(iterable=[1], start=2)), list(enumerate([])))
print(list(enumerate(range(3), -2)), dict(enumerate("xy")))
e = enumerate([10, 20])
print(next(e), next(e))
try:
    next(e)
except StopIteration:
    print("StopIteration")

print(list(zip()), list(zip([1, 2, 3])), list(zip("abc", range(10), (True, False, None))))
it = iter([1, 2, 3])
print(list(zip(it, "ab")), list(it))
it2 = iter([1, 2, 3])
print(list(zip("ab", it2)), list(it2))
print(list(zip(*[(1, 2), (3, 4), (5, 6)])))

print(list(map(lambda a, b: a + b, [1, 2], [10, 20, 30])), list(map(str, range(3))))
print(list(map(abs, [])), list(map(lambda *xs: sum(xs), [1], [2], [3], [4])))
print(list(filter(None, [0, 1, "", "x", [], [0], None])), list(filter(lambda v: v % 3 == 0, range(10))))

print(list(reversed([1, 2, 3])), list(reversed("abc")), list(reversed(range(4))), list(reversed(())))
print(list(reversed(range(10, 0, -3))), list(reversed((1,))))

class Backwards:
    def __reversed__(self):
        return "custom result"
print(reversed(Backwards()))

class Squares:
    def __getitem__(self, i):
        if i >= 4:
            raise IndexError(i)
        return i * i
    def __len__(self):
        return 4
print(list(Squares()), 9 in Squares(), 5 in Squares(), list(reversed(Squares())), sorted(Squares()))
for n, sq in enumerate(Squares()):
    print(n, sq)
a, b, c, d = Squares()
print(a, b, c, d)

class Stops:
    def __getitem__(self, i):
        if i == 2:
            raise StopIteration
        return "s%d" % i
print(list(Stops()), tuple(Stops()))

class Failing:
    def __getitem__(self, i):
        raise KeyError("boom")
try:
    for _ in Failing():
        pass
except KeyError as err:
    print("KeyError", err.args)

# Exhausted iterators stay exhausted for the sources used here.
m = map(abs, [-1])
print(list(m), list(m))
r = reversed([1, 2])
print(list(r), list(r))

# Errors at construction and while iterating.
def check(f):
    try:
        f()
    except Exception as err:
        print(type(err).__name__)
check(lambda: map(abs))
check(lambda: filter(None))
check(lambda: filter(None, [1], [2]))
check(lambda: zip(1))
check(lambda: enumerate(5))
check(lambda: enumerate())
check(lambda: enumerate([1], start="a"))
check(lambda: enumerate([1], stop=2))
check(lambda: reversed(5))
check(lambda: reversed([1], [2]))
check(lambda: map(len, [1, 2], 3))
check(lambda: list(map(int, ["1", "x"])))
check(lambda: list(filter(lambda v: 1 / v, [1, 0])))
