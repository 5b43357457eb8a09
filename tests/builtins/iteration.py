# iter, next, all and any.
it = iter([1, 2])
print(next(it), next(it))
try:
    next(it)
except StopIteration:
    print("StopIteration")
print(all([]), all([1, 2]), all([1, 0, 2]))
print(any([]), any([0, 0]), any([0, 3]))
print(all(x > 0 for x in (1, 2, 3)), any(x > 2 for x in (1, 2, 3)))


def gen():
    yield 1
    return 7


g = gen()
print(next(g))
try:
    next(g)
except StopIteration as e:
    print("stopped with", e.value)
