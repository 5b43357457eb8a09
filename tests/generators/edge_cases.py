# Corners of generators: a delegating generator closed or thrown
# GeneratorExit while the inner one swallows it, a yield in finally during
# close, StopIteration from an iterator ending a for loop inside a generator
# but StopIteration escaping a generator body becoming RuntimeError, errors
# from generator expressions passed to functions, with blocks closed with
# the generator, resuming inside an except clause, and send() loops.

def inner():
    try:
        yield 1
    except GeneratorExit:
        print("inner got GeneratorExit")
        return "swallowed"
def outer():
    r = yield from inner()
    print("outer continued with", r)
    yield 2
g = outer(); next(g)
print("close:", g.close())
g = outer(); next(g)
try:
    g.throw(GeneratorExit)
except GeneratorExit:
    print("GeneratorExit came out of throw")
def yields_in_finally():
    try:
        yield 1
    finally:
        yield "from finally"
g = yields_in_finally(); next(g)
try:
    g.close()
except RuntimeError as e:
    print("RuntimeError", e)
class It:
    def __iter__(self): return self
    def __next__(self): raise StopIteration("custom stop")
def gen_over_it():
    for x in It():
        yield x
    yield "after loop"
print(list(gen_over_it()))
def gen_next_it():
    yield next(iter([]))
try:
    list(gen_next_it())
except RuntimeError as e:
    print("RuntimeError", e)
def f(it):
    return list(it)
try:
    f(1 // x for x in [1, 0])
except ZeroDivisionError:
    print("ZeroDivisionError from genexpr")
def closer():
    class CM:
        def __enter__(self): return self
        def __exit__(self, *a):
            print("exit on close", a[0].__name__ if a[0] else None)
    with CM():
        yield 1
g = closer(); next(g); g.close()
def gen_exc_in_except():
    try:
        raise ValueError("v")
    except ValueError:
        yield "in handler"
        raise
g = gen_exc_in_except()
print(next(g))
try:
    next(g)
except ValueError as e:
    print("re-raised after resuming in handler", e.args)
def g3():
    x = yield
    while True:
        x = yield x * 2
g = g3(); next(g)
print([g.send(i) for i in range(4)])
