# Closures: cells shared between sibling closures, rebinding seen through the
# cell, captured parameters, several levels of nesting, nonlocal at each
# level, loops creating closures, and unbound free variables.


def counter_pair():
    count = 0

    def inc():
        nonlocal count
        count += 1
        return count

    def get():
        return count

    return inc, get


inc, get = counter_pair()
inc(); inc()
print("shared cell", get())
inc2, get2 = counter_pair()
print("separate cells", inc2(), get())


def captured_param(x):
    def read():
        return x

    x = x * 10
    return read


print("captured parameter rebinding", captured_param(4)())


def three_levels():
    a = "a"

    def middle():
        b = "b"

        def inner():
            nonlocal a
            a = a + "!"
            return a + b

        return inner

    fn = middle()
    fn()
    return fn(), a


print("three levels", three_levels())


def nonlocal_chain():
    v = 0

    def level1():
        nonlocal v
        v += 1

        def level2():
            nonlocal v
            v += 10

        level2()
        return v

    return level1(), v


print("nonlocal through two levels", nonlocal_chain())


def skip_level():
    x = "outer"

    def middle():
        def inner():
            return x

        return inner()

    return middle()


print("free variable through a scope that does not use it", skip_level())


def loop_closures():
    fns = []
    for i in range(3):
        def f():
            return i
        fns.append(f)
    return [f() for f in fns]


print("loop closures share the variable", loop_closures())


def loop_closures_bound():
    return [(lambda j: lambda: j)(i)() for i in range(3)]


print("bound per iteration", loop_closures_bound())


def unbound_free():
    def read():
        return later

    try:
        read()
    except NameError as e:
        print("free variable before assignment:", type(e).__name__)
    later = 1
    return read()


print(unbound_free())


def deleted_cell():
    x = 1

    def read():
        return x

    del x
    try:
        read()
    except NameError:
        return "cell emptied by del"


print(deleted_cell())


def make_adder(n):
    return lambda m: n + m


add5 = make_adder(5)
print(add5(1), make_adder(-1)(1), add5.__name__)


def closure_many_args(a):
    def f(p1, p2, p3, p4, p5, p6, *rest, k=0, **kw):
        return a + p1 + p2 + p3 + p4 + p5 + p6 + sum(rest) + k + sum(kw.values())

    return f


print("many arguments", closure_many_args(1)(1, 2, 3, 4, 5, 6, 7, 8, k=9, z=10))


def generator_closure():
    base = 100

    def gen():
        for i in range(3):
            yield base + i

    base = 200
    return list(gen())


print(generator_closure())


def class_in_function():
    secret = "closed over"

    class Inner:
        def reveal(self):
            return secret

        attr = secret.upper()

    return Inner().reveal(), Inner.attr


print(class_in_function())


def walrus_binds_after_closure():
    read = lambda: name
    before = []
    try:
        before.append(read())
    except NameError:
        before.append("unbound")
    [(name := i) for i in range(3)]
    return before, read(), name


print("walrus target read by an earlier closure", walrus_binds_after_closure())
