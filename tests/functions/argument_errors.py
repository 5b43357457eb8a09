# The firmware's own TypeError texts for calls that do not fit a function's
# parameters. They differ from CPython's, so the .exp is written by hand from
# the firmware's documented behaviour.


def attempt(fn, *args, **kwargs):
    try:
        fn(*args, **kwargs)
    except TypeError as e:
        print(e)


def f(a, b=2):
    pass


attempt(f)
attempt(f, 1, 2, 3)
attempt(f, b=3)
attempt(f, 1, a=2)
attempt(f, 1, c=2)


def g(*, k):
    pass


attempt(g)
attempt(g, x=1)
attempt(g, 1)


def h(x, *, k=5, j):
    pass


attempt(h, 1)
attempt(h, j=1)


def v(*a, **kw):
    pass


try:
    v(**{"x": 1}, x=2)
except TypeError as e:
    print(e)
