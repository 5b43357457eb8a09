# Tuples meet the tuple-like values around them: instances of Python
# subclasses of tuple on either side of an operator, named tuples, and the
# attribute tuple os.uname() returns, which compares and hashes as the plain
# tuple of its items.
import os
from collections import namedtuple

def show(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__)

class T(tuple):
    pass

t = T((1, 2))
P = namedtuple("P", "x y")
p = P(1, 2)
cases = [
    ("sub + on the right", lambda: (0,) + t),
    ("sub + on the left", lambda: t + (3,)),
    ("sub + sub", lambda: t + t),
    ("named + sub", lambda: p + t),
    ("< sub", lambda: (1, 2) < t),
    ("<= sub", lambda: (1, 2) <= t),
    ("> sub", lambda: (1, 2, 3) > t),
    ("== sub", lambda: (1, 2) == t),
    ("sub == named", lambda: t == p),
    ("sub < list", lambda: t < [1, 3]),
    ("sub slice", lambda: t[1:]),
    ("sub count index", lambda: (t.count(2), t.index(2))),
    ("named slice", lambda: p[0:1]),
    ("named + tuple", lambda: (0,) + p),
]
for label, f in cases:
    show(label, f)

u = os.uname()
plain = tuple(u)
print(len(u) == len(plain), u == plain, plain == u, u != plain, u == plain[:-1], u == 5)
print(hash(u) == hash(plain), u + () == plain, u < plain + ("z",), u * 2 == plain + plain)
print(bool(u), plain[0] in u, u[0] == u.sysname, list(u) == list(plain))
print(u[0:2] == plain[0:2], u[-1] == plain[-1], u[1:] + u[:1] == plain[1:] + plain[:1])
show("attribute tuple index", lambda: u[len(plain)])
