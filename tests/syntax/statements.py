# Every statement form: assignments of each shape, augmented assignment to
# names, items and attributes, del, assert, pass, the loops with else, break
# and continue, if/elif/else, with, global and nonlocal.

# Assignment: chained, swapped, nested and starred targets.
x = 1; y = 2
a, b = b, a = 3, 4
print(a, b)
x, y = y, x
print(x, y)
(a, b), c = (1, 2), 3
print(a, b, c)
[a, *b] = range(5)
print(a, b)
*a, b = "xyz"
print(a, b)
a, *b, c = 1, 2
print(a, b, c)
first, *middle, last = [1, 2, 3, 4, 5]
print(first, middle, last)
for i, (j, k) in enumerate([(1, 2), (3, 4)]):
    print(i, j, k)
p = q = r = []
p.append(1)
print(p is q is r, r)
try:
    a, b = 1, 2, 3
except ValueError:
    print("too many values")
try:
    a, b, c = [1, 2]
except ValueError:
    print("too few values")
try:
    a, *b, c = [1]
except ValueError:
    print("too few for star")


class Box:
    pass


box = Box()
box.items = [0, 0]
box.items[0], box.v = 5, 6
print(box.items, box.v)

# Augmented assignment: each operator, on a name, an item and an attribute.
# The object and the index are evaluated once.
x = 5
x += 1; x -= 2; x *= 3; x //= 2; x %= 4; x **= 3; x <<= 2; x >>= 1; x |= 9; x ^= 3; x &= 14
print(x)
y = 7.0
y /= 2
print(y)
calls = []


def key(k):
    calls.append(k)
    return k


l = [1, 2, 3]
l[key(0)] += 10
l[key(-1)] *= 2
print(l, calls)
box.v += 5
box.v -= 1
print(box.v)
d = {}
d["k"] = d.get("k", 0) + 1
d["k"] += 1
print(d)
s = "ab"
s *= 2
s += "!"
print(s)
t = (1,)
t += (2,)
print(t)

# del: names, items, slices, attributes, nested target lists.
z = 1
del z
try:
    z
except NameError:
    print("z gone")
l = [0, 1, 2, 3, 4, 5]
del l[0], l[1:3]
print(l)
del box.v
print(hasattr(box, "v"))
p, q, r = 1, 2, 3
del (p, [q, r])
print("p" in dir(), "q" in dir(), "r" in dir())
d = {"a": 1, "b": 2}
del d["a"]
print(d)
try:
    del d["zz"]
except KeyError:
    print("no key to delete")


def local_del():
    v = 1
    del v
    try:
        return v
    except NameError:
        return "local deleted"


print(local_del())

# assert: with and without a message; a true assertion does nothing.
try:
    assert 1 == 2, "one is not two"
except AssertionError as e:
    print("assert", e.args)
try:
    assert False
except AssertionError as e:
    print("bare assert", e.args)
assert True, "never"
assert [1], print("message is not evaluated")

# if / elif / else, and constant conditions.
for i in range(4):
    if i == 0:
        pass
    elif i == 1:
        print("one")
    elif i == 2 and True:
        print("two")
    else:
        print("other", i)
if 0:
    print("never")
elif "":
    print("never")
else:
    print("constant else")

# for and while with else, break and continue.
for i in range(3):
    pass
else:
    print("for else", i)
for i in range(10):
    if i == 2:
        break
else:
    print("not reached")
print("broke at", i)
i = 0
while i < 10:
    i += 1
    if i % 2:
        continue
    if i > 6:
        break
else:
    print("not reached")
print("while ended at", i)
while False:
    print("never")
else:
    print("while else")
for i in []:
    pass
else:
    print("empty for else")
n = 0
while True:
    n += 1
    if n == 3:
        break
print("while True", n)
out = []
for i in range(3):
    for j in range(3):
        if j == i:
            continue
        if j > i:
            break
        out.append((i, j))
print(out)
for x in "ab", "cd":
    print("tuple target", x)
for x, in [(1,), (2,)]:
    print("one-element target", x)
for box.v in range(2):
    pass
print("attribute loop target", box.v)
l = [0, 0]
for l[1] in [7, 8]:
    pass
print("item loop target", l)


# with: several items, with and without as, a tuple target, and __exit__
# receiving None three times on a normal exit.
class CM:
    def __init__(self, n):
        self.n = n

    def __enter__(self):
        print("enter", self.n)
        return (self.n, self.n * 10)

    def __exit__(self, *args):
        print("exit", self.n, args)


with CM(1) as a, CM(2) as (b, c):
    print("body", a, b, c)
with CM(3):
    print("no as")
with CM(4) as (t):
    print(t)


# global and nonlocal.
counter = 0


def bump():
    global counter
    counter += 1
    return counter


bump(); bump()
print("counter", counter)


def make_acc():
    total = 0

    def add(v):
        nonlocal total
        total += v
        return total

    return add


acc = make_acc()
acc(3)
print("acc", acc(4))


def set_new_global():
    global brand_new
    brand_new = "made inside"


set_new_global()
print(brand_new)

# Annotations of local names are not evaluated; an annotated assignment
# assigns.
def annotated_locals():
    ann: undefined_name
    ann2: int = 5
    return ann2


print(annotated_locals())
ann3: int = 6
print(ann3)


def annotated(a: int, b: "str" = "x") -> list:
    v: float = 1.5
    return [a, b, v]


print(annotated(1))

# Expression statements and pass.
pass
5
"a doc string in the middle"
print("end")
