# Exception classes defined in Python: constructors calling super().__init__,
# extra attributes, __str__ overrides, deep hierarchies matched by base
# class, raising a class or an instance, exceptions with several arguments,
# and exception objects used as ordinary values.


class AppError(Exception):
    def __init__(self, code, msg):
        super().__init__(code, msg)
        self.code = code


class SubError(AppError):
    pass


try:
    raise SubError(7, "bad")
except AppError as a:
    print(type(a).__name__, a.code, a.args, str(a))


class Plain(Exception):
    pass


print(str(Plain("one")), str(Plain(1, 2)), Plain().args, str(Plain()))


class WithStr(Exception):
    def __str__(self):
        return "custom str"


print(str(WithStr(1)), WithStr(1).args)


class NoInit(ValueError):
    extra = "class attribute"


n = NoInit("x", 2)
print(n.args, n.extra, isinstance(n, ValueError), isinstance(n, Exception))
print(issubclass(SubError, AppError), issubclass(SubError, BaseException), issubclass(AppError, SubError))

try:
    raise Plain
except Exception as p:
    print("class raised gives an instance:", type(p).__name__, p.args)

for exc in (SubError(1, "a"), Plain("b"), NoInit("c")):
    try:
        raise exc
    except AppError as x:
        print("AppError branch", x.code)
    except ValueError as x:
        print("ValueError branch", x.args)
    except Exception as x:
        print("Exception branch", x.args)


class Level1(Exception):
    pass


class Level2(Level1):
    pass


class Level3(Level2):
    pass


try:
    raise Level3("deep")
except Level1 as e:
    print("matched by the root of the hierarchy", type(e).__name__)


class KeepsState(Exception):
    def __init__(self, *args):
        super().__init__(*args)
        self.count = len(args)

    def describe(self):
        return "%d args: %s" % (self.count, self.args)


print(KeepsState(1, 2, 3).describe())

errors = [ValueError(i) for i in range(3)]
print([e.args[0] for e in errors], ValueError in [type(e) for e in errors])
d = {KeyError: "key", IndexError: "index"}
print(d[type(KeyError())])


def raise_from_function(kind):
    raise kind("made in a function")


for kind in (TypeError, Plain):
    try:
        raise_from_function(kind)
    except (TypeError, Plain) as e:
        print(type(e).__name__, e.args)


class CustomBase(BaseException):
    pass


try:
    try:
        raise CustomBase("not an Exception")
    except Exception:
        print("not reached")
except BaseException as b:
    print("only BaseException catches it", type(b).__name__)
