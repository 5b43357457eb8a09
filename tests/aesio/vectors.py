# aesio against the published AES test vectors (the cipher's own examples for
# 128-, 192- and 256-bit keys; the ECB/CBC/CTR mode examples with the 128-bit
# key), mode rules and the module's error messages. The expected output is
# written by hand: aesio exists only in the firmware.
import aesio

def h(s):
    return bytes.fromhex(s)

def check(label, got, want):
    print(label, 'ok' if bytes(got) == h(want) else 'FAIL ' + bytes(got).hex())

PLAIN = h('00112233445566778899aabbccddeeff')
for bits, key, want in (
        (128, '000102030405060708090a0b0c0d0e0f', '69c4e0d86a7b0430d8cdb78070b4c55a'),
        (192, '000102030405060708090a0b0c0d0e0f1011121314151617', 'dda97ca4864cdfe06eaf70a0ec0d7191'),
        (256, '000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f',
         '8ea2b7ca516745bfeafc49904b496089')):
    aes = aesio.AES(h(key))
    out = bytearray(16)
    aes.encrypt_into(PLAIN, out)
    check('ecb encrypt %d' % bits, out, want)
    back = bytearray(16)
    aes.decrypt_into(out, back)
    check('ecb decrypt %d' % bits, back, PLAIN.hex())

KEY = h('2b7e151628aed2a6abf7158809cf4f3c')
TEXT = h('6bc1bee22e409f96e93d7e117393172a' 'ae2d8a571e03ac9c9eb76fac45af8e51'
         '30c81c46a35ce411e5fbc1191a0a52ef' 'f69f2445df4f9b17ad2b417be66c3710')
CBC = ('7649abac8119b246cee98e9b12e9197d' '5086cb9b507219ee95db113a917678b2'
       '73bed6b8e3c1743b7116e69e22229516' '3ff1caa1681fac09120eca307586e1a7')
CTR = ('874d6191b620e3261bef6864990db6ce' '9806f66b7970fdff8617187bb9fffdff'
       '5ae4df3edbd5d35e5b4f09020db03eab' '1e031dda2fbe03d1792170a0f3009cee')

def in_pieces(aes, op, data, cuts):
    out = bytearray(len(data))
    start = 0
    for end in cuts + [len(data)]:
        piece = bytearray(end - start)
        getattr(aes, op)(data[start:end], piece)
        out[start:end] = piece
        start = end
    return out

for cuts in ([], [16], [16, 48], [32]):
    aes = aesio.AES(KEY, aesio.MODE_CBC, h('000102030405060708090a0b0c0d0e0f'))
    check('cbc encrypt %s' % cuts, in_pieces(aes, 'encrypt_into', TEXT, cuts), CBC)
    aes = aesio.AES(KEY, aesio.MODE_CBC, IV=h('000102030405060708090a0b0c0d0e0f'))
    check('cbc decrypt %s' % cuts, in_pieces(aes, 'decrypt_into', h(CBC), cuts), TEXT.hex())
    aes = aesio.AES(KEY, aesio.MODE_CTR, h('f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff'))
    check('ctr encrypt %s' % cuts, in_pieces(aes, 'encrypt_into', TEXT, cuts), CTR)
    aes = aesio.AES(KEY, aesio.MODE_CTR, h('f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff'))
    check('ctr decrypt %s' % cuts, in_pieces(aes, 'decrypt_into', h(CTR), cuts), TEXT.hex())

# A CTR call starts a fresh counter block: 8 + 8 bytes is not one 16-byte call.
a = aesio.AES(KEY, aesio.MODE_CTR, bytes(16))
b = aesio.AES(KEY, aesio.MODE_CTR, bytes(16))
whole = bytearray(16)
a.encrypt_into(bytes(16), whole)
halves = in_pieces(b, 'encrypt_into', bytes(16), [8])
print('ctr halves differ', whole != halves, whole[:8] == halves[:8])
# A 20-byte call takes two counter values; the next call starts at the third.
c = aesio.AES(KEY, aesio.MODE_CTR, bytes(16))
c.encrypt_into(bytes(20), bytearray(20))
third = bytearray(16)
c.encrypt_into(bytes(16), third)
ecb = aesio.AES(KEY)
want = bytearray(16)
ecb.encrypt_into(bytes(15) + b'\x02', want)
print('ctr third counter', third == want)

# No IV: the chaining value starts at zero, as an explicit zero IV does.
p = aesio.AES(KEY, aesio.MODE_CBC)
q = aesio.AES(KEY, aesio.MODE_CBC, bytes(16))
x, y = bytearray(32), bytearray(32)
p.encrypt_into(TEXT[:32], x)
q.encrypt_into(TEXT[:32], y)
print('cbc without IV', x == y)

# In place, the mode property, rekey.
buf = bytearray(TEXT)
aes = aesio.AES(KEY, aesio.MODE_CBC, h('000102030405060708090a0b0c0d0e0f'))
aes.encrypt_into(buf, buf)
check('cbc in place', buf, CBC)
print('mode', aes.mode, aesio.MODE_ECB, aesio.MODE_CBC, aesio.MODE_CTR)
aes.mode = aesio.MODE_ECB
out = bytearray(16)
aes.encrypt_into(TEXT[:16], out)
check('mode set to ecb', out, '3ad77bb40d7a3660a89ecaf32466ef97')
aes.rekey(h('000102030405060708090a0b0c0d0e0f'))
aes.encrypt_into(PLAIN, out)
check('rekey', out, '69c4e0d86a7b0430d8cdb78070b4c55a')
print('constants', aesio.block_size, aesio.key_size)

def fails(label, f):
    try:
        f()
        print(label, 'no error')
    except Exception as e:
        print(label, type(e).__name__, e)

fails('15-byte key', lambda: aesio.AES(bytes(15)))
fails('mode 3', lambda: aesio.AES(bytes(16), 3))
fails('IV of 8', lambda: aesio.AES(bytes(16), aesio.MODE_CBC, bytes(8)))
fails('IV not a buffer', lambda: aesio.AES(bytes(16), aesio.MODE_CBC, 12345))
fails('key not a buffer', lambda: aesio.AES(16))
ecb = aesio.AES(bytes(16))
fails('ecb 32 bytes', lambda: ecb.encrypt_into(bytes(32), bytearray(32)))
fails('lengths differ', lambda: ecb.encrypt_into(bytes(16), bytearray(17)))
fails('read-only destination', lambda: ecb.encrypt_into(bytes(16), bytes(16)))
cbc = aesio.AES(bytes(16), aesio.MODE_CBC)
fails('cbc 20 bytes', lambda: cbc.decrypt_into(bytes(20), bytearray(20)))
def set_mode():
    cbc.mode = 5
fails('mode property 5', set_mode)
fails('rekey 33', lambda: cbc.rekey(bytes(33)))
# A refused call leaves the destination as it was.
for aes, src in ((ecb, b'x' * 17), (ecb, b'x' * 32), (cbc, b'y' * 20)):
    dest = bytearray(b'u' * 32 if len(src) != 20 else b'u' * 20)
    try:
        aes.encrypt_into(src, dest)
    except ValueError as e:
        print('refused:', e, '- destination untouched', dest == bytearray(b'u' * len(dest)))
ctr = aesio.AES(bytes(16), aesio.MODE_CTR)
ctr.encrypt_into(b'', bytearray())
print('ctr empty ok')
aesio.AES(bytes(32), aesio.MODE_CTR, counter=5, segment_size=128)
print('counter and segment_size accepted')
