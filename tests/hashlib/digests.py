# hashlib: SHA-1 and SHA-256 digests, incremental updates, digest() leaving
# the running hash alone, and the names that are refused.
import hashlib

for name in ("sha1", "sha256"):
    print(name, hashlib.new(name, b"abc").digest().hex(), hashlib.new(name).digest_size)
    print(name, "empty", hashlib.new(name).digest().hex())
    h = hashlib.new(name)
    h.update(b"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
    print(name, "two blocks", h.digest().hex())
    h = hashlib.new(name, data=b"a" * 63)
    first = h.digest()
    print(name, "digest twice", first == h.digest(), len(first))
    h.update(b"a")
    h.update(bytearray(b"a" * 56))
    h.update(memoryview(b"xyz")[1:])
    print(name, "continued", h.digest().hex())
    h = hashlib.new(name)
    for i in range(1000):
        h.update(bytes([i % 256]) * (i % 70))
    print(name, "many pieces", h.digest().hex())

