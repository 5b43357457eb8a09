# Repeating an empty sequence any number of times is empty at once: the
# count alone must not drive a loop (each line below, ten times over, would
# otherwise copy nothing billions of times).
import array

big = 2**31 - 1
for _ in range(10):
    results = []
    results.append([] * big)
    results.append(big * [])
    x = []
    x *= big
    results.append(x)
    results.append(() * big)
    results.append(b'' * big)
    results.append('' * big)
    results.append(bytearray() * big)
    y = bytearray()
    y *= big
    results.append(y)
    results.append(array.array('i') * big)
    z = array.array('h')
    z *= big
    results.append(z)
print([len(r) for r in results])
print(results[2] is x, results[7] is y, results[9] is z)
