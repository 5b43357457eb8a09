# Where names live: module globals, global declarations in functions, class
# bodies (their names are not visible to methods), comprehension scopes (own
# loop variables; the first iterable evaluated outside), builtins shadowed and
# restored, locals that shadow globals only from the point of assignment.

x = "global x"


def reads_global():
    return x


def assigns_local():
    x = "local x"
    return x


def uses_before_assign():
    try:
        print(x)
        x = 1
    except NameError as e:
        return "local before assignment raises NameError: " + str(isinstance(e, NameError))


print(reads_global(), "|", assigns_local(), "|", x)
print(uses_before_assign())


def declares_global():
    global x
    x = "rebound by function"


declares_global()
print(x)


def global_in_nested():
    def inner():
        global gv
        gv = "set from nested"

    inner()


global_in_nested()
print(gv)

y = "module y"


class Scope:
    y = "class y"
    z = y + " seen in body"
    items = [y for _ in range(1)]

    def method(self):
        return y

    def method_class_attr(self):
        return self.y, Scope.y


print(Scope.z)
print("comprehension in class body sees module name:", Scope.items)
print("method sees module name:", Scope().method(), Scope().method_class_attr())


class Counter:
    n = 0
    n += 1
    names = dir()


print(Counter.n, "__module__" in Counter.names, "__qualname__" in Counter.names)
print(Counter.__module__ if hasattr(Counter, "__module__") else "no module attr")

i = "outer i"
squares = [i * i for i in range(4)]
print(squares, i)
gen = (i for i in range(2))
print(list(gen), i)
pairs = {i: i * 2 for i in range(2)}
print(pairs, i)


def comprehension_first_iterable():
    data = [[1, 2], [3]]
    return [x for row in data for x in row]


print(comprehension_first_iterable())


def comprehension_sees_locals():
    factor = 3
    return [n * factor for n in range(3)], {n: factor for n in range(1)}


print(comprehension_sees_locals())


def nested_comprehension_scopes():
    return [[j for j in range(i)] for i in range(3)]


print(nested_comprehension_scopes())


def len(x):
    return "shadowed len"


print(len([1, 2]))
del len
print(len([1, 2]))
import builtins
print(builtins.len("abc"))


def shadow_builtin_locally():
    print = lambda *a: "local print"
    return print(1)


print(shadow_builtin_locally())

print(sorted(k for k in globals() if k in ("x", "y", "gv", "Scope")))


def sees_globals():
    return "x" in globals(), "sees_globals" in globals()


print(sees_globals())
ns = {}
exec("v = 5\ndef f():\n    return v * 2\nw = f()", ns)
print(ns["v"], ns["w"])
print(eval("y + '!'"), eval("a + b", {"a": 1, "b": 2}))


def exec_in_function():
    g = {"base": 10}
    exec("result = base + 1", g)
    return g["result"]


print(exec_in_function())
