# A path holding a zero byte is refused with ValueError before any volume
# sees it: the FAT engine reads paths as zero-terminated text, so
# '/code.py\x00.txt' would otherwise open /code.py, '/keep.py\x00.bak'
# remove /keep.py and '/dd\x00ee' make /dd. Every way in is tried: os,
# storage, open, the volume's own methods and import. The expected output
# is written by hand from the firmware's documented behaviour.
import os
import storage
import sys
import supervisor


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


dev = RAMBlockDevice(100)
storage.VfsFat.mkfs(dev)
vol = storage.VfsFat(dev)
storage.mount(vol, "/")
os.mkdir("/lib")
os.mkdir("/pkg")
os.mkdir("/sd")
for name, text in [("/code.py", "print('code.py ran')\n"), ("/keep.py", "KEEP = 1\n"),
                   ("/mod.py", "print('mod imported')\n"), ("/lib/mod2.py", "print('mod2 imported')\n"), ("/pkg/__init__.py", "print('pkg imported')\n")]:
    with open(name, "w") as f:
        f.write(text)
listing = sorted(os.listdir("/"))
card_dev = RAMBlockDevice(64)
storage.VfsFat.mkfs(card_dev)
card = storage.VfsFat(card_dev)

cases = [
    ("open", lambda: open("/code.py\x00.txt")),
    ("open for writing", lambda: open("/keep.py\x00.bak", "w")),
    ("open bytes path", lambda: open(b"/code.py\x00.txt")),
    ("open mode", lambda: open("/code.py", "r\x00w")),
    ("os.remove", lambda: os.remove("/keep.py\x00.bak")),
    ("os.unlink", lambda: os.unlink("/keep.py\x00.bak")),
    ("os.mkdir", lambda: os.mkdir("/dd\x00ee")),
    ("os.rmdir", lambda: os.rmdir("/lib\x00x")),
    ("os.rename from", lambda: os.rename("/keep.py\x00x", "/moved.py")),
    ("os.rename to", lambda: os.rename("/keep.py", "/moved.py\x00x")),
    ("os.stat", lambda: os.stat("/code.py\x00x")),
    ("os.statvfs", lambda: os.statvfs("/\x00x")),
    ("os.listdir", lambda: os.listdir("/lib\x00x")),
    ("os.chdir", lambda: os.chdir("/lib\x00x")),
    ("os.utime", lambda: os.utime("/code.py\x00x", (1600000000, 1600000000))),
    ("storage.mount", lambda: storage.mount(card, "/sd\x00x")),
    ("storage.umount", lambda: storage.umount("/\x00x")),
    ("storage.remount", lambda: storage.remount("/\x00x", readonly=False)),
    ("storage.getmount", lambda: storage.getmount("/\x00x")),
    ("volume open", lambda: vol.open("/code.py\x00.txt", "r")),
    ("volume remove", lambda: vol.remove("/keep.py\x00.bak")),
    ("volume mkdir", lambda: vol.mkdir("/dd\x00ee")),
    ("volume rmdir", lambda: vol.rmdir("/lib\x00x")),
    ("volume rename", lambda: vol.rename("/keep.py\x00x", "/moved.py")),
    ("volume stat", lambda: vol.stat("/code.py\x00x")),
    ("volume statvfs", lambda: vol.statvfs("/\x00x")),
    ("volume ilistdir", lambda: vol.ilistdir("/lib\x00x")),
    ("volume chdir", lambda: vol.chdir("/lib\x00x")),
    ("volume utime", lambda: vol.utime("/code.py\x00x", (1600000000, 1600000000))),
    ("import a module", lambda: __import__("mod\x00x")),
    ("import a package", lambda: __import__("pkg\x00x")),
    ("import through sys.path", lambda: (sys.path.insert(0, "/lib\x00x"), __import__("mod2"))),
    ("next code file", lambda: supervisor.set_next_code_file("/code.py\x00.txt")),
    ("next code directory", lambda: supervisor.set_next_code_file("/code.py", working_directory="/lib\x00x")),
]
for what, action in cases:
    try:
        action()
        print(what, "accepted")
    except ValueError as e:
        print(what, "ValueError", e)
    except Exception as e:
        print(what, type(e).__name__, e)
    if sys.path and "\x00" in sys.path[0]:
        sys.path.pop(0)

# Nothing was read, made, moved or removed.
print(sorted(os.listdir("/")) == listing, os.getcwd(), sorted(os.listdir("/lib")))
print(open("/keep.py").read().strip())
# Paths without a zero byte still work.
__import__("mod")
os.mkdir("/dd")
print("dd" in os.listdir("/"))
