# Values at the ends of the machine word: range lengths, indexes and slices
# of ranges that span nearly the whole word, and the bounds of arguments
# taken as machine words (-2**31 is accepted, one less is an OverflowError).
# The .exp is the firmware's: a range holds machine words, so the three
# ranges beyond the word raise OverflowError where CPython accepts them, and
# three-argument pow() is not supported;
# every other line is what CPython prints.
lo = -2**31
hi = 2**31 - 1
wide = range(lo, hi)
print(len(wide), len(range(hi, lo, -1)), len(range(lo, hi, 2**30)))
print(wide[0], wide[-1], wide[hi - 1], (hi - 1) in wide, hi in wide, lo in wide)
for s in [slice(None, None, 2**30), slice(None, None, -2**30), slice(1, None, 2**31 - 1),
          slice(2**31 + 5, None, 2**31), slice(-2**33, 3), slice(None, None, -2**40),
          slice(-2, 2**60), slice(-3, None)]:
    print(s, list(wide[s]))
small = range(-10, 10, 3)
for s in [slice(None), slice(1, -1), slice(None, None, -1), slice(100, -100, -2),
          slice(2**40, None, -1), slice(-2**40, 2**40, 2), slice(None, None, 2**40),
          slice(None, None, -2**40), slice(3, 1), slice(-1, -3, -1)]:
    print(s, list(small[s]))
print(list(range(hi - 2, hi)), list(range(lo, lo + 2)), list(range(hi, 0, -2**31)), list(range(1, lo, lo)))
print(range(lo, 0).start, range(hi).stop, list(reversed(range(hi - 2, hi))))
for args in [(lo - 1, 0), (0, hi + 1), (0, 1, 2**31)]:
    try:
        range(*args)
    except OverflowError:
        print("OverflowError", args)
try:
    small[::0]
except ValueError as e:
    print("ValueError", e)
# Integers beyond the word where a machine word is required: OverflowError,
# never a wrapped value.
for f in [lambda: [1, 2][2**40], lambda: "ab"[-2**40], lambda: [1] * 2**40, lambda: "ab" * 2**40,
          lambda: bytes(2**40), lambda: chr(2**40), lambda: (1).to_bytes(2**40, "little"), lambda: [1].pop(2**40)]:
    try:
        print(f())
    except (OverflowError, IndexError, MemoryError, ValueError) as e:
        print(type(e).__name__ in ("OverflowError", "IndexError", "MemoryError"))
try:
    pow(2, 10, 7)
except NotImplementedError as e:
    print(e)
