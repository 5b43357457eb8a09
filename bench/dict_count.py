# Dictionary-heavy counting: word frequencies with get and in, integer keys,
# tuple keys, iteration over items, deletion and re-insertion.
import sys

N = int(sys.argv[1]) if len(sys.argv) > 1 else 300000

WORDS = ("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu "
         "nu xi omicron pi rho sigma tau upsilon phi chi psi omega").split()


def count_words(n):
    counts = {}
    nw = len(WORDS)
    for i in range(n):
        w = WORDS[(i * 7 + i // 3) % nw]
        counts[w] = counts.get(w, 0) + 1
    return counts


def int_keys(n):
    d = {}
    for i in range(n):
        k = (i * 2654435761) % 1009
        if k in d:
            d[k] += 1
        else:
            d[k] = 1
    for k in list(d):
        if d[k] % 2:
            del d[k]
    return len(d), sum(d.values())


def tuple_keys(n):
    grid = {}
    for i in range(n // 4):
        grid[(i % 50, i % 37)] = i
    total = 0
    for (x, y), v in grid.items():
        total += x * y + v
    return len(grid), total


counts = count_words(N)
top = sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))[:3]
print("dict_count", N, top, int_keys(N), tuple_keys(N))
