# A FAT volume over a block device written in Python, mounted at "/" and at
# "/sd": files, directories, paths and the current directory as programs see
# them on the board. The storage module is the firmware's own, so the
# expected output is written by hand from its documented behaviour (errno
# numbers: 2 ENOENT, 1 EPERM, 17 EEXIST, 20 ENOTDIR, 21 EISDIR, 22 EINVAL,
# 30 EROFS).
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
        f(*args)
        print(what, "ok")
    except Exception as e:
        print(what, type(e).__name__, e.args[0] if e.args else "")


root_dev = RAMBlockDevice(100)
storage.VfsFat.mkfs(root_dev)
root = storage.VfsFat(root_dev)
storage.mount(root, "/")
print(os.listdir("/"), os.getcwd(), os.stat("/"))

with open("/hello.txt", "w") as f:
    print(f.write("hello\n"), f.write("world\n"))
print(repr(open("/hello.txt").read()), open("/hello.txt", "rb").read(3))
st = os.stat("/hello.txt")
print(st[0], st[6], st[7], st[8] == st[9] == st[7])
with open("/hello.txt", "a") as f:
    f.write("again\n")
with open("/hello.txt") as f:
    print([line for line in f])
with open("/hello.txt", "rb") as f:
    f.seek(-6, 2)
    print(f.tell(), f.read(), f.tell())

# Directories, the current directory and relative paths.
os.mkdir("/d1")
os.mkdir("/d1/sub")
os.chdir("d1")
print(os.getcwd(), os.listdir(), os.listdir("sub"))
with open("rel.txt", "w") as f:
    f.write("x")
print(sorted(os.listdir("/d1")), os.stat("/d1/rel.txt")[6])
os.chdir("/d1/sub/../..")
print(os.getcwd())
os.chdir("/..")
print(os.getcwd())
attempt("chdir to nowhere", os.chdir, "/missing")
print(os.getcwd(), os.listdir("d1"))

# Errors of the entry operations.
attempt("mkdir /", os.mkdir, "/")
attempt("mkdir existing", os.mkdir, "/d1")
attempt("remove a directory", os.remove, "/d1/sub")
attempt("rmdir a file", os.rmdir, "/hello.txt")
attempt("open missing", open, "/nope.txt")
attempt("mode rw", open, "/hello.txt", "rw")
attempt("mode rbb", open, "/hello.txt", "rbb")
attempt("mode x on existing", open, "/hello.txt", "x")
attempt("utime 1979", os.utime, "/hello.txt", (315532799, 315532799))
os.utime("/hello.txt", (1600000000, 1600000000))
print(os.stat("/hello.txt")[7])

# rename replaces a file but not a directory.
with open("/b.txt", "w") as f:
    f.write("bb")
os.rename("/hello.txt", "/b.txt")
print(open("/b.txt").read().split(), "hello.txt" in os.listdir("/"))
attempt("rename onto a directory", os.rename, "/b.txt", "/d1")
os.rmdir("/d1/sub")
os.remove("/d1/rel.txt")
os.rmdir("/d1")
print(sorted(os.listdir("/")))

# A second volume mounted below the first.
os.mkdir("/sd")
sd_dev = RAMBlockDevice(64)
storage.VfsFat.mkfs(sd_dev)
sd = storage.VfsFat(sd_dev)
attempt("mount on a missing directory", storage.mount, sd, "/nodir")
storage.mount(sd, "/sd/")
attempt("mount twice", storage.mount, storage.VfsFat(sd_dev), "/sd")
with open("/sd/card.txt", "w") as f:
    f.write("on the card")
print(os.listdir("/sd"), storage.getmount("/sd") is sd, storage.getmount("/") is root)
attempt("rename across volumes", os.rename, "/sd/card.txt", "/card.txt")
attempt("remount below a mount point", storage.remount, "/sd/x")
attempt("mkdir of a mount point", os.mkdir, "/sd")
sd.label = "CARD"
print(sd.label, len(os.statvfs("/sd")), os.statvfs("/sd")[9])
print(storage.getmount("/sd/") is sd)
storage.remount("/sd/", readonly=False)
storage.umount("/sd/")
print(os.listdir("/sd"))
attempt("umount again", storage.umount, "/sd")

# Read-only to Python once the host may write.
storage.remount("/", readonly=True)
print(root.readonly)
attempt("write while read-only", open, "/c.txt", "w")
attempt("mkdir while read-only", os.mkdir, "/e")
storage.remount("/", readonly=False)
print(root.readonly)

# Modules import from the volume.
os.mkdir("/lib")
with open("/lib/greet.py", "w") as f:
    f.write("def hello(name):\n    return 'hi ' + name\n")
import greet
print(greet.hello("there"), greet.__file__)
attempt("erase extended", lambda: storage.erase_filesystem(extended=True))
