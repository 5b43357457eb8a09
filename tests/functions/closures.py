# Closures and cells: captured parameters and locals, rebinding seen through
# the cell, nonlocal, closures made in loops, and defaults evaluated once.


def make_counter(start):
    count = start

    def inc(step=1):
        nonlocal count
        count += step
        return count

    def peek():
        return count

    return inc, peek


inc, peek = make_counter(10)
print(inc(), inc(5), peek())
inc2, peek2 = make_counter(0)
print(inc2(), peek(), peek2())


def captured_parameter(x):
    def get():
        return x

    x = x * 2
    return get


print(captured_parameter(21)())


def late_binding():
    fns = []
    for i in range(3):
        fns.append(lambda: i)
    return [f() for f in fns]


def early_binding():
    fns = []
    for i in range(3):
        fns.append(lambda i=i: i)
    return [f() for f in fns]


print(late_binding(), early_binding())


def nested(a):
    def middle(b):
        def inner(c):
            return a + b + c

        return inner

    return middle


print(nested(1)(20)(300))


def many_arguments(base):
    def add(a, b, c, d, e, f, g=0, *rest, **kw):
        return base + a + b + c + d + e + f + g + sum(rest) + len(kw)

    return add


add = many_arguments(1000)
print(add(1, 2, 3, 4, 5, 6), add(1, 2, 3, 4, 5, 6, 7, 8, 9, x=1, y=2))


def unbound_cell():
    def reader():
        return value

    try:
        reader()
    except NameError:
        print("NameError before assignment")
    value = 5
    return reader()


print(unbound_cell())


def deleted_local():
    x = 1
    del x
    try:
        return x
    except NameError:
        return "deleted"


print(deleted_local())
print(inc.__name__, make_counter.__name__)
