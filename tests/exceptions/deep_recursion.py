# Recursion deeper than the board's stacks ends in RuntimeError and the
# program carries on. Nested printing and __repr__ recurse in the machine
# stack and meet its depth check; Python calls meet either the Python stack's
# limit ("pystack exhausted") or the machine stack's check, whichever comes
# first on the CPU at hand (the PC's frames are larger than the Cortex-M4's),
# so for them only the type is printed.
# The expected output is written by hand from the firmware's documented
# behaviour (RuntimeError and its message, where standard Python has
# RecursionError).
nested = []
for i in range(2000):
    nested = [nested]
try:
    repr(nested)
except RuntimeError as e:
    print("nested repr:", type(e).__name__, e)


class Node:
    def __init__(self, inner):
        self.inner = inner

    def __repr__(self):
        return "Node(%r)" % (self.inner,)


chain = None
for i in range(1000):
    chain = Node(chain)
try:
    repr(chain)
except RuntimeError as e:
    print("__repr__ chain:", type(e).__name__, e)


def down(n):
    return down(n + 1) + 1


try:
    down(0)
except RuntimeError as e:
    print("calls:", type(e).__name__)


def through_builtin(n):
    return sorted([n, n + 1], key=through_builtin)


try:
    through_builtin(0)
except RuntimeError as e:
    print("calls through sorted:", type(e).__name__)

print("after all", sum(range(10)))
