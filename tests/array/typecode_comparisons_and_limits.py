# Expected output written from the firmware's documented behaviour: its own
# message texts; element codes compared only when equal after folding case,
# orderings only for unsigned codes, never for f and d; searching for a
# number raises NotImplementedError; sizes from a repeat count are checked
# before anything is allocated.
from array import array

def show(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)

def store(obj, index, value):
    obj[index] = value
    return obj

def imul(a, n):
    a *= n
    return a

show("bad code", lambda: array("z"))
show("pad code", lambda: array("x"))
show("code too long", lambda: array("bb"))
show("no code", lambda: array())
show("too many", lambda: array("b", [], 1))
show("bytes not multiple", lambda: array("h", b"abc"))
show("overflow b", lambda: array("b", [128]))
show("overflow H", lambda: array("H", [-1]))
show("overflow I", lambda: array("I", [2**32]))
show("overflow q", lambda: array("q", [2**63]))
show("float into int", lambda: array("i", [1.5]))
show("store overflow", lambda: store(array("h", [0]), 0, 40000))
show("index", lambda: array("h", [0])[1])
show("step", lambda: array("h", [0, 1])[::2])
show("rhs size", lambda: store(array("h", [0, 1]), slice(0, 1), array("b", [1])))
show("rhs bytes", lambda: store(array("h", [0, 1]), slice(0, 1), b"ab"))
show("rhs list", lambda: store(array("h", [0, 1]), slice(0, 1), [1]))
show("order signed", lambda: array("h", [1]) < array("h", [2]))
show("order unsigned", lambda: array("H", [1]) < array("h", [2]))
show("equal codes differ", lambda: array("i", [1]) == array("h", [1]))
show("equal float", lambda: array("f", [1.0]) == array("f", [1.0]))
show("equal bytes", lambda: array("B", [97]) == b"a")
show("non-buffer", lambda: array("b", [1]) == [1])
show("int in", lambda: 1 in array("b", [1]))
show("buffer in", lambda: b"\x01" in array("b", [1]))
show("other in", lambda: None in array("b", [1]))
show("repeat huge", lambda: array("q", [1, 2]) * (2**30))
show("in-place huge", lambda: imul(array("i", [1, 2, 3]), 2**29))
show("in-place word", lambda: imul(array("i", [1, 2]), 2**62))
show("add non-buffer", lambda: array("b", [1]) + [2])
show("add other code", lambda: array("h", [1]) + array("b", [1, 0]))
show("same size rhs", lambda: store(array("h", [0, 1]), slice(0, 2), array("H", [65535])))
show("extend other code", lambda: (lambda a: (a.extend(array("b", [1, 0, 2, 0])), a)[1])(array("h")))
show("e code", lambda: array("e", [1.5]))
show("methods", lambda: [n for n in dir(array("b")) if not n.startswith("_")])
