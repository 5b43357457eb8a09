# yield from: values, send() and throw() passed through to the inner
# generator, close() closing it, its return value as the result, delegation
# to iterators that are not generators, several levels of delegation, and
# exceptions from the inner generator propagating through the outer one.


def inner():
    try:
        got = yield "inner 1"
        print("inner got", got)
        got = yield "inner 2"
        print("inner got", got)
    except KeyError as e:
        print("inner caught", e.args)
        yield "inner after throw"
    finally:
        print("inner finally")
    return "inner result"


def outer():
    result = yield from inner()
    print("outer got result", result)
    yield "outer done"


g = outer()
print(next(g))
print(g.send("x"))
print(g.send("y"))

g = outer()
next(g)
print(g.throw(KeyError("thrown")))
print(next(g))

g = outer()
next(g)
g.close()
print("closed through delegation")


def from_iterables():
    a = yield from [1, 2]
    b = yield from "ab"
    c = yield from range(2)
    d = yield from iter((9,))
    return a, b, c, d


g = from_iterables()
print(list(g))


def returns_value():
    yield 1
    return 5


def collects():
    total = yield from returns_value()
    total += yield from returns_value()
    yield total


print(list(collects()))


def level(n):
    if n == 0:
        got = yield "bottom"
        return "bottom got " + str(got)
    result = yield from level(n - 1)
    return result + " via %d" % n


g = level(3)
print(next(g))
try:
    g.send("message")
except StopIteration as e:
    print(e.value)


def failing():
    yield 1
    raise ValueError("inner failure")


def wraps_failing():
    try:
        yield from failing()
    except ValueError as e:
        yield "outer caught " + str(e.args)


print(list(wraps_failing()))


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


def from_class_iterator():
    yield from Countdown(3)
    return "done"


print(list(from_class_iterator()))


def delegate_throw_to_iterator():
    yield from Countdown(5)


g = delegate_throw_to_iterator()
next(g)
try:
    g.throw(IndexError("no throw method"))
except IndexError as e:
    print("iterator without throw:", e.args)


def empty():
    return "nothing yielded"
    yield


def uses_empty():
    r = yield from empty()
    yield r


print(list(uses_empty()))


def send_to_iterator():
    yield from iter([1, 2])


g = send_to_iterator()
next(g)
try:
    g.send("not None")
except AttributeError:
    print("send of a value to a plain iterator fails")
