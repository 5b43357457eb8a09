# hex, oct and bin: the prefix follows the sign, big integers included.
for v in (0, 1, 5, 255, -255, 2 ** 40, -(2 ** 40), True):
    print(hex(v), oct(v), bin(v))
for bad in (1.5, "7", None):
    try:
        hex(bad)
    except TypeError:
        print("TypeError for", type(bad).__name__)
