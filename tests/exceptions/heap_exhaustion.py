# Running out of heap raises MemoryError, which a program can catch and
# recover from; an exception raised while the heap is full still gets its
# arguments and context. The expected output is written by hand from the
# firmware's documented behaviour (the board's heap size and its message
# text; deep recursion meets the depth limit before the heap runs out).
import gc
# The heap fills in 1 KiB steps, so the request that fails leaves room for
# the exception's message and the handler's names wherever the heap's last
# free blocks happen to lie on the CPU at hand.
hold = []
try:
    while True:
        hold.append([0] * 256)
except MemoryError as e:
    n = len(hold)
    hold = None
    gc.collect()
    print("MemoryError caught after", n > 10, type(e).__name__, e.args[0][:24] if e.args else "no args")


def recurse_alloc(depth):
    x = [depth] * 32
    return recurse_alloc(depth + 1) + x


try:
    recurse_alloc(0)
except (MemoryError, RuntimeError) as e:
    print("deep allocating recursion:", type(e).__name__)
hold = []
def fill():
    try:
        while True:
            hold.append("x" * 100 + str(len(hold)))
    except MemoryError:
        raise ValueError("while full")
try:
    fill()
except ValueError as e:
    print("raised while the heap was full:", e.args, type(e.__context__).__name__)
hold = None
gc.collect()
print("recovered", len([0] * 1000))
