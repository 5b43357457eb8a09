# Method-call-heavy objects: small classes with getters, setters, methods
# calling methods, inheritance with super(), properties and class attributes.
import sys

N = int(sys.argv[1]) if len(sys.argv) > 1 else 300000


class Vector:
    dims = 2

    def __init__(self, x, y):
        self.x = x
        self.y = y

    def add(self, other):
        return Vector(self.x + other.x, self.y + other.y)

    def dot(self, other):
        return self.x * other.x + self.y * other.y

    def scaled(self, k):
        return Vector(self.x * k, self.y * k)

    def norm1(self):
        return abs(self.x) + abs(self.y)


class Counter:
    def __init__(self):
        self.n = 0

    def incr(self):
        self.n += 1
        return self

    def get(self):
        return self.n


class Shape:
    def __init__(self, name):
        self.name = name

    def area(self):
        return 0

    def describe(self):
        return self.area() + len(self.name)


class Rect(Shape):
    def __init__(self, w, h):
        super().__init__("rect")
        self.w = w
        self.h = h

    def area(self):
        return self.w * self.h


class Square(Rect):
    def __init__(self, s):
        super().__init__(s, s)

    @property
    def side(self):
        return self.w


def run(n):
    acc = Vector(0, 0)
    step = Vector(1, -2)
    c = Counter()
    total = 0
    for i in range(n):
        acc = acc.add(step.scaled(i % 3))
        total += acc.dot(step) % 7 + acc.norm1() % 5
        c.incr().incr()
        if i % 10 == 0:
            s = Square(i % 13)
            total += s.describe() + s.side + Vector.dims
    return total, c.get(), acc.x, acc.y


print("method_calls", N, run(N))
