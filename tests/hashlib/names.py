# hashlib refuses every name but "sha1" and "sha256", spelt exactly so.
# The expected output is written by hand: standard Python accepts more names.
import hashlib

for bad in ("md5", "SHA256", "sha-256", "sha256 ", "sha1\x00"):
    try:
        hashlib.new(bad)
    except ValueError as e:
        print(repr(bad), "ValueError", e)
