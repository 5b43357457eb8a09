# Class rules where the expected output is written from the firmware's
# documented behaviour: the depth-first lookup order, `object` searched only
# when asked for explicitly, and the firmware's own message texts.


# slice is made only by its own constructor.
try:
    class MySlice(slice):
        pass
except NotImplementedError as e:
    print("NotImplementedError:", e)


class A:
    def who(self):
        return "A"


class B(A):
    pass


class C(A):
    def who(self):
        return "C"


class D(B, C):
    pass


print(D().who())


class T:
    pass


try:
    T.__init__
except AttributeError as e:
    print(e)
print(hasattr(T(), "__init__"), T.__bases__ == (object,))


def show(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__ + ":", e)


class Bad:
    def __init__(self):
        return 1


show(lambda: Bad())
show(lambda: issubclass(1, int))
show(lambda: issubclass(int, 1))
show(lambda: property(fget=len))
show(lambda: type("X", ()))
show(lambda: T()())
show(lambda: T().missing)
show(lambda: T.missing)
show(lambda: super(1, T()))


class Eq:
    def __eq__(self, other):
        return True


show(lambda: hash(Eq()))


class Desc:
    def __get__(self, obj, objtype):
        return "from __get__"


class Base:
    pass


class Sub(Base):
    pass


def add_descriptor():
    Base.d = Desc()


def make_descriptor_type():
    Base.__get__ = lambda self, obj, objtype: 0


show(add_descriptor)
show(make_descriptor_type)
Sub.d = Desc()
print(Sub().d)


class P:
    @property
    def ro(self):
        return 1

    wo = property(None, lambda self, v: None)


def store_ro():
    P().ro = 2


show(store_ro)
show(lambda: P().wo)


class L(list):
    def __init__(self):
        len(self)


show(lambda: L())


def conflict():
    class X(dict, Exception):
        pass


show(conflict)


# An instance's __dict__ is a read-only copy.
holder = T()
holder.a = 1


def write_dict():
    holder.__dict__["b"] = 2


show(write_dict)
print(holder.__dict__)


class E(Exception):
    pass


print(repr(E("x")), str(E("x")))
raise E("boom")
