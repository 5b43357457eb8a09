# Exception chaining: __context__ set by raising inside a handler (also
# several levels deep and in a finally), __cause__ and __suppress_context__
# from raise ... from, raise ... from None, bare raise keeping the original,
# re-raising a caught exception object, and the chain fields stored by hand.


def name(e):
    return None if e is None else type(e).__name__ + str(e.args)


def chain_of(e):
    out = []
    while e is not None:
        out.append(name(e))
        e = e.__cause__ if e.__cause__ is not None else e.__context__
    return out


try:
    try:
        1 / 0
    except ZeroDivisionError as e:
        raise ValueError("wrapped") from e
except ValueError as v:
    print("from:", name(v.__cause__), name(v.__context__), v.__suppress_context__)

try:
    try:
        {}["k"]
    except KeyError:
        raise TypeError("during")
except TypeError as t:
    print("context:", name(t.__context__), t.__cause__, t.__suppress_context__)

try:
    try:
        raise OSError(5)
    except OSError:
        raise RuntimeError("quiet") from None
except RuntimeError as r:
    print("from None:", r.__cause__, name(r.__context__), r.__suppress_context__)

try:
    raise ValueError("no handler") from KeyError("cause")
except ValueError as v:
    print("cause outside a handler:", name(v.__cause__), v.__context__)

try:
    try:
        try:
            raise KeyError("one")
        except KeyError:
            raise IndexError("two")
    except IndexError:
        raise TypeError("three")
except TypeError as t:
    print("three levels:", chain_of(t))

try:
    try:
        raise KeyError("in try")
    finally:
        raise ValueError("in finally")
except ValueError as v:
    print("finally:", chain_of(v))


def reraise_same():
    try:
        raise IndexError("orig")
    except IndexError as first:
        try:
            raise
        except IndexError as again:
            return again is first, again.__context__


print("bare raise keeps the object:", reraise_same())


def reraise_object():
    saved = None
    try:
        raise KeyError("saved")
    except KeyError as e:
        saved = e
    try:
        raise saved
    except KeyError as e:
        return e is saved, e.__context__


print("raise of a saved exception:", reraise_object())


def raise_caught_in_its_own_handler():
    try:
        raise ValueError("self")
    except ValueError as e:
        try:
            raise e
        except ValueError as again:
            return again.__context__ is None


print("no context to itself:", raise_caught_in_its_own_handler())


def context_from_outer_handler():
    try:
        raise KeyError("outer")
    except KeyError:
        def inner():
            raise ValueError("inner")
        try:
            inner()
        except ValueError as v:
            return name(v.__context__)


print("context across a call:", context_from_outer_handler())

e = ValueError("a")
print(e.__cause__, e.__context__, e.__suppress_context__)
e.__cause__ = KeyError("b")
print(e.__suppress_context__, name(e.__cause__))
e.__context__ = IndexError("c")
print(name(e.__context__))
e.__context__ = None
e.__cause__ = None
print(e.__cause__, e.__context__, e.__suppress_context__)
e.__suppress_context__ = False
print(e.__suppress_context__)


# The same fields on exceptions of Python classes.
class Wrapped(Exception):
    pass


try:
    try:
        raise KeyError("low")
    except KeyError as low:
        raise Wrapped("high") from low
except Wrapped as w:
    print("subclass from:", name(w.__cause__), name(w.__context__), w.__suppress_context__)
try:
    try:
        raise Wrapped("first")
    except Wrapped:
        raise Wrapped("second")
except Wrapped as w:
    print("subclass context:", chain_of(w), w.__suppress_context__)
w = Wrapped()
w.__cause__ = ValueError("set by hand")
print(name(w.__cause__), w.__suppress_context__, "__cause__" in w.__dict__)
w.__suppress_context__ = False
print(w.__suppress_context__)
