# Expected output written from the firmware's documented behaviour: the two
# monotonic clocks read the board's tick (monotonic() a single-precision
# float of seconds, monotonic_ns() an integer of nanoseconds), and a sleep
# lasts at least what it was asked.
import time

a = time.monotonic_ns()
s = time.monotonic()
b = time.monotonic_ns()
print(type(a).__name__, type(s).__name__, a <= b)
# Both clocks count from the same start.
print(abs(s * 1000 - b // 1000000) < 2000)
before = time.monotonic_ns()
time.sleep(0.05)
print(time.monotonic_ns() - before >= 50000000)
print(time.sleep(0), time.sleep(0.0004))
