# A volume running out of space: a write that fails for lack of room leaves
# the file's size as it was (also after a seek far beyond the end), mkdir
# reports no space (28) rather than a permission error, and seek refuses a
# whence it does not know (22). The storage module is the firmware's own, so
# the expected output is written by hand from the firmware's documented
# behaviour.
import os
import storage


class RAMBlockDevice:
    def __init__(self, blocks):
        self.data = bytearray(blocks * 512)

    def readblocks(self, block, buf):
        start = block * 512
        buf[:] = self.data[start:start + len(buf)]

    def writeblocks(self, block, buf):
        start = block * 512
        self.data[start:start + len(buf)] = buf

    def ioctl(self, op, arg):
        if op == 4:
            return len(self.data) // 512
        if op == 5:
            return 512
        return 0


def attempt(what, f, *args):
    try:
        print(what, "ok", f(*args))
    except OSError as e:
        print(what, "OSError", e.errno)


def free():
    return os.statvfs("/")[3]


dev = RAMBlockDevice(128)
storage.VfsFat.mkfs(dev)
storage.mount(storage.VfsFat(dev), "/")
with open("/small.txt", "wb") as f:
    f.write(b"0123456789")
start_free = free()

# Seeking far beyond the end and then writing: no room for the gap.
with open("/small.txt", "r+b") as f:
    print(f.seek(2**31 - 2), f.tell())
    attempt("write at 2**31 - 2", f.write, b"zz")
print(os.stat("/small.txt")[6], free() == start_free, open("/small.txt", "rb").read())

# A seek beyond the end alone does not grow the file; the write that follows
# fills the gap with zeros.
with open("/small.txt", "r+b") as f:
    f.seek(100)
    print(os.stat("/small.txt")[6], f.tell(), f.read(), f.tell())
print(os.stat("/small.txt")[6])
with open("/small.txt", "r+b") as f:
    f.seek(20)
    print(f.write(b"end"), f.tell())
data = open("/small.txt", "rb").read()
print(len(data), data[:10], data[10:20] == bytes(10), data[20:])

# A write larger than the free space fails whole and keeps the size.
with open("/small.txt", "ab") as f:
    attempt("write past the free space", f.write, b"x" * (os.statvfs("/")[0] * free() + 512))
    print(f.tell())
print(os.stat("/small.txt")[6], free() == start_free)

# Seek positions and whence values.
with open("/small.txt", "rb") as f:
    attempt("seek whence 5", f.seek, 0, 5)
    attempt("seek whence -1", f.seek, 0, -1)
    attempt("seek before the start", f.seek, -1, 1)
    attempt("seek from the end", f.seek, -3, 2)
    print(f.read())

# A closed file refuses every operation, also after a seek beyond its end.
f = open("/small.txt", "r+b")
f.seek(100)
f.close()
attempt("read a closed file", f.read)
attempt("seek a closed file", f.seek, 100)
attempt("write a closed file", f.write, b"x")
print(os.stat("/small.txt")[6])

# Fill the volume, then ask for more.
chunk = b"f" * 512
with open("/fill.bin", "wb") as f:
    try:
        while True:
            f.write(chunk)
    except OSError as e:
        print("fill", e.errno)
print(free())
attempt("mkdir on a full volume", os.mkdir, "/more")
attempt("create an empty file", lambda: open("/empty.txt", "w").close())
os.remove("/fill.bin")
attempt("mkdir with room", os.mkdir, "/more")
print(sorted(os.listdir("/")))
