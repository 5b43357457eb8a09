# Dictionary keys that compare without the general equality: small integers,
# interned and built strings, tuples of them; and keys that still need it.
d = {}
for i in range(200):
    d[(i % 7, i % 5)] = d.get((i % 7, i % 5), 0) + 1
print(len(d), d[(3, 4)], d.get((3, 4.0)), d.get((3.0, 4)), (True, 1) in d, (1, True) in d)

e = {(1, 2): "a", (1, "x"): "b", ("x", "y"): "c", (1, (2, 3)): "d"}
print(e[(True, 2)], e[(1, "x")], e["x" + "", "y"], e[(1, (2, 3))], (1, (2, 3.0)) in e)
nan = float("nan")
t = (1, nan)
f = {t: "same object"}
print(f.get(t), (1, float("nan")) in f)

g = {1: "int", "1": "str", 1.5: "float"}
print(g[1], g[1.0], g[True], g["1"], g[1.5], g.get(2), "".join(["1"]) in g)
name = "".join(["ke", "y"])
h = {"key": 1}
print(h[name], getattr(type("K", (), {"key": 2})(), name))
del h["key"]
print(name in h, len(h))


class Eq:
    def __init__(self, v):
        self.v = v

    def __eq__(self, other):
        print("eq called")
        return isinstance(other, Eq) and self.v == other.v

    def __hash__(self):
        return 1


m = {(1, Eq(5)): "found"}
print(m.get((1, Eq(5))), m.get((2, Eq(5))))
