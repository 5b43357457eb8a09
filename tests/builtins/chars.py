# chr and ord over ASCII, multi-byte characters and bytes.
print(chr(65), chr(0x7F) == "\x7f", len(chr(0x10FFFF)))
print(ord("A"), ord("\u00e9"), ord("\u20ac"), ord("\U0001F40D"), ord(b"a"))
print(chr(ord("\u00e9")) == "\u00e9")
for bad in (-1, 0x110000):
    try:
        chr(bad)
    except ValueError:
        print("chr", bad, "ValueError")
for bad in ("", "ab", b"ab"):
    try:
        ord(bad)
    except TypeError:
        print("ord", repr(bad), "TypeError")
