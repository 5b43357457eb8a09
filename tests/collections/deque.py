# deque with a maximum length: appends and pops at both ends, discarding at
# the far end when full, indexing, iteration across the wrap of the ring.
from collections import deque

d = deque((), 2)
d.append(1)
d.append(2)
d.append(3)
print(list(d), len(d))
d.appendleft(0)
print(list(d), d[0], d[-1])
print(d.pop(), d.popleft(), len(d), bool(d))

# Filling, draining and refilling many times keeps order across the wrap.
d = deque(range(5), 5)
for i in range(5, 23):
    d.append(i)
    if i % 3 == 0:
        print(d.popleft(), end=" ")
print()
print(list(d), [d[i] for i in range(len(d))], [d[-i] for i in range(1, len(d) + 1)])
for i in range(3):
    d.appendleft(-i)
print(list(d))
while d:
    print(d.pop(), end=" ")
print(len(d))

# The constructor and extend take any iterable; extend discards as append.
d = deque("abcdef", 4)
print(list(d))
d.extend(x * 2 for x in "xy")
print(list(d), "xx" in d, "a" in d)
d.extend(d)
print(list(d))

# Item assignment by index, negative indexes from the right.
d = deque([1, 2, 3], 3)
d.append(4)
d[0] = "first"
d[-1] = "last"
print(list(d), d[1])

# A maximum length of 0 holds nothing.
z = deque((), 0)
z.append(1)
z.appendleft(2)
z.extend(range(10))
print(len(z), bool(z), list(z))

# Iteration is allocation-free and sees the current contents.
d = deque(range(3), 10)
total = 0
for x in d:
    total += x
print(total, sum(d), sorted(d, reverse=True), tuple(d))

# Classes derived from deque.
class Ring(deque):
    def push(self, x):
        self.append(x)
        return len(self)

r = Ring((), 2)
print(r.push(1), r.push(2), r.push(3), list(r), r.popleft(), r[0])
