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
x_value = 1
print("x_value" in dir(), "pi" in dir(math), "nope" in dir(math))


class Holder:
    pass


h = Holder()
h.field = 2
setattr(h, "other", 3)
print("field" in dir(h), "other" in dir(h), getattr(h, "other"))
delattr(h, "other")
print(hasattr(h, "other"), hasattr(h, "field"))
