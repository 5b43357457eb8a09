# getattr, setattr, hasattr and delattr on modules.
import sys
import math

print(getattr(math, "pi") == math.pi)
print(getattr(sys, "no_such_thing", "default"))
print(hasattr(sys, "path"), hasattr(sys, "no_such_thing"))
try:
    getattr(sys, "no_such_thing")
except AttributeError:
    print("AttributeError")
try:
    getattr(sys, 1)
except TypeError:
    print("name must be a str")
