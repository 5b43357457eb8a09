# Arbitrary-precision integers: factorials, powers, digits of e by a spigot
# on big integers, Fibonacci by doubling, and conversion to text.
import sys

N = int(sys.argv[1]) if len(sys.argv) > 1 else 300


def factorial(n):
    r = 1
    for i in range(2, n + 1):
        r *= i
    return r


def fib_pair(n):
    if n == 0:
        return 0, 1
    a, b = fib_pair(n // 2)
    c = a * (2 * b - a)
    d = a * a + b * b
    if n % 2:
        return d, c + d
    return c, d


def e_digits(n):
    # e = sum 1/k!, scaled by 10**n
    scale = 10 ** (n + 5)
    term = scale
    total = 0
    k = 1
    while term:
        total += term
        term //= k
        k += 1
    return str(total)[:n]


def run(n):
    f = factorial(n)
    s = str(f)
    digit_sum = sum(int(ch) for ch in s)
    fib = fib_pair(n * 20)[0]
    p = pow(3, n * 5) % (10 ** 30 + 57)
    mixed = (f >> 100) ^ (fib & ((1 << 400) - 1)) | 12345
    return len(s), digit_sum, fib % 1000000007, p, mixed % 999983, e_digits(n)[-20:]


check = 0
for i in range(N):
    last = run(300 + 25 * (i % 40))
    check = (check + last[1]) % 1000003
print("bigint", N, last, check)
