# Binding call arguments to parameters: positional, defaults, keywords,
# keyword-only parameters with and without defaults, *args and **kwargs,
# and star arguments at the call.


def f(a, b=2, *rest, c, d=4, **kw):
    return a, b, rest, c, d, sorted(kw.items())


print(f(1, c=3))
print(f(1, 5, 6, 7, c=3, e=8))
print(f(c=3, a=0, d=9, z=1))
print(f(*[1, 2, 3], **{"c": 30, "y": 2}))
print(f(1, *(2, 3), *[4], c=5, **{"q": 6}, **{"r": 7}))


def only_kw(*, k=5, j):
    return k, j


print(only_kw(j=1), only_kw(k=2, j=3))


def varargs(*args, **kwargs):
    return args, sorted(kwargs.items())


print(varargs(), varargs(1, 2, x=3))
print(varargs(*range(3), *"ab"))


def defaults_evaluated_once(x, acc=[]):
    acc.append(x)
    return acc


print(defaults_evaluated_once(1), defaults_evaluated_once(2))


class Mapping:
    def keys(self):
        return ["m", "n"]

    def __getitem__(self, key):
        return key * 2


print(varargs(**Mapping()))


def positional(a, b, c):
    return a * 100 + b * 10 + c


print(positional(1, 2, 3), positional(c=3, b=2, a=1), positional(1, c=3, b=2))
args = (1, 2)
print(positional(*args, 3), positional(*args, c=4))

bound = [1, 2, 3].index
print(bound(2), bound(3))
