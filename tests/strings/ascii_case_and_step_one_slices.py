# Expected output written from the firmware's documented behaviour: its own
# message texts, ASCII-only letter classes and case, center() putting the odd
# space on the right, slices limited to step 1, rsplit(None, n) refused, and
# bytes.hex() of nothing being an empty str.

def show(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)

show("str index type", lambda: "abc"["1"])
show("str index float", lambda: "abc"[1.0])
show("str index range", lambda: "abc"[3])
show("str step", lambda: "abc"[::2])
show("str step -1", lambda: "abc"[::-1])
show("bytes step", lambda: b"abc"[::2])
show("str step 1", lambda: "abc"[::1])
show("in bytes", lambda: b"a" in "abc")
show("str in bytes", lambda: "a" in b"abc")
show("find bytes", lambda: "abc".find(b"a"))
show("bytes find str", lambda: b"abc".find("a"))
show("join mixed", lambda: ",".join(["a", 1]))
show("bytes join str", lambda: b",".join(["a"]))
show("index", lambda: "abc".index("z"))
show("split empty", lambda: "abc".split(""))
show("rsplit empty", lambda: "abc".rsplit("", 1))
show("rsplit None n", lambda: "a b c".rsplit(None, 1))
show("rsplit None", lambda: " a b  c ".rsplit())
show("partition empty", lambda: "abc".partition(""))
show("fromhex", lambda: bytes.fromhex("0g"))
show("fromhex odd", lambda: bytes.fromhex("abc"))
show("hex empty", lambda: b"".hex())

show("bytes of str", lambda: bytes("a"))
show("bytes two args", lambda: bytes(1, 2))
show("bytes value", lambda: bytes([256]))

# Letters, case and classes are ASCII only.
show("upper", lambda: "héllo".upper())
show("lower", lambda: "HÉLLO".lower())
show("isalpha", lambda: "é".isalpha())
show("islower", lambda: "aé".islower())
show("isupper", lambda: "É".isupper())
show("center odd", lambda: "ab".center(7))
show("center bytes", lambda: "é".center(4))

# % formatting messages.
show("needs more", lambda: "%s %s" % ("a",))
show("unconverted", lambda: "%s" % ("a", "b"))
show("bad char", lambda: "ab%y" % 1)
show("incomplete", lambda: "abc%" % ())
show("incomplete spec", lambda: "%-5" % 1)
show("needs dict", lambda: "%(a)s" % 1)
show("incomplete key", lambda: "%(a" % {"a": 1})
show("%c", lambda: "%c" % "ab")
show("%c list", lambda: "%c" % [1])

# str.format messages.


# Mixing automatic and numbered fields: the two messages name the same two
# ways of numbering, in opposite order (the second way is pinned by its
# length and byte sum).
def switch_message(f):
    try:
        f()
    except ValueError as e:
        return e.args[0]


to_manual = switch_message(lambda: "{}{1}".format(1, 2))
to_auto = switch_message(lambda: "{0}{}".format(1, 2))
lead = "can't switch from "
first, second = to_manual[len(lead):].split(" to ")
print(to_manual.startswith(lead), first, to_auto == lead + second + " to " + first,
      len(second), sum(second.encode()))


show("index", lambda: "{5}".format(1))
show("lone close", lambda: "a}b".format())
show("unclosed", lambda: "a{b".format())
show("attribute", lambda: "{0.real}".format(1))
show("item", lambda: "{0[0]}".format([1]))
show("conversion", lambda: "{!x}".format(1))
show("after conversion", lambda: "{!rx}".format(1))
show("spec", lambda: "{:5q}".format(1))
show("str sign", lambda: "{:+}".format("a"))
show("str =", lambda: "{:=5}".format("a"))
show("str code", lambda: "{:d}".format("a"))
show("int code", lambda: "{:s}".format(1))
show("float code", lambda: "{:x}".format(1.5))
show("c sign", lambda: "{:+c}".format(65))
show("keyword", lambda: "{nope}".format(a=1))

# Sizes from input are checked before anything is allocated.
show("huge repeat", lambda: "ab" * 0x7FFFFFFF)
show("huge width", lambda: "%99999999999d" % 1)
show("huge star width", lambda: "%*d" % (0x7FFFFFFF, 1))
show("huge format width", lambda: "{:99999999999}".format(1))
show("huge center", lambda: "a".center(0x3FFFFFFF))
