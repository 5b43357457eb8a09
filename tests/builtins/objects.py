# callable, id, hash, len, repr, isinstance, issubclass.
print(callable(print), callable(1), callable(len), callable(int))
x = [1, 2]
print(id(x) == id(x), hash(1) == 1, hash("a") == hash("a"))
print(len("abc"), len([1, 2]), len({}), len(b"xy"))
print(repr("a"), repr(1), repr([1, "b"]), repr(None))
print(isinstance(1, int), isinstance(1, str), isinstance(1, (str, int)))
print(isinstance(1, object), isinstance("s", (bool, list)))
print(issubclass(int, bool), issubclass(int, (str, object)))
for args in ((1, int), (int, 1), (int, (int, 1))):
    try:
        issubclass(*args)
    except TypeError:
        print("issubclass", args, "TypeError")
try:
    isinstance(1, 2)
except TypeError:
    print("isinstance TypeError")
