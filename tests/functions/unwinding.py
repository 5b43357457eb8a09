# Leaving try, except, finally and with blocks by return, break, continue and
# exceptions, in every nesting the compiler produces.

log = []


def desc(e):
    return type(e).__name__ + "(" + str(e) + ")"


class Managed:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow

    def __enter__(self):
        log.append("enter " + self.name)
        return self.name

    def __exit__(self, exc_type, exc, tb):
        log.append("exit " + self.name + " " + (exc_type.__name__ if exc_type else "-"))
        return self.swallow


def show(title):
    print(title, log)
    log.clear()


def return_through_finally():
    try:
        return "from try"
    finally:
        log.append("finally ran")


print(return_through_finally())
show("return through finally:")


def return_overrides():
    try:
        return 1
    finally:
        return 2


def return_discards_exception():
    try:
        raise ValueError("lost")
    finally:
        return "finally wins"


print(return_overrides(), return_discards_exception())


def break_out_of_withs():
    for x in [1, 2, 3]:
        with Managed("a"):
            with Managed("b"):
                break
    return x


print(break_out_of_withs())
show("break out of withs:")


def continue_through_finally():
    total = 0
    for x in range(4):
        try:
            if x % 2:
                continue
            total += x
        finally:
            log.append("f" + str(x))
    return total


print(continue_through_finally())
show("continue through finally:")


def swallowed():
    with Managed("s", swallow=True):
        raise LookupError("k")
    return "after"


print(swallowed())
show("swallowed:")


def not_swallowed():
    try:
        with Managed("n"):
            raise LookupError("k")
    except LookupError as e:
        log.append("outer caught " + desc(e))


not_swallowed()
show("not swallowed:")


def return_inside_with():
    with Managed("r") as name:
        return name + "!"


print(return_inside_with())
show("return inside with:")


def nested_handlers():
    try:
        try:
            raise ValueError("inner")
        except ValueError:
            raise TypeError("second")
    except TypeError as e:
        return desc(e), desc(e.__context__)


print(nested_handlers())


def implicit_context():
    try:
        raise ValueError("first")
    except ValueError:
        try:
            1 // 0
        except ZeroDivisionError as e:
            return desc(e.__context__)


print(implicit_context())


def raise_from():
    try:
        raise ValueError("v")
    except ValueError:
        try:
            raise TypeError("t") from LookupError("k")
        except TypeError as e:
            return desc(e.__cause__), desc(e.__context__), e.__suppress_context__


print(raise_from())


def reraise():
    try:
        try:
            raise LookupError("again")
        except LookupError:
            log.append("handling")
            raise
    except LookupError as e:
        log.append("reraised " + desc(e))


reraise()
show("reraise:")


def bare_raise_outside():
    try:
        raise
    except RuntimeError:
        return "RuntimeError"


print(bare_raise_outside())


def loop_with_else(items):
    for x in items:
        try:
            if x == "stop":
                break
        finally:
            log.append(x)
    else:
        log.append("else")


loop_with_else(["a", "b"])
loop_with_else(["a", "stop", "c"])
show("loops:")


def while_else():
    n = 0
    while n < 3:
        n += 1
    else:
        n += 100
    return n


print(while_else())


def exception_in_finally_replaces():
    try:
        try:
            raise ValueError("first")
        finally:
            raise LookupError("second")
    except Exception as e:
        return desc(e), desc(e.__context__)


print(exception_in_finally_replaces())


def deep(n):
    if n == 0:
        raise IndexError("bottom")
    try:
        deep(n - 1)
    finally:
        log.append(n)


try:
    deep(4)
except IndexError as e:
    print("caught", desc(e))
show("deep:")
