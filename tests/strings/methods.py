# The methods str and bytes share, on both kinds; positions count characters
# for str and bytes for bytes.

def show(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__)

t = "aébécé"
tb = t.encode()
for sub in ("é", "c", "bé", "x", ""):
    print(sub, t.find(sub), t.rfind(sub), t.count(sub), tb.find(sub.encode()), tb.rfind(sub.encode()))
print(t.find("é", 2), t.find("é", 2, 3), t.find("é", -2), t.rfind("é", 0, -1), t.find("é", 10))
print(t.index("c"), t.rindex("é"), t.count("é", 1, 4), t.count("", 2), "abc".count("", 5))
print("aaa".count("aa"), "aaaa".count("aa"), "abc".find("", 3), "abc".find("", 4))
show("index missing", lambda: t.index("z"))
show("rindex missing", lambda: b"ab".rindex(b"z"))

# Splitting.
cases = ["a,b,,c", ",a,", "", "  a  b ", "a\tb\nc\x0bd\x0ce\rf", "   "]
for c in cases:
    print(repr(c), c.split(), c.split(","), c.split(",", 1), c.rsplit(","), c.rsplit(",", 1))
print("a b c".split(None, 1), "  a b c  ".split(None, 1), "a b".split(maxsplit=0))
print("a--b--c".split("--"), "a--b--c".rsplit("--", 1), "a--b--c".rsplit("--", 0), b"a b".split())
print("a\nb\r\nc\rd\n".splitlines(), "a\nb\r\n\n".splitlines(True), "".splitlines(), "x".splitlines())
print("a\r\nb".splitlines(keepends=True), b"a\nb".splitlines())

# Joining.
print(",".join(["a", "b", "c"]), "-".join(("x",)), repr("".join([])), "é".join("abc"))
print(b", ".join([b"a", b"b"]), ":".join(x for x in "xyz"), "+".join({"k": 1}))

# Prefixes and suffixes.
print("hello".startswith("he"), "hello".startswith(("x", "hel")), "hello".startswith("lo", 3))
print("hello".endswith("lo"), "hello".endswith(("x", "y")), "hello".endswith("l", 0, 4))
print("héllo".startswith("llo", 2), b"abc".endswith(b"bc"), "".startswith(""), "a".endswith("ab"))

# Stripping.
for c in ["  a b  ", "\t\n a \r\x0b\x0c", "", "   ", "abc"]:
    print(repr(c.strip()), repr(c.lstrip()), repr(c.rstrip()))
print("xxaxbxx".strip("x"), "xyaxy".lstrip("yx"), "abcba".rstrip("ab"), b"..a..".strip(b"."))
print("abc".strip(None))

# Replacing.
print("xyz".replace("", "-"), "aaa".replace("a", "bb"), "aaa".replace("a", "", 2))
print("abab".replace("ab", "x", 0), "abab".replace("ab", "x", -1), "abc".replace("z", "q"))
print("é.é".replace("é", "e"), b"a.b".replace(b".", b"::"), "ab".replace("", "|", 2))

# Partitioning.
for sep in ("=", "==", "x"):
    print("a=b==c".partition(sep), "a=b==c".rpartition(sep))
print(b"k:v".partition(b":"))

# Centering, case and classes.
print(repr("ab".center(6)), repr("abc".center(2)), repr("a".center(-3)))
print("Hello World 1".lower(), "Hello World 1".upper(), b"aB".upper())
for c in ["", " \t\n", "abc", "aBc", "123", "a1", "ABC1", "AbC1", "abc1", "123", " "]:
    print(repr(c), c.isspace(), c.isalpha(), c.isdigit(), c.isupper(), c.islower())

# Conversions.
print("hé".encode(), "hé".encode("utf-8"), b"h\xc3\xa9".decode(), b"abc".decode("utf-8"))
print(bytes.fromhex("01 ff"), bytes.fromhex(""), bytes.fromhex("aBcD"), b"\x01\xff".hex(":"))
print(b"\x00\x10\xab".hex(), repr(b"".hex()), b"ab".hex("-"), b"a".hex(":"))
show("fromhex odd", lambda: bytes.fromhex("abc"))
show("fromhex bad", lambda: bytes.fromhex("zz"))

# An unchanged result is the receiver itself.
s = "unchanged" * 3
print(s.strip() is s, s.replace("q", "r") is s, s.center(3) is s, s.replace("u", "v", 0) is s)
