# List-heavy work: append and pop as a stack, insertion into sorted lists,
# slicing, sort with a key, comprehensions, index and count, reversal.
import sys

N = int(sys.argv[1]) if len(sys.argv) > 1 else 80000


def stack_work(n):
    stack = []
    total = 0
    for i in range(n):
        stack.append(i)
        stack.append(i * 3)
        if i % 3 == 0:
            total += stack.pop() - stack.pop()
        if len(stack) > 1000:
            total += sum(stack[-10:])
            del stack[500:]
    return total, len(stack)


def sorted_insert(n):
    data = []
    x = 12345
    for _ in range(n // 20):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        v = x % 10007
        lo, hi = 0, len(data)
        while lo < hi:
            mid = (lo + hi) // 2
            if data[mid] < v:
                lo = mid + 1
            else:
                hi = mid
        data.insert(lo, v)
    return data[0], data[len(data) // 2], data[-1]


def transforms(n):
    base = [(i * 7919) % 1000 for i in range(n // 10)]
    squares = [x * x for x in base if x % 2]
    base.sort(key=lambda v: (v % 10, v))
    rev = base[::-1]
    window = sum(max(base[i:i + 5]) for i in range(0, len(base) - 5, 5))
    return squares[:3], rev[:3], window, base.count(500), base.index(base[-1])


def matrix(n):
    size = 30
    a = [[(i + j) % 7 for j in range(size)] for i in range(size)]
    b = [[(i * j) % 5 for j in range(size)] for i in range(size)]
    c = [[0] * size for _ in range(size)]
    for _ in range(max(1, n // 20000)):
        for i in range(size):
            ai = a[i]
            ci = c[i]
            for j in range(size):
                s = 0
                for k in range(size):
                    s += ai[k] * b[k][j]
                ci[j] = s
    return sum(sum(row) for row in c)


print("list_ops", N, stack_work(N * 10), sorted_insert(N), transforms(N), matrix(N * 10))
