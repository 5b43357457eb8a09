# Small-integer operators at the edges of the word: results that still fit,
# results that need a big integer, and Python's rounding of // and %.
big = 1073741823  # the largest small integer
small = -1073741824
cases = [(7, 2), (-7, 2), (7, -2), (-7, -2), (0, 5), (5, 1), (-5, -1), (small, -1), (small, 1),
         (big, 2), (big, -1), (46341, 46341), (-46341, 46341), (32768, 32768), (big, big), (small, small)]
for a, b in cases:
    print(a, b, a * b, a // b, a % b, a & b, a | b, a ^ b, a == b, a != b, a < b, a >= b)
x = big
x *= 2
y = small
y //= -1
z = -7
z %= 3
w = 12
w &= 10
w |= 1
w ^= 3
print(x, y, z, w)
for a, b in [(1, 0), (-3, 0)]:
    for op in (lambda: a // b, lambda: a % b):
        try:
            op()
        except ZeroDivisionError as e:
            print(type(e).__name__)
print(1 == 1.0, 2 != 2.0, True == 1, (3 * True), 5 // True, -5 % True)
