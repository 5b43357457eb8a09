# try/except/else/finally inside loops and functions: continue, break and
# return leaving handlers and finally blocks, a return or break in finally
# discarding a propagating exception, nested finally order, exceptions
# crossing with blocks and generator frames.

def loop_flow():
    out = []
    for i in range(6):
        try:
            if i == 1:
                continue
            if i == 4:
                break
            try:
                if i == 2:
                    raise ValueError(i)
                out.append(("body", i))
            except ValueError as e:
                out.append(("caught", e.args))
                continue
            else:
                out.append(("else", i))
            finally:
                out.append(("inner finally", i))
        finally:
            out.append(("outer finally", i))
    return out
for x in loop_flow():
    print(x)

def ret_in_finally():
    try:
        return "try"
    finally:
        return "finally"
print(ret_in_finally())

def ret_swallow():
    for i in range(3):
        try:
            raise KeyError(i)
        finally:
            if i == 1:
                return "swallowed at %d" % i
            continue
print(ret_swallow())

def break_in_finally():
    for i in range(3):
        try:
            raise ValueError
        finally:
            break
    return i
print(break_in_finally())

def cont_in_finally():
    n = 0
    for i in range(3):
        try:
            raise ValueError
        finally:
            n += 1
            continue
    return n
print(cont_in_finally())

def nested_returns():
    try:
        try:
            return 1
        finally:
            print("inner")
    finally:
        print("outer")
print(nested_returns())

def while_try():
    i = 0
    while True:
        i += 1
        try:
            if i > 3:
                return i
        except Exception:
            pass
        finally:
            print("fin", i)
print(while_try())


log = []


class Managed:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow

    def __enter__(self):
        log.append("enter " + self.name)
        return self

    def __exit__(self, exc_type, exc, tb):
        log.append("exit %s %s" % (self.name, exc_type.__name__ if exc_type else None))
        return self.swallow


def with_exceptions():
    for i in range(3):
        try:
            with Managed("a"), Managed("b", swallow=(i == 1)):
                if i == 0:
                    continue
                raise KeyError(i)
        except KeyError as e:
            log.append("caught %r" % (e.args,))
    with Managed("ret"):
        return "returned from with"


print(with_exceptions())
for entry in log:
    print(entry)


def gen_with_finally():
    try:
        yield 1
        yield 2
    finally:
        print("generator finally")


g = gen_with_finally()
for v in g:
    print("got", v)
    break
print("after break out of generator loop")
g.close()


def raise_in_else():
    try:
        pass
    except ValueError:
        return "not here"
    else:
        raise ValueError("from else")


try:
    raise_in_else()
except ValueError as e:
    print("else raised", e.args)


def handler_raises_finally_runs():
    try:
        try:
            raise TypeError("first")
        except TypeError:
            raise ValueError("second")
        finally:
            print("finally after handler raised")
    except ValueError as e:
        return e.args


print(handler_raises_finally_runs())


def except_order():
    out = []
    for exc in (KeyError, IndexError, ZeroDivisionError, OSError, GeneratorExit):
        try:
            raise exc("m")
        except (LookupError, ArithmeticError) as x:
            out.append("lookup/arith " + type(x).__name__)
        except Exception as x:
            out.append("other " + type(x).__name__)
        except BaseException as x:
            out.append("base " + type(x).__name__)
    return out


print(except_order())


def deep_unwind(n):
    try:
        if n == 0:
            raise RuntimeError("bottom")
        return deep_unwind(n - 1)
    finally:
        log.append(n)


log = []
try:
    deep_unwind(4)
except RuntimeError as e:
    print("unwound", e.args, log)


def loop_in_except():
    total = 0
    for i in range(5):
        try:
            1 // (i % 2)
        except ZeroDivisionError:
            for j in range(3):
                if j == 1:
                    continue
                total += j
            continue
        total += 100
    return total


print(loop_in_except())


# The name bound by "except ... as" is deleted when the handler ends, at
# module level and in functions, even when the handler is left by return.
try:
    raise ValueError
except ValueError as err:
    pass
print("err" in globals())


def handler_name_is_unbound():
    try:
        raise KeyError
    except KeyError as local_err:
        kept = local_err
    try:
        local_err
    except NameError:
        return "unbound, kept " + type(kept).__name__


print(handler_name_is_unbound())
err = "rebound"
try:
    raise IndexError
except IndexError as err:
    pass
print("err" in globals())
