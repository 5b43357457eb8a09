# Floats with floats and small integers on the right (values exact in single
# precision), division by zero, NaN and infinity in comparisons; indexing of
# lists and tuples from both ends and past them.
a = 1.5
for b in (0.25, 2, -3, 0.0, 0):
    print(a + b, a - b, a * b, a < b, a > b, a <= b, a >= b, a == b, a != b)
    try:
        print(a / b)
    except ZeroDivisionError:
        print("ZeroDivisionError")
x = 2.5
x += 1
x -= 0.5
x *= 4
x /= 8
print(x, 3 + 0.5, 3 * 0.5, 7 / 2, 2 ** 0.5 > 1.414)
nan = float("nan")
inf = float("inf")
print(nan < 1.0, nan > 1, nan == nan, nan != nan, inf > 10 ** 6, -inf < -1, inf - inf != inf - inf)
items = [10, 20, 30]
t = (1, 2, 3)
print(items[0], items[-1], items[-3], t[1], t[-2])
for seq in (items, t):
    for i in (3, -4):
        try:
            seq[i]
        except IndexError:
            print("IndexError", type(seq).__name__, i > 0)
items[-1] = 33
items[0] += 1
print(items)
try:
    t[0] = 5
except TypeError:
    print("TypeError")


class L(list):
    def __getitem__(self, i):
        return "sub" + str(i)


print(L([1, 2])[0], [5, 6][True], (7, 8)[False])
del items[0]
del items[-1]
print(items)
