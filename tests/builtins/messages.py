# The firmware's own error texts for the built-in functions; the expected
# output is written from the firmware's documented behaviour (standard Python
# words several of these differently, and has a 3-argument pow).
def show(f, *args):
    try:
        f(*args)
    except Exception as e:
        print(type(e).__name__ + ":", e)


show(max, [])
show(min, ())
show(pow, 2, 3, 5)
show(chr, 0x110000)
show(ord, "ab")
show(ord, b"")
show(issubclass, 1, int)
show(issubclass, int, 1)
show(getattr, 1, "nope")
