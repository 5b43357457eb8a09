# Expected output written by hand from the firmware's documented behaviour:
# the built-in iterators print as their type name in angle brackets, the
# index iterator ends only on exactly IndexError or StopIteration, and
# reversed() propagates the subscript error of a sequence that shrank.

print(enumerate([]), zip(), map(abs, []), filter(None, []), reversed([]))
print(iter(range(2)), iter([]), iter(()))

class MyIndexError(IndexError):
    pass

class Strict:
    def __getitem__(self, i):
        if i == 1:
            raise MyIndexError("sub")
        return i

try:
    list(Strict())
except MyIndexError as err:
    print("MyIndexError", err)

# After the end the index iterator asks for the same index again.
class Counting:
    def __init__(self):
        self.asked = []
    def __getitem__(self, i):
        self.asked.append(i)
        if i == 2:
            raise IndexError
        return i

c = Counting()
it = iter(c)
print(list(it), list(it), c.asked)

shrinking = [1, 2, 3]
rev = reversed(shrinking)
print(next(rev))
shrinking.clear()
try:
    next(rev)
except IndexError as err:
    print("IndexError", err)
