# set and frozenset: construction, methods, operators and the type of each
# result. Sets are sorted before printing, since their order is the hash
# order of the table.

def show(label, s):
    print(label, type(s).__name__, sorted(s))

# Construction from any iterable; duplicates collapse.
show("display", {3, 1, 2, 1})
show("empty", set())
show("from list", set([1, 2, 2, 3]))
show("from str", set("abca"))
show("from range", frozenset(range(4)))
show("from generator", set(x * x for x in range(-2, 3)))
show("comprehension", {x % 3 for x in range(10)})
show("nested comprehension", {(a, b) for a in range(2) for b in "xy"})
show("frozenset of frozenset", frozenset(frozenset([1, 2])))
f = frozenset([1])
print(frozenset(f) == f, type(frozenset(f)).__name__)

# Membership, length, truth, also after removals leave deleted slots.
s = set(range(20))
for i in range(0, 20, 2):
    s.remove(i)
print(len(s), bool(s), 3 in s, 4 in s, 4 not in s, s.__contains__(5))
for i in range(1, 20, 2):
    s.discard(i)
print(len(s), bool(s), s == set())

# Methods that return new objects keep self's type (intersection: see
# slot_order_and_result_types.py).
fs = frozenset({1, 2, 3})
for label, result in [
    ("union", fs.union([3, 4])),
    ("difference", fs.difference([1], (2,))),
    ("difference of none", fs.difference()),
    ("symmetric_difference", fs.symmetric_difference({3, 4})),
    ("copy", fs.copy()),
    ("set union", {1}.union({2})),
    ("set intersection", {1, 2}.intersection(frozenset({2}))),
]:
    show(label, result)

# Operators: both operands must be sets or frozensets.
a, b = {1, 2, 3}, frozenset({2, 3, 4})
for label, result in [("|", a | b), ("&", a & b), ("-", a - b), ("^", a ^ b),
                      ("f|", b | a), ("f-", b - a), ("f^", b ^ a)]:
    show(label, result)

# Comparisons are subset tests.
print({1, 2} < {1, 2}, {1} < {1, 2}, {1, 2} > {1}, {1, 2} >= {1, 2}, {1, 3} <= {1, 2})
print({1, 2} == {2, 1}, {1} == frozenset({1}), frozenset({1}) == {1}, {1} != {2})
print({1} == [1], frozenset() == (), {1} != "1")
print({1}.issubset([1, 2]), {1, 3}.issubset(range(3)), {1, 2}.issuperset((1,)))
print(frozenset().issubset(()), {1}.issuperset(set()))
print({1, 2}.isdisjoint([3, 4]), {1, 2}.isdisjoint(iter([5, 2])))

# Methods that change a set.
s = {1}
s.add(2)
s.add(2)
s.update([3], (4, 5), range(5))
show("update", s)
s.difference_update({1}, [2, 99])
show("difference_update", s)
s.intersection_update([3, 4, 7])
show("intersection_update", s)
s.intersection_update(s)
show("intersection_update self", s)
s.symmetric_difference_update([4, 8])
show("symmetric_difference_update", s)
s = {2}
print(s.pop(), s, s.add(3), s.clear(), s)
s = {5, 6}
s.clear()
s.add(7)
show("clear then add", s)

# In-place operators change an exact set and rebind a frozenset.
s = {1}
t = s
s |= {2}
s ^= {3}
s -= {1}
s &= frozenset({2, 3, 4})
show("t after in-place ops on s", t)
print(s is t)
f = frozenset({1})
g = f
f |= {2}
print(sorted(g), sorted(f), type(f).__name__, f is g)
f = frozenset({1, 2})
g = f
f -= f
print(f, sorted(g), f is g)
s = {1, 2}
s -= s
print(s)
s = {1, 2}
s ^= s
print(s)

# frozensets are hashable and usable as keys and members.
print(hash(frozenset({1, 2})) == hash(frozenset({2, 1})))
print(hash(frozenset()) == hash(frozenset()))
d = {frozenset({1, 2}): "a"}
print(d[frozenset({2, 1})])
nested = {frozenset({1}), frozenset({1}), frozenset({2})}
print(len(nested), frozenset({2}) in nested)

# Iterating a large set visits every element once.
s = set(range(100))
print(sum(s), len(list(s)), sorted(s) == list(range(100)))
print(sum(1 for _ in set()))

# Mixed element types.
show("tuples", {(1, 2), (1, 2), (2, 1)})
print(sorted({"b", "a", "b"}), sorted({1.5, 1.5, 2.5}), {None} == {None}, {True} == {1})

# Classes derived from set and frozenset.
class Bag(set):
    def total(self):
        return sum(self)

b = Bag([1, 2, 3])
b.add(4)
print(type(b).__name__, sorted(b), b.total(), len(b), 2 in b, isinstance(b, set))
print(sorted(b | {9}), sorted({9} | b), b == {1, 2, 3, 4}, {1, 2, 3, 4} == b, {1} < b)
print(sorted(frozenset({5, 1}) ^ b), b.issuperset(Bag([1])), Bag() == set())

class Frozen(frozenset):
    pass

f = Frozen([1, 2])
print(hash(f) == hash(frozenset([2, 1])), f == frozenset({1, 2}), sorted(f & {2}))
