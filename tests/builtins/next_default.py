# next() with and without a default, on built-in iterators, generators and
# iterators of Python classes.
it = iter([1, 2])
print(next(it), next(it, "d"), next(it, "d"), next(it, None))


def gen():
    yield 1
    return "done"


g = gen()
print(next(g, "x"), next(g, "x"), next(g, "y"))
g = gen()
next(g)
try:
    next(g)
except StopIteration as e:
    print("StopIteration", e.value)


class Countdown:
    def __init__(self, n):
        self.n = n

    def __iter__(self):
        return self

    def __next__(self):
        if self.n == 0:
            raise StopIteration
        self.n -= 1
        return self.n


c = Countdown(2)
print(next(c, -1), next(c, -1), next(c, -1))
for args in [(), (iter([]), 1, 2)]:
    try:
        next(*args)
    except TypeError:
        print("TypeError", len(args))
try:
    next(5)
except TypeError:
    print("TypeError not an iterator")
