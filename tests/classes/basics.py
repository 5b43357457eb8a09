# Classes and instances: class and instance attributes, methods, type(),
# isinstance and issubclass.


class Point:
    dims = 2

    def __init__(self, x, y):
        self.x = x
        self.y = y

    def norm1(self):
        return abs(self.x) + abs(self.y)

    def moved(self, dx, dy=0):
        return Point(self.x + dx, self.y + dy)


p = Point(3, -4)
print(p.x, p.y, p.norm1(), p.dims, Point.dims)
q = p.moved(1)
print(q.x, q.y, p.moved(dy=2, dx=0).y)
print(p.__dict__["x"], p.__dict__["y"], len(p.__dict__))
print(type(p) is Point, type(p).__name__, p.__class__ is Point)
print(Point.__name__, Point.__module__, Point.__qualname__)

# Instance attributes shadow class attributes; deleting uncovers them.
p.dims = 3
print(p.dims, Point.dims)
del p.dims
print(p.dims)

# Class attributes can be added, replaced and deleted at run time.
Point.label = "pt"
print(p.label, q.label)
Point.label = "point"
print(p.label)
del Point.label
print(hasattr(p, "label"))

# Functions stored on the class become methods; through the class they are
# plain functions.
def describe(self):
    return "(" + str(self.x) + ", " + str(self.y) + ")"


Point.describe = describe
print(p.describe(), Point.describe(q))
m = p.describe
print(m(), m == p.describe)

# Static and class methods.
class Counter:
    count = 0

    @classmethod
    def bump(cls, by=1):
        cls.count += by
        return cls.count

    @staticmethod
    def twice(v):
        return v * 2


print(Counter.bump(), Counter().bump(5), Counter.count)
print(Counter.twice(4), Counter().twice("ab"))


class SubCounter(Counter):
    pass


print(SubCounter.bump(), Counter.count, SubCounter.count)

# type(name, bases, dict) builds a class too.
Dyn = type("Dyn", (Point,), {"z": 9, "norm1": lambda self: 0})
d = Dyn(1, 2)
print(Dyn.__name__, d.z, d.x, d.norm1(), isinstance(d, Point))
print(type(5).__name__, type("s") is str)

# isinstance and issubclass.
class A:
    pass


class B(A):
    pass


class C:
    pass


print(isinstance(B(), A), isinstance(A(), B), isinstance(B(), (C, A)))
print(issubclass(B, A), issubclass(A, B), issubclass(B, (C, B)), issubclass(C, object))
print(isinstance(1, object), isinstance(A(), object), isinstance(A, type))
print(A.__bases__ == (object,), B.__bases__ == (A,))

# getattr, setattr, hasattr, delattr on instances.
a = A()
setattr(a, "v", 10)
print(getattr(a, "v"), getattr(a, "w", "none"), hasattr(a, "v"))
delattr(a, "v")
print(hasattr(a, "v"))
try:
    a.v
except AttributeError:
    print("AttributeError")
print(callable(A), callable(a), callable(a.__class__))

# __new__ makes the instance; __init__ runs only when __new__ answers an
# instance of the class.
class Single:
    made = None

    def __new__(cls, value):
        if cls.made is None:
            cls.made = super().__new__(cls)
        return cls.made

    def __init__(self, value):
        self.value = value


s1 = Single(1)
s2 = Single(2)
print(s1 is s2, s1.value)


class NotMine:
    def __new__(cls):
        return 42

    def __init__(self):
        print("never")


print(NotMine())
