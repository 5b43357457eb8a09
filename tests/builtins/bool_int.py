# bool is a subclass of int: isinstance, issubclass, the int methods on
# False and True, and integer arithmetic that keeps bool results only for
# the bitwise operators between two bools.
print(isinstance(True, int), isinstance(False, int), issubclass(bool, int), isinstance(1, bool))
print(isinstance(True, (str, int)), issubclass(bool, (int, str)), type(True) is bool)
print(True.bit_length(), False.bit_length(), True.to_bytes(2, "little"), False.to_bytes(1, "big"))
print(True + True, True * 3, -True, ~True, True / 2, True // 1, True % 2, True ** 2, True << 3)
print(True & 3, True | 2, True ^ 1, abs(True), +True, 10 - True, 2 ** 40 * True, True + 0.5)
print(True & True, True | False, True ^ True, type(True & True).__name__, type(True & 1).__name__)
print(hash(True), hash(False), {1: "one"}[True], {True: "t"}[1], {True: 1, 1: 2})
print(sum([True, True, False]), sorted([True, 0, -1, 2]), max(True, 0), [10, 20][True], "ab" * True)
print("%d %x %s" % (True, True, False), divmod(True, 2), int(True), float(False), round(True), round(False, -1))
