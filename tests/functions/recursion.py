# Runaway recursion ends in a RuntimeError that the program can catch (the
# Python stack or the machine stack runs out first, whichever is smaller),
# and the interpreter goes on normally afterwards.


def runaway(n):
    return runaway(n + 1)


for attempt in range(3):
    try:
        runaway(0)
    except RuntimeError:
        print("caught RuntimeError")


def countdown(n):
    return 0 if n == 0 else 1 + countdown(n - 1)


print(countdown(20))


def runaway_in_generator():
    yield from runaway_in_generator()


try:
    list(runaway_in_generator())
except RuntimeError:
    print("caught RuntimeError from generators")
