# Edges of the str and bytes methods that standard Python shares: empty
# patterns against non-ASCII text, start positions past the end, strip sets
# of non-ASCII characters, and slices and searches that count characters
# rather than bytes.

def show(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__)

# An empty pattern goes between whole characters, so the result is still text.
for text in ("é", "aéb", "", "日本"):
    r = text.replace("", "-")
    print(repr(r), len(r), r.encode())
print("aéb".replace("", "|", 2), b"ab".replace(b"", b"-"), bytearray(b"ab").replace(b"", b"."))
print("é" in "aéb", "" in "é", "é".count(""), "aéb".count("", 1), "éé".find("", 1), "éé".rfind(""))

# Strip sets hold whole characters: "è" and "é" share their first byte.
for chars in ("é", "éx", "xé", "日", "a"):
    print(repr(chars), repr("è".strip(chars)), repr("éaé".strip(chars)), repr("xéyé".rstrip(chars)),
          repr("日本日".lstrip(chars)), repr("ééxé".strip(chars)))
print(b"\xc3\xa8".strip(b"\xc3\xa9"), bytearray(b"\xc3\xa8").rstrip(b"\xa8"))

# A start past the end matches nothing, not even the empty string.
for start in (2, 3, 4, -1, -10):
    print(start, "abc".startswith("", start), "abc".endswith("", start),
          "abc".find("", start), "abc".count("", start), "abc".startswith(("x", ""), start))
print("abc".startswith("c", 2, 10), "abc".endswith("ab", 0, 2), "héllo".endswith("é", 0, 2))

# Positions and slices count characters.
t = "aébécé"
print(t[1:4], t[-2:], t[4:1], t[-100:2], t[3:100], t.index("b", 2), t.rindex("é", 0, 3))
print(t.split("é"), t.rsplit("é", 1), t.partition("b"), t.rpartition("é"), t.strip("aé"))
print("%3s|%-3s|%.2s|" % ("é", "é", "éab"), "{:>3}|{:^4}|{:.1}|".format("é", "é", "éa"))

show("index past end", lambda: "abc".index("", 4))
show("join generator", lambda: "-".join(c for c in "éa"))
show("join bytes kinds", lambda: b"+".join([bytearray(b"a"), b"b"]))

# A bytes receiver hands back the separator object it was given; a
# bytearray receiver makes a new bytearray of it.
sep = bytearray(b":")
for r in (b"a:b".partition(sep), b"a:b".rpartition(sep), bytearray(b"a:b").partition(b":")):
    print(r, [type(x).__name__ for x in r], r[1] is sep)

# An integer in bytes is looked for as one byte value.
print(97 in b"abc", 100 in b"abc", 0 in b"", 0 in b"\x00", True in b"\x01", 2 not in b"\x02")
show("byte 256", lambda: 256 in b"a")
show("byte -1", lambda: -1 in b"a")
