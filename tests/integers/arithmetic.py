# Arbitrary-precision arithmetic: promotion and demotion at the ends of the
# small range, floor division and modulo signs, powers, shifts and bitwise
# operations on negative numbers as infinite two's complement.
# The .exp is the firmware's: division errors read "division by zero", and
# conversions to float are single precision (30 bits kept in the object);
# every other line is what CPython prints.
a = 2**30
print(a, a - 1, -a, -(-a), abs(-a), type(a - 1).__name__, (a * 2) // 2 - 1)
print(1 << 31, 1 << 100, 2**40, -5 >> 100, -1 >> 100, (1 << 100) >> 99, -(1 << 100) >> 99)
big = 12345678901234567890123
for x, y in [(7, 2), (-7, 2), (7, -2), (-7, -2), (big, 97), (-big, 97), (big, -97), (-big, -97),
             (big, big // 3), (-big, 10**30), (10**30, -big), (2**64, 2**32), (-(2**64), 2**32 + 1)]:
    print(x // y, x % y, divmod(x, y), x - (x // y) * y == x % y)
print(big * big, big * -big, -big * -big, big + (-big), big - big, (big * big) // big == big)
print(3**100, (-3)**101, 2**-1, 10**20 // 10**10, pow(7, 0), pow(0, 0), (-2)**63)
print(~(2**40), ~(-(2**40)), (-2**40) & 0xFFFF, (-1) ^ (2**40), (-2**40) | 1, (2**70 - 1) & -2**35)
print((-big) & big, (-big) | big, (-big) ^ big, big & -1 == big, -big | 0 == -big)
print((2**100 + 1) & (2**100 - 1), (2**100) ^ (2**100), -2**100 >> 1, -(2**100 + 1) >> 1)
print(10**50 < 10**51, -10**50 < -10**49, 10**50 == 10**50, 2**30 == 2**30, 2**40 > 2**40 - 1)
print(hash(2**40) == hash(2**40), hash(-2**40) == -hash(2**40), {2**40: 1}[2**40])
print((2**40).bit_length(), (-2**40).bit_length(), (2**30 - 1).bit_length(), (-2**30).bit_length(), (0).bit_length())
print(int(2.9), int(-2.9), int(1e10), int(-1e10), int(2.0**62) == 2**62, float(2**40), float(-(2**100)))
print(-(-2**30) == 2**30, sum([2**31] * 4), max(2**40, 2**39), min(-2**40, 3))
for op in [lambda: 1 // 0, lambda: big % 0, lambda: divmod(big, 0), lambda: big / 0, lambda: 1 << -1,
           lambda: big >> -1, lambda: 0 ** -1]:
    try:
        op()
    except (ZeroDivisionError, ValueError) as e:
        print(type(e).__name__, e)
