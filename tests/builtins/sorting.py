# sorted: a new list from any iterable, with key and reverse; the original
# stays as it was, and equal keys keep their order.
data = [3, 1, 2]
print(sorted(data), data)
print(sorted((5, -1, 4)), sorted("cab"), sorted({"b": 1, "a": 2}))
print(sorted(data, reverse=True), sorted([1, -3, 2], key=abs))
pairs = [(1, "b"), (0, "z"), (1, "a"), (0, "y")]
print(sorted(pairs, key=lambda p: p[0]))
print(sorted(pairs, key=lambda p: p[0], reverse=True))
print(sorted([]), sorted(range(3)))
try:
    sorted(data, abs)
except TypeError:
    print("key must be given by keyword")
try:
    sorted([1, "a"])
except TypeError:
    print("unorderable items: TypeError")
