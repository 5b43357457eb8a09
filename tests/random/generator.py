# Expected output written from the firmware's documented behaviour: the
# generator is the device's own (yasmarang), not standard Python's, so the
# numbers after seed() were worked out with an independent model of its
# step, and the messages are the firmware's.
import random


def show(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, repr(e.args))


random.seed(1)
print("seed 1", [random.getrandbits(32) for _ in range(4)])
random.seed(1)
print("again", [random.getrandbits(32) for _ in range(4)])
random.seed(1)
print("low bits", [random.getrandbits(k) for k in (1, 8, 16, 31)])
random.seed(0x1_2345_6789)  # truncated to 32 bits
first = random.getrandbits(32)
random.seed(0x2345_6789)
print("truncated seed", first == random.getrandbits(32))

random.seed(3)
print("randrange after seed 3", [random.randrange(10, 0, -3) for _ in range(8)])
random.seed(3)
print("random after seed 3", ["%.5f" % random.random() for _ in range(2)])

show("getrandbits(0)", lambda: random.getrandbits(0))
show("getrandbits(33)", lambda: random.getrandbits(33))
show("getrandbits(-1)", lambda: random.getrandbits(-1))

# Every draw lies in its range and every value of a small range turns up.
random.seed(7)
seen = set(random.randrange(10, 0, -3) for _ in range(200))
print("randrange(10, 0, -3)", sorted(seen))
seen = set(random.randint(-2, 2) for _ in range(200))
print("randint(-2, 2)", sorted(seen))
print("randrange(5)", sorted(set(random.randrange(5) for _ in range(200))))
print("randrange(3, 9, 2)", sorted(set(random.randrange(3, 9, 2) for _ in range(200))))
print("choice", sorted(set(random.choice("xyz") for _ in range(100))))
print("choice of tuple", random.choice((42,)))
floats = [random.random() for _ in range(500)]
print("random in [0, 1)", all(0 <= f < 1 for f in floats))
u = [random.uniform(-3, -1) for _ in range(200)]
print("uniform in [-3, -1]", all(-3 <= f <= -1 for f in u))

show("randrange(0, 10, -1)", lambda: random.randrange(0, 10, -1))
show("randrange(5, 5)", lambda: random.randrange(5, 5))
show("randrange(0)", lambda: random.randrange(0))
show("randrange(1, 5, 0)", lambda: random.randrange(1, 5, 0))
show("randint(2, 1)", lambda: random.randint(2, 1))
show("choice([])", lambda: random.choice([]))
show("randint(7, 7)", lambda: random.randint(7, 7))
