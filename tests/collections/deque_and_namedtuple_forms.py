# Expected output written by hand from the firmware's documented behaviour:
# deque takes its iterable and maxlen positionally (both required) and an
# optional flags word whose bit 0 makes a full deque raise IndexError
# "full"; it has no printed form of its own; sizes are checked before the
# ring is allocated. Named tuples print their class without a module, take
# white space or commas between field names, and report the firmware's own
# messages.
from collections import deque, namedtuple, OrderedDict
import collections

def attempt(label, fn):
    try:
        r = fn()
        print(label, "no error", r)
    except Exception as e:
        print(label, type(e).__name__, e.args)

print(collections.__name__, sorted(k for k in dir(collections) if not k.startswith("_")))
print(OrderedDict is type(OrderedDict()), list(OrderedDict([(2, "b"), (1, "a")]).keys()))

# Overflow flag: raise instead of discarding, before anything changes.
d = deque((), 2, 1)
d.append(1)
d.append(2)
attempt("append when full", lambda: d.append(3))
attempt("appendleft when full", lambda: d.appendleft(0))
print(list(d))
d.popleft()
d.appendleft(0)
print(list(d))
attempt("construction overflow", lambda: deque((1, 2, 3), 2, 1))
attempt("maxlen 0 with flag", lambda: deque((), 0, 1).append(1))
attempt("extend overflow", lambda: deque((), 3, 1).extend(range(5)))
e = deque((), 3, 1)
attempt("extend stops at full", lambda: e.extend(range(5)))
print(list(e))

# Construction errors.
attempt("negative maxlen", lambda: deque((), -1))
attempt("one argument", lambda: deque([1]))
attempt("keyword maxlen", lambda: deque([1], maxlen=3))
attempt("four arguments", lambda: deque((), 1, 0, 0))
attempt("float maxlen", lambda: deque((), 1.5))
attempt("not iterable", lambda: deque(5, 2))
attempt("maxlen 2**31-1", lambda: deque((), 2**31 - 1))
attempt("maxlen 2**30", lambda: deque((), 2**30))
attempt("maxlen 2**40", lambda: deque((), 2**40))

# Indexing and operations a deque does not have.
d = deque((1, 2, 3), 5)
attempt("index len", lambda: d[len(d)])
attempt("index -4", lambda: d[-4])
attempt("str index", lambda: d["a"])
attempt("slice", lambda: d[0:1])
def delete():
    del d[0]
attempt("del", delete)
attempt("pop empty", lambda: deque((), 1).pop())
attempt("popleft empty", lambda: deque((), 1).popleft())
attempt("extend int", lambda: d.extend(3))
print(d, bool(deque((), 3)), len(deque((), 3)))

# Extending from itself or from an iterator over itself takes a snapshot.
d = deque((1, 2, 3), 10)
d.extend(d)
print(list(d))
it = iter(d)
next(it)
d.extend(it)
print(list(d), list(it))

# Named tuples.
P = namedtuple("P", "x, y")
p = P(1, 2)
print(P, p, type(P))
attempt("too few", lambda: P(1))
attempt("too many", lambda: P(1, 2, 3))
attempt("keyword too many", lambda: P(1, 2, x=3))
attempt("unknown keyword", lambda: P(1, z=2))
attempt("twice", lambda: P(1, x=2))
attempt("store field", lambda: setattr(p, "x", 5))
attempt("store new", lambda: setattr(p, "z", 5))
attempt("delete field", lambda: delattr(p, "x"))
attempt("missing", lambda: p.z)
attempt("index 2", lambda: p[2])
attempt("step slice", lambda: p[::2])
attempt("field not str", lambda: namedtuple("Q", [1, 2]))
attempt("index absent", lambda: p.index(9))
