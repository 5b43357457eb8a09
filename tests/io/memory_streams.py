# io.StringIO and io.BytesIO: writing, reading, lines, seeking, getvalue,
# closing and use as a context manager.
import io

s = io.StringIO()
print(s.write("hello\n"), s.write("world\n"), s.write(""), s.tell())
print(repr(s.getvalue()))
print(s.seek(0), repr(s.read(3)), repr(s.read(4)), s.tell())
print(repr(s.readline()), repr(s.readline()), repr(s.read()))
s.seek(0)
print(s.readlines())
s.seek(0)
print([line for line in s])
s.seek(0, 2)
s.write("end")
print(repr(s.getvalue()), s.tell())

# Overwriting in the middle keeps the rest.
s = io.StringIO("abcdef")
print(repr(s.read(2)), s.tell())
s.write("XY")
print(repr(s.getvalue()), repr(s.read()))
s.seek(1)
s.write("-")
print(repr(s.getvalue()), s.tell())

# Initial text is readable from position 0 and survives changes of a copy.
text = "line one\nline two\nlast"
s = io.StringIO(text)
print(s.readlines(), text)
s.seek(0)
s.write("LINE")
print(repr(s.getvalue()), text)

# Seeking relative to the position and the end.
s = io.BytesIO(b"0123456789")
print(s.seek(3), s.seek(2, 1), s.seek(-3, 2), repr(s.read()))
print(s.seek(-1, 1), repr(s.read(2)), s.seek(0, 2), repr(s.read()))
print(s.seek(15), s.write(b""), s.getvalue(), s.tell())
print(s.seek(20), s.read(), s.write(b"!"), s.getvalue())

# BytesIO works with bytes and any buffer.
b = io.BytesIO(b"ab\ncd")
print(b.readline(), b.readline(), b.readline(), b.read())
b.seek(0)
print(list(b))
b = io.BytesIO()
print(b.write(b"\x00\xff"), b.write(bytearray(b"xy")), b.getvalue(), b.tell())
b.seek(1)
print(b.read(2), b.read(10), b.read(), b.read(0))
b = io.BytesIO(bytearray(b"copy"))
print(b.getvalue(), b.read())
buf = bytearray(3)
b.seek(1)
print(b.readinto(buf), buf)

# read with a size counts characters of a StringIO.
s = io.StringIO("aéb€c")
print(repr(s.read(2)), repr(s.read(2)), repr(s.read(5)), repr(s.read(1)))

# Context manager.
with io.StringIO() as s:
    s.write("inside")
    print(s.getvalue())
with io.BytesIO(b"data") as b:
    print(b.read(2))

# Classes derived from the streams, also as print targets.
class Log(io.StringIO):
    def lines(self):
        return self.getvalue().splitlines()

log = Log()
print("first", 1, file=log)
print("second", file=log, end="!\n")
log.write("third\n")
print(log.lines(), log.tell())
log.seek(0)
print([line for line in log])

class Raw(io.BytesIO):
    pass

r = Raw(b"12\n34")
print(r.readline(), r.read(), r.getvalue())
