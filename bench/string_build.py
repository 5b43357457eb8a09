# Building text: concatenation in loops, join over generated pieces,
# %-formatting, str() of numbers, slicing of the result.
import sys

N = int(sys.argv[1]) if len(sys.argv) > 1 else 150000


def build_concat(n):
    s = ""
    for i in range(n):
        s += str(i % 10)
        if len(s) > 200:
            s = s[100:]
    return s


def build_join(n):
    total = 0
    tail = ""
    for start in range(0, n, 500):
        parts = []
        for i in range(start, min(start + 500, n)):
            parts.append("%d:%s" % (i, "x" * (i % 7)))
        tail = ",".join(parts)
        total += len(tail)
    return total, tail[-12:]


def build_format(n):
    total = 0
    for i in range(n):
        line = "item {} of {}: {!r}".format(i, n, "v" + str(i))
        total += len(line)
    return total


a = build_concat(N)
b = build_join(N)
c = build_format(N)
print("string_build", N, len(a), a[:10], b, c)
