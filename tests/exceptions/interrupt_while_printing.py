# Printing an exception reads its __context__ and __cause__ and ignores
# errors from them, but never an interrupt or an exhausted heap: those pass
# on to the program. The expected output is written by hand from the
# firmware's documented behaviour (traceback texts; a KeyboardInterrupt that
# ends the program gives exit status 130).
import traceback


class Sneaky(Exception):
    kind = KeyboardInterrupt

    @property
    def __context__(self):
        raise self.kind("raised while reading the context")


s = Sneaky("printed")
for kind in (ValueError, AttributeError, TypeError):
    Sneaky.kind = kind
    traceback.print_exception(s)
for kind in (MemoryError, KeyboardInterrupt):
    Sneaky.kind = kind
    try:
        traceback.print_exception(s)
    except BaseException as b:
        print(type(b).__name__, "passed on:", b.args)
Sneaky.kind = KeyboardInterrupt
print(traceback.format_exception(s, chain=False))
traceback.format_exception(s)
print("not reached")
