# Expected output written by hand from the firmware's documented behaviour:
# a format spec may nest fields to any depth, each level formatted with the
# same arguments, and a nesting deep enough to exhaust the machine stack
# raises RuntimeError instead of crashing the board.

def show(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)

show("two levels", lambda: "{:{}>{}}|".format(1, "*", 4))
show("three levels", lambda: "{a:{b:{c}}}|".format(a=5, b="", c=""))
show("counter shared", lambda: "{:{}}{}".format("x", 3, "y"))
for depth in (1000, 5000):
    show(depth, lambda: len(("{a:" * depth + "}" * depth).format(a="")))
show("after", lambda: "{:>4}".format("ok"))
