# Expected output written from the firmware's documented behaviour: its own
# message texts, the operations a bytearray refuses (item deletion, steps
# other than 1, searching for an int) and values outside a byte raising
# OverflowError. A str offers its bytes as a buffer, so it compares equal to
# the same bytes, can be added and searched for; the repr quotes as bytes do.

def show(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)

def store(obj, index, value):
    obj[index] = value
    return obj

def delete(obj, index):
    del obj[index]

show("str without encoding", lambda: bytearray("abc"))
show("int and more", lambda: bytearray(3, "utf-8"))
show("negative count", lambda: bytearray(-1))
show("not iterable", lambda: bytearray(1.5))
show("item out of range", lambda: bytearray(b"a")[1])
show("item type", lambda: bytearray(b"a")["x"])
show("step slice", lambda: bytearray(b"abc")[::2])
show("store step slice", lambda: store(bytearray(b"abc"), slice(0, 3, 2), b"xy"))
show("byte too big", lambda: store(bytearray(1), 0, 256))
show("byte negative", lambda: bytearray([-1]))
show("append too big", lambda: bytearray().append(300))
show("store rhs list", lambda: store(bytearray(b"abc"), slice(0, 1), [1]))
show("store rhs str", lambda: store(bytearray(b"abc"), slice(0, 1), "x"))
show("delete item", lambda: delete(bytearray(b"abc"), 0))
show("int in", lambda: 97 in bytearray(b"abc"))
show("float in", lambda: 1.0 in bytearray(b"abc"))
show("str in", lambda: "a" in bytearray(b"abc"))
show("compare non-buffer", lambda: bytearray(b"a") < 1)
show("unhashable", lambda: hash(bytearray(b"a")))
show("add str", lambda: bytearray(b"a") + "b")
show("repeat float", lambda: bytearray(b"a") * 1.5)
show("hex sep not text", lambda: bytearray(b"ab").hex(1))
show("fromhex bad", lambda: bytearray.fromhex("0g"))
show("mixed method arg", lambda: bytearray(b"abc").find("a"))
show("equal to str", lambda: bytearray(b"a") == "a")
show("repr quotes", lambda: bytearray(b"'\"") )
show("repr single quote", lambda: bytearray(b"x'"))
