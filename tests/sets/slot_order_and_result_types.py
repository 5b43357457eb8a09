# Expected output written by hand from the firmware's documented behaviour:
# sets print in the slot order of their hash table, frozenset() always
# builds a new object, an intersection is a set unless both operands are the
# same object, symmetric_difference_update toggles once per item yielded,
# and the firmware's own message texts.

# Printing: empty forms, and elements in slot order (a small integer hashes
# to itself, so a three-slot table holds 3, 1, 2 in slots 0, 1, 2).
print(set(), frozenset(), frozenset({1}), {"a"}, frozenset({(1,)}))
print({1, 2, 3}, frozenset([1, 2, 3]))
print(repr(set()), str(frozenset({None})))

# Result types.
f = frozenset({1, 2})
print(frozenset(f) is f, frozenset(f) == f)
print(type(f.intersection({1})).__name__, type(f.intersection(f)).__name__)
print(type(f & f).__name__, type(f & {1}).__name__, type({1} & f).__name__)
g = f
f &= {1}
print(type(f).__name__, sorted(f), sorted(g))

# Each item other yields toggles membership.
s = {2}
s.symmetric_difference_update([1, 1])
print(s)
s.symmetric_difference_update([1, 1, 1])
print(sorted(s))
print(sorted({2} ^ {1}), sorted(frozenset({2}).symmetric_difference([1, 1])))

# Errors.
def attempt(label, fn):
    try:
        fn()
        print(label, "no error")
    except Exception as e:
        print(label, type(e).__name__, e.args)

attempt("pop", lambda: set().pop())
attempt("remove", lambda: set().remove(3))
attempt("remove tuple", lambda: {1}.remove((1, 2)))
attempt("discard", lambda: print(set().discard(3)))
attempt("hash set", lambda: hash(set()))
attempt("or list", lambda: {1} | [2])
attempt("and list", lambda: {1} & [2])
attempt("sub tuple", lambda: frozenset({1}) - (1,))
attempt("xor str", lambda: {1} ^ "a")
attempt("less list", lambda: {1} < [1, 2])
attempt("ior list", lambda: exec("s = {1}\ns |= [2]"))
attempt("two args", lambda: set([1, 2], 3))
attempt("keyword", lambda: set(x=1))
attempt("frozenset keyword", lambda: frozenset(iterable=[1]))
attempt("not iterable", lambda: set(5))
attempt("unhashable display", lambda: {[1]})
attempt("unhashable set member", lambda: {1}.add({2}))
attempt("frozenset add", lambda: frozenset().add(1))
attempt("union two", lambda: {1}.union([2], [3]))
attempt("add from type", lambda: set.add(frozenset(), 1))

# An unhashable item stops the update; items added before it stay.
s = {1}
attempt("update", lambda: s.update([2, [3], 4]))
print(sorted(s))

# Length and truth follow the live elements after deletions.
s = {1, 2, 3}
s.remove(2)
s.discard(1)
print(len(s), bool(s), s)
s.pop()
print(len(s), bool(s), s)

# Changing a set while iterating is not detected: the scan goes on over the
# table the set has at each step: clearing it ends the loop, and a loop
# that grows it still ends once the scan passes the last slot.
s = {1, 2, 3}
n = 0
for x in s:
    s.clear()
    n += 1
print(n, s)
s = set(range(8))
seen = 0
for x in s:
    if x < 8:
        s.add(x + 8)
    seen += 1
print(seen >= 8, len(s))

# A derived frozenset prints as its native base.
class Frozen(frozenset):
    pass
print(Frozen([1]))

# Hashing nested frozensets recurses through every level; the machine-stack
# check ends a deep nesting with RuntimeError, and what was built stays
# usable.
f = frozenset()
for i in range(20000):
    try:
        f = frozenset([f])
    except RuntimeError as e:
        print("RuntimeError", e, i > 50)
        break
print(len(f), len(repr(f)) > 100, f == f)
