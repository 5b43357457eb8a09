# def, class and decorators: stacked decorators applied bottom-up,
# decorators with arguments and dotted names, class decorators, default
# values evaluated once at definition, keyword-only and star parameters,
# doc strings, nested and conditional definitions, async def objects.

order = []


def tag(label):
    order.append("make " + label)

    def decorate(fn):
        order.append("apply " + label)

        def wrapper(*args, **kwargs):
            return label + "(" + str(fn(*args, **kwargs)) + ")"

        return wrapper

    return decorate


def plain(fn):
    order.append("apply plain")
    return fn


@tag("outer")
@plain
@tag("inner")
def greet(who):
    return "hi " + who


print(greet("you"))
print(order)


class Registry:
    def __init__(self):
        self.seen = []

    def register(self, fn):
        self.seen.append(fn.__name__)
        return fn


class Holder:
    registry = Registry()


@Holder.registry.register
def first():
    pass


@Holder.registry.register
def second():
    pass


print(Holder.registry.seen)


def add_attr(cls):
    cls.added = "by decorator"
    return cls


@add_attr
class Decorated:
    pass


print(Decorated.added)

calls = 0


def default_value():
    global calls
    calls += 1
    return []


def remember(item, bucket=default_value()):
    bucket.append(item)
    return bucket


remember(1)
print(remember(2), "default made", calls, "time")


def params(a, b=2, *rest, c, d=4, **extra):
    return a, b, rest, c, d, sorted(extra.items())


print(params(1, c=3))
print(params(1, 5, 6, 7, c=8, d=9, e=10))
print(params(c=1, a=0))


def only_kw(*, key="k", value):
    return key, value


print(only_kw(value=1), only_kw(value=2, key="x"))


def documented():
    "The doc string is not a statement that runs."
    return "body runs"


print(documented())

if len(order) > 0:
    def chosen():
        return "first definition"
else:
    def chosen():
        return "second definition"
print(chosen())


def outer():
    def inner(n):
        return n * 2 if n < 4 else inner(n - 4)

    class Local:
        def method(self):
            return inner(5)

    return Local().method()


print(outer())


def recursive(n):
    return 1 if n <= 1 else n * recursive(n - 1)


print(recursive(10))


async def coroutine_fn():
    return 1


c = coroutine_fn()
print(type(c).__name__)
try:
    c.send(None)
except StopIteration as e:
    print("coroutine returned", e.value)


class WithMethods:
    count = 0

    def __init__(self, v):
        self.v = v
        WithMethods.count += 1

    @staticmethod
    def static(x):
        return x * 3

    @classmethod
    def make(cls, v):
        return cls(v)

    @property
    def double(self):
        return self.v * 2


w = WithMethods.make(4)
print(w.v, w.double, WithMethods.static(2), w.static(3), WithMethods.count)
print(greet.__name__, recursive.__name__, (lambda: 0).__name__)
