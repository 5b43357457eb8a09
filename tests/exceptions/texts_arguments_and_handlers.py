# Exception texts and attributes as this firmware defines them; the
# expected output is written by hand from the firmware's documented
# behaviour: repr() of one argument shows a one-element tuple, str() of one
# argument is that argument's str() (so KeyError('x') gives x, unquoted),
# OSError with a known errno number prints "[Errno n] text" with the
# firmware's errno texts, __exit__ gets None as the traceback, there
# is no UnboundLocalError, a bare raise sees only its own frame's handlers,
# and the firmware's own message texts.

print(repr(ValueError("x")), repr(ValueError()), repr(ValueError(1, 2)), repr(KeyError("k")))
print(str(KeyError("x")), str(KeyError()), str(KeyError(1, 2)), str(IndexError(3)))
try:
    {}["missing"]
except KeyError as e:
    print("str of a missing key:", str(e), e.args)
print(str(OSError(2)), "|", str(OSError(2, "x")), "|", str(OSError(9999, "x")), "|", str(OSError("text")))
print(str(OSError(2, "x", "y")), OSError(5).strerror, OSError(9999).strerror, OSError().strerror)
print(OSError(2, "msg", "name").filename, OSError(2).filename, OSError(1, 2, 3, 4, 5).filename2)
print(OSError(2).errno, OSError().errno, OSError(13, "denied").strerror)


class SubStop(StopIteration):
    pass


print(StopIteration(3).value, StopIteration().value, SubStop(3).args)


class Sub(Exception):
    pass


print(repr(Sub("x")), repr(Sub()), repr(Sub(1, 2)), str(Sub("x")))
try:
    ValueError(x=1)
except TypeError as t:
    print("TypeError:", t)
e = ValueError()
for attr, value in (("__cause__", 5), ("__context__", "x"), ("__traceback__", 1)):
    try:
        setattr(e, attr, value)
    except TypeError as t:
        print("TypeError:", t)
e.__suppress_context__ = 0
print(e.__suppress_context__, type(e.__traceback__).__name__)
e.__traceback__ = None
print(type(e.__traceback__).__name__)
try:
    raise
except RuntimeError as r:
    print("RuntimeError:", r)
try:
    raise 5
except TypeError as t:
    print("TypeError:", t)


def unbound():
    try:
        return v
    except NameError as n:
        return type(n).__name__ + ": " + str(n)
    v = 1


print(unbound())
try:
    undefined_global
except NameError as n:
    print("NameError:", n)


class Exit:
    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, tb):
        print("__exit__ gets", exc_type.__name__, exc.args, tb)
        return True


with Exit():
    raise ValueError("inside with")
print(ZeroDivisionError.__bases__, UnicodeError.__bases__, ReloadException.__bases__)
print(issubclass(BrokenPipeError, ConnectionError), issubclass(TimeoutError, OSError))
print(issubclass(NotImplementedError, RuntimeError), issubclass(IndentationError, SyntaxError))
print(issubclass(FutureWarning, Warning), issubclass(StopAsyncIteration, Exception))
try:
    1 / 0
except ZeroDivisionError as z:
    print(z.args)
try:
    [][1]
except IndexError as i:
    print(i.args)
try:
    int("z")
except ValueError as v:
    print(v.args)


# A bare raise re-raises what a handler of its own frame is handling; a
# function called from a handler has none of its own.
try:
    raise KeyError("outer")
except KeyError:
    def helper():
        raise
    try:
        helper()
    except BaseException as e:
        print("bare raise in a called function:", type(e).__name__, e.args)

# raise ... from: a class as the cause is instantiated; a value that is no
# exception is refused with the attribute store's TypeError.
try:
    raise ValueError("v") from KeyError
except ValueError as e:
    print(repr(e.__cause__), e.__suppress_context__)
try:
    raise ValueError("v") from 5
except TypeError as e:
    print("TypeError:", e)
