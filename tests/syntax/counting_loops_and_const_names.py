# Language rules particular to this firmware's compiler; the expected output
# is written by hand from the firmware's documented behaviour: a for loop
# over range(...) with a plain name is a counting loop that does not look up
# `range`, dict displays and comprehensions evaluate the value before the
# key, const() names are replaced at compile time (names starting with "_"
# exist only then), errno attributes fold to numbers, upper-case string
# prefixes are not prefixes, and star expressions are only assignment
# targets.
from ostrin import const
import errno

range = lambda *args: ["never used by a counting loop"]
for i in range(3):
    print("counting loop", i)
for i in range(5, 0, -2):
    print("counting down", i)
print("a call to range elsewhere uses the name:", list(range(3)))
del range
n = 0
for i in range(0, 10, 0 + 1):
    n += i
print("step folded to a constant", n)
try:
    for i in range(0, 3, 0):
        pass
except ValueError as e:
    print("zero step goes through range():", e)
for i in range(3):
    i = 10
    print("rebinding the counter does not change the count", i)


def key():
    print("  key evaluated")
    return "k"


def value():
    print("  value evaluated")
    return "v"


print({key(): value()})
print({key(): value() for _ in [0]})

LIMIT = const(10)
_HIDDEN = const(20)
WIDE = const(LIMIT * 4 + 1)
print(LIMIT, WIDE, "LIMIT" in globals(), "_HIDDEN" in globals(), _HIDDEN + 1)
print(errno.ENOENT, errno.EIO, __debug__)
x = 2
for src in ("print(B'x')", "R = 1\nprint(R'x')", "print(U'x')"):
    try:
        exec(src)
    except SyntaxError as e:
        print("upper-case prefix:", e)
for src in ("[*a, 1]", "(*a,)", "(1, *a)"):
    try:
        exec(src, {"a": [1]})
    except SyntaxError as e:
        print(src, "->", e)
print(f"{x!r:>4}|{'s'!s:<3}|", f"{x=}", f"{{{x}}}")
try:
    exec("f'{x = }'")
except SyntaxError as e:
    print("spaces around = in an f-string field:", e)
# A tab advances to the next multiple of eight columns, so it matches eight
# spaces of indentation; eval() and exec() see leading spaces as an indent.
exec("if 1:\n\tprint('tab')\n        print('eight spaces')\n")
try:
    eval(" 3")
except IndentationError as e:
    print("IndentationError:", e)
