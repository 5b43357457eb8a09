# str() and bytes() construction: counts, iterables, buffers, __bytes__,
# text with an encoding, and the error kinds.

class WithBytes:
    def __bytes__(self):
        return b"zz"

print(bytes(), bytes(0), bytes(3), bytes([1, 2, 255]), bytes((65, 66)), bytes(range(3)))
print(bytes(x for x in [67, 68]), bytes(b"ab"), bytes(WithBytes()), bytes("hé", "utf-8"))
print(bytes("ab", "ascii") == b"ab", hash(bytes("ab", "utf-8")) == hash(b"ab"), len(bytes(1000)))
print(str(), str(12), str("x"), str(b"h\xc3\xa9", "utf-8"), str([1, "a"]), str(None), str(b"ab"))
print(b"x".decode() == "x", "é".encode().decode() == "é", str(b"", "utf-8") == "")

for args in (("a",), (1, 2), (-1,), ([256],), ([-1],), (["a"],), (1.5,)):
    try:
        print(bytes(*args))
    except Exception as e:
        print(args, type(e).__name__)
try:
    str(b"\xff", "utf-8")
except Exception as e:
    print(type(e).__name__ in ("UnicodeError", "UnicodeDecodeError"))
