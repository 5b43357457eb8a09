# Recursion: naive Fibonacci, Ackermann-style recursion kept shallow, tree
# building and walking, and mutual recursion.
import sys

N = int(sys.argv[1]) if len(sys.argv) > 1 else 30


def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


def make_tree(depth):
    if depth == 0:
        return None
    return (make_tree(depth - 1), depth, make_tree(depth - 1))


def tree_sum(t):
    if t is None:
        return 0
    left, v, right = t
    return tree_sum(left) + v + tree_sum(right)


def is_even(n):
    return True if n == 0 else is_odd(n - 1)


def is_odd(n):
    return False if n == 0 else is_even(n - 1)


def hanoi(n, a, b, c):
    if n == 0:
        return 0
    return hanoi(n - 1, a, c, b) + 1 + hanoi(n - 1, c, b, a)


def run(n):
    f = fib(n)
    t = 0
    for _ in range(n // 4):
        t += tree_sum(make_tree(10))
    e = sum(1 for i in range(n * 40) if is_even(i % 20))
    h = hanoi(n // 2 + 4, 1, 2, 3)
    return f, t, e, h


print("recursion", N, run(N))
