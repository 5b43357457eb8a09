# Importing built-in modules: the same module object each time, dotted
# attribute access, and "from" imports.
import sys
import gc
import math
import errno
import __main__
import sys as again
from math import pi, sqrt

print(sys is again, sys.modules is sys.modules)
print(pi == math.pi, sqrt(16.0))
print(__main__.__name__, __name__)
print(errno.ENOENT, errno.EIO, errno.EEXIST, errno.EINVAL, errno.EROFS)
print(errno.errorcode[errno.ENOENT], errno.errorcode[30])
print(gc.isenabled())
gc.disable()
print(gc.isenabled())
gc.enable()
print(gc.isenabled(), gc.collect() is None or gc.collect() >= 0)
print(type(sys.argv).__name__, type(sys.path).__name__, sys.byteorder)
print(sys.version_info[0], len(sys.argv), sys.argv[0])
