# Indexing by character, slices with step 1, iteration and len of str and bytes.

s = "héllo wörld"
print(len(s), len(s.encode()))
print(s[0], s[1], s[-1], s[-5], s[7])
for i in (0, 1, 2, 6, 7, 10, -1, -11):
    print(i, s[i])
print(s[True])

# Slices clamp out-of-range bounds; a stop before the start gives "".
for a, b in ((1, 3), (0, 100), (-4, None), (None, -3), (5, 2), (-100, 2), (20, 30), (3, 3)):
    print(repr(s[a:b]))
print(s[:] == s, s[0:None:1])

b = b"\x00az\xff"
print(len(b), b[0], b[1], b[-1], b[1:3], b[10:], b[:-1])

# Iteration yields one-character strings and integers; nested loops over
# the same string keep their own positions.
print([c for c in "aé€\U0001F600z"])
print(list(b), sum(b))
pairs = []
for x in "ab":
    for y in "ab":
        pairs.append(x + y)
print(pairs)
it = iter("xé")
print(next(it), next(it))
try:
    next(it)
except StopIteration:
    print("end")

# Repetition and concatenation.
print(repr("ab" * 0), repr(b"ab" * -1), "ab" * 3, 2 * "é", b"x" * 2)
print("" + "a", "a" + "", repr("" + ""))

# Index errors.
for i in (11, -12, 1000):
    try:
        s[i]
    except IndexError as e:
        print("IndexError", e)
try:
    b[4]
except IndexError:
    print("IndexError for bytes")
