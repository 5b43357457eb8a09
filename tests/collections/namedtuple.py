# Named tuples: construction by position and keyword, field access, tuple
# behaviour, printing.
from collections import namedtuple

Point = namedtuple("Point", "x y")
p = Point(1, 2)
print(p, repr(p), str(p))
print(p.x, p.y, p[0], p[-1], p[:1], len(p), list(p))
print(Point(x=3, y=4), Point(5, y=6), Point(y=8, x=7))
print(type(p).__name__, isinstance(p, tuple), isinstance(p, Point), type(p) is Point)
print(p == (1, 2), (1, 2) == p, p == Point(1, 2), p != Point(2, 1), p < (1, 3))
print(hash(p) == hash((1, 2)))
print(p + (3,), p * 2, tuple(p), sorted(Point(2, 1)))
x, y = p
print(x, y, p.count(1), p.index(2))
print(2 in p, 5 in p)

# Fields from a list, a tuple or one string with any white space.
for fields in (["a", "b", "c"], ("a", "b", "c"), "a b  c", " a\tb\nc "):
    T = namedtuple("T", fields)
    print(T(1, 2, 3))

# A type of no fields and one of one field.
Empty = namedtuple("Empty", [])
print(Empty(), len(Empty()), Empty() == ())
One = namedtuple("One", "v")
print(One(None), One([1]).v)

# Named tuples as values: dict keys, nesting, sorting.
d = {Point(0, 0): "origin"}
print(d[Point(0, 0)])
Line = namedtuple("Line", "start end")
print(Line(Point(0, 0), Point(1, 1)))
print(sorted([Point(2, 0), Point(1, 5), Point(1, 2)]))
