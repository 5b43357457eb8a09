# Generator pipelines: chained generators, generator expressions feeding
# sum/max, yield from, and send.
import sys

N = int(sys.argv[1]) if len(sys.argv) > 1 else 400000


def numbers(n):
    for i in range(n):
        yield i


def squares(it):
    for x in it:
        yield x * x


def evens(it):
    for x in it:
        if x % 2 == 0:
            yield x


def chunks(it, size):
    buf = []
    for x in it:
        buf.append(x)
        if len(buf) == size:
            yield buf
            buf = []
    if buf:
        yield buf


def flatten(chunked):
    for c in chunked:
        yield from c


def accumulator():
    total = 0
    while True:
        x = yield total
        total += x


def pipeline(n):
    s = 0
    for x in flatten(chunks(evens(squares(numbers(n))), 16)):
        s += x % 1000
    m = max(x % 997 for x in numbers(n))
    acc = accumulator()
    next(acc)
    for i in range(n // 4):
        last = acc.send(i)
    return s, m, last


print("generators", N, pipeline(N))
