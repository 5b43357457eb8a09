# Expressions the parser folds to constants must give the same values as at
# run time, and the ones it must not fold (division by zero, complex
# results, inverting a float, operands that are not numbers) still behave
# as usual; and/or/not with constant operands keep their short-circuit
# results.

print(2 ** 10 - 1, 2 ** -1, -(2 ** 30), 1 << 100, (1 << 100) >> 99, 7 // 2 * 2, 7 % 3 ** 2)
try:
    print(1 / 0)
except ZeroDivisionError:
    print("1 / 0 raised at run time")
print(1j * 1j, 3 * "ab", "ab" * 2, 0 or 0.0 or "", 1 or undefined, not 0, not 1.5)
try:
    print(~1.5)
except TypeError:
    print("~ on a float raised at run time")
print(-2 ** 2, (-2) ** 2, 2 ** 3 ** 2, -(-3), +5, --5, ~~5, 0x7fffffff + 1, -0x80000000 - 1)
print(10 // -3, -10 // 3, 10 % -3, -10 % 3, 2 ** 62, 2 ** 64 // 3, 1e308 * 10 if False else 0)
print(0 and x, (0 or 1) and 2, 5 & 3 | 4 ^ 1, 1 < 2 == 2, (1, 2) == (1, 2))
print(1 if 1 else undefined, 0 if 0 else "else branch")
x = 3
print(x * 2 ** 2, (x + 1) * 2, 2 * x + 1, x - 1 - 1)
