# The importer's own texts, and module paths too long for its path buffer;
# the expected output is written from the firmware's documented behaviour.
import sys


def show(name, level=0):
    try:
        __import__(name, None, None, None, level)
    except Exception as e:
        print(type(e).__name__ + ":", e)


show("no_such_module")
show("a.b")
show("x", 1)
show("", 0)
show("x", -1)
sys.path = ["/" + "d" * 120]
show("long_path_module")
sys.path = ["/lib"]
show("m" * 100)
import errno
print(str(OSError(errno.EROFS)))
print(str(OSError(errno.EBADF)))
print(str(OSError(errno.EPERM)))
