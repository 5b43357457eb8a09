# Integers from text in every base, to and from bytes, and the errors of
# bad text, bad bases and values that do not fit.
# The .exp is the firmware's: its messages ("invalid syntax for integer with
# base %d", "base must be 2-36"), and "_" is skipped anywhere among the
# digits, so "_1" and "1__2" parse; every other line is what CPython prints.
for text, base in [("0x1f", 16), ("0x1f", 0), ("0o17", 0), ("0b101", 0), ("0B11", 2), ("000", 0),
                   (" 1_000 ", 10), ("-42", 10), ("+7", 0), ("zz", 36), ("Zz", 36), ("777", 8),
                   ("123456789012345678901234567890", 10), ("-ffffffffffffffffffff", 16), ("1_0", 0),
                   ("\t12\n", 0), ("-0", 10), ("1" * 40, 2)]:
    print(repr(text), base, int(text, base))
for text, base in [("0x1f", 10), ("010", 0), ("", 10), ("  ", 10), ("1 2", 10), ("_1", 10), ("1__2", 0),
                   ("12a", 10), ("0x", 16), ("-", 10), ("9", 8), ("1.5", 10)]:
    try:
        print(int(text, base))
    except ValueError as e:
        print("ValueError", repr(text), e)
for base in [1, 37, -1]:
    try:
        int("1", base)
    except ValueError as e:
        print("ValueError", e)
print(int(b"42"), int(bytearray(b" 7 ")), int("  -12  "), int(True), int())
print((255).to_bytes(1, "big"), (1).to_bytes(4, "little"), (2**40).to_bytes(6, "big"), (0).to_bytes(0, "big"))
print((-1).to_bytes(2, "little", signed=True), (-2**40).to_bytes(6, "little", signed=True), (127).to_bytes(1, "big", signed=True))
print(int.from_bytes(b"\x01\x00", "little"), int.from_bytes(b"\x01\x00", "big"), int.from_bytes(b"\xff" * 9, "big"), int.from_bytes(b"", "big"))
for n in [0, 1, 255, 2**31 - 1, 2**31, 2**64 - 1, 2**100 + 12345]:
    length = (n.bit_length() + 7) // 8
    for order in ("little", "big"):
        assert int.from_bytes(n.to_bytes(length, order), order) == n
print("round trips ok")
for f in [lambda: (256).to_bytes(1, "big"), lambda: (-1).to_bytes(2, "big"), lambda: (128).to_bytes(1, "big", signed=True),
          lambda: (-129).to_bytes(1, "big", signed=True), lambda: (2**40).to_bytes(5, "little"), lambda: (1).to_bytes(-1, "big"),
          lambda: (1).to_bytes(1, "middle")]:
    try:
        print(f())
    except (OverflowError, ValueError) as e:
        print(type(e).__name__)
for f in [lambda: int(float("nan")), lambda: int(float("inf")), lambda: int(float("-inf")), lambda: int([]), lambda: int("1", 10.0)]:
    try:
        f()
    except (ValueError, OverflowError, TypeError) as e:
        print(type(e).__name__)
print(str(-10**30), repr(10**25), hex(2**70), oct(-2**40), bin(2**33 + 1), "%x" % (2**65), "%d" % -2**40)
print("{:,}".format(1234567), "{:,}".format(-10**12), "{:_x}".format(2**40 - 1), "{:#b}".format(-5), "{:>30}".format(2**80))
