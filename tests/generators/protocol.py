# The generator protocol: lazy start, send() values becoming the result of
# yield, throw() raised at the suspended yield (caught or not), close()
# running finally blocks and ignoring a GeneratorExit that is re-raised,
# return values in StopIteration, a finished generator staying finished,
# and a StopIteration raised inside the body turning into RuntimeError.


def echo():
    print("started")
    received = []
    try:
        while True:
            value = yield len(received)
            received.append(value)
    finally:
        print("echo finally", received)


g = echo()
print("created, not started")
print(next(g))
print(g.send("a"), g.send("b"))
g.close()
g.close()
try:
    next(g)
except StopIteration as e:
    print("closed generator stops", e.args)


def catcher():
    while True:
        try:
            yield "waiting"
        except ValueError as e:
            yield "caught " + str(e.args)


g = catcher()
next(g)
print(g.throw(ValueError("v")))
print(next(g))
print(g.throw(ValueError, ValueError("instance as value")))
next(g)
try:
    g.throw(KeyError("k"))
except KeyError as e:
    print("uncaught throw comes out", e.args)
try:
    next(g)
except StopIteration:
    print("and the generator is finished")


def not_started():
    yield 1


g = not_started()
try:
    g.throw(IndexError("before start"))
except IndexError as e:
    print("throw before start", e.args)
try:
    next(g)
except StopIteration:
    print("finished by the throw")


def returns(n):
    yield n
    return n * 10


g = returns(4)
print(next(g))
try:
    next(g)
except StopIteration as e:
    print("return value", e.value, e.args)
try:
    g.send(None)
except StopIteration as e:
    print("again", e.value)


def returns_none():
    yield
    return


g = returns_none()
print(next(g))
try:
    next(g)
except StopIteration as e:
    print("return without value", e.value, e.args)


def raises_stop():
    yield 1
    raise StopIteration("inside")


g = raises_stop()
next(g)
try:
    next(g)
except RuntimeError as e:
    print("RuntimeError:", e.args)


def ignores_exit():
    try:
        yield 1
    except GeneratorExit:
        yield "refusing"


g = ignores_exit()
next(g)
try:
    g.close()
except RuntimeError as e:
    print("close of a generator that yields again:", e.args)


def reraises_exit():
    try:
        yield 1
    except GeneratorExit:
        print("cleanup on close")
        raise


g = reraises_exit()
next(g)
print("close returns", g.close())


def close_raises_other():
    try:
        yield 1
    finally:
        raise ValueError("from finally")


g = close_raises_other()
next(g)
try:
    g.close()
except ValueError as e:
    print("close passes on other exceptions", e.args)


def reentrant():
    yield next(g_self)


g_self = reentrant()
try:
    next(g_self)
except ValueError as e:
    print("ValueError:", e.args)

g = echo()
try:
    g.send(1)
except TypeError:
    print("can't send non-None to a just-started generator")
print(g.send(None))
g.close()


def infinite():
    n = 0
    while True:
        yield n
        n += 1


squares = (x * x for x in infinite())
print([next(squares) for _ in range(5)])
evens = (x for x in range(10) if x % 2 == 0)
print(list(evens), list(evens))
log = []
lazy = (log.append(x) or x for x in range(3))
print(log)
print(sum(lazy), log)
nested = ((i, j) for i in range(2) for j in "ab")
print(list(nested))
print(list(zip(infinite(), "xyz")))
