# round() of integers to negative places: ties to the even multiple, and a
# place count far beyond the number's digits gives 0 without building the
# power of ten (down to the smallest machine word, -2**31).
for x in (5, -5, 15, 25, -25, 12345, 499, 500, 501, -501, 2**100, -2**100,
          10**20 + 5 * 10**19, 10**30 // 2, 10**30 // 2 + 1, True):
    print(x, [round(x, p) for p in (-1, -2, -3, -10, -29, -30, -31, -40)])

# Around the point where the digits run out: halves and their neighbours.
for p in range(1, 25):
    half = 10**p // 2
    print(p, round(half - 1, -p), round(half, -p), round(half + 1, -p),
          round(3 * half, -p), round(-(half + 1), -p), round(2**(3 * p + 2), -p) > 0)

# (CPython gives the same answers but builds 10**(2**31) to reach them; the
# expected lines were made with 2**16 in place of 2**31 and 2**30.)
for x in (0, 7, -7, 2**30, -2**40, 10**50):
    print(round(x, -2**31), round(x, -2**31 + 1), round(x, -2**30), round(x, 2**30))
