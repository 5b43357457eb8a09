# Modules and values of the firmware that standard Python does not have; the
# expected output is written from the firmware's documented behaviour.
import errno
import gc
import ostrin
from ostrin import const
import __future__

X = const(5)
print(X, ostrin.const("text"), __future__.annotations)
print(errno.ENOTCONN, errno.ETIMEDOUT, errno.EINPROGRESS, len(errno.errorcode))
print(errno.errorcode[128], errno.errorcode[119])
print(gc.mem_free() > 0, gc.mem_alloc() > 0, gc.collect())
try:
    open("code.py")
except OSError as e:
    print("OSError", e.args[0], e)
import usys
import sys
print(usys is sys)
