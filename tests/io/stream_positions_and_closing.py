# Expected output written by hand from the firmware's documented behaviour:
# StringIO positions and write counts are in bytes of UTF-8, every seek
# form is allowed on both types (a position below 0 becomes 0), an integer
# argument gives an empty stream, a closed stream raises ValueError
# "I/O operation on closed file" (closing twice is allowed), the streams
# print with their address, and the module holds open, StringIO and BytesIO.
import io

print(io.__name__, sorted(k for k in dir(io) if not k.startswith("_")))
print(io.open is open)

# Counts and positions in bytes.
s = io.StringIO()
print(s.write("wörld"), s.tell(), len(s.getvalue()))
s.seek(3)
print(repr(s.read()))

# Relative seeks on a StringIO; positions below 0 become 0.
s = io.StringIO("0123456789")
print(s.seek(3), s.seek(2, 1), s.seek(-3, 2), repr(s.read()))
print(s.seek(-100, 1), s.seek(-100, 2), repr(s.read(2)))
for args in ((-1,), (0, 3), (2**40,)):
    try:
        s.seek(*args)
        print("no error")
    except (OSError, OverflowError) as e:
        print(type(e).__name__, e.args)

# Positions stop at the largest signed machine word; passing it is
# refused, and writing so far out is more memory than there is.
b = io.BytesIO()
print(b.seek(2**31 - 1))
for op in (lambda: b.seek(1, 1), lambda: b.write(b"x")):
    try:
        op()
        print("no error")
    except (OSError, MemoryError) as e:
        print(type(e).__name__)
print(b.tell(), b.getvalue())

# Construction: nothing, a size, text (borrowed until the first write),
# bytes, any buffer; one argument at most and no keywords.
for arg in ((), (10,), ("text",), (b"raw",), (bytearray(b"buf"),)):
    b = io.BytesIO(*arg)
    print(repr(b.getvalue()), b.tell())
t = "shared"
s = io.StringIO(t)
s.write("S")
print(s.getvalue(), t)
for bad in (lambda: io.StringIO(-1), lambda: io.StringIO("a", "b"), lambda: io.BytesIO(initial=b""),
            lambda: io.BytesIO(1.5)):
    try:
        bad()
        print("no error")
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e.args)

# Text reads check UTF-8: bytes written into a StringIO must form text.
s = io.StringIO()
s.write(b"\xff")
for op in (s.getvalue, lambda: (s.seek(0), s.read())):
    try:
        op()
        print("no error")
    except UnicodeError as e:
        print("UnicodeError", e.args)

# Closing.
s = io.StringIO("x")
print(s.close(), s.close())
for op in (s.getvalue, s.read, lambda: s.write("x"), lambda: s.seek(0), s.tell, s.flush, s.readline):
    try:
        op()
        print("no error")
    except ValueError as e:
        print("ValueError", e.args)
with io.BytesIO(b"abc") as b:
    pass
try:
    b.read()
except ValueError as e:
    print("ValueError", e.args)
try:
    io.BytesIO().__exit__(1, 2)
except TypeError as e:
    print("TypeError", e.args)

# Printed form.
s = io.StringIO()
b = io.BytesIO()
print(repr(s) == "<io.StringIO 0x%x>" % id(s), str(b) == "<io.BytesIO 0x%x>" % id(b))
