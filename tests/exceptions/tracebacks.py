# Tracebacks as the firmware prints them; the expected output is written by
# hand from the firmware's documented behaviour: no source lines, the
# outermost frame first, entries of comprehension and generator frames under
# their own block names, a re-raise adding no entry, chained exceptions
# joined by the two fixed sentences, limits counting from the outside
# (positive) or the inside (negative), and traceback.print_exception /
# format_exception with their tb, limit, chain and file arguments, and the
# exception line of classes with their own __str__ or __repr__.
import traceback


def level3():
    raise ValueError("deep")


def level2():
    level3()


def level1():
    level2()


try:
    level1()
except ValueError as e:
    caught = e
for limit in (None, 0, 1, 2, -1, -2, 10, -10):
    print("limit", limit)
    traceback.print_exception(caught, limit=limit)
traceback.print_exception(caught, tb=None)
traceback.print_exception(None, caught, caught.__traceback__, 0)
print(traceback.format_exception(caught, limit=1))
try:
    try:
        level1()
    except ValueError:
        raise KeyError("second")
except KeyError as k:
    traceback.print_exception(k)
    print("no chain")
    traceback.print_exception(k, chain=False)
    print(k.__context__ is caught or type(k.__context__).__name__)
try:
    try:
        1 / 0
    except ZeroDivisionError as z:
        raise OSError(2) from z
except OSError as o:
    traceback.print_exception(o)
try:
    try:
        1 / 0
    except ZeroDivisionError as z:
        raise OSError(2) from None
except OSError as o:
    traceback.print_exception(o)


def reraise():
    try:
        level3()
    except ValueError:
        raise


try:
    reraise()
except ValueError as e:
    traceback.print_exception(e)


class Method:
    def run(self):
        return [self.fail() for _ in range(1)]

    def fail(self):
        raise IndexError


try:
    Method().run()
except IndexError as e:
    traceback.print_exception(e)

gen = (1 // x for x in [1, 0])
try:
    list(gen)
except ZeroDivisionError as e:
    traceback.print_exception(e)
try:
    traceback.print_exception(5)
except TypeError as t:
    print("TypeError", t)
try:
    traceback.print_exception(caught, tb=5)
except TypeError as t:
    print("TypeError", t)
try:
    traceback.format_exception(caught, file=None)
except TypeError as t:
    print("TypeError", t)
e = ValueError("fresh")
print(type(e.__traceback__).__name__, traceback.format_exception(e))
traceback.print_exception(caught, limit=1, file=None)
import sys
traceback.print_exception(caught, limit=1, file=sys.stdout)
try:
    exec("def f():\n    x = 1\n    return y\nf()")
except NameError as n:
    traceback.print_exception(n)
try:
    exec("a = 1\nb = (\n")
except SyntaxError as s:
    traceback.print_exception(s)


# The exception line of a Python exception class uses its __repr__ when it
# has one (the text alone), and otherwise the class name and the arguments:
# a __str__ of its own is not used there.
class WithStr(Exception):
    def __str__(self):
        return "custom str"


class WithRepr(Exception):
    def __repr__(self):
        return "custom repr"


for cls in (WithStr, WithRepr):
    traceback.print_exception(cls("x"))
    print(str(cls("x")), repr(cls("x")))
