# max and min: one iterable or several arguments, key and default.
print(max([3, 1, 2]), min([3, 1, 2]))
print(max(3, 1, 2), min(3, 1, 2))
print(max([], default=0), min([], default=None))
print(max(1, 2, key=lambda v: -v), min(1, 2, key=lambda v: -v))
print(max([(1, "b"), (1, "a")], key=lambda t: t[0]))
print(min([(1, "b"), (1, "a")], key=lambda t: t[0]))
for name, f in (("max", max), ("min", min)):
    try:
        f([])
    except ValueError:
        print(name, "of nothing: ValueError")
