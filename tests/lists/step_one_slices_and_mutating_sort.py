# Expected output written by hand from the firmware's documented behaviour:
# its own message texts, slice stores and deletes only with step 1, tuple
# slices only with step 1, and list.sort / list comparison staying sound when
# a key function or __lt__ / __eq__ changes the list being worked on.

def error(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__ + ":", e)

y = [1, 2, 3, 4, 5]
def store_extended(): y[::2] = [0, 0, 0]
def delete_extended(): del y[::2]
error(store_extended)
error(delete_extended)
error(lambda: (1, 2, 3)[::2])
error(lambda: (1, 2, 3)[::-1])
print(y[::2], (1, 2, 3)[1:], y)

error(lambda: [].pop())
error(lambda: [1, 2].pop(2))
error(lambda: [1].remove(0))
error(lambda: [1, 2].index(3))
error(lambda: (1, 2).index(3))
error(lambda: [1][1])
error(lambda: [1]["a"])
error(lambda: (1,)[5])
error(lambda: range(1, 2, 0))
error(lambda: slice(1, 2, 0).indices(3))
error(lambda: [1, 2][::0])
error(lambda: [1, 2, 3, 4] * (2 ** 30))

class L(list):
    pass

print(slice(None, None, -1).indices(5), slice(-2, None).indices(5), slice(10, -10, -2).indices(4))
sub = L([3, 1, 2])
sub.sort(); sub.append(4); print(sub, sub[1:], len(sub))

# A key function that empties, appends to or replaces the list while it is
# sorted: the sort finishes on its own copy of the items, puts them back
# and reports the change.
victim = [5, 3, 8, 1, 9, 2]
def clearing_key(x):
    victim.clear()
    return x
error(lambda: victim.sort(key=clearing_key))
print(victim)

grower = [4, 2, 7, 1]
def growing_key(x):
    grower.extend(range(100))
    return x
error(lambda: grower.sort(key=growing_key))
print(grower)

# A key function that raises: the items are back, partly sorted, none lost.
def failing_key(x):
    if x == 7:
        raise KeyError(x)
    return x
stay = [9, 7, 3, 1, 8]
error(lambda: stay.sort(key=failing_key))
print(sorted(stay))

# __lt__ that shrinks the list being sorted, and __eq__ that frees the items
# of a list under comparison.
class Shrinker:
    def __init__(self, v, target):
        self.v = v
        self.target = target
    def __lt__(self, other):
        del self.target[:]
        return self.v < other.v
    def __gt__(self, other):
        del self.target[:]
        return self.v > other.v
    def __eq__(self, other):
        self.target.clear()
        return False
    def __repr__(self):
        return "S%d" % self.v

pool = []
pool.extend(Shrinker(v, pool) for v in (3, 1, 2))
error(lambda: pool.sort())
print(pool)
left = []
left.extend(Shrinker(v, left) for v in (1, 2, 3))
right = [Shrinker(0, left), Shrinker(0, left), Shrinker(0, left)]
print(left == right, left, right)
left2 = []
left2.extend(Shrinker(v, left2) for v in (1, 2, 3))
print(left2 < [Shrinker(5, left2), 1], left2)
counted = []
counted.extend(Shrinker(v, counted) for v in range(4))
print(counted.count(1), counted)

# __eq__ that empties the list while remove() is looking, and a generator
# that empties the list while a slice assignment collects it.
class Emptier:
    def __init__(self, target):
        self.target = target
    def __eq__(self, other):
        self.target.clear()
        return True
    def __repr__(self):
        return "E"
gone = []
gone.extend([Emptier(gone), 2, 3])
error(lambda: gone.remove(1))
print(gone)
grow = [1, 2, 3, 4, 5, 6]
def store_from_generator():
    grow[2:6] = (grow.clear() or v for v in "ab")
store_from_generator()
print(grow)
