# Generators: send, throw, close, yield from, return values, and generators
# driving for loops and other generators.


def counter(n):
    i = 0
    while i < n:
        got = yield i
        if got is not None:
            i = got
        else:
            i += 1
    return "done"


g = counter(5)
print(next(g), next(g))
print(g.send(3))
print(list(g))

g = counter(2)
try:
    g.send(1)
except TypeError:
    print("can't send to a just-started generator")
print(next(g), next(g))
try:
    next(g)
except StopIteration as e:
    print("stop", e.value)
try:
    next(g)
except StopIteration as e:
    print("stop again", e.value)


def delegate():
    r = yield from counter(3)
    print("inner returned", r)
    yield from [10, 20]
    return r * 2


print(list(delegate()))
d = delegate()
print(next(d), d.send(2))
try:
    next(d)
    next(d)
    next(d)
except StopIteration as e:
    print("delegate stop", e.value)


def guarded():
    try:
        yield 1
        yield 2
    except ValueError as e:
        print("caught", e)
        yield "recovered"
    finally:
        print("cleanup")


g = guarded()
print(next(g))
print(g.throw(ValueError("bad")))
try:
    next(g)
except StopIteration:
    print("finished")

g = guarded()
print(next(g))
g.close()
print("closed")
g.close()

g = guarded()
g.close()
print("closed before start")


def stubborn():
    try:
        yield 1
    except GeneratorExit:
        print("refusing")
    yield 2


g = stubborn()
next(g)
try:
    g.close()
except RuntimeError as e:
    print("RuntimeError:", e)
print(list(g))


def raises_stop():
    yield 1
    raise StopIteration


g = raises_stop()
print(next(g))
try:
    next(g)
except RuntimeError as e:
    print("RuntimeError:", e)


def outer_close():
    try:
        yield from guarded()
    finally:
        print("outer cleanup")


g = outer_close()
print(next(g))
g.close()


def throw_through():
    try:
        yield from guarded()
    except KeyError:
        print("outer caught KeyError")
        yield "outer"


g = throw_through()
print(next(g))
print(g.throw(KeyError))


def reenter():
    yield next(me)


me = reenter()
try:
    next(me)
except ValueError as e:
    print("ValueError:", e)

squares = (x * x for x in range(5))
print(sum(squares), list(squares))


def fib():
    a, b = 0, 1
    while True:
        yield a
        a, b = b, a + b


out = []
for v in fib():
    if v > 50:
        break
    out.append(v)
print(out)
